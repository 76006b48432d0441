/*
 * Shows one day of the reception desk: toolbar, reservation requests, tabs, the table or compact
 * list, figures and the patient's side panel. The state lives in the ReceptionDeskController. Its
 * changes, like a resize, a show or a new language, go through scheduleRebuild(), which folds them
 * into one rebuild() in a later turn, while the widgets' callbacks send actions back to the
 * controller. A rebuild replaces some controls, so several methods remember where the keyboard
 * focus was and put it back. Actions that wait run as coroutines with a QPointer to the screen,
 * tested after the wait before the screen is used again.
 */
#include "screens/queue/queue_screen.h"

#include "branding/app_colors.h"
#include "branding/brand.h"
#include "config/clinic_features.h"
#include "l10n/app_strings.h"
#include "l10n/day_names.h"
#include "l10n/locale_provider.h"
#include "l10n/message_settings_provider.h"
#include "screens/queue/add_to_queue.h"
#include "screens/queue/desk_row_builder.h"
#include "screens/queue/end_of_session_flow.h"
#include "screens/queue/reception_desk_controller.h"
#include "services/failure_text.h"
#include "services/patients/contact_service.h"
#include "services/patients/patient_service.h"
#include "services/tenant_service.h"
#include "services/treatments/treatment_service.h"
#include "theme/app_theme.h"
#include "utils/date_helpers.h"
#include "widgets/after_paint.h"
#include "widgets/confirm_dialog.h"
#include "widgets/date_picker_dialog.h"
#include "widgets/desk/queue_compact_list.h"
#include "widgets/desk/queue_status_bar.h"
#include "widgets/desk/queue_table.h"
#include "widgets/desk/queue_tabs.h"
#include "widgets/desk/queue_toolbar.h"
#include "widgets/icon_provider.h"
#include "widgets/load_failed_view.h"
#include "widgets/message_bar.h"
#include "widgets/money/patient_collect_sheet.h"
#include "widgets/money/procedure_receipt.h"
#include "widgets/next_turn.h"
#include "widgets/owned_dialog.h"
#include "widgets/queue/desk_price_dialog.h"
#include "widgets/queue/queue_patient_panel.h"
#include "widgets/queue/queue_reservations_banner.h"
#include "widgets/single_choice_dialog.h"
#include "widgets/tab_order.h"
#include "widgets/time_picker_dialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QSet>
#include <QStackedLayout>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

namespace screens {

namespace queue_screen_detail {

const QColor kScreenRed = AppColors::errorInk;
const QColor kScreenGreen = AppColors::successInk;
const QColor kScreenOrange = AppColors::warningInk;

// A modal choice among the doctors: none answered when dismissed; "Not assigned" answers an empty user.
std::optional<std::optional<models::AppUser>> askDoctor(QWidget* parent, const l10n::AppStrings& s,
                                                        const QList<models::AppUser>& doctors,
                                                        const std::optional<QString>& current)
{
    QStringList labels { s.anyDoctor() };
    // Stays 0 when no doctor is set or the current one is not in the list. In the loop the size of
    // labels is read before the append, so it is the index that doctor is about to get.
    int marked = 0;
    for (const models::AppUser& d : doctors) {
        if (current && !current->isEmpty() && *current == d.id)
            marked = int(labels.size());
        labels << d.displayName;
    }
    const std::optional<int> taken = widgets::askSingleChoice(
        parent, s.chooseDoctor(), labels, marked, s.direction(), QStringLiteral("chooseDoctorDialog"));
    if (!taken)
        return std::nullopt;
    // The type is spelled out because std::nullopt here would empty the outer optional and read as
    // a dismissed dialog.
    if (*taken == 0)
        return std::optional<models::AppUser>();
    // Index 0 is the choice without a doctor, so the doctors are shifted by one: with two of them,
    // answer 2 is doctors.at(1).
    return std::optional<models::AppUser>(doctors.at(*taken - 1));
}

// Reads "hours:minutes" and falls back to 9:00 for anything else. "14:30" gives 14:30 and "9:5"
// gives 9:05, while "14:30:00" has three parts and "25:10" is no valid time, so both give 9:00, as
// does a missing text.
QTime storedTimeOr9(const std::optional<QString>& text)
{
    const QStringList parts = text.value_or(QString()).split(QLatin1Char(':'));
    if (parts.size() != 2)
        return QTime(9, 0);
    bool okH = false;
    bool okM = false;
    const int h = parts.at(0).toInt(&okH);
    const int m = parts.at(1).toInt(&okM);
    const QTime t(h, m);
    // The conversion flags are needed beside isValid(): a failed toInt() returns 0, so "ab:30"
    // would otherwise pass as 00:30.
    return okH && okM && t.isValid() ? t : QTime(9, 0);
}

} // namespace queue_screen_detail

namespace qsd = queue_screen_detail;
using widgets::desk::QueueAction;

// The locale provider is kept by reference and asked for its strings at each rebuild, so it must
// outlive the screen.
QueueScreen::QueueScreen(models::AppUser user, const l10n::LocaleProvider& locale, cloud::Database database,
                         int initialTab, Hooks hooks, QWidget* parent)
    : QWidget(parent), m_locale(locale), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("queueScreen"));
    m_desk = new ReceptionDeskController(database, user, locale.strings(), initialTab, this);
    // The flow is stored in the controller and waits on the network and on dialogs. The QPointer
    // lets it notice that the screen has gone; it then answers false, which leaves the entry as it
    // was.
    QPointer<QueueScreen> self(this);
    m_desk->setEndOfSessionFlow([self, database](EndOfSessionInput input) -> QCoro::Task<bool> {
        if (!self)
            co_return false;
        co_return co_await runEndOfSession(self.data(), self->m_locale.strings(), database, input);
    });
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(16, 12, 16, 8);
    m_column->setSpacing(8);
    m_loading = new QLabel(QStringLiteral("…"), this);
    m_loading->setAlignment(Qt::AlignCenter);
    m_page = new QWidget(this);
    auto* page = new QVBoxLayout(m_page);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(8);
    m_toolbar = new widgets::desk::QueueToolbar(m_page);
    // Set while the bar is still empty: set with the page's first actions, it would make their row once more.
    m_toolbar->setOverflowLabel(locale.strings().toolbarMore());
    m_banner = new widgets::QueueReservationsBanner(m_page);
    connect(m_banner, &widgets::QueueReservationsBanner::confirmRequested, this,
            [this](const models::ReservationRequest& r) { m_desk->confirmReservation(r); });
    connect(m_banner, &widgets::QueueReservationsBanner::rejectRequested, this,
            [this](const models::ReservationRequest& r) { m_desk->rejectReservation(r); });
    m_tabs = new widgets::desk::QueueTabs(m_page);
    // The index handed over is the DeskTab value that rebuildTabs() gave the tab, not its position
    // in the bar.
    m_tabs->setOnSelect([this](int index) { m_desk->setTab(index); });

    m_bodyRow = new QWidget(m_page);
    auto* bodyLine = new QHBoxLayout(m_bodyRow);
    bodyLine->setContentsMargins(0, 0, 0, 0);
    bodyLine->setSpacing(8);
    auto* bodyHost = new QWidget(m_bodyRow);
    m_bodyStack = new QStackedLayout(bodyHost);
    m_table = new widgets::desk::QueueTable(bodyHost);
    m_compact = new widgets::desk::QueueCompactList(bodyHost);
    // The table and the compact list share the same two handlers, so a selection lives in the
    // controller and survives the switch from one to the other when the window is resized.
    const auto onSelect = [this](const QString& id) { m_desk->select(id); };
    const auto onActivate = [this](const QString& id) { m_desk->activateRow(id); };
    m_table->setOnSelect(onSelect);
    m_table->setOnActivate(onActivate);
    m_compact->setOnSelect(onSelect);
    m_compact->setOnActivate(onActivate);
    // The order matters: rebuildBody() picks index 0 for the table and index 1 for the compact
    // list.
    m_bodyStack->addWidget(m_table);
    m_bodyStack->addWidget(m_compact);
    bodyLine->addWidget(bodyHost, 1);
    m_status = new widgets::desk::QueueStatusBar(m_page);

    page->addWidget(m_toolbar);
    page->addWidget(m_banner);
    page->addWidget(m_tabs);
    page->addWidget(m_bodyRow, 1);
    page->addWidget(m_status);
    m_column->addWidget(m_loading, 1);
    m_column->addWidget(m_page, 1);

    // Goes through scheduleRebuild() so that several changes in one turn give one rebuild, and so
    // that a button is not replaced while its own click handler may still be running.
    connect(m_desk, &ReceptionDeskController::changed, this, &QueueScreen::scheduleRebuild);
    connect(m_desk, &ReceptionDeskController::messageShown, this, &QueueScreen::showMessage);
    // The controller gets the new strings before the rebuild reads its state. A panel that does
    // not exist yet needs nothing, since ensurePanel() creates it with the strings current at that
    // time.
    connect(&locale, &l10n::LocaleProvider::changed, this, [this] {
        m_desk->setStrings(m_locale.strings());
        if (m_panel)
            m_panel->setStrings(m_locale.strings());
        scheduleRebuild();
    });
    // Started only after the signals are connected, so the first change is not missed. The direct
    // rebuild() then shows the controller's present state without waiting for a signal.
    m_desk->start();
    rebuild();
    // The side panel (its search, catalogue and lists) is made in a turn of its own while the day is read, once
    // the first paint is on the screen, so that neither the desk's first turn, nor its first paint, nor its first
    // full page is one long turn.
    widgets::afterNextPaint(this, [this] { ensurePanel(); });
}

