/*
 * Builds the doctor's visit workspace as a stack of three pages: the full board, a single-patient
 * layout for small spaces, and a curtain shown while the screen is closing. The workspace
 * controller holds the tabs; its changed signal refreshes the actions, the small layout and the
 * opening focus. The live queue comes in through onQueue, which updates the tabs' queue rows and
 * opens tabs for patients in progress, while an application-wide event filter turns key presses
 * into commands. Switching through selectTab, opening a queue entry or changing a tab's visit
 * first awaits a save and stops if the work was not kept. The screen can be destroyed during a
 * co_await, so coroutines hold a QPointer to it and check it before touching members again.
 */
#include "screens/workspace/visit_note_screen.h"
#include "branding/app_colors.h"

#include "branding/app_vertical.h"
#include "controllers/workspace_controller.h"
#include "data/medicine_library.h"
#include "l10n/app_strings.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/live_stream.h"
#include "platform/system/window_manager.h"
#include "services/auth_service.h"
#include "services/default_clinic_database.h"
#include "services/failure_text.h"
#include "services/queue_service.h"
#include "services/visits/background_save_service.h"
#include "services/visits/note_style_service.h"
#include "services/visits/paper_service.h"
#include "services/visits/pending_save_service.h"
#include "services/workspace/layout_service.h"
#include "utils/clock.h"
#include "widgets/after_paint.h"
#include "widgets/offline_banner.h"
#include "widgets/font_scale.h"
#include "widgets/message_bar.h"
#include "widgets/progress_ring.h"
#include "widgets/workspace/single_patient_layout.h"
#include "widgets/workspace/visit_workspace.h"
#include "widgets/workspace/workspace_parts.h"

#include <QApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace screens {

namespace {

QList<QPointer<VisitNoteScreen>>& liveScreens()
{
    // Built on first use. The list holds QPointers, so it does not keep a screen alive; the
    // pointer of a destroyed screen turns null and stays in the list until live() removes it.
    static QList<QPointer<VisitNoteScreen>> screens;
    return screens;
}

} // namespace

// Finds the newest screen that is not closing. Screens are appended as they are built, hence the
// walk from the end: with A opened before B and B shutting down, the result is A. Null when none
// is left.
VisitNoteScreen* VisitNoteScreen::live()
{
    QList<QPointer<VisitNoteScreen>>& all = liveScreens();
    // Must come before the loop, which dereferences the pointers without a check.
    all.removeAll(nullptr);
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if (!(*it)->m_shuttingDown)
            return it->data();
    }
    return nullptr;
}

void VisitNoteScreen::openRequest(const VisitWorkspaceRequest& request)
{
    // A request without a patient has no tab to open and is dropped.
    if (request.patientId.isEmpty())
        return;
    m_ws->openPatient(m_input.doctorId, request.patientId, request.patientName, true, request.queueEntryId);
    // Marks the entry as handled, so the next queue update does not open a tab for it again, for
    // example after the doctor has closed this one.
    if (request.queueEntryId)
        m_seenEntryIds.insert(*request.queueEntryId);
    // Looked up again instead of assumed, since the patient may have no tab after the call.
    // Without a visit id, opening the tab was all that was asked.
    const std::optional<int> index = m_ws->indexOfPatient(request.patientId);
    if (!index || !request.visitId)
        return;
    controllers::VisitEditorController* tab = m_ws->tabs().at(*index);
    // Both sides are optional ids: a tab that has no visit yet differs from the requested one and
    // goes through the switch below.
    if (tab->visitId == request.visitId)
        return;
    // Another visit of a patient whose tab is open: the tab's writing is saved before it shows that visit.
    models::Visit visit;
    // Only what the request knows is filled in. openVisitFromHistory reads the stored visit and
    // uses this one only when none is found.
    visit.id = *request.visitId;
    visit.patientId = request.patientId;
    visit.doctorId = request.doctorId;
    visit.vitalSigns = request.vitalSigns;
    // Runs on after this function returns; the visit is passed by value, so the local may go. It
    // works on the active tab and does nothing if that tab belongs to another patient.
    openVisitFromHistory(visit);
}

