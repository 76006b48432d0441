#pragma once

#include <QWidget>
#include <exception>

class QLabel;
class QPushButton;

namespace l10n {
class AppStrings;
}

namespace widgets {

// What a list shows when its read failed: the failure and a retry, never an empty list that reads as "none".
class LoadFailedView : public QWidget {
    Q_OBJECT
public:
    explicit LoadFailedView(const l10n::AppStrings& strings, QWidget* parent = nullptr);

    // Says what the failure was, as a person is told it (the clinic's server out of reach, a refusal for their
    // role, or the general failure).
    void setFailure(const std::exception_ptr& failure);

    QPushButton* retryButton() const { return m_retry; }
    QString text() const;

signals:
    void retryRequested();

private:
    const l10n::AppStrings& m_strings;
    QLabel* m_text;
    QPushButton* m_retry;
};

} // namespace widgets