// The table's parent stands for whichever of the table and the compact list is on show, since both
// live in that host. Both callers come after ensurePanel(), so m_panel is set by then.
void QueueScreen::orderTabs()
{
    widgets::orderTabStops({ m_toolbar, m_banner, m_tabs, m_table->parentWidget(), m_panel, m_status });
}

// Creates the panel if needed, so a caller gets one even before the first paint.
widgets::QueuePatientPanel* QueueScreen::panel()
{
    ensurePanel();
    return m_panel;
}

// Called after the first paint, from rebuild(), from rebuildPanel() and from panel(). Whichever
// comes first creates the panel and the others find it there.
void QueueScreen::ensurePanel()
{
    if (m_panel)
        return;
    m_panel = new widgets::QueuePatientPanel(m_locale.strings(), m_bodyRow);
    m_panel->hide(); // until the page's rebuild places it
    // The cast relies on the constructor having given m_bodyRow a QHBoxLayout. The panel is added
    // after the rows' host and so stands at their end.
    static_cast<QHBoxLayout*>(m_bodyRow->layout())->addWidget(m_panel);
}

// Made at the first failure and kept from then on; rebuild() shows and hides it. It shares the
// column with the loading label and the page, and the stream state lets one of the three be
// visible at a time.
void QueueScreen::ensureFailureView()
{
    if (m_failure)
        return;
    m_failure = new widgets::LoadFailedView(m_locale.strings(), this);
    connect(m_failure, &widgets::LoadFailedView::retryRequested, m_desk, &ReceptionDeskController::retryQueue);
    m_column->insertWidget(0, m_failure, 1);
}

QueueScreen::~QueueScreen() = default;

// Pure arithmetic on the width, with no widget touched. With procedures on, 1100 pixels and no
// choice made by the user, the desk is wide and the panel is docked, the toolbar is compact
// because 1100 is below 1180, the rows are 34 high, and the table is used instead of the compact
// list.
QueueScreen::Layout QueueScreen::layoutFor(int w, bool proceduresOn, std::optional<bool> panelOpen)
{
    Layout l;
    l.wide = proceduresOn && w >= 1080;
    l.panelShown = proceduresOn;
    // Without an explicit choice the panel follows the width, open when wide and closed otherwise.
    // Once the user has toggled it, that choice wins at any width.
    l.panelOpen = proceduresOn && panelOpen.value_or(l.wide);
    l.docked = l.wide && l.panelOpen;
    l.compactToolbar = w < 1180;
    l.rowHeight = w < 1000 ? 44 : 34;
    l.compactList = w < 600;
    // An open panel in a narrow window floats over the rows, so only its rail takes room from
    // them. The 8 is the spacing inside m_bodyRow and the 32 below is the page's left and right
    // margins of 16 each, so both must follow the constructor.
    const int p = proceduresOn ? 8 + (l.docked ? widgets::QueuePatientPanel::kExpandedWidth
                                                : widgets::QueuePatientPanel::kRailWidth)
                               : 0;
    l.tableWidth = w - 32 - p;
    return l;
}

void QueueScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    scheduleRebuild();
}

// The layout is measured from the whole window, whose size may have changed while this page was
// hidden.
void QueueScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    scheduleRebuild();
}

void QueueScreen::scheduleRebuild()
{
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so a change that arrives during it schedules another one
        // instead of being dropped. The timer has this screen as its context and does not fire
        // after the screen is destroyed.
        m_rebuildPending = false;
        rebuild();
    });
}

void QueueScreen::showMessage(const QString& text, bool red)
{
    if (red)
        widgets::MessageBar::showError(this, text);
    else
        widgets::MessageBar::showInfo(this, text);
}