VisitNoteScreen::VisitNoteScreen(
    const l10n::AppStrings& strings, VisitNoteInput input, VisitNoteHost host, QWidget* parent)
    : QWidget(parent)
    , m_strings(strings)
    , m_input(std::move(input))
    , m_host(std::move(host))
{
    // The order of the steps below matters: the controller comes before the pages that show it,
    // and the queue, routing and board are started only after the pages exist, because their
    // callbacks use them.
    setObjectName(QStringLiteral("visitNoteScreen"));
    setLayoutDirection(strings.direction());
    // The page keeps the keys for its shortcuts after a click on its empty parts; Tab passes it by.
    setFocusPolicy(Qt::ClickFocus);

    // 1. The medicines list, without waiting.
    data::MedicineLibrary::instance().load();

    // 2. The first tab, when the screen was opened for a patient.
    controllers::VisitEditorController* first = nullptr;
    // Without a patient id, first stays null, and the loading step further down returns at once
    // for it.
    if (!m_input.patientId.isEmpty())
        first = makeEditor(m_input.patientId, m_input.patientName, m_input.queueEntryId, m_input.visitId,
            m_input.existingItems, m_input.vitalSigns);
    controllers::WorkspaceController::Backends backends;
    backends.layouts = &layouts();
    // Later tabs go through the same makeEditor as the first, so the host's hook runs on them too.
    // The first argument is ignored, because makeEditor takes the doctor from m_input.
    backends.makeEditor = [this](QString, QString patientId, QString patientName, std::optional<QString> entry) {
        return makeEditor(patientId, patientName, entry);
    };
    m_ws = new controllers::WorkspaceController(first, backends, this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The workspace goes on from this computer's copy during a cut and says so, as the main window does; laid
    // over the main window, that window's own banner tells what became of the work kept meanwhile.
    cloud::Database bannerDatabase;
    // If db() fails, the banner gets the default-constructed handle and the building of the screen
    // goes on.
    try {
        bannerDatabase = db();
    } catch (const cloud::CloudError&) {
        // No clinic: nothing to lose the way to.
    }
    // True when there is no parent or its window holds no banner yet. The search has to run before
    // the next line: this screen's own banner is also a descendant of that window and would be
    // found.
    const bool windowTells = !(parent && parent->window()->findChild<widgets::OfflineBanner*>());
    column->addWidget(new widgets::OfflineBanner(bannerDatabase, locale(), this, windowTells));
    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages);
    m_frame = new widgets::VisitWorkspace(m_ws, strings, m_pages);
    // The parts are made with the screen's handlers: given after them, the ribbon was made twice in the opening.
    refreshActions();
    widgets::plugWorkspaceParts(m_frame, db());
    m_pages->addWidget(m_frame);

    // Holder for small windows. followSinglePatient puts a label in it until
    // setSinglePatientLayout brings the real layout.
    m_single = new QWidget(m_pages);
    m_single->setObjectName(QStringLiteral("workspaceSinglePatient"));
    auto* singleColumn = new QVBoxLayout(m_single);
    singleColumn->setContentsMargins(0, 0, 0, 0);
    m_pages->addWidget(m_single);
    // Made after the first paint: the screen opens on the full workspace far more often than on a small space,
    // where a stand-in names the tab meanwhile.
    widgets::afterNextPaint(this, [this] { setSinglePatientLayout(widgets::makeSinglePatientLayout(m_frame, db())); });

    // The close curtain: nothing of the workspace is reachable behind it.
    m_curtain = new QWidget(m_pages);
    m_curtain->setObjectName(QStringLiteral("workspaceCurtain"));
    auto* curtainColumn = new QVBoxLayout(m_curtain);
    curtainColumn->addStretch(1);
    auto* ring = new widgets::ProgressRing(m_curtain);
    curtainColumn->addWidget(ring, 0, Qt::AlignHCenter);
    auto* curtainTitle = new QLabel(strings.wsFinishingSaves(), m_curtain);
    QFont bold = curtainTitle->font();
    bold.setBold(true);
    bold = widgets::scaledFont(bold, 1.3);
    curtainTitle->setFont(bold);
    curtainTitle->setAlignment(Qt::AlignCenter);
    auto* curtainBody = new QLabel(strings.wsFinishingSavesBody(), m_curtain);
    curtainBody->setAlignment(Qt::AlignCenter);
    curtainBody->setWordWrap(true);
    m_curtainNote = new QLabel(m_curtain);
    m_curtainNote->setObjectName(QStringLiteral("workspaceCurtainNote"));
    m_curtainNote->setAlignment(Qt::AlignCenter);
    m_curtainNote->setWordWrap(true);
    m_curtainNote->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::errorInk.name()));
    m_curtainNote->hide();
    m_closeAnyway = new QPushButton(strings.wsCloseAnyway(), m_curtain);
    m_closeAnyway->setObjectName(QStringLiteral("workspaceCloseAnyway"));
    m_closeAnyway->setFlat(true);
    connect(m_closeAnyway, &QPushButton::clicked, this, [this] { leaveNow(); });
    curtainColumn->addWidget(curtainTitle);
    curtainColumn->addWidget(curtainBody);
    curtainColumn->addWidget(m_curtainNote);
    curtainColumn->addWidget(m_closeAnyway, 0, Qt::AlignHCenter);
    curtainColumn->addStretch(1);
    m_pages->addWidget(m_curtain);

    // The opening focus is tried again at each change, because blocks may arrive after the first
    // try; once m_opening is false the call does nothing.
    connect(m_ws, &controllers::WorkspaceController::changed, this, [this] {
        refreshActions();
        followSinglePatient();
        scheduleOpeningFocus();
    });
    refreshActions();

    // 3. Saves left unfinished last time.
    resumeUnfinishedSaves();

    // 4. The window's close button asks this screen first.
    m_window = windowManager();
    if (m_window) {
        // The window keeps this listener, so it holds a guarded pointer and does nothing if the
        // screen is gone.
        QPointer<VisitNoteScreen> self(this);
        m_window->setCloseListener([self] {
            if (self)
                self->requestClose();
        });
        m_window->setPreventClose(true);
    }

    // 5. The first tab's loading.
    QCoro::Task<void> firstLoad = [](QPointer<controllers::VisitEditorController> tab) -> QCoro::Task<void> {
        // The tab comes as a parameter, not a capture: the lambda object is destroyed at the end
        // of this statement, while parameters are copied into the coroutine and last as long as it
        // does.
        if (!tab)
            co_return;
        // A failure is logged and ends here, because restoreWhenReady awaits this task outside any
        // try block; an exception passed on would keep the saved board from being restored.
        try {
            co_await tab->init();
        } catch (const std::exception& e) {
            qDebug().noquote() << QStringLiteral("[workspace] could not open the first tab: ")
                    + QString::fromUtf8(e.what());
        }
    }(QPointer<controllers::VisitEditorController>(first));

    // 6. The entry the screen was opened for is handled.
    if (m_input.queueEntryId)
        m_seenEntryIds.insert(*m_input.queueEntryId);

    // 7. Today's queue, followed across midnight.
    try {
        // If the queue cannot be followed, the screen still opens. Until a first list has arrived,
        // hasSession judges by the tab's own data.
        const services::QueueService queue(db());
        QPointer<VisitNoteScreen> self(this);
        m_queueSub = queue.getTodayQueueStreamAcrossMidnight().listen([self](const QList<models::QueueEntry>& list) {
            if (self)
                self->onQueue(list);
        });
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[workspace] could not follow the queue: ") + QString::fromUtf8(e.what());
    }

    // 8. Routing, 9. the board, 10. papers and note style.
    loadRouting();
    // The task has been running since the lambda was called; it is handed over so that the board
    // is restored only after the first tab has finished loading.
    restoreWhenReady(std::move(firstLoad));
    if (cloud::CloudApp::find()) {
        services::PaperService::instance().load();
        services::NoteStyleService::instance().load();
    }
    // On the application the filter sees the events of all its widgets, so eventFilter has to
    // narrow them down to this screen.
    qApp->installEventFilter(this);
    // Appended at the end, which is what makes live() prefer the newest screen.
    liveScreens() << QPointer<VisitNoteScreen>(this);
}

