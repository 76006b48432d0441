/*
 * Turns two live streams into one of four pages: blank, loading ring, failure text or the queue
 * page. The settings stream is listened to from construction and rules the other: switching the
 * display on subscribes to the queue, switching it off drops that subscription and blanks the
 * screen. Each queue list goes to the board and then brings the page up. Page changes go through
 * showState, which also makes and removes the information panel, so m_info is set only while the
 * page is showing.
 */
#include "screens/display/queue_display_screen.h"
#include "branding/app_colors.h"

#include "l10n/app_strings.h"
#include "platform/cloud/live_stream.h"
#include "screens/display/queue_display_board.h"
#include "screens/display/queue_info_panel.h"
#include "services/queue/display_service.h"
#include "services/queue/queue_service.h"
#include "services/queue_sound_service.h"
#include "widgets/progress_ring.h"

#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>

namespace screens {

QueueDisplayScreen::QueueDisplayScreen(cloud::Database database, const l10n::AppStrings& strings, QWidget* parent)
    : QWidget(parent)
    , m_strings(strings)
    , m_stack(new QStackedLayout(this))
    , m_blank(new QWidget(this))
    , m_loading(new QWidget(this))
    , m_failure(new QLabel(strings.somethingWentWrong(), this))
    , m_page(new QWidget(this))
    , m_board(new QueueDisplayBoard(strings, m_page))
{
    setObjectName(QStringLiteral("queueDisplayScreen"));
    setLayoutDirection(strings.direction());
    m_settings.enabled = false;
    m_settings.nameMode = models::DisplayNameModes::none;

    auto* loadingGrid = new QGridLayout(m_loading);
    loadingGrid->addWidget(new widgets::ProgressRing(m_loading, 48), 0, 0, Qt::AlignCenter);
    m_failure->setObjectName(QStringLiteral("queueDisplayFailure"));
    m_failure->setAlignment(Qt::AlignCenter);
    // Wrapped: one line of large type would hold the window (whose pages are as wide as the widest) wider than a
    // narrow screen.
    m_failure->setWordWrap(true);
    m_failure->setStyleSheet(
        QStringLiteral("color: %1; font-size: 32px; background: transparent;").arg(AppColors::errorInk.name()));
    auto* row = new QHBoxLayout(m_page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The board is alone in the row until showState inserts the information panel before it, at
    // index 0.
    row->addWidget(m_board, 2);
    for (QWidget* w : { m_blank, m_loading, static_cast<QWidget*>(m_failure), m_page })
        m_stack->addWidget(w);
    m_stack->setCurrentWidget(m_blank);

    // Both streams are made once; the queue is listened to only while the display is switched on.
    const services::QueueService queue(database);
    m_queueStream = services::queueStreamWithSounds(queue.getTodayQueueStreamAcrossMidnight());
    m_displayStream = services::DisplayService(database).watch();
    // Listening comes last because applySettings uses the board and the pages built above. An
    // error here is only logged: the last settings and the current page stay.
    m_displaySubscription
        = m_displayStream.listen([this](const models::DisplaySettings& settings) { applySettings(settings); },
            [](const cloud::CloudError& error) {
                qDebug().noquote() << QStringLiteral("[queueDisplay] settings stream failed: ") + error.toString();
            });
}

QueueDisplayScreen::~QueueDisplayScreen() = default;

QueueInfoPanel* QueueDisplayScreen::infoPanel() const
{
    return m_info;
}

void QueueDisplayScreen::applySettings(const models::DisplaySettings& settings)
{
    // Stored before anything else, since a panel made later takes its messages from here. The
    // subscription, not the state, tells whether the queue is already listened to, so a change of
    // messages or name mode alone leaves the queue running.
    m_settings = settings;
    m_board->setNameMode(settings.nameMode);
    if (m_info)
        m_info->setMessages(settings.messages);
    if (settings.enabled && !m_queueSubscription)
        startQueue();
    else if (!settings.enabled)
        stopQueue();
}

void QueueDisplayScreen::startQueue()
{
    // Set before listening: a list delivered during the call would otherwise be covered by the
    // ring.
    showState(State::Loading);
    m_queueSubscription
        = m_queueStream.listen([this](const QList<models::QueueEntry>& entries) { applyQueue(entries); },
            [this](const cloud::CloudError& error) {
                qDebug().noquote() << QStringLiteral("[queueDisplay] queue stream failed: ") + error.toString();
                // Not final: a later list brings the page back through applyQueue.
                showState(State::Failed);
            });
}

void QueueDisplayScreen::stopQueue()
{
    // The empty pointer is also what lets applySettings start the queue again.
    m_queueSubscription.reset();
    showState(State::Blank);
}

void QueueDisplayScreen::applyQueue(const QList<models::QueueEntry>& entries)
{
    // The board is filled first, so the page never comes up with the cards of an earlier list.
    m_board->setEntries(entries);
    showState(State::Showing);
}

void QueueDisplayScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placePanels();
}

// Side by side, the information at the start taking three parts of the width; on a narrow screen the queue on
// top, taking three parts of the height, the information under it.
void QueueDisplayScreen::placePanels()
{
    // The cast holds because the constructor gives the page a QHBoxLayout. The panel is at index
    // 0, so BottomToTop puts it under the board. At a width of 699 the board gets 3 parts and the
    // panel 2; at 700 they stand side by side with 2 and 3.
    auto* row = static_cast<QBoxLayout*>(m_page->layout());
    const bool stacked = width() < kSideBySideWidth;
    row->setDirection(stacked ? QBoxLayout::BottomToTop : QBoxLayout::LeftToRight);
    row->setStretchFactor(m_board, stacked ? 3 : 2);
    if (m_info)
        row->setStretchFactor(m_info, stacked ? 2 : 3);
}

void QueueDisplayScreen::showState(State state)
{
    // Every new list asks for Showing again; returning here keeps the panel that is already up.
    if (state == m_state)
        return;
    // The information panel is made afresh each time the page comes back, and with it the weather request.
    if (state == State::Showing && !m_info) {
        m_info = new QueueInfoPanel(m_strings, m_page);
        m_info->setMessages(m_settings.messages);
        static_cast<QBoxLayout*>(m_page->layout())->insertWidget(0, m_info, 3);
        placePanels();
    } else if (state != State::Showing && m_info) {
        m_info->deleteLater();
        // Cleared by hand, as the QPointer would empty itself only once the deferred deletion
        // runs, and a return to Showing before that would reuse the dying panel.
        m_info = nullptr;
    }
    m_state = state;
    switch (state) {
    case State::Blank:
        m_stack->setCurrentWidget(m_blank);
        break;
    case State::Loading:
        m_stack->setCurrentWidget(m_loading);
        break;
    case State::Failed:
        m_stack->setCurrentWidget(m_failure);
        break;
    case State::Showing:
        m_stack->setCurrentWidget(m_page);
        break;
    }
}

} // namespace screens