// Brings the whole page in line with the controller and can be run at any time. The layout is
// computed first because the toolbar, the rows and the panel read it; while the day is not ready
// the method stops after switching to the loading or failure view.
void QueueScreen::rebuild()
{
    const l10n::AppStrings& s = m_locale.strings();
    setLayoutDirection(s.direction());
    // Every width decision of the desk (the docked panel, the toolbar, the row height and which columns the
    // table shows) is taken from the whole window, as a person sizes it; the columns then share the page's
    // room (flexible ones give way).
    m_layout = layoutFor(window()->width(), m_desk->proceduresOn(), m_desk->panelOpen());
    m_tableWidth = m_layout.tableWidth;
    const ReceptionDeskController::StreamState state = m_desk->streamState();
    // The view is created only when a failure has to be shown, but one that already exists is
    // updated in the other states too, which is how it gets hidden after a successful retry.
    if (state == ReceptionDeskController::StreamState::failed)
        ensureFailureView();
    if (m_failure) {
        m_failure->setVisible(state == ReceptionDeskController::StreamState::failed);
        m_failure->setFailure(m_desk->streamFailure());
    }
    m_loading->setVisible(state == ReceptionDeskController::StreamState::loading);
    const bool ready = state == ReceptionDeskController::StreamState::ready;
    // This has to happen before the page is hidden, since hiding it moves the focus away. The
    // control is remembered by object name and button text and not by pointer, because the toolbar
    // makes its buttons anew before the focus can return.
    if (QWidget* focused = QApplication::focusWidget(); !ready && focused && m_page->isAncestorOf(focused)) {
        auto* button = qobject_cast<QAbstractButton*>(focused);
        m_focusWhileLoading = std::pair { focused->objectName(), button ? button->text() : QString() };
        setFocus(Qt::OtherFocusReason); // held here meanwhile, not handed to whatever follows in the window
    }
    m_page->setVisible(ready);
    // The widgets of the hidden page keep their former contents until the day is ready.
    if (!ready)
        return;
    // A pressed action that leaves nothing to do for its row (Complete): the next step is choosing the next row.
    m_toolbar->setFocusFallback(m_layout.compactList ? static_cast<QWidget*>(m_compact->view()) : m_table->view());
    rebuildToolbar();
    m_banner->setRequests(m_desk->pendingReservations(), s);
    rebuildTabs();
    rebuildBody();
    if (m_panelFilled) {
        rebuildPanel();
    } else {
        // The page's first showing: the panel takes its place now and is filled in the next turn, so that the
        // first full page is not one long turn.
        m_panelFilled = true;
        ensurePanel();
        m_panel->setVisible(m_layout.panelShown);
        widgets::inNextTurn(this, [this] {
            // The day may have begun loading again by this turn. Nothing is lost by leaving:
            // m_panelFilled is already true, so the next ready rebuild fills the panel directly.
            if (m_desk->streamState() != ReceptionDeskController::StreamState::ready)
                return;
            rebuildPanel();
            orderTabs();
        });
    }
    rebuildStatus();
    // The toolbar's buttons, the tabs and the empty page are made again above: Tab reads the page from the top,
    // the rows before the side panel at their end.
    orderTabs();
    returnTheFocus();
    // The exchange empties the memory as it reads it, so the focus is given back once and a later
    // rebuild does not pull it away from where the user has moved.
    if (const auto wanted = std::exchange(m_focusWhileLoading, std::nullopt)) {
        // Once the new controls are shown. The day label's text is the new day: it is found by its name alone.
        QTimer::singleShot(0, this, [this, wanted] {
            if (!hasFocus())
                return; // the person went elsewhere meanwhile
            // Several controls may carry the same object name, so the button text tells them
            // apart; a widget that is not a button matches by name alone. Hidden and disabled
            // matches are passed over.
            for (QWidget* w : m_page->findChildren<QWidget*>(wanted->first)) {
                auto* button = qobject_cast<QAbstractButton*>(w);
                const bool same
                    = w->objectName() == QLatin1String("dayLabel") || !button || button->text() == wanted->second;
                if (same && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
                    w->setFocus(Qt::OtherFocusReason);
                    return;
                }
            }
        });
    }
}

QWidget* QueueScreen::buildDayPicker()
{
    const l10n::AppStrings& s = m_locale.strings();
    auto* box = new QWidget;
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(2);
    auto* previous = new QToolButton(box);
    previous->setObjectName(QStringLiteral("previousDay"));
    previous->setIcon(widgets::IconProvider::icon(QStringLiteral("chevron_left"), QColor(), 24, s.direction()));
    previous->setAutoRaise(true);
    auto* label = new QPushButton(l10n::weekdayShortName(s, m_desk->selectedDate()) + l10n::dateComma(s)
            + utils::showDayMonth(QDateTime(m_desk->selectedDate(), QTime(0, 0))),
        box);
    // rebuild() compares with this name when it gives the focus back, so the two must change
    // together.
    label->setObjectName(QStringLiteral("dayLabel"));
    label->setProperty("variant", QStringLiteral("text"));
    auto* next = new QToolButton(box);
    next->setObjectName(QStringLiteral("nextDay"));
    next->setIcon(widgets::IconProvider::icon(QStringLiteral("chevron_right"), QColor(), 24, s.direction()));
    next->setAutoRaise(true);
    connect(previous, &QToolButton::clicked, this, [this] { m_desk->previousDay(); });
    connect(next, &QToolButton::clicked, this, [this] { m_desk->nextDay(); });
    connect(label, &QPushButton::clicked, this, &QueueScreen::pickDate);
    line->addWidget(previous);
    line->addWidget(label);
    line->addWidget(next);
    return box;
}

void QueueScreen::pickDate()
{
    const l10n::AppStrings& s = m_locale.strings();
    const QDate today = QDate::currentDate();
    // The choice spans 365 days to either side of today, not of the selected day, so picking
    // repeatedly does not move the limits.
    const std::optional<QDate> day =
        widgets::DatePickerDialog::pick(this, s, {{}, m_desk->selectedDate(), today.addDays(-365), today.addDays(365), false, {}});
    if (day)
        m_desk->setSelectedDate(*day);
}