// Undoes the constructor's ties to things that live on without the screen: the application filter,
// the window's close listener and the queue subscription. The tabs are disposed last.
VisitNoteScreen::~VisitNoteScreen()
{
    qApp->removeEventFilter(this);
    if (m_window) {
        m_window->clearCloseListener();
        m_window->setPreventClose(false);
    }
    m_queueSub.reset();
    // Cut before dispose(), so that a change signalled while the tabs are taken down does not run
    // the refresh handlers on a screen being destroyed.
    disconnect(m_ws, nullptr, this, nullptr);
    m_ws->dispose();
}

platform::WindowManager* VisitNoteScreen::windowManager() const
{
    // The host's window wins. Otherwise the top-level window is used if it is a WindowManager, and
    // null comes back if not. Without a parent, window() would be this screen itself, so it is not
    // asked.
    if (m_host.window)
        return m_host.window;
    QWidget* top = parentWidget() ? window() : nullptr;
    return dynamic_cast<platform::WindowManager*>(top);
}

services::LayoutService& VisitNoteScreen::layouts() const
{
    // layouts(), saves() and db() follow one pattern: what the host supplied is used, otherwise
    // the shared default.
    return m_host.layouts ? *m_host.layouts : services::LayoutService::instance();
}

services::BackgroundSaveService& VisitNoteScreen::saves() const
{
    return m_host.saves ? *m_host.saves : services::BackgroundSaveService::instance();
}

cloud::Database VisitNoteScreen::db() const
{
    return m_host.database ? *m_host.database : services::defaultClinicDatabase();
}

controllers::VisitEditorController* VisitNoteScreen::makeEditor(QString patientId, QString patientName,
    std::optional<QString> queueEntryId, std::optional<QString> visitId, const QList<models::VisitItem>& items,
    std::optional<models::VitalSigns> vitals)
{
    // The longer constructor is taken as soon as there are items or vital signs; vital signs with
    // an empty item list still go in that way.
    auto* editor = items.isEmpty() && !vitals
        ? new controllers::VisitEditorController(m_input.doctorId, patientId, patientName, queueEntryId, visitId)
        : new controllers::VisitEditorController(
            m_input.doctorId, patientId, patientName, queueEntryId, visitId, items, vitals);
    // The host's hook runs before the editor reaches the controller, so it can set the editor up
    // ahead of its use.
    if (m_host.prepareEditor)
        m_host.prepareEditor(editor);
    return editor;
}

void VisitNoteScreen::setSinglePatientLayout(QWidget* layout)
{
    // m_singleStandIn holds the plugged-in layout and m_singleContent the label shown before it.
    // An earlier layout is deleted first; passing null brings the label back through
    // followSinglePatient.
    delete m_singleStandIn;
    m_singleStandIn = layout;
    if (layout) {
        delete m_singleContent; // the label that named the tab meanwhile
        layout->setParent(m_single);
        m_single->layout()->addWidget(layout);
    }
    followSinglePatient();
}

