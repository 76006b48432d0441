#pragma once

#include <QCoroTask>
#include <QDialog>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;

namespace l10n {
class AppStrings;
}

namespace widgets {

class AiFormattedText;

// Runs one request of the AI assistant and shows its answer. Nothing is sent before the user agrees to share
// the patient's data (asked at every opening, never stored). While the request runs only Close is offered;
// an answer that arrives after the dialog closed is dropped. The answer can be copied, or reported to the
// maker by e-mail; a failure shows its text with Retry.
class AiResultDialog : public QDialog {
    Q_OBJECT
public:
    // The request: answers the text, or fails (normally with services::AiException and its code).
    using Task = std::function<QCoro::Task<QString>()>;
    enum class State { notConsented, generating, error, answer };

    static constexpr int kContentWidth = 480;
    static constexpr int kAnswerMaxHeight = 380;
    static constexpr int kCopiedMs = 2000;
    static inline const QString kReportSubject = QStringLiteral("Orvane AI output report");

    AiResultDialog(const l10n::AppStrings& strings, QString title, QString iconName, Task task,
                   QWidget* parent = nullptr);

    // Opens a dialog over parent in the interface language's direction; it deletes itself when closed.
    static AiResultDialog* open(QWidget* parent, const l10n::AppStrings& strings, QString title, QString iconName,
                                Task task);

    State state() const;
    bool consented() const { return m_consented; }
    bool generating() const { return m_generating; }
    std::optional<QString> answer() const { return m_answer; }
    std::optional<QString> errorCode() const { return m_errorCode; }
    bool copied() const;
    // How long the copied mark still shows, in ms; -1 when it is not shown.
    int copiedMsLeft() const;
    // The text shown for an error code.
    QString errorText() const;
    // The report link for the given recipient.
    static QUrl reportLink(const QString& recipient);

    void agree();
    QCoro::Task<void> run();
    void copy();
    void report();

    // What a person can see and press, for tests.
    QPushButton* button(const QString& objectName) const;
    AiFormattedText* answerText() const { return m_answerText; }
    QLabel* errorLabel() const { return m_errorLabel; }

private:
    void refresh();

    const l10n::AppStrings& m_strings;
    Task m_task;
    bool m_consented = false;
    bool m_generating = false;
    std::optional<QString> m_answer;
    std::optional<QString> m_errorCode;
    QTimer* m_copiedMark; // runs while the copied mark shows

    QList<QWidget*> m_pages; // by State
    QScrollArea* m_answerScroll;
    AiFormattedText* m_answerText = nullptr;
    QLabel* m_errorLabel;
    QPushButton* m_cancel;
    QPushButton* m_agree;
    QPushButton* m_retry;
    QPushButton* m_report;
    QPushButton* m_copy;
    QPushButton* m_close;
};

// The orange strip under an answer: decision support only, verify before acting. Shared with the chat.
QWidget* makeAiDisclaimerStrip(const l10n::AppStrings& strings, QWidget* parent);

} // namespace widgets
