#pragma once

#include <QWidget>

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

    QPushButton* retryButton() const { return m_retry; }
    // The failure in words, when it is more than the general one (the server out of reach).
    void setText(const QString& text);
    QString text() const;

signals:
    void retryRequested();

private:
    QLabel* m_text;
    QPushButton* m_retry;
};

} // namespace widgets