// Until the single-patient layout is plugged in, a small window names the active tab. (A second view of the
// same blocks would share their text documents with the board's, which a document does not allow.)
void VisitNoteScreen::followSinglePatient()
{
    if (m_singleStandIn)
        return;
    // Made once and reused; later calls only change its text.
    if (!m_singleContent) {
        auto* label = new QLabel(m_single);
        label->setObjectName(QStringLiteral("workspaceSingleStandIn"));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        m_single->layout()->addWidget(label);
        m_singleContent = label;
    }
    controllers::VisitEditorController* active = m_ws->active();
    // The cast holds because the widget stored just above is a QLabel.
    static_cast<QLabel*>(m_singleContent.data())->setText(active ? active->patientName : m_strings.wsEmptyTitle());
}

// ---- the queue ---------------------------------------------------------------------------------------------

bool VisitNoteScreen::passesRouting(const models::QueueEntry& entry) const
{
    // With routing off, all entries pass. With it on, doctor A sees the unassigned entries and
    // those for A, but not those for B.
    return !m_routing || entry.isUnassigned() || entry.doctorId.value_or(QString()) == m_input.doctorId;
}

QList<models::QueueEntry> VisitNoteScreen::activeEntries() const
{
    // Entries being seen now that are this doctor's to handle. An entry gets in only with a
    // non-empty patientId, which lets the callers dereference it unchecked, and the order of
    // m_todayQueue is kept.
    QList<models::QueueEntry> out;
    for (const models::QueueEntry& e : m_todayQueue) {
        if (e.stage == models::QueueStage::queue && e.status == models::QueueStatus::inProgress
            && !e.patientId.value_or(QString()).isEmpty() && passesRouting(e))
            out << e;
    }
    return out;
}

QSet<QString> VisitNoteScreen::activePatientIds() const
{
    QSet<QString> ids;
    for (const models::QueueEntry& e : activeEntries())
        ids.insert(*e.patientId);
    return ids;
}

QList<models::QueueEntry> VisitNoteScreen::untabbedActive() const
{
    QList<models::QueueEntry> out;
    for (const models::QueueEntry& e : activeEntries()) {
        // Leaves out patients who have a tab already, even if that tab was opened from another
        // entry.
        if (!m_ws->indexOfPatient(*e.patientId))
            out << e;
    }
    return out;
}

// Returns a copy, so the row stays valid when the next queue update replaces the list. An absent
// id and an id not in today's list both give nullopt.
std::optional<models::QueueEntry> VisitNoteScreen::queueRowFor(const std::optional<QString>& entryId) const
{
    if (!entryId)
        return std::nullopt;
    for (const models::QueueEntry& e : m_todayQueue) {
        if (e.id == *entryId)
            return e;
    }
    return std::nullopt;
}

bool VisitNoteScreen::hasSession(const controllers::VisitEditorController* tab) const
{
    // A tab opened without a queue entry has no session to end.
    if (!tab || !tab->queueEntryId)
        return false;
    // Once a list has arrived, it decides, and by patient rather than by entry: a tab opened from
    // entry 1 still has a session if the same patient is in progress under entry 2.
    if (m_queueLoaded)
        return activePatientIds().contains(tab->patientId);
    // Before the first list, a tab that came from the queue and has no visit yet is taken to be in
    // session.
    return !tab->visitId.has_value();
}

bool VisitNoteScreen::canComplete() const
{
    return hasSession(m_ws->active());
}

void VisitNoteScreen::onQueue(const QList<models::QueueEntry>& list)
{
    m_todayQueue = list;
    // A stable sort keeps entries of equal position in the order they were delivered.
    std::stable_sort(m_todayQueue.begin(), m_todayQueue.end(),
        [](const models::QueueEntry& a, const models::QueueEntry& b) { return a.position < b.position; });
    // From here on hasSession goes by the list, even an empty one.
    m_queueLoaded = true;
    for (controllers::VisitEditorController* tab : m_ws->tabs()) {
        // A tab whose entry is no longer in the list keeps the row it had.
        if (const std::optional<models::QueueEntry> row = queueRowFor(tab->queueEntryId))
            tab->updateQueueRow(*row);
    }
    refreshActions();
    syncQueueTabs();
}

void VisitNoteScreen::syncQueueTabs()
{
    // Entries are not marked as seen while the space is too small, so they get their tabs when
    // chooseLayout calls this again after the window has grown.
    if (!m_fits || m_shuttingDown)
        return;
    for (const models::QueueEntry& e : activeEntries()) {
        if (m_seenEntryIds.contains(e.id))
            continue;
        // Marked even when the patient already has a tab. Otherwise closing that tab would let the
        // next queue update open it again.
        m_seenEntryIds.insert(e.id);
        if (!m_ws->indexOfPatient(*e.patientId))
            m_ws->openPatient(m_input.doctorId, *e.patientId, e.patientName, false, e.id);
    }
}

QCoro::Task<void> VisitNoteScreen::resumeUnfinishedSaves()
{
    QPointer<VisitNoteScreen> self(this);
    try {
        int finished = 0;
        // The host's replay, if given, replaces the shared service's.
        if (m_host.replayPending) {
            finished = co_await m_host.replayPending();
        } else {
            finished = co_await services::PendingSaveService::instance().replayPending();
        }
        // Only a count above zero is announced; with nothing to finish, or after a failure, the
        // doctor sees no message.
        if (self && finished > 0)
            self->notify(self->m_strings.wsRecoveredSaves());
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[workspace] could not finish old saves: ") + QString::fromUtf8(e.what());
    }
}

