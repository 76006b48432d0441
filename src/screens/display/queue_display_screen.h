#pragma once

#include "models/display_settings.h"
#include "models/queue_entry.h"
#include "platform/cloud/database.h"
#include "platform/cloud/live_stream.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QStackedLayout;

namespace cloud {
class Subscription;
}
namespace l10n {
class AppStrings;
}

namespace screens {

class QueueDisplayBoard;
class QueueInfoPanel;

// The waiting room's screen: while the clinic has the display switched on, who is with the doctor and who is
// next beside the clock, the weather and the clinic's messages, with the room's sound cues. It follows
// today's queue onto the next day at midnight, so a screen left on overnight shows the new day. It shows
// no telephone numbers.
class QueueDisplayScreen : public QWidget {
    Q_OBJECT
public:
    enum class State { Blank, Loading, Failed, Showing };

    QueueDisplayScreen(cloud::Database database, const l10n::AppStrings& strings, QWidget* parent = nullptr);
    ~QueueDisplayScreen() override;

    State state() const { return m_state; }
    const models::DisplaySettings& settings() const { return m_settings; }
    QueueDisplayBoard* board() const { return m_board; }
    QueueInfoPanel* infoPanel() const;
    QLabel* failureLabel() const { return m_failure; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Narrower than this, the page stands the queue above the clock, weather and messages: side by side, neither
    // would have room for its text.
    static constexpr int kSideBySideWidth = 700;
    void placePanels();

    void applySettings(const models::DisplaySettings& settings);
    void applyQueue(const QList<models::QueueEntry>& entries);
    void showState(State state);
    void startQueue();
    void stopQueue();

    const l10n::AppStrings& m_strings;
    cloud::LiveStream<QList<models::QueueEntry>> m_queueStream;
    cloud::LiveStream<models::DisplaySettings> m_displayStream;
    std::unique_ptr<cloud::Subscription> m_queueSubscription;
    std::unique_ptr<cloud::Subscription> m_displaySubscription;
    // Until the first settings arrive the display counts as switched off, with no names.
    models::DisplaySettings m_settings;
    State m_state = State::Blank;

    QStackedLayout* m_stack;
    QWidget* m_blank;
    QWidget* m_loading;
    QLabel* m_failure;
    QWidget* m_page;
    QPointer<QueueInfoPanel> m_info;
    QueueDisplayBoard* m_board;
};

} // namespace screens