// Makes the complete row for the current tab and selection. Actions that do not apply stay in
// place with an empty handler, so the buttons keep their positions as the selection changes; only
// the tab, the doctor choice and the optional hooks add or remove any.
void QueueScreen::rebuildToolbar()
{
    const l10n::AppStrings& s = m_locale.strings();
    const DeskActionStates a = m_desk->actionStates();
    // The handlers capture this copy, so a button acts on the entry it was made for.
    const std::optional<models::QueueEntry> e = m_desk->selectedEntry();
    // Returns an empty function when the action is off. Several handlers dereference e, so a state
    // that enables one of them must be true only while an entry is selected.
    const auto when = [](bool on, std::function<void()> run) { return on ? std::move(run) : std::function<void()>(); };
    m_toolbar->setCompact(m_layout.compactToolbar);
    m_toolbar->setOverflowLabel(s.toolbarMore());
    // The day picker and the actions go in together: the row is made once.
    QWidget* dayPicker = buildDayPicker();
    const QueueAction refresh{QStringLiteral("refresh"), s.refresh(), [this] { m_desk->refresh(); }, {}, false};
    const QueueAction profile{QStringLiteral("folder_shared"), s.patientProfile(),
                              when(a.profile, [this] { openProfile(); }), {}, false};
    const QueueAction call{QStringLiteral("phone"), s.call(), when(a.contact, [this] { callPatient(false); }), {}, false};
    const QueueAction whatsapp{QStringLiteral("chat"), s.whatsapp(), when(a.contact, [this] { callPatient(true); }),
                               qsd::kScreenGreen, false};
    // The tab of patients not seen has a row of its own and leaves early, so no visit or price
    // action is offered there. "Move all" reads the list when pressed, unlike the single actions,
    // which carry the entry captured here.
    if (m_desk->effectiveTab() == DeskTab::notSeen) {
        const bool registration = e && e->isRegistration();
        m_toolbar->setRow(dayPicker,
            {{refresh},
             {{QStringLiteral("arrow_forward"), registration ? s.addToRegistration() : s.moveToQueue(),
               when(a.move, [this, e] { m_desk->move({*e}); }), {}, false},
              {QStringLiteral("close"), s.dismiss(), when(a.dismiss, [this, e] { m_desk->dismiss({*e}); }),
               qsd::kScreenRed, false}},
             {{QStringLiteral("done_all"), s.moveAll(),
               when(a.moveAll, [this] { m_desk->move(m_desk->currentList()); }), {}, false}},
             {profile, call, whatsapp}});
        return;
    }
    QList<QueueAction> lifecycle;
    // Admitting applies to people who are only registered, so the button comes first in this group
    // and is absent on the other tabs.
    if (m_desk->effectiveTab() == DeskTab::registration)
        lifecycle.append({QStringLiteral("login"), s.moveToQueue(), when(a.admit, [this, e] { m_desk->admit(*e); }), {}, false});
    lifecycle.append({QStringLiteral("play_arrow"), s.startVisit(), when(a.start, [this, e] { m_desk->startVisit(*e); }), {}, false});
    lifecycle.append({QStringLiteral("check_circle"), s.completeVisit(),
                      when(a.complete, [this, e] { m_desk->completeVisit(*e); }), qsd::kScreenGreen, false});
    lifecycle.append({QStringLiteral("person_off"), s.noShow(), when(a.noShow, [this, e] { m_desk->markNoShow(*e); }),
                      qsd::kScreenOrange, false});
    lifecycle.append({QStringLiteral("undo"), s.returnToQueue(),
                      when(a.returnToQueue, [this, e] { m_desk->returnToQueue(*e); }), {}, false});
    // Taken when the row is made and captured by the handler, so the button sets the opposite of
    // the state its icon shows.
    const bool free = e && m_desk->isVisitFree(*e);
    const QList<QueueAction> money{
        {QStringLiteral("sell"), s.changePrice(), when(a.visitMoney, [this] { askChangePrice(); }), {}, false},
        {QStringLiteral("event_repeat"), s.visitTypeFollowUp(), when(a.visitMoney, [this, e] { m_desk->toggleFollowUp(*e); }), {}, false},
        {free ? QStringLiteral("money_off") : QStringLiteral("money_off_csred"), s.freeVisitType(),
         when(a.visitMoney, [this, e, free] { m_desk->setVisitFree(*e, !free); }), {}, false}};
    QList<QueueAction> order;
    if (a.chooseDoctorShown)
        order.append({QStringLiteral("swap_horiz"), s.chooseDoctor(), when(a.chooseDoctor, [this] { askChangeDoctor(); }), {}, false});
    order.append({QStringLiteral("schedule"), s.changeTime(), when(a.changeTime, [this] { askChangeTime(); }), {}, false});
    // Moving a row changes the order and brings a new toolbar, so the action is wrapped to keep
    // the keyboard on this button for repeated presses.
    order.append({ QStringLiteral("arrow_upward"), s.moveUp(),
        when(a.moveUp, [this, e] { keepingTheFocus(m_desk->reorder(*e, true)); }), {}, false });
    order.append({ QStringLiteral("arrow_downward"), s.moveDown(),
        when(a.moveDown, [this, e] { keepingTheFocus(m_desk->reorder(*e, false)); }), {}, false });
    order.append({QStringLiteral("delete"), s.removeFromQueue(), when(a.remove, [this] { askRemove(); }), qsd::kScreenRed, false});
    QList<QueueAction> pages{profile};
    // A hook the host has not supplied leaves its button out altogether, instead of showing one
    // without effect.
    if (m_hooks.onAllPatients)
        pages.append({QStringLiteral("people"), m_desk->user().isDoctor() ? s.allPatients() : s.patientsLabel(),
                      m_hooks.onAllPatients, {}, false});
    if (m_hooks.onDueBackToday)
        pages.append({QStringLiteral("event_available"), s.dueBackToday(), m_hooks.onDueBackToday, {}, false});
    m_toolbar->setRow(dayPicker, {{refresh,
                           {QStringLiteral("person_add"), s.addToQueue(),
                            when(a.addToQueue, [this] { showAddDialog(); }), {}, true}},
                          lifecycle,
                          money,
                          order,
                          {call, whatsapp},
                          pages});
}

void QueueScreen::rebuildTabs()
{
    const l10n::AppStrings& s = m_locale.strings();
    const DeskLists lists = m_desk->partition();
    // Each tab carries its DeskTab value beside the label. The selection therefore stays right
    // when the registration tab is missing and the queue moves to the first place.
    QList<widgets::desk::QueueTabItem> tabs;
    if (m_desk->registrationEnabled())
        tabs.append({int(DeskTab::registration), s.registration(), int(lists.registration.size())});
    tabs.append({int(DeskTab::queue), s.queue(), int(lists.queue.size())});
    tabs.append({int(DeskTab::completed), s.completedStatus(), int(lists.completed.size())});
    // The list is optional: absent means no tab, while a present but empty list still gives a tab
    // with a count of 0.
    if (lists.notSeen)
        tabs.append({int(DeskTab::notSeen), s.notSeenPatients(), int(lists.notSeen->size())});
    m_tabs->setTabs(tabs, int(m_desk->effectiveTab()));
}