QCoro::Task<void> VisitNoteScreen::loadRouting()
{
    QPointer<VisitNoteScreen> self(this);
    // Stays false unless a source below turns it on, so a failed lookup leaves routing off and no
    // entry is hidden. The host's answer, when given, counts outside dental clinics too.
    bool on = false;
    try {
        if (m_host.routing) {
            on = co_await m_host.routing();
        } else if (Vertical::isDental()) {
            const services::AuthService auth;
            const std::optional<models::AppUser> user = co_await auth.getCurrentAppUser();
            // For an admin routing stays off and all doctors' entries pass. When no user is found,
            // the count of doctors still decides.
            if (!self || (user && user->isAdmin()))
                co_return;
            const QList<models::AppUser> doctors = co_await auth.getPractisingDoctors();
            // With one practising doctor there is nobody to share the queue with; from two on,
            // entries are split.
            on = doctors.size() >= 2;
        }
    } catch (const std::exception&) {
        co_return;
    }
    if (!self || !on)
        co_return;
    self->m_routing = true;
    self->refreshActions();
}

QCoro::Task<void> VisitNoteScreen::restoreWhenReady(QCoro::Task<void> firstTab)
{
    QPointer<VisitNoteScreen> self(this);
    services::LayoutService& store = layouts();
    // Started before it is awaited, so the layouts load while the first tab is loading as well.
    QCoro::Task<void> load = store.load();
    try {
        // A failed load is passed over, and the restore below is still tried.
        co_await std::move(load);
    } catch (const std::exception&) {
    }
    co_await std::move(firstTab);
    if (!self)
        co_return;
    // Left to the next turn of the event loop. With the screen as context, the timer is dropped if
    // the screen is destroyed first.
    QTimer::singleShot(0, self, [self] {
        if (self)
            self->m_ws->restoreLastBoard();
    });
}

// ---- layout ------------------------------------------------------------------------------------------------

void VisitNoteScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The constructor may have found no window, for example when the screen had no parent then, so
    // it is looked for again on showing and set up the same way.
    if (!m_window) {
        m_window = windowManager();
        if (m_window) {
            QPointer<VisitNoteScreen> self(this);
            m_window->setCloseListener([self] {
                if (self)
                    self->requestClose();
            });
            m_window->setPreventClose(!m_shuttingDown);
        }
    }
    chooseLayout();
    if (!QApplication::focusWidget() || !isAncestorOf(QApplication::focusWidget())) {
        // Shown again (the page chosen anew): the keyboard goes where it goes at the opening.
        setFocus();
        // Starts a new opening, so the focus can be placed again although an earlier opening had
        // ended.
        m_opening = true;
        m_openingFocus = nullptr;
    }
    scheduleOpeningFocus();
}

void VisitNoteScreen::scheduleOpeningFocus()
{
    // Several changes in one turn share a single timer: the first sets the flag and the rest
    // return here.
    if (!m_opening || m_openingScheduled)
        return;
    m_openingScheduled = true;
    // After the parts have followed the change (the board makes its tiles, the ribbon its buttons).
    QTimer::singleShot(0, this, [this] {
        // Cleared before placing, so that a change caused by the placing can schedule another try.
        m_openingScheduled = false;
        placeOpeningFocus();
    });
}

void VisitNoteScreen::placeOpeningFocus()
{
    // These cases leave m_opening set, so a later change or showing tries again.
    if (!m_opening || !isVisible() || m_shuttingDown || QApplication::activeModalWidget())
        return;
    QWidget* now = QApplication::focusWidget();
    // Focus on the screen itself or on the widget placed last time is this function's own doing.
    // Anything else inside the screen was chosen since, and must not be taken away.
    if (now && now != this && now != m_openingFocus && isAncestorOf(now)) {
        m_opening = false; // the doctor has moved it
        return;
    }
    // On the small page or the curtain there is no board to focus; the opening stays pending.
    if (m_pages->currentWidget() != m_frame)
        return;
    QWidget* wanted = m_frame->openingFocus();
    if (!wanted)
        return;
    if (wanted != now)
        wanted->setFocus(Qt::OtherFocusReason);
    // Remembered so that the next try can tell its own placing from a move by the doctor.
    m_openingFocus = wanted;
    // The entry of a block is where it ends; before, a board still loading may bring blocks.
    controllers::VisitEditorController* active = m_ws->active();
    if (active && !active->blocks().isEmpty())
        m_opening = false;
}

void VisitNoteScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    chooseLayout();
}

