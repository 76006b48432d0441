#pragma once

#include "models/patient.h"
#include "models/visit.h"
#include "platform/cloud/database.h"
#include "services/ai/ai_chat_message.h"
#include "services/ai/ai_service.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>

class QPlainTextEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QVariantAnimation;

namespace l10n {
class AppStrings;
}

namespace screens {

// A doctor's chat with the assistant about one patient. The patient's visits and their items are read once
// when the page opens; every question goes with the record and the whole conversation so far. A failed
// answer stays in the conversation as the model's turn. When the visits cannot be read the page says so
// and the first question waits until they are read or the doctor chooses to go on without them. Nothing is
// stored: the conversation ends with the page.
class AiChatScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr double kBubbleWidthShare = 0.78;
    static constexpr int kScrollMs = 250;
    static constexpr int kMaxInputLines = 4;

    AiChatScreen(models::Patient patient, const l10n::AppStrings& strings, cloud::Database database,
                 QWidget* parent = nullptr);
    ~AiChatScreen() override;

    // Opens the page over the window of anchor, as a page of its own; it goes with its back button.
    static AiChatScreen* openOver(QWidget* anchor, models::Patient patient, const l10n::AppStrings& strings);

    // What a person can see and do, for tests.
    bool loading() const { return m_loading; }
    bool sending() const { return m_sending; }
    bool contextFailed() const { return m_contextFailed && !m_withoutContext; }
    const QList<services::AiChatMessage>& messages() const { return m_messages; }
    int visitCount() const { return int(m_visits.size()); }
    QPlainTextEdit* input() const { return m_input; }
    QToolButton* sendButton() const { return m_send; }
    QWidget* contextNotice() const { return m_notice; }
    QScrollArea* messageList() const { return m_scroll; }
    QWidget* welcomePanel() const { return m_welcome; }
    QList<QWidget*> bubbles() const { return m_bubbles; }

    void send();
    void retryContext();
    void continueWithoutContext();

signals:
    void closeRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> loadContext();
    QCoro::Task<void> ask(QString question);
    void addBubble(const services::AiChatMessage& message);
    void refresh();
    void fitInput();
    void fitBubbles();
    void scrollToEnd();

    models::Patient m_patient;
    const l10n::AppStrings& m_strings;
    cloud::Database m_database;
    QList<services::AiChatMessage> m_messages;
    QList<models::Visit> m_visits;
    services::AiItemsByVisit m_items;
    bool m_loading = true;
    bool m_sending = false;
    bool m_contextFailed = false;
    bool m_withoutContext = false;
    int m_contextRun = 0;

    QWidget* m_body = nullptr;
    QWidget* m_spinner = nullptr;
    QWidget* m_welcome = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_typing = nullptr;
    QList<QWidget*> m_bubbles;
    QWidget* m_notice = nullptr;
    QPlainTextEdit* m_input = nullptr;
    QToolButton* m_send = nullptr;
    QVariantAnimation* m_scrollAnimation = nullptr;
    int m_scrollStart = 0;
};

} // namespace screens
