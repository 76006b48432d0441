#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace widgets {

// What a view shows when its first read failed: the failure in words and a button that tries again, never
// an empty list or zeros standing for data that was not read.
class FailureWithRetry : public QWidget {
    Q_OBJECT
public:
    FailureWithRetry(const QString& text, const QString& retryText, QWidget* parent = nullptr);

    QPushButton* retryButton() const { return m_retry; }
    QLabel* textLabel() const { return m_text; }

signals:
    void retryRequested();

private:
    QLabel* m_text;
    QPushButton* m_retry;
};

} // namespace widgets