void VisitNoteScreen::chooseLayout()
{
    // Closing wins over size: a resize or a new showing must not bring the workspace back in front
    // of the curtain.
    if (m_shuttingDown) {
        m_pages->setCurrentWidget(m_curtain);
        return;
    }
    // m_layoutChosen makes the first call count as a change, so the queue's tabs are synced at the
    // opening whatever m_fits held before.
    const bool before = m_layoutChosen && m_fits;
    m_layoutChosen = true;
    m_fits = controllers::WorkspaceController::fits(QSizeF(size()));
    QPointer<VisitNoteScreen> self(this);
    if (m_fits) {
        // Only crossing the limit matters: going from 1099 to 1100 calls adoptWidth(true), while
        // going from 1200 to 1300 does nothing. The call waits for the next turn, outside the
        // resize or show event.
        const bool wide = width() >= 1100;
        if (m_wide != wide) {
            m_wide = wide;
            QTimer::singleShot(0, this, [self, wide] {
                if (self)
                    self->m_ws->adoptWidth(wide);
            });
        }
        // Coming from the small page, patients who went in progress meanwhile get their tabs now.
        if (!before) {
            QTimer::singleShot(0, this, [self] {
                if (self)
                    self->syncQueueTabs();
            });
        }
    }
    m_pages->setCurrentWidget(m_fits ? static_cast<QWidget*>(m_frame) : m_single);
}

// ---- tabs and patients ---------------------------------------------------------------------------------------

QCoro::Task<bool> VisitNoteScreen::openQueueEntry(models::QueueEntry entry)
{
    // The result tells nextPatient whether to stop. True covers success, nothing to open, work not
    // kept and an error already shown; false means only that someone else took the entry, so
    // another may be tried.
    const QString patientId = entry.patientId.value_or(QString());
    if (patientId.isEmpty())
        co_return true;
    QPointer<VisitNoteScreen> self(this);
    controllers::VisitEditorController* active = m_ws->active();
    // Only leaving for another patient needs the save; reopening the active patient does not leave
    // the tab.
    if (active && active->patientId != patientId && active->dirty()) {
        VisitSaveFlags flags;
        flags.background = true;
        const controllers::VisitSaveOutcome outcome = co_await saveVisit(flags);
        if (!self)
            co_return true;
        // Work that was not kept holds its tab in front, and true stops nextPatient from trying
        // further entries.
        if (!controllers::workIsKept(outcome))
            co_return true;
    }
    // A waiting entry has to be claimed first; one in any other status goes straight to its tab.
    if (entry.status == models::QueueStatus::waiting) {
        bool taken = false;
        try {
            const services::QueueService queue(db());
            const QString id = entry.id;
            taken = co_await queue.startIfWaiting(id);
        } catch (const std::exception&) {
            if (self)
                self->notify(services::failureMessage(std::current_exception(), self->m_strings), true);
            co_return true;
        }
        if (!self)
            co_return true;
        // Another doctor or desk took this patient first: the tab is theirs to open.
        if (!taken)
            co_return false;
    }
    self->m_ws->openPatient(m_input.doctorId, patientId, entry.patientName, true, entry.id);
    // The queue will soon report this entry as in progress; marked as seen, it does not open a tab
    // a second time.
    self->m_seenEntryIds.insert(entry.id);
    co_return true;
}

QCoro::Task<void> VisitNoteScreen::nextPatient()
{
    QPointer<VisitNoteScreen> self(this);
    try {
        const services::QueueService queue(db());
        // Entries lost to someone else during this call. Without it, a fresh list that still shows
        // such an entry as waiting would make the loop try it forever.
        QSet<QString> lost;
        // Two doctors pressing at once: the one who loses the first patient moves on to the next.
        while (true) {
            // Read anew in each round. If doctors A and B both see entries 1 and 2 and A gets 1, B
            // records 1 as lost, reads again and goes for 2.
            const QList<models::QueueEntry> today = co_await queue.getTodayQueue();
            if (!self)
                co_return;
            QList<models::QueueEntry> waiting;
            for (const models::QueueEntry& e : today) {
                if (e.stage == models::QueueStage::queue && e.status == models::QueueStatus::waiting
                    && !e.patientId.value_or(QString()).isEmpty() && self->passesRouting(e) && !lost.contains(e.id))
                    waiting << e;
            }
            std::stable_sort(waiting.begin(), waiting.end(),
                [](const models::QueueEntry& a, const models::QueueEntry& b) { return a.position < b.position; });
            if (waiting.isEmpty()) {
                self->notify(self->m_strings.queueEmpty());
                co_return;
            }
            const models::QueueEntry first = waiting.first();
            const bool done = co_await self->openQueueEntry(first);
            // Only a lost claim goes round again; any other end, including an error already shown,
            // stops here.
            if (!self || done)
                co_return;
            lost.insert(first.id);
        }
    } catch (const std::exception&) {
        if (self)
            self->notify(services::failureMessage(std::current_exception(), self->m_strings), true);
    }
}