// Returns a widget without a parent, which rebuildBody() hands to the table or the compact list. A
// tab other than completed and registration falls through to the queue's icon and text.
QWidget* QueueScreen::buildEmpty()
{
    const l10n::AppStrings& s = m_locale.strings();
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->addStretch(1);
    const DeskTab tab = m_desk->effectiveTab();
    const QString iconName = tab == DeskTab::completed      ? QStringLiteral("check_circle_outline")
                             : tab == DeskTab::registration ? QStringLiteral("how_to_reg")
                                                            : QStringLiteral("groups");
    auto* icon = new QLabel(box);
    icon->setPixmap(widgets::IconProvider::icon(iconName, QColor(0, 0, 0, 90), 48).pixmap(48, 48));
    icon->setAlignment(Qt::AlignCenter);
    auto* text = new QLabel(tab == DeskTab::completed      ? s.noCompletedYet()
                            : tab == DeskTab::registration ? s.noRegistrations()
                                                           : s.queueEmpty(),
                            box);
    text->setAlignment(Qt::AlignCenter);
    text->setObjectName(QStringLiteral("deskEmptyText"));
    column->addWidget(icon);
    column->addWidget(text);
    // Adding somebody makes no sense among completed visits, so that tab gets no button, and focus
    // code that looks for it must allow for its absence.
    if (tab != DeskTab::completed) {
        auto* add = new QPushButton(widgets::IconProvider::icon(QStringLiteral("person_add"), AppColors::onPrimary, 20),
                                    s.addToQueue(), box);
        // rebuildBody() and returnTheFocus() both find the button by this name.
        add->setObjectName(QStringLiteral("deskEmptyAdd"));
        add->setEnabled(!m_desk->isOffDay());
        connect(add, &QPushButton::clicked, this, &QueueScreen::showAddDialog);
        column->addWidget(add, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    return box;
}

void QueueScreen::rebuildBody()
{
    // The empty page (its Add to Queue button) is made again with every change: a focus inside it goes to the
    // rows, or to the new page's button, else it would fall to wherever the toolkit sends it once the page is
    // gone.
    QWidget* focused = window()->focusWidget();
    // The old state is read before any rows are set, because setRows() below may change whether
    // the body is empty. A focus in an item view needs no help, as that view is kept and only its
    // contents change.
    QWidget* body = m_layout.compactList ? static_cast<QWidget*>(m_compact) : m_table;
    const bool wasEmpty = m_layout.compactList ? m_compact->showsEmpty() : m_table->showsEmpty();
    const bool focusOnEmpty
        = wasEmpty && focused && body->isAncestorOf(focused) && !qobject_cast<QAbstractItemView*>(focused);
    const DeskRowBuilder rows(*m_desk);
    m_bodyStack->setCurrentIndex(m_layout.compactList ? 1 : 0);
    QAbstractItemView* view = nullptr;
    // Built with each rebuild, even when there are rows to show.
    QWidget* empty = buildEmpty();
    if (m_layout.compactList) {
        m_compact->setRows(rows.compactRows());
        m_compact->setSelectedId(m_desk->selectedId());
        m_compact->setEmpty(empty);
        view = m_compact->showsEmpty() ? nullptr : m_compact->view();
    } else {
        // The same column list makes the headers and the cells, so a cell's position matches its
        // header.
        const QList<DeskColumn> columns = rows.columns(m_layout.tableWidth);
        m_table->setColumns(rows.tableColumns(columns));
        // Rows grow with the text size: a status pill in Arabic at the largest size is taller than a plain row.
        m_table->setRowHeight(theme::AppTheme::scaledPixels(m_layout.rowHeight));
        m_table->setRows(rows.tableRows(columns));
        m_table->setSelectedId(m_desk->selectedId());
        m_table->setEmpty(empty);
        view = m_table->showsEmpty() ? nullptr : m_table->view();
    }
    // From here on the focus is known to have been in the empty page that was just replaced. If
    // rows have arrived, view is set and they take the focus; otherwise the lookup goes into the
    // new empty page.
    if (!focusOnEmpty)
        return;
    // Still empty: the new page's button takes the focus back (the old page is still there until it is deleted).
    QWidget* next = view;
    if (!next)
        next = empty->findChild<QPushButton*>(QStringLiteral("deskEmptyAdd"));
    if (next && next->isEnabled() && next->focusPolicy() != Qt::NoFocus)
        next->setFocus(Qt::OtherFocusReason);
}

void QueueScreen::rebuildStatus()
{
    const l10n::AppStrings& s = m_locale.strings();
    const DeskFigures f = m_desk->figures();
    QList<widgets::desk::QueueStat> stats { { QStringLiteral("groups"), s.totalPatientsToday(),
                                                QString::number(f.total), AppColors::primary },
        { QStringLiteral("hourglass_empty"), s.waitingNow(), QString::number(f.waiting), AppColors::waiting },
        { QStringLiteral("medical_services"), s.inProgress(), QString::number(f.inProgress), AppColors::inProgressInk },
        { QStringLiteral("check_circle"), s.completedStatus(), QString::number(f.completed), qsd::kScreenGreen } };
    if (m_desk->proceduresOn())
        stats.append({QStringLiteral("medical_information"), s.procedures(), m_desk->money(f.proceduresTotal),
                      AppColors::secondary});
    // An absent figure is shown as a dash, so that it is not read as a total of 0.
    stats.append({QStringLiteral("payments"), s.todayTotalMoney(),
                  f.money ? m_desk->money(*f.money) : QStringLiteral("—"), qsd::kScreenGreen});
    m_status->setStats(stats);
    if (m_desk->isOffDay())
        m_status->setTrailing(s.clinicClosedDayOff(), qsd::kScreenOrange);
    else
        m_status->setTrailing(l10n::longDay(s, m_desk->selectedDate()));
}

void QueueScreen::rebuildPanel()
{
    ensurePanel();
    m_panel->setVisible(m_layout.panelShown);
    m_docked = m_layout.docked;
    // At 900 pixels with the panel opened by the user, the desk is not wide, so the panel is
    // overlaid. If it is closed at that width, it is neither docked nor overlaid and is shown
    // collapsed.
    m_overlaid = m_layout.panelShown && !m_layout.wide && m_layout.panelOpen;
    if (!m_layout.panelShown)
        return;
    const std::optional<models::QueueEntry> e = m_desk->selectedEntry();
    // An entry without a patient record gives an empty id. The panel then gets the name and
    // number, while the charges and the add, collect and payment handlers stay unset.
    const QString patientId = e ? e->patientId.value_or(QString()) : QString();
    widgets::QueuePatientPanel::Inputs in;
    if (e) {
        in.patientName = e->patientName;
        in.patientNumber = e->patientNumber.value_or(QString());
    }
    if (!patientId.isEmpty()) {
        in.charged = m_desk->chargedOf(patientId);
        in.earlier = m_desk->earlierOf(patientId);
        in.paidToday = m_desk->paidTodayForProcedures(patientId);
        // Copied into the handler so that a procedure is added to the entry the panel was filled
        // for, even if the selection has moved since.
        const models::QueueEntry entry = *e;
        in.onAdd = [this, entry](const models::DentalProcedure& p) { m_desk->addProcedure(entry, p); };
        // Set only while something is owed; editing payments is likewise offered only when the
        // desk shows the current day.
        if (m_desk->outstandingOf(patientId) > 0)
            in.onCollect = [this] { collect(); };
        if (m_desk->isToday())
            in.onEditPayments = [this] { showPaymentsOfToday(); };
    }
    in.catalog = m_desk->catalog();
    in.catalogOutOfReach = m_desk->catalogOutOfReach();
    in.formatMoney = [this](double v) { return m_desk->money(v); };
    in.canChange = [this](const models::Treatment& t) { return m_desk->canChange(t); };
    in.onReprice = [this](const models::Treatment& t) { askRepriceProcedure(t); };
    in.onRemove = [this](const models::Treatment& t) { askRemoveProcedure(t); };
    in.collapsed = !(m_layout.docked || m_overlaid);
    // Reads m_layout when clicked, not when the panel is filled. The result is an explicit choice,
    // which layoutFor() then prefers over the width's default.
    in.onToggle = [this] { m_desk->setPanelOpen(!m_layout.panelOpen); };
    m_panel->setInputs(in);
    // Open in a narrow window: the panel stands over the end of the table, raised above it.
    if (m_overlaid) {
        // QWidget::setParent() hides the widget it moves, so show() has to follow here and in the
        // branch below.
        m_panel->setParent(m_page);
        // The end of the table is on the left in a right-to-left layout. In a page 900 wide with a
        // panel 300 wide, x is 600 from left to right and 0 from right to left.
        const int x = layoutDirection() == Qt::RightToLeft ? 0 : m_page->width() - m_panel->width();
        const QRect body = m_bodyRow->geometry();
        m_panel->setGeometry(x, body.top(), m_panel->width(), body.height());
        m_panel->show();
        // A panel coming back from the overlay has to be put into the row's layout again. One that
        // already sits in the row is left alone, so ordinary rebuilds do not hide and show it.
        m_panel->raise();
    } else if (m_panel->parentWidget() != m_bodyRow) {
        m_panel->setParent(m_bodyRow);
        static_cast<QHBoxLayout*>(m_bodyRow->layout())->addWidget(m_panel);
        m_panel->show();
    }
}

void QueueScreen::showAddDialog()
{
    // Tested here as well as by the buttons, since the toolbar and the empty page both lead to
    // this method and the day may have changed since they were made.
    if (m_desk->isOffDay())
        return;
    showAddToQueue(this, m_locale.strings(), m_desk->selectedDate(), m_desk->queueService(), m_desk->user(),
                   m_desk->registrationEnabled());
}

void QueueScreen::askChangePrice()
{
    // The entry is copied before the dialog opens, so the price goes to the row it was asked for
    // even if the selection changes meanwhile.
    const std::optional<models::QueueEntry> e = m_desk->selectedEntry();
    if (!e)
        return;
    const std::optional<double> amount = widgets::DeskPriceDialog::ask(
        this, m_locale.strings(), {e->patientName, m_desk->currency(), m_desk->initialPriceOf(*e), {}, {}, true});
    if (amount)
        m_desk->changePrice(*e, *amount);
}

void QueueScreen::askChangeTime()
{
    const std::optional<models::QueueEntry> e = m_desk->selectedEntry();
    if (!e)
        return;
    const l10n::AppStrings& s = m_locale.strings();
    const std::optional<QTime> time =
        widgets::TimePickerDialog::pick(this, s, s.changeTime(), qsd::storedTimeOr9(e->appointmentTime), e->patientName);
    if (!time)
        return;
    QPointer<QueueScreen> self(this);
    const models::QueueEntry entry = *e;
    // The lambda captures nothing and gets its values as parameters. The closure is a temporary
    // that ends with this statement, so captures would dangle after the first wait, while
    // parameters are copied into the coroutine.
    [](QPointer<QueueScreen> self, models::QueueEntry entry, QTime time) -> QCoro::Task<void> {
        const bool offer = co_await self->m_desk->changeTime(entry, time);
        // The screen may have been closed during the wait, so self is tested before its strings
        // are read. A false answer from changeTime() means there is no message to offer.
        if (!self || !offer)
            co_return;
        const l10n::AppStrings& s = self->m_locale.strings();
        if (!widgets::ConfirmDialog::ask(self, s.changeTime(), s.notifyPatientOfNewTime(), s.no(), s.sendMessage(),
                                         s.direction()))
            co_return;
        // Loaded only once the user has agreed, so the saved wording is the one in force at that
        // moment.
        l10n::MessageSettingsProvider messages;
        messages.loadSaved();
        const QString text = messages.compose(QStringLiteral("rescheduled"), s.localeCode(),
            { { QStringLiteral("{name}"), entry.patientName },
                { QStringLiteral("{clinic}"), services::TenantService::clinicName().value_or(Brand::latinName()) },
                { QStringLiteral("{date}"), time.toString(QStringLiteral("HH:mm")) } });
        services::ContactService().whatsapp(entry.phone, text);
    }(self, entry, *time);
}

void QueueScreen::askChangeDoctor()
{
    const std::optional<models::QueueEntry> e = m_desk->selectedEntry();
    if (!e)
        return;
    [](QPointer<QueueScreen> self, models::QueueEntry entry) -> QCoro::Task<void> {
        // The list of doctors is fetched when asked for. Without any, no dialog is opened.
        const QList<models::AppUser> doctors = co_await self->m_desk->doctors();
        if (!self || doctors.isEmpty())
            co_return;
        const auto chosen = qsd::askDoctor(self, self->m_locale.strings(), doctors, entry.doctorId);
        // Two levels of answer: an empty outer value is a dismissed dialog and changes nothing,
        // while a set one with no user inside removes the doctor. self is tested again because the
        // dialog ran its own event loop.
        if (chosen && self)
            co_await self->m_desk->changeDoctor(entry, *chosen);
    }(this, *e);
}

void QueueScreen::askRemove()
{
    const std::optional<models::QueueEntry> e = m_desk->selectedEntry();
    if (!e)
        return;
    [](QPointer<QueueScreen> self, models::QueueEntry entry) -> QCoro::Task<void> {
        // The plan lists what goes with the entry, so the user sees the consequences before
        // anything is deleted. Without a plan nothing is asked or removed.
        const std::optional<DeskRemovalPlan> plan = co_await self->m_desk->removalPlan(entry);
        if (!self || !plan)
            co_return;
        const l10n::AppStrings& s = self->m_locale.strings();
        // This dialog only informs. With its cancel button hidden one button is left, its result
        // is not used, and the removal ends here.
        if (plan->needsAdmin) {
            auto* dialog = new widgets::ConfirmDialog(s.removeFromQueue(), s.queueRemoveNeedsAdmin(), QString(), s.ok(),
                s.direction(), widgets::ConfirmDialog::Style::Normal, self);
            dialog->cancelButton()->hide();
            widgets::ownedDialogAccepted(dialog);
            co_return;
        }
        QString text = entry.patientName + QStringLiteral(" · ") + utils::showDayMonth(QDateTime(self->m_desk->selectedDate(), QTime(0, 0)));
        // The details appear only when something would be deleted along with the entry. Two
        // procedures with net prices 30 and 20 and one payment of 40 give a row with 2 and the sum
        // 50, and a row with 1 and the sum 40.
        if (!plan->charged.isEmpty() || !plan->payments.isEmpty()) {
            text += QStringLiteral("<br><br><b>") + s.queueRemoveAlsoDeletes().toHtmlEscaped() + QStringLiteral("</b>");
            double charged = 0;
            for (const models::Treatment& t : plan->charged)
                charged += t.netPrice();
            double paid = 0;
            for (const models::Payment& p : plan->payments)
                paid += p.amount;
            if (!plan->charged.isEmpty())
                text += QStringLiteral("<br>•  ") + QString::number(plan->charged.size()) + QStringLiteral(" × ")
                        + s.procedures() + QStringLiteral("  ·  ") + self->m_desk->money(charged);
            if (!plan->payments.isEmpty())
                text += QStringLiteral("<br>•  ") + QString::number(plan->payments.size()) + QStringLiteral(" × ")
                        + s.queueColPaid() + QStringLiteral("  ·  ") + self->m_desk->money(paid);
            text += QStringLiteral("<br><br><span style='color:%1; font-weight:600'>").arg(AppColors::errorInk.name())
                + s.queueRemoveCannotUndo().toHtmlEscaped() + QStringLiteral("</span>");
        }
        if (!widgets::ConfirmDialog::ask(self, s.removeFromQueue(), text, s.cancel(), s.delete_(), s.direction(),
                                         widgets::ConfirmDialog::Style::Destructive))
            co_return;
        // The removed row takes its actions with it, so the focus has to find a new place once the
        // list is rebuilt.
        self->keepingTheFocus(self->m_desk->remove(entry));
    }(this, *e);
}

// Runs an action and remembers which control started it, so that returnTheFocus() can restore the
// keyboard position while the action's changes rebuild the page and once more after it ends.
void QueueScreen::keepingTheFocus(QCoro::Task<void> action)
{
    QWidget* focused = QApplication::focusWidget();
    // A confirmation closed a moment ago hands the focus back to the control that opened it.
    if (!focused || !isAncestorOf(focused)) {
        // window()->focusWidget() still names the window's last focused child when the
        // application's focus is elsewhere for the moment, for instance between two windows.
        if (QWidget* last = window()->focusWidget(); last && isAncestorOf(last))
            focused = last;
    }
    if (!focused || !isAncestorOf(focused)) {
        // A QCoro task runs from the moment it is created, and letting go of the handle does not
        // stop it. With no focus inside the screen there is nothing to restore, so nobody has to
        // wait for it.
        const QCoro::Task<void> started = std::move(action);
        return;
    }
    // An optional around a QPointer: a set optional says that an action is under way, while the
    // pointer inside turns null by itself if a rebuild deletes the control.
    m_actionFrom = QPointer<QWidget>(focused);
    [](QPointer<QueueScreen> self, QCoro::Task<void> running) -> QCoro::Task<void> {
        co_await std::move(running);
        if (!self)
            co_return;
        // Once the page the change brings is made.
        QTimer::singleShot(0, self, [self] {
            if (!self)
                return;
            // The last attempt, after which the memory is cleared, so rebuilds with another cause
            // leave the focus alone.
            self->returnTheFocus();
            self->m_actionFrom.reset();
        });
    }(this, std::move(action));
}

// Tries the places in order of closeness: the control that started the action, the toolbar button
// that has taken over the focus, the rows, and last the add button of the empty page. Outside an
// action it returns at once.
void QueueScreen::returnTheFocus()
{
    if (!m_actionFrom)
        return;
    // Accepts a null pointer and answers false, which covers a control deleted by the rebuild and
    // an application without a focused widget.
    const auto usable
        = [](QWidget* w) { return w && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus); };
    QWidget* from = *m_actionFrom;
    QWidget* now = QApplication::focusWidget();
    if (usable(from)) {
        if (now != from)
            from->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The toolbar gave the focus to the button standing where the one used stood.
    if (usable(now) && m_toolbar->isAncestorOf(now))
        return;
    QWidget* rows = nullptr;
    if (m_layout.compactList && !m_compact->showsEmpty())
        rows = m_compact->view();
    else if (!m_layout.compactList && !m_table->showsEmpty())
        rows = m_table->view();
    // Reached when the body is empty. The button may be missing on the completed tab, hence the
    // null test that follows.
    if (!rows)
        rows = findChild<QPushButton*>(QStringLiteral("deskEmptyAdd"));
    if (rows && rows->isVisible() && rows->focusPolicy() != Qt::NoFocus && now != rows)
        rows->setFocus(Qt::OtherFocusReason);
}

void QueueScreen::askRepriceProcedure(const models::Treatment& procedure)
{
    const l10n::AppStrings& s = m_locale.strings();
    const std::optional<double> price = widgets::DeskPriceDialog::ask(
        this, s, {procedure.procedureName, m_desk->currency(), procedure.price, {}, s.amount(), false});
    if (!price)
        return;
    // The warning is asked for only when money has already been paid on the procedure. Declining
    // it leaves the price unchanged.
    if (procedure.paidAmount > 0
        && !widgets::ConfirmDialog::ask(this, procedure.procedureName, s.queueUnCollectWarning(), s.cancel(), s.confirm(),
                                        s.direction()))
        return;
    m_desk->repriceProcedure(procedure, *price);
}

void QueueScreen::askRemoveProcedure(const models::Treatment& procedure)
{
    const l10n::AppStrings& s = m_locale.strings();
    QString text = procedure.procedureName;
    // The same paid amount that makes repricing ask for a second confirmation adds a warning here,
    // inside the one question that is asked in any case.
    if (procedure.paidAmount > 0)
        text += QStringLiteral("<br><span style='color:%1; font-size:13pt'>").arg(AppColors::errorInk.name())
            + s.queueUnCollectWarning().toHtmlEscaped() + QStringLiteral("</span>");
    if (widgets::ConfirmDialog::ask(this, s.delete_(), text, s.cancel(), s.delete_(), s.direction(),
                                    widgets::ConfirmDialog::Style::Destructive))
        m_desk->removeProcedure(procedure);
}

void QueueScreen::showPaymentsOfToday()
{
    const std::optional<models::QueueEntry> e = m_desk->selectedEntry();
    const QString patientId = e ? e->patientId.value_or(QString()) : QString();
    if (patientId.isEmpty())
        return;
    const l10n::AppStrings& s = m_locale.strings();
    // Keeps the payments for treatments and drops the rest, so a visit fee cannot be changed from
    // this list.
    const auto treatmentPayments = [this, patientId] {
        QList<models::Payment> list;
        for (const models::Payment& p : m_desk->paymentsOf(patientId)) {
            if (p.isTreatment())
                list.append(p);
        }
        return list;
    };
    // Names a payment by its procedure when there is exactly one distinct name. Two allocations
    // called "Filling" give "Filling"; "Filling" and "Crown", or none at all, give the general
    // word for procedures.
    const auto label = [&s](const models::Payment& p) {
        QStringList names;
        for (const models::PaymentAllocation& a : p.allocations) {
            const QString n = a.procedureName.value_or(QString());
            if (!n.isEmpty() && !names.contains(n))
                names << n;
        }
        return names.size() == 1 ? names.first() : s.procedures();
    };
    const auto reprice = [this, &s, label](const models::Payment& p) {
        const std::optional<double> amount = widgets::DeskPriceDialog::ask(
            this, s, {label(p), m_desk->currency(), p.amount, s.queuePaymentsToday(), s.queueColPaid(), false});
        if (amount)
            m_desk->repricePayment(p, *amount);
    };
    const QList<models::Payment> payments = treatmentPayments();
    // With a single payment there is nothing to choose, so the amount is asked for directly. An
    // empty list still opens the dialog, which then says that there is no data.
    if (payments.size() == 1) {
        reprice(payments.first());
        return;
    }
    auto* dialog = new QDialog(this);
    dialog->setLayoutDirection(s.direction());
    dialog->setFixedWidth(380);
    dialog->setWindowTitle(e->patientName + QStringLiteral(" · ") + s.queuePaymentsToday());
    auto* column = new QVBoxLayout(dialog);
    auto* title = new QLabel(dialog->windowTitle(), dialog);
    title->setProperty("textStyle", QStringLiteral("title"));
    column->addWidget(title);
    if (payments.isEmpty())
        column->addWidget(new QLabel(s.noData(), dialog));
    for (const models::Payment& p : payments) {
        auto* line = new QHBoxLayout;
        auto* texts = new QVBoxLayout;
        texts->addWidget(new QLabel(label(p), dialog));
        if (p.collectorName && !p.collectorName->isEmpty()) {
            auto* by = new QLabel(*p.collectorName, dialog);
            by->setStyleSheet(QStringLiteral("font-size: 11pt; color: rgba(0,0,0,0.55);"));
            texts->addWidget(by);
        }
        auto* amount = new QPushButton(m_desk->money(p.amount), dialog);
        amount->setStyleSheet(QStringLiteral("font-weight: 700;"));
        // Both the payment and the reprice function are captured by value, as they are used after
        // the loop has moved on. The list is accepted before the price is asked for, so the next
        // dialog does not stand on a list with the old amount.
        connect(amount, &QPushButton::clicked, dialog, [dialog, reprice, p] {
            dialog->accept();
            reprice(p);
        });
        line->addLayout(texts, 1);
        line->addWidget(amount);
        column->addLayout(line);
    }
    auto* close = new QPushButton(s.close(), dialog);
    close->setProperty("variant", QStringLiteral("text"));
    connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    column->addWidget(close, 0, Qt::AlignTrailing);
    // The answer is not used: the amount buttons do the work in their own handlers, and closing
    // the list changes nothing.
    widgets::ownedDialogAccepted(dialog);
}

// The patient's collect sheet: one procedure or all of them, with the monthly plan and the receipt. The desk's
// money column follows the payments by itself.
void QueueScreen::collect()
{
    // The sheet works on a patient record, so an entry without one, or no selection, does nothing.
    const std::optional<models::QueueEntry> e = m_desk->selectedEntry();
    const QString patientId = e ? e->patientId.value_or(QString()) : QString();
    if (patientId.isEmpty())
        return;
    const models::AppUser user = m_desk->user();
    widgets::PatientSheetInput input;
    input.mayEditAmounts = user.isDoctor();
    input.userId = user.id;
    input.userName = user.displayName;
    input.patientId = patientId;
    input.patientName = e->patientName;
    widgets::showPatientCollectSheet(this, m_locale.strings(), input, m_desk->database(), m_share);
}

void QueueScreen::openProfile()
{
    const std::optional<models::QueueEntry> e = m_desk->selectedEntry();
    if (!e || e->patientId.value_or(QString()).isEmpty())
        return;
    // The database and the id are passed as parameters and so copied into the coroutine, which may
    // outlast both this call and the screen.
    [](QPointer<QueueScreen> self, cloud::Database db, QString patientId) -> QCoro::Task<void> {
        std::optional<models::Patient> patient;
        std::exception_ptr failure;
        try {
            patient = co_await services::PatientService(db).getPatient(patientId);
        } catch (...) {
            // Kept for later because the message needs the screen, and whether that still exists
            // is tested only after the handler. The failure is logged in either case.
            failure = std::current_exception();
            qDebug().noquote() << QStringLiteral("[queue] patient profile load failed: ") + services::failureText(failure);
        }
        if (!self)
            co_return;
        // Covers two cases: a failed read shows the text for its exception, while a read that
        // found no record shows the general message.
        if (!patient) {
            const l10n::AppStrings& s = self->m_locale.strings();
            widgets::MessageBar::showError(self, failure ? services::failureMessage(failure, s) : s.somethingWentWrong());
            co_return;
        }
        // The callback given to the host refreshes the desk. It may be called long after, so it
        // holds the QPointer and does nothing once the screen has gone.
        if (self->m_hooks.openPatientRecord)
            self->m_hooks.openPatientRecord(*patient, [self] {
                if (self)
                    self->m_desk->refresh();
            });
    }(this, m_desk->database(), *e->patientId);
}

void QueueScreen::callPatient(bool message)
{
    const std::optional<models::QueueEntry> e = m_desk->selectedEntry();
    const l10n::AppStrings& s = m_locale.strings();
    const QString phone = e ? e->phone.trimmed() : QString();
    // A number of blanks counts as none, because the text is trimmed first.
    if (phone.isEmpty()) {
        widgets::MessageBar::showInfo(this, s.noPhoneNumber());
        return;
    }
    const services::ContactService contact;
    const bool opened = message ? contact.whatsapp(phone) : contact.call(phone);
    if (opened)
        return;
    // The number goes to the clipboard for both kinds of contact when no application could be
    // opened, so the user can still paste it. The message differs: a failed chat is reported as an
    // error, a failed call says that the number was copied.
    QApplication::clipboard()->setText(services::ContactService::dialable(phone));
    if (message)
        widgets::MessageBar::showError(this, s.couldNotOpenDialer());
    else
        widgets::MessageBar::showInfo(this, s.numberCopied());
}

} // namespace screens