QCoro::Task<void> VisitNoteScreen::selectTab(int index)
{
    const QList<controllers::VisitEditorController*> tabs = m_ws->tabs();
    if (index < 0 || index >= tabs.size() || index == m_ws->activeIndex())
        co_return;
    // The tab is kept by pointer, because its index may change while the save is awaited.
    // switchNow looks the index up again and does nothing if the tab has gone.
    QPointer<controllers::VisitEditorController> wanted(tabs.at(index));
    QPointer<VisitNoteScreen> self(this);
    const auto switchNow = [self, wanted] {
        if (!self)
            return;
        if (QWidget* focused = QApplication::focusWidget(); focused && self->isAncestorOf(focused))
            focused->clearFocus();
        if (!wanted)
            return;
        const int now = self->m_ws->indexOf(wanted.data());
        if (now >= 0)
            self->m_ws->select(now);
    };
    controllers::VisitEditorController* active = m_ws->active();
    if (active && active->dirty()) {
        // The switch is made as the journal takes the outgoing tab's work, so the new tab is shown before
        // the rest of that save runs; a save that does not reach the journal keeps its tab in front.
        auto switched = std::make_shared<bool>(false);
        VisitSaveFlags flags;
        flags.background = true;
        // The flag is shared between this callback and the code after the await. Without it the
        // switch would be made a second time when the save ends, pulling the doctor back from a
        // tab chosen meanwhile.
        flags.onJournalled = [switchNow, switched] {
            *switched = true;
            switchNow();
        };
        const controllers::VisitSaveOutcome outcome = co_await saveVisit(flags);
        if (!self || *switched)
            co_return;
        // Reached only if the journal callback did not run. Work kept in another way still allows
        // the switch below.
        if (!controllers::workIsKept(outcome))
            co_return;
    }
    switchNow();
}

QCoro::Task<bool> VisitNoteScreen::saveBeforeVisitSwitch(QPointer<controllers::VisitEditorController> tab)
{
    if (!tab)
        co_return false;
    // Only a tab that has a visit and no changes may skip the save; one without a visit is saved
    // even when nothing in it is dirty.
    if (tab->visitId && !tab->dirty())
        co_return true;
    // saveVisit is not told which tab to save, so a tab that is no longer in front is refused
    // rather than saved by mistake.
    if (tab.data() != m_ws->active())
        co_return false;
    const VisitSaveFlags plain;
    const controllers::VisitSaveOutcome outcome = co_await saveVisit(plain);
    co_return controllers::workIsKept(outcome);
}

QCoro::Task<void> VisitNoteScreen::openVisitFromHistory(models::Visit visit)
{
    controllers::VisitEditorController* active = m_ws->active();
    // Only another visit of the active tab's own patient is opened; the visit already shown is
    // left as it is.
    if (!active || visit.patientId != active->patientId || (active->visitId && *active->visitId == visit.id))
        co_return;
    // Index and pointer are both kept, so that after the awaits the code can tell whether the same
    // tab still stands in the same place.
    const int index = m_ws->activeIndex();
    QPointer<controllers::VisitEditorController> tab(active);
    QPointer<VisitNoteScreen> self(this);
    const bool goOn = co_await saveBeforeVisitSwitch(tab);
    if (!self || !goOn)
        co_return;
    try {
        const services::VisitService visits(db());
        const QString patientId = visit.patientId;
        const QString visitId = visit.id;
        std::optional<models::Visit> fresh = co_await visits.getVisit(patientId, visitId);
        // The stored visit is preferred, as the caller's copy may be old or only partly filled, as
        // the one from openRequest is.
        const models::Visit chosen = fresh.value_or(visit);
        const QList<models::VisitItem> items = co_await visits.itemsFor(chosen);
        // The tab may have been closed, moved or replaced during the loading; the result is then
        // dropped. The size is checked first so that at() stays in range.
        if (!self || !tab || index >= self->m_ws->tabs().size() || self->m_ws->tabs().at(index) != tab.data())
            co_return;
        self->replaceVisitTab(index, tab.data(), items, chosen);
    } catch (const std::exception&) {
        if (self)
            self->notify(services::failureMessage(std::current_exception(), self->m_strings), true);
    }
}

QCoro::Task<void> VisitNoteScreen::returnToToday()
{
    controllers::VisitEditorController* active = m_ws->active();
    if (!active)
        co_return;
    const int index = m_ws->activeIndex();
    QPointer<controllers::VisitEditorController> tab(active);
    QPointer<VisitNoteScreen> self(this);
    const bool goOn = co_await saveBeforeVisitSwitch(tab);
    // The tab is checked as well, since the next step reads its patientId.
    if (!self || !goOn || !tab)
        co_return;
    try {
        const services::VisitService visits(db());
        const QString patientId = tab->patientId;
        const QDateTime now = utils::Clock::now();
        // When the patient has no visit for the day, the tab is replaced by an editor without
        // visit id, items or vital signs.
        const std::optional<models::Visit> today = co_await visits.getVisitForDay(patientId, now);
        QList<models::VisitItem> items;
        if (today) {
            const models::Visit stored = *today;
            items = co_await visits.itemsFor(stored);
        }
        if (!self || !tab || index >= self->m_ws->tabs().size() || self->m_ws->tabs().at(index) != tab.data())
            co_return;
        self->replaceVisitTab(index, tab.data(), items, today);
    } catch (const std::exception&) {
        if (self)
            self->notify(services::failureMessage(std::current_exception(), self->m_strings), true);
    }
}

void VisitNoteScreen::replaceVisitTab(int index, controllers::VisitEditorController* old,
    const QList<models::VisitItem>& items, const std::optional<models::Visit>& visit)
{
    // A visit keeps the doctor it is stored with, so opening a colleague's visit does not put it
    // under this doctor's id. This is also why makeEditor, which takes the doctor from m_input, is
    // not used here.
    const QString doctor = visit && !visit->doctorId.isEmpty() ? visit->doctorId : m_input.doctorId;
    const std::optional<QString> visitId = visit ? std::optional<QString>(visit->id) : std::nullopt;
    const std::optional<models::VitalSigns> vitals = visit ? visit->vitalSigns : std::nullopt;
    // The queue entry is carried over from the old tab, so hasSession can still find the patient's
    // session after the switch.
    auto* editor = new controllers::VisitEditorController(
        doctor, old->patientId, old->patientName, old->queueEntryId, visitId, items, vitals);
    // The hook has to be called here too, because makeEditor is bypassed.
    if (m_host.prepareEditor)
        m_host.prepareEditor(editor);
    // If the controller refuses the editor, it still belongs to this function, which disposes of
    // it before deleting it.
    if (!m_ws->replaceTab(index, editor)) {
        editor->dispose();
        delete editor;
    }
}

void VisitNoteScreen::notify(const QString& message, bool isError)
{
    if (isError)
        widgets::MessageBar::showError(this, message);
    else
        widgets::MessageBar::showInfo(this, message);
}

void VisitNoteScreen::notifyKeptOffline(const controllers::VisitEditorController* tab)
{
    // A payment that was not kept is shown as an error, as the doctor has to act on it; without a
    // tab the plain message is used.
    if (tab && tab->paymentNotKept())
        notify(m_strings.visitKeptOfflinePaymentNot(), true);
    else
        notify(m_strings.visitKeptOffline());
}

// ---- keyboard ------------------------------------------------------------------------------------------------

bool VisitNoteScreen::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // Checked first, because all events of the application pass through here.
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return QWidget::eventFilter(watched, event);
    auto* target = qobject_cast<QWidget*>(watched);
    // isAncestorOf is false for the screen itself, so that case is tested apart. Keys for widgets
    // outside this screen go on untouched.
    if (!target || !isVisible() || m_shuttingDown || (target != this && !isAncestorOf(target)))
        return false;
    // Under a modal dialog the keys are the dialog's.
    if (QApplication::activeModalWidget())
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const std::optional<widgets::WorkspaceCommand> command = widgets::workspaceCommandFor(*key);
    // Ordinary typing matches no command and reaches the focused field.
    if (!command)
        return false;
    if (type == QEvent::ShortcutOverride) {
        // Claimed before the focused field or a shortcut of the window takes it; the key press follows.
        event->accept();
        return true;
    }
    runCommand(*command);
    // Stops the key here, so the focused field does not also handle it.
    return true;
}

void VisitNoteScreen::runCommand(widgets::WorkspaceCommand command)
{
    using C = widgets::WorkspaceCommand;
    controllers::VisitEditorController* active = m_ws->active();
    // While a save is running, the three save commands are ignored instead of starting a second
    // one.
    const bool idle = active && !active->saving;
    switch (command) {
    case C::save:
        if (idle)
            saveVisit({});
        return;
    case C::saveAndPrint:
        if (idle) {
            VisitSaveFlags flags;
            flags.printAfter = true;
            saveVisit(flags);
        }
        return;
    case C::saveAndEndSession:
        if (idle) {
            VisitSaveFlags flags;
            // Without a session to end, the same keys just save the visit.
            flags.completeSession = canComplete();
            saveVisit(flags);
        }
        return;
    case C::closeTab:
        if (active)
            closeTab(m_ws->activeIndex());
        return;
    case C::nextPatient:
        nextPatient();
        return;
    case C::selectTab1:
    case C::selectTab2:
    case C::selectTab3:
    case C::selectTab4:
    case C::selectTab5:
        // Relies on the five selectTab values following one another in the enum: selectTab3 minus
        // selectTab1 gives index 2.
        m_ws->select(int(command) - int(C::selectTab1));
        return;
    case C::addNote:
    case C::addMedicine:
    case C::addTest:
    case C::addImaging: {
        // One imaging command serves both kinds of clinic: x-ray in a dental one, sonar elsewhere.
        const models::VisitItemType imaging
            = Vertical::isDental() ? models::VisitItemType::xray : models::VisitItemType::sonar;
        const models::VisitItemType type = command == C::addNote ? models::VisitItemType::note
            : command == C::addMedicine                          ? models::VisitItemType::medicine
            : command == C::addTest                              ? models::VisitItemType::test
                                                                 : imaging;
        if (active)
            m_frame->focusBlock(active, active->addItem(type));
        return;
    }
    case C::addHandwriting:
        if (active) {
            for (const models::PaperType& paper : models::builtInPapers()) {
                // The first handwriting paper in the list is taken; if there is none, the command
                // does nothing.
                if (paper.content == models::PaperContent::handwriting) {
                    m_frame->focusBlock(active, active->addPaper(paper));
                    break;
                }
            }
        }
        return;
    case C::openVitals:
        if (active)
            m_frame->focusBlock(active, active->openVitals());
        return;
    case C::cycleLeft:
        m_ws->cycleLeft();
        return;
    case C::cycleRight:
        m_ws->cycleRight();
        return;
    case C::toggleFocus:
        m_ws->toggleFocus();
        return;
    case C::toggleView:
        m_ws->toggleView();
        return;
    }
}

} // namespace screens
