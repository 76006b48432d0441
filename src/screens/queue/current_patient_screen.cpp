/*
 * Runs the page of patients now in the room, fed by a live stream of today's queue. Each stream
 * answer goes through _applyQueue, which sorts the entries into lists, drops what was kept for
 * entries that left the room, redraws, and then starts reading details for the rest. Those reads
 * are coroutines that may end late, so they check that the screen still exists and that the
 * generation number is unchanged before storing anything. Once stored, details are kept fresh by
 * watches on the patient and the visits. Starting or completing a patient writes to the queue, and
 * the stream brings the result back.
 */
#include "screens/queue/current_patient_screen.h"

#include "theme/app_theme.h"
#include "widgets/workspace/workspace_launcher.h"

#include "branding/app_colors.h"
#include "utils/readable_ink.h"
#include "branding/app_vertical.h"
#include "l10n/locale_provider.h"
#include "platform/cloud/live_stream.h"
#include "screens/queue/current_patient_card.h"
#include "screens/queue/current_patient_section.h"
#include "screens/shell/shell_screen.h"
#include "services/auth_service.h"
#include "services/change_follower.h"
#include "services/failure_text.h"
#include "services/money/visit_fee_service.h"
#include "services/patients/patient_service.h"
#include "services/queue/queue_service.h"
#include "services/state_error.h"
#include "services/visits/visit_service.h"
#include "utils/clock.h"
#include "widgets/confirm_dialog.h"
#include "widgets/flow_layout.h"
#include "widgets/reading_direction.h"
#include "widgets/icon_provider.h"
#include "widgets/message_bar.h"
#include "widgets/progress_ring.h"

#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScroller>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace screens {
namespace {

const QColor kCurrentPatientGreen = AppColors::successInk;
constexpr int kSectionsSideBySideWidth = 800;
// Below the cards: room for the sideways scroll bar of a row wider than the page.
constexpr int kCardsRowRoom = 16;

QString currentPatientError(const std::exception& error)
{
    if (const auto* cloudError = dynamic_cast<const cloud::CloudError*>(&error))
        return cloudError->toString();
    return QString::fromUtf8(error.what());
}

// Called from a catch block: the debug line for us, and (while the screen stands) the reason on its bar, with
// nothing opened.
void reportCurrentPatientFailure(QWidget* screen, const l10n::AppStrings* strings, const QString& what,
                                 const std::exception& error)
{
    qDebug().noquote() << QStringLiteral("[currentPatient] ") + what + QStringLiteral(" failed: ")
            + currentPatientError(error);
    // The message is made from std::current_exception(), which is null outside a handler, so
    // passing the error reference alone would not do. The screen and the strings arrive null when
    // the page went away during the wait.
    if (screen && strings)
        widgets::MessageBar::showError(screen, services::failureMessage(std::current_exception(), *strings));
}

QPushButton* currentPatientOutlined(const QString& text, const QString& icon, QWidget* parent)
{
    auto* button = new QPushButton(widgets::IconProvider::icon(icon, AppColors::primary, 18), text, parent);
    button->setProperty("variant", QStringLiteral("outlined"));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// rebuildLists also uses this for the empty panel's button, and has to clear the style sheet again
// when that button returns to its outlined look.
void styleNextPatient(QPushButton* button)
{
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                                         " padding: 0 18px; font-weight: bold; }"
                                         "QPushButton:disabled { background: #9E9E9E; color: #EEEEEE; }")
                              .arg(kCurrentPatientGreen.name()));
    button->setIcon(widgets::IconProvider::icon(QStringLiteral("skip_next"), Qt::white, 18));
    button->setCursor(Qt::PointingHandCursor);
}

} // namespace

// The order matters: the widgets are built first, rebuildLists then gives them their empty state,
// and the subscription comes last, because its callbacks touch nearly everything made here.
CurrentPatientScreen::CurrentPatientScreen(models::AppUser user, const l10n::LocaleProvider& locale,
    cloud::Database database, CurrentPatientActions actions, QWidget* parent)
    : QWidget(parent)
    , m_user(std::move(user))
    , m_locale(locale)
    , m_database(std::move(database))
    , m_actions(std::move(actions))
    , m_body(new QStackedLayout(this))
    , m_progress(new QWidget(this))
{
    setObjectName(QStringLiteral("currentPatientScreen"));
    const l10n::AppStrings& s = m_locale.strings();
    setLayoutDirection(s.direction());

    auto* progressGrid = new QGridLayout(m_progress);
    progressGrid->addWidget(new widgets::ProgressRing(m_progress, 32), 0, 0, Qt::AlignCenter);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the page be dragged with the left mouse button as with a finger; the row of cards gets
    // the same below.
    QScroller::grabGesture(scroll->viewport(), QScroller::LeftMouseButtonGesture);
    m_content = new QWidget(scroll);
    m_content->setObjectName(QStringLiteral("currentPatientContent"));
    scroll->setWidget(m_content);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    column->addWidget(buildLauncher());

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(s.activePatients(), m_content);
    title->setStyleSheet(QStringLiteral("font-size: %1px; font-weight: bold;").arg(theme::AppTheme::scaledPixels(28)));
    m_roomCount = new QLabel(QStringLiteral("0"), m_content);
    m_roomCount->setObjectName(QStringLiteral("roomCount"));
    m_roomCount->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 12px; padding: 2px 12px;"
                                              " font-weight: bold;")
                                   .arg(AppColors::primary.name(), AppColors::onPrimary.name()));
    auto* calendar = new QToolButton(m_content);
    calendar->setIcon(widgets::IconProvider::icon(QStringLiteral("calendar_month"), AppColors::primary, 22));
    calendar->setToolTip(s.calendar());
    calendar->setAutoRaise(true);
    calendar->setIconSize(QSize(22, 22));
    connect(calendar, &QToolButton::clicked, this, [this] {
        // The actions are optional: one that was not supplied leaves its button without effect, so
        // test before calling.
        if (m_actions.openCalendar)
            m_actions.openCalendar();
    });
    auto* refresh = new QToolButton(m_content);
    refresh->setObjectName(QStringLiteral("refreshButton"));
    refresh->setIcon(widgets::IconProvider::icon(QStringLiteral("refresh"), AppColors::primary, 22));
    refresh->setToolTip(s.refresh());
    refresh->setAutoRaise(true);
    refresh->setIconSize(QSize(22, 22));
    connect(refresh, &QToolButton::clicked, this, &CurrentPatientScreen::_loadData);
    header->addWidget(title);
    header->addWidget(m_roomCount, 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(calendar);
    header->addWidget(refresh);
    column->addLayout(header);

    // The actions wrap onto a second line rather than cutting their labels (long in Kurdish).
    auto* actionsBox = new QWidget(m_content);
    auto* actionsRow = new widgets::FlowLayout(actionsBox, 8);
    actionsRow->setContentsMargins(0, 0, 0, 0);
    m_next = new QPushButton(s.nextPatient(), m_content);
    m_next->setObjectName(QStringLiteral("nextPatientButton"));
    styleNextPatient(m_next);
    connect(m_next, &QPushButton::clicked, this, [this] { _startNextPatient(); });
    auto* startVisit = currentPatientOutlined(s.startVisit(), QStringLiteral("play_arrow"), m_content);
    startVisit->setObjectName(QStringLiteral("startVisitButton"));
    connect(startVisit, &QPushButton::clicked, this, [this] { _startVisitForAnyPatient(); });
    auto* addPatient = currentPatientOutlined(s.addPatient(), QStringLiteral("person_add"), m_content);
    connect(addPatient, &QPushButton::clicked, this, [this] {
        if (m_actions.addPatient)
            m_actions.addPatient(this);
    });
    auto* addToQueue = currentPatientOutlined(s.addToQueue(), QStringLiteral("playlist_add"), m_content);
    connect(addToQueue, &QPushButton::clicked, this, [this] {
        if (m_actions.addToQueue)
            m_actions.addToQueue(this);
    });
    // Their height is the theme's (a fixed 40 would fight its 48-pixel minimum and shift them off their line).
    for (QPushButton* b : { m_next, startVisit, addPatient, addToQueue })
        actionsRow->addWidget(b);
    column->addWidget(actionsBox);

    // The cards in the room, side by side and scrolling sideways; or the empty panel.
    auto* cardsScroll = new QScrollArea(m_content);
    cardsScroll->setFrameShape(QFrame::NoFrame);
    cardsScroll->setWidgetResizable(true);
    // 260 + 16 = 276 pixels to begin with; rebuildLists sets the height again from the tallest
    // card.
    cardsScroll->setFixedHeight(CurrentPatientCard::kHeight + kCardsRowRoom);
    cardsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QScroller::grabGesture(cardsScroll->viewport(), QScroller::LeftMouseButtonGesture);
    auto* cardsHolder = new QWidget(cardsScroll);
    m_cardsRow = new QHBoxLayout(cardsHolder);
    m_cardsRow->setContentsMargins(0, 0, 0, 0);
    m_cardsRow->setSpacing(12);
    // Keeps the cards together at the starting side. rebuildLists takes this stretch out along
    // with the cards and has to add it again.
    m_cardsRow->addStretch(1);
    cardsScroll->setWidget(cardsHolder);
    m_cardsArea = cardsScroll;
    column->addWidget(m_cardsArea);

    m_emptyPanel = new QFrame(m_content);
    m_emptyPanel->setObjectName(QStringLiteral("noActivePatients"));
    m_emptyPanel->setFixedHeight(200);
    m_emptyPanel->setAttribute(Qt::WA_StyledBackground, true);
    m_emptyPanel->setStyleSheet(
        QStringLiteral("#noActivePatients { background: %1; border: 1px dashed %2;"
                       " border-radius: 16px; } #noActivePatients QLabel { background: transparent; }")
            .arg(AppColors::cardBackground.name(), AppColors::divider.name()));
    auto* emptyColumn = new QVBoxLayout(m_emptyPanel);
    auto* emptyIcon = new QLabel(m_emptyPanel);
    emptyIcon->setPixmap(
        widgets::IconProvider::icon(QStringLiteral("person_search"), AppColors::secondary, 48).pixmap(48, 48));
    emptyIcon->setAlignment(Qt::AlignCenter);
    auto* emptyText = new QLabel(s.noCurrentPatient(), m_emptyPanel);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setStyleSheet(QStringLiteral("font-size: %1px;").arg(theme::AppTheme::scaledPixels(16)));
    m_emptyButton = new QPushButton(m_emptyPanel);
    m_emptyButton->setObjectName(QStringLiteral("emptyPanelButton"));
    // The choice is made at the click from m_waiting, the same list that gave the button its label
    // in rebuildLists, so the two agree.
    connect(m_emptyButton, &QPushButton::clicked, this, [this] {
        if (m_waiting.isEmpty())
            _startVisitForAnyPatient();
        else
            _startNextPatient();
    });
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(emptyIcon);
    emptyColumn->addWidget(emptyText);
    emptyColumn->addWidget(m_emptyButton, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    column->addWidget(m_emptyPanel);

    m_waitingSection = new CurrentPatientSection(
        s.waitingNow(), QStringLiteral("hourglass_empty"), utils::readableInk(AppColors::secondary, AppColors::cardBackground, utils::kTextContrast), s.queueEmpty(), m_content);
    m_completedSection = new CurrentPatientSection(
        s.completedToday(), QStringLiteral("check_circle"), kCurrentPatientGreen, s.noData(), m_content);
    for (CurrentPatientSection* section : { m_waitingSection, m_completedSection }) {
        connect(section, &CurrentPatientSection::entryActivated, this,
            [this](const models::QueueEntry& entry) { _openQueueEntryInWorkspace(entry); });
    }
    connect(m_completedSection, &CurrentPatientSection::buttonClicked, this, [this] {
        if (m_actions.showCompletedQueue)
            m_actions.showCompletedQueue();
    });
    // The direction given here is provisional: placeSections sets it from the screen's width on
    // every resize and rebuild.
    m_sections = new QBoxLayout(QBoxLayout::LeftToRight);
    m_sections->setSpacing(16);
    m_sections->addWidget(m_waitingSection, 1, Qt::AlignTop);
    m_sections->addWidget(m_completedSection, 1, Qt::AlignTop);
    column->addLayout(m_sections);
    column->addStretch(1);

    // The progress ring must be added first and the scroll area second: _applyQueue and the
    // stream's error handler show the content by index 1.
    m_body->addWidget(m_progress);
    m_body->addWidget(scroll);
    m_body->setCurrentWidget(m_progress);
    rebuildLists();

    _subscribe();
    _loadDoctorCount();
}

CurrentPatientScreen::~CurrentPatientScreen() = default;

// Needs m_content to exist already, since the launcher becomes its child. The click is passed to
// _openWorkspace, which decides by window size what opens.
QWidget* CurrentPatientScreen::buildLauncher()
{
    return new widgets::WorkspaceLauncher(
        m_locale.strings(), [this] { _openWorkspace(); }, m_content);
}

// The common last step of the ways to open a visit: loads the items of an existing visit, hands
// everything to the workspace page, waits for it to close and then reads the cards' details again.
// The arguments are taken by value because the caller's objects may be gone by the time a wait
// ends. An empty visit means a new one, and an empty entryId means the visit belongs to no queue
// entry.
QCoro::Task<void> CurrentPatientScreen::_pushVisitNote(
    std::optional<models::Visit> visit, QString patientId, QString patientName, std::optional<QString> entryId)
{
    QPointer<CurrentPatientScreen> self(this);
    QList<models::VisitItem> items;
    if (visit) {
        // The workspace is handed the visit's items: an editor given a visit without them would write over them.
        try {
            const models::Visit stored = *visit;
            items = co_await services::VisitService(m_database).itemsFor(stored);
        } catch (const std::exception& error) {
            reportCurrentPatientFailure(self, self ? &self->m_locale.strings() : nullptr, QStringLiteral("existing visit items"), error);
            co_return;
        }
    }
    if (!self)
        co_return;
    VisitWorkspaceRequest request;
    request.patientId = patientId;
    request.patientName = patientName;
    // An existing visit stays with the doctor who made it, even when another one opens it; a new
    // visit, or one with no doctor recorded, gets the signed-in user.
    request.doctorId = visit && !visit->doctorId.isEmpty() ? visit->doctorId : m_user.id;
    request.queueEntryId = entryId;
    // For a new visit these fields keep their defaults, so the request carries no visit id from
    // here.
    if (visit) {
        request.visitId = visit->id;
        request.vitalSigns = visit->vitalSigns;
        request.items = items;
    }
    // A page of this window, as this window's signed-in user: never a window of its own.
    QCoro::Task<VisitNoteResult> page = recordHooks().openWorkspace(this, std::move(request));
    const VisitNoteResult result = co_await std::move(page);
    if (!self)
        co_return;
    // Handled before the refresh because the action may change pages, which can take this screen
    // with it; that is why self is tested again below.
    if (result == VisitNoteResult::sessionCompleted && self->m_actions.showCurrentPatient)
        self->m_actions.showCurrentPatient();
    if (self)
        self->_refreshDetails();
}

// Returns a copy, so a caller may keep it while the stored details are replaced. None means not
// read yet, failed to read, or dropped since the entry left the room.
std::optional<CurrentPatientDetails> CurrentPatientScreen::detailsFor(const QString& entryId) const
{
    const auto it = m_details.constFind(entryId);
    if (it == m_details.constEnd())
        return std::nullopt;
    return *it;
}

// Goes by the layout and not by the child widgets: cards taken out by rebuildLists may still exist
// as children until the event loop deletes them. The stretch at the end has no widget and is
// passed over.
QList<CurrentPatientCard*> CurrentPatientScreen::cards() const
{
    QList<CurrentPatientCard*> cards;
    for (int i = 0; i < m_cardsRow->count(); ++i) {
        if (auto* card = qobject_cast<CurrentPatientCard*>(m_cardsRow->itemAt(i)->widget()))
            cards.append(card);
    }
    return cards;
}

// Entries are narrowed to the user's own only when three things hold together: the vertical is
// dental, the user is no admin, and there is more than one doctor. With three doctors, a dentist
// sees the entries that belong to them; with one, the whole list comes back unchanged.
QList<models::QueueEntry> CurrentPatientScreen::visibleTo(
    const models::AppUser& user, int doctorCount, const QList<models::QueueEntry>& entries)
{
    if (!Vertical::isDental() || user.isAdmin() || doctorCount <= 1)
        return entries;
    QList<models::QueueEntry> own;
    for (const models::QueueEntry& e : entries) {
        if (e.belongsToDoctor(user.id))
            own.append(e);
    }
    return own;
}

QList<models::QueueEntry> CurrentPatientScreen::recentlyCompletedOf(const QList<models::QueueEntry>& entries)
{
    QList<models::QueueEntry> completed;
    for (const models::QueueEntry& e : entries) {
        if (e.status == models::QueueStatus::completed)
            completed.append(e);
    }
    // With eight completed entries the five that finished last are kept; with three, mid(0, 5)
    // simply returns all three. The full number is counted separately in _applyQueue.
    return models::newestFinishedFirst(completed).mid(0, 5);
}

void CurrentPatientScreen::_subscribe()
{
    // The old subscription is let go before the new one is made, so two streams are not held at
    // once.
    m_queueSubscription.reset();
    m_loading = true;
    m_body->setCurrentWidget(m_progress);
    const services::QueueService queue(m_database);
    // The callbacks use this directly, so they count on the subscription, a member, ending
    // together with the screen.
    m_queueSubscription = queue.getTodayQueueStreamAcrossMidnight().listen(
        [this](const QList<models::QueueEntry>& entries) { _applyQueue(entries); },
        [this](const cloud::CloudError& error) {
            // A failed stream still leaves the progress ring: the content appears with the lists
            // last received, or empty ones, and Refresh is there to subscribe again.
            qDebug().noquote() << QStringLiteral("[currentPatient] queue stream failed: ") + error.toString();
            m_loading = false;
            m_body->setCurrentIndex(1);
        });
}

// The number of doctors decides in visibleTo and _openWorkspace whether entries are narrowed to
// the user's own. The screen may close during the wait, hence the check of self before the member
// is written.
QCoro::Task<void> CurrentPatientScreen::_loadDoctorCount()
{
    QPointer<CurrentPatientScreen> self(this);
    try {
        const services::AuthService auth;
        const QList<models::AppUser> doctors = co_await auth.getPractisingDoctors();
        if (self && int(doctors.size()) != self->m_doctorCount)
            self->m_doctorCount = int(doctors.size());
    } catch (const std::exception&) {
        // The count stays as it was.
    }
}

// Takes each answer as the whole queue of the day, so the lists are built anew and not patched.
// Details already read are kept for entries still in the room, which spares a read each time the
// queue changes.
void CurrentPatientScreen::_applyQueue(const QList<models::QueueEntry>& all)
{
    const QList<models::QueueEntry> entries = visibleTo(m_user, m_doctorCount, all);
    m_inRoom.clear();
    m_waiting.clear();
    m_completedCount = 0;
    for (const models::QueueEntry& e : entries) {
        if (e.isQueue() && e.isInProgress())
            m_inRoom.append(e);
        else if (e.isQueue() && e.isWaiting())
            m_waiting.append(e);
        // Counted apart from the branches above: a completed entry is counted whether or not
        // isQueue holds, while the room and waiting lists take only entries for which it does.
        if (e.status == models::QueueStatus::completed)
            ++m_completedCount;
    }
    m_recentlyCompleted = recentlyCompletedOf(entries);
    m_loading = false;
    // An entry that is no longer in the room loses its details, its visit watch and its change
    // follower together. If it comes back, _loadEntryDetails finds nothing stored and starts from
    // the beginning.
    QSet<QString> inRoomIds;
    for (const models::QueueEntry& e : std::as_const(m_inRoom))
        inRoomIds.insert(e.id);
    for (auto it = m_details.begin(); it != m_details.end();) {
        if (inRoomIds.contains(it.key()))
            ++it;
        else
            it = m_details.erase(it);
    }
    for (auto it = m_todayWatches.begin(); it != m_todayWatches.end();) {
        if (inRoomIds.contains(it.key()))
            ++it;
        else
            it = m_todayWatches.erase(it);
    }
    for (auto it = m_detailFollowers.begin(); it != m_detailFollowers.end();) {
        if (inRoomIds.contains(it.key()))
            ++it;
        else
            it = m_detailFollowers.erase(it);
    }
    // Taking an id out also cancels the read under way for it: _loadEntryDetails stores its answer
    // only while the id is still in this set.
    m_loadingIds.intersect(inRoomIds);
    m_body->setCurrentIndex(1);
    // Drawn before the details are asked for, so new patients appear at once with what the queue
    // entry holds; each finished read then redraws the cards.
    rebuildLists();
    for (const models::QueueEntry& e : std::as_const(m_inRoom))
        _loadEntryDetails(e);
}

// Uses its arguments and no member of the screen, so a read can run to its end after the screen
// has closed; whether the answer is still wanted is for the callers to check. A missing patient
// gives details with no visits and no note.
QCoro::Task<CurrentPatientDetails> CurrentPatientScreen::_readDetails(cloud::Database database, QString patientId)
{
    CurrentPatientDetails details;
    details.patient = co_await services::PatientService(database).getPatient(patientId);
    if (details.patient) {
        const services::VisitService visits(database);
        // The three reads are started before the first is awaited. A QCoro task begins running
        // when it is called, so they overlap and the wait is about that of the slowest.
        auto latest = visits.getVisits(patientId, 1);
        auto count = visits.countVisits(patientId);
        auto today = visits.getVisitForDay(patientId, utils::Clock::now());
        // While the server is out of reach the card keeps what this computer holds (the count needs the
        // server): the patient is enough to open New Visit, whose save finds the day's visit itself.
        try {
            details.latestVisits = co_await std::move(latest);
        } catch (const cloud::CloudError& e) {
            // Only this code is passed over, and each read has its own try, so one that fails this
            // way does not stop the next from being taken. Any other error ends the whole read and
            // nothing is stored.
            if (e.code() != QLatin1String("unavailable"))
                throw;
        }
        try {
            details.visitCount = co_await std::move(count);
        } catch (const cloud::CloudError& e) {
            if (e.code() != QLatin1String("unavailable"))
                throw;
        }
        try {
            details.todayVisit = co_await std::move(today);
        } catch (const cloud::CloudError& e) {
            if (e.code() != QLatin1String("unavailable"))
                throw;
        }
    }
    const std::optional<models::Visit> latest =
        details.latestVisits.isEmpty() ? std::nullopt : std::optional(details.latestVisits.first());
    details.note = CurrentPatientDetails::summaryNote(latest, details.patient);
    co_return details;
}

QCoro::Task<void> CurrentPatientScreen::_loadEntryDetails(models::QueueEntry entry)
{
    // Makes repeated calls harmless: _applyQueue calls this for everyone in the room on each queue
    // answer, and an entry that is already known or being read returns here. So does an entry
    // without a patient id, whose card stays as the queue entry made it.
    if (!entry.patientId || entry.patientId->isEmpty() || m_details.contains(entry.id)
        || m_loadingIds.contains(entry.id))
        co_return;
    // Must come before the first co_await; otherwise a queue answer arriving during the wait would
    // start a second read for the same entry.
    m_loadingIds.insert(entry.id);
    // Remembered so that an answer from before a refresh can be told from a current one:
    // _forgetDetails raises the number, and a read that began under 3 is dropped once it stands at
    // 4.
    const int generation = m_detailsGeneration;
    QPointer<CurrentPatientScreen> self(this);
    const cloud::Database database = m_database;
    const QString patientId = *entry.patientId;
    try {
        const CurrentPatientDetails details = co_await _readDetails(database, patientId);
        if (self && generation == self->m_detailsGeneration && self->m_loadingIds.contains(entry.id)) {
            // Stored before the watch is set up, because the watch's callback looks the entry up
            // in m_details and returns if it finds nothing.
            self->m_details.insert(entry.id, details);
            self->_followTodayVisit(entry.id, patientId);
            self->rebuildLists();
        }
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[currentPatient] details for ") + entry.id + QStringLiteral(" failed: ")
                + currentPatientError(error);
    }
    // After a refresh the same id may have been put back by a newer read. Removing it here would
    // make that read throw its answer away, so only a read of the current generation clears it.
    if (self && generation == self->m_detailsGeneration)
        self->m_loadingIds.remove(entry.id);
}

// The card's New Visit / Edit Visit follows the day's visit as any window saves or removes it, and what the
// card says of the patient (the newest visit's note, the count of visits, the patient's facts) is read again
// whenever any window writes the patient or the patient's visits, an edit of the day's visit included.
void CurrentPatientScreen::_followTodayVisit(const QString& entryId, const QString& patientId)
{
    // One watch per entry; a second would leave two callbacks changing the same card.
    if (m_todayWatches.contains(entryId))
        return;
    // The id comes from the date, so the watch can be set before today's visit exists; a missing
    // visit arrives as an empty optional.
    const QString visitId = services::VisitService::dailyVisitId(utils::Clock::now());
    // On the heap and shared, so that copies of the callback see the same flag.
    auto first = std::make_shared<bool>(true);
    std::unique_ptr<cloud::Subscription> watch
        = services::VisitService(m_database)
              .watchVisit(patientId, visitId)
              .listen(
                  [this, entryId, first](const std::optional<models::Visit>& visit) {
                      const bool isFirst = std::exchange(*first, false);
                      const auto it = m_details.find(entryId);
                      // The details can be gone while the watch still delivers; there is then no
                      // card to change.
                      if (it == m_details.end())
                          return;
                      // The first answer is what the card read already unless a write came between.
                      const bool same = it->todayVisit.has_value() == visit.has_value()
                          && (!visit || it->todayVisit->id == visit->id);
                      // If the card read no visit and the first answer has none either, nothing is
                      // redrawn; if the first answer does have one, the button turns to Edit
                      // Visit. Later answers are applied even when the id is the same, since the
                      // contents may differ.
                      if (isFirst && same)
                          return;
                      it->todayVisit = visit;
                      rebuildLists();
                  },
                  [entryId](const cloud::CloudError& e) {
                      qDebug().noquote() << QStringLiteral("[currentPatient] today's visit of ") + entryId
                              + QStringLiteral(" not followed: ") + e.toString();
                  });
    // Qt's containers need values that can be copied, so the unique_ptr becomes a shared one. The
    // map is then the owner, and erasing the entry there ends the watch.
    m_todayWatches.insert(entryId, std::shared_ptr<cloud::Subscription>(std::move(watch)));
    auto follower = std::make_shared<services::ChangeFollower>();
    follower->follow(services::VisitService(m_database).visitChanges(patientId));
    follower->follow(services::PatientService(m_database).patientChanges(patientId));
    // Removing the follower from m_detailFollowers destroys it and this connection with it, so it
    // has to be stored below to outlive this call.
    connect(follower.get(), &services::ChangeFollower::changed, this,
            [this, entryId, patientId] { _readDetailsAgain(entryId, patientId); });
    m_detailFollowers.insert(entryId, follower);
}

// What is shown stays until the new answer replaces it; a read that fails leaves it as it was.
QCoro::Task<void> CurrentPatientScreen::_readDetailsAgain(QString entryId, QString patientId)
{
    QPointer<CurrentPatientScreen> self(this);
    const int generation = m_detailsGeneration;
    // Numbers the reads of one entry so that the latest wins. If two changes start reads 1 and 2
    // and read 1 answers last, 1 no longer equals the stored 2 and its older answer is dropped.
    const int run = ++m_detailReads[entryId];
    const cloud::Database database = m_database;
    try {
        const CurrentPatientDetails details = co_await _readDetails(database, patientId);
        // The answer is also dropped when the entry has left the room meanwhile; inserting it
        // would bring back details that _applyQueue has removed.
        if (!self || generation != self->m_detailsGeneration || run != self->m_detailReads.value(entryId)
            || !self->m_details.contains(entryId))
            co_return;
        self->m_details.insert(entryId, details);
        self->rebuildLists();
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[currentPatient] details for ") + entryId
                + QStringLiteral(" not read again: ") + currentPatientError(error);
    }
}

// Clears everything known about the patients and makes reads still under way worthless by raising
// the generation. Emptying m_detailReads restarts its numbering at 1, which cannot confuse an old
// read with a new one because the generation is compared as well. Callers must start the reading
// again themselves.
void CurrentPatientScreen::_forgetDetails()
{
    ++m_detailsGeneration;
    m_todayWatches.clear();
    m_detailFollowers.clear();
    m_detailReads.clear();
    m_details.clear();
    m_loadingIds.clear();
}

// Leaves the queue stream as it is and reads only the details again. Until they arrive, the cards
// show what the queue entry alone provides.
void CurrentPatientScreen::_refreshDetails()
{
    _forgetDetails();
    rebuildLists();
    for (const models::QueueEntry& e : std::as_const(m_inRoom))
        _loadEntryDetails(e);
}

void CurrentPatientScreen::_loadData()
{
    // Has to come before _subscribe: the first answer of the new stream then finds nothing stored
    // and reads the details of everyone in the room again.
    _forgetDetails();
    _subscribe();
    _loadDoctorCount();
}

// Brings all visible parts in line with the lists and m_details, and reads nothing itself. Call it
// after changing either of them; calling it more often costs only the redraw.
void CurrentPatientScreen::rebuildLists()
{
    const l10n::AppStrings& s = m_locale.strings();
    m_roomCount->setText(QString::number(m_inRoom.size()));
    const bool anyWaiting = !m_waiting.isEmpty();
    m_next->setEnabled(anyWaiting);
    m_next->setText(anyWaiting
            ? s.nextPatient() + QStringLiteral(" (") + QString::number(m_waiting.size()) + QStringLiteral(")")
            : s.nextPatient());

    // Cards: made again from the entries and what is known of them.
    while (QLayoutItem* item = m_cardsRow->takeAt(0)) {
        // takeAt gives back the layout item but leaves the widget alone, so both need freeing.
        // deleteLater waits for the event loop, so a card whose own click is still being handled
        // is not destroyed in the middle of it.
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    int tallest = CurrentPatientCard::kHeight;
    for (const models::QueueEntry& e : std::as_const(m_inRoom)) {
        auto* card = new CurrentPatientCard(e, detailsFor(e.id), s, m_cardsRow->parentWidget());
        // The entry is captured by value, because m_inRoom is filled anew with each queue answer
        // while the card may still be in use.
        connect(card, &CurrentPatientCard::openVisit, this, [this, e] { _openVisitNote(e); });
        connect(card, &CurrentPatientCard::complete, this, [this, e] { _completePatient(e); });
        m_cardsRow->addWidget(card);
        tallest = std::max(tallest, card->height());
    }
    // All cards share one scroll area without a vertical bar, so the tallest decides: heights of
    // 260 and 300 give 300 + 16 = 316.
    m_cardsArea->setFixedHeight(tallest + kCardsRowRoom);
    m_cardsRow->addStretch(1);
    m_cardsArea->setVisible(!m_inRoom.isEmpty());
    m_emptyPanel->setVisible(m_inRoom.isEmpty());
    if (anyWaiting) {
        m_emptyButton->setProperty("variant", QVariant());
        m_emptyButton->setText(s.nextPatient());
        styleNextPatient(m_emptyButton);
    } else {
        m_emptyButton->setText(s.startVisit());
        // Without this the green sheet from styleNextPatient would stay on the button after the
        // last waiting patient has gone.
        m_emptyButton->setStyleSheet(QString());
        m_emptyButton->setProperty("variant", QStringLiteral("outlined"));
        m_emptyButton->setIcon(widgets::IconProvider::icon(QStringLiteral("play_arrow"), AppColors::primary, 18));
    }

    m_waitingSection->setEntries(m_waiting, int(m_waiting.size()));
    // The section gets at most five entries but the full count: with eight completed it lists
    // five, and the button below says (8).
    m_completedSection->setEntries(m_recentlyCompleted, m_completedCount);
    m_completedSection->setButtonText(m_completedCount > 0
            ? s.seeAllCompleted() + QStringLiteral(" (") + QString::number(m_completedCount) + QStringLiteral(")")
            : QString());
    placeSections();
}

// Goes by the width of the whole screen: at 800 pixels the sections stand side by side, at 799 one
// above the other.
void CurrentPatientScreen::placeSections()
{
    m_sections->setDirection(width() >= kSectionsSideBySideWidth ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

void CurrentPatientScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeSections();
}

QCoro::Task<void> CurrentPatientScreen::_startNextPatient()
{
    // A copy, because the stream may replace m_waiting while the loop below waits for the server.
    QList<models::QueueEntry> waiting = m_waiting;
    if (waiting.isEmpty()) {
        widgets::MessageBar::showInfo(this, m_locale.strings().queueEmpty());
        co_return;
    }
    // Entries with the same position keep the order in which the queue delivered them.
    std::stable_sort(waiting.begin(), waiting.end(),
        [](const models::QueueEntry& a, const models::QueueEntry& b) { return a.position < b.position; });
    // Another doctor may call the same patient at the same moment: whoever loses goes on to the next one.
    const services::QueueService queue(m_database);
    for (const models::QueueEntry& e : std::as_const(waiting)) {
        try {
            // True means this call took the patient, and the loop ends; false means the entry was
            // no longer waiting. With A and B waiting and A just called by someone else, A gives
            // false and B is started. The new card comes through the queue stream and not from
            // here.
            if (co_await queue.startIfWaiting(e.id))
                co_return;
        } catch (const std::exception& error) {
            qDebug().noquote() << QStringLiteral("[currentPatient] next patient failed: ") + currentPatientError(error);
            // An error is not the same as false: it ends the loop instead of calling the next
            // patient.
            co_return;
        }
    }
}

QCoro::Task<void> CurrentPatientScreen::_startVisitForAnyPatient()
{
    if (!m_actions.pickPatient)
        co_return;
    QPointer<CurrentPatientScreen> self(this);
    const l10n::AppStrings& s = m_locale.strings();
    // Copied before the first wait, so that the later steps do not reach into a screen that may
    // have closed.
    const models::AppUser user = m_user;
    const cloud::Database database = m_database;
    const std::optional<models::Patient> patient = co_await m_actions.pickPatient(this, s.startVisit());
    if (!patient || !self)
        co_return;
    std::optional<models::Visit> today;
    try {
        // Looked up before the patient is put in the queue, so that a failure here leaves no entry
        // behind.
        today = co_await services::VisitService(database).getVisitForDay(patient->id, utils::Clock::now());
    } catch (const std::exception& error) {
        reportCurrentPatientFailure(self, &s, QStringLiteral("daily visit lookup"), error);
        co_return;
    }
    QString entryId;
    try {
        services::QueueAddOptions options;
        options.patientNumber = patient->patientNumber;
        options.doctorId = user.id;
        options.doctorName = user.displayName;
        // The patient skips the waiting list and enters the room directly.
        options.initialStatus = models::QueueStatus::inProgress;
        entryId = co_await services::QueueService(database).addToQueue(
            user.id, patient->id, patient->fullName, patient->phone, options);
    } catch (const services::StateError& error) {
        // Two refusals are told apart by the message of the error: already_in_queue gets its own
        // text, and any other StateError is shown as the clinic's day off.
        if (self)
            widgets::MessageBar::showError(self,
                error.message() == QLatin1String("already_in_queue") ? s.alreadyInQueue() : s.clinicClosedDayOff());
        co_return;
    } catch (const std::exception& error) {
        reportCurrentPatientFailure(self, &s, QStringLiteral("direct visit"), error);
        co_return;
    }
    // The queue entry exists by now even if the screen is gone; only the opening of the visit is
    // dropped.
    if (!self)
        co_return;
    QCoro::Task<void> push = self->_pushVisitNote(today, patient->id, patient->fullName, entryId);
    co_await std::move(push);
}

QCoro::Task<void> CurrentPatientScreen::_openQueueEntryInWorkspace(models::QueueEntry entry)
{
    // An entry without a patient id has no record to open a visit on, so the click does nothing.
    if (!entry.patientId || entry.patientId->isEmpty())
        co_return;
    QPointer<CurrentPatientScreen> self(this);
    std::optional<models::Visit> today;
    try {
        today = co_await services::VisitService(m_database).getVisitForDay(*entry.patientId, utils::Clock::now());
    } catch (const std::exception& error) {
        reportCurrentPatientFailure(self, self ? &self->m_locale.strings() : nullptr, QStringLiteral("daily visit lookup"), error);
        co_return;
    }
    if (!self)
        co_return;
    // An empty today opens a new visit. The entry's status is not changed here, so opening someone
    // from the waiting or completed list does not move them.
    QCoro::Task<void> push = self->_pushVisitNote(today, *entry.patientId, entry.patientName, entry.id);
    co_await std::move(push);
}

void CurrentPatientScreen::_openVisitNote(const models::QueueEntry& entry)
{
    const std::optional<CurrentPatientDetails> details = detailsFor(entry.id);
    if (!details || !details->patient) {
        _openVisitNoteFromHere(entry);
        return;
    }
    // Uses what the card has already read, so no lookup comes first. The returned task is not
    // awaited: a QCoro task goes on running after its object is dropped.
    _pushVisitNote(details->todayVisit, details->patient->id, details->patient->fullName, entry.id);
}

// The card's details did not load: the patient as this computer holds it opens the visit, or the doctor is
// told why it cannot open.
QCoro::Task<void> CurrentPatientScreen::_openVisitNoteFromHere(models::QueueEntry entry)
{
    QPointer<CurrentPatientScreen> self(this);
    const QString patientId = entry.patientId.value_or(QString());
    if (patientId.isEmpty())
        co_return;
    std::optional<models::Patient> patient;
    std::optional<models::Visit> today;
    try {
        patient = co_await services::PatientService(m_database).getPatient(patientId);
        if (patient) {
            // Has its own try because the visit is less essential than the patient: if the patient
            // was found but the visit lookup is unavailable, today stays empty and the page opens
            // as for a new visit.
            try {
                today = co_await services::VisitService(m_database).getVisitForDay(patientId, utils::Clock::now());
            } catch (const cloud::CloudError& e) {
                if (e.code() != QLatin1String("unavailable"))
                    throw;
            }
        }
    } catch (const cloud::CloudError& e) {
        if (!self)
            co_return;
        // Reached when the patient could not be read either; the doctor then gets a message about
        // the server in place of the general one.
        if (e.code() == QLatin1String("unavailable")) {
            qDebug().noquote() << QStringLiteral("[currentPatient] new visit needs the server: ") + e.toString();
            widgets::MessageBar::showError(self, self->m_locale.strings().newVisitNeedsServer());
            co_return;
        }
        reportCurrentPatientFailure(self, &self->m_locale.strings(), QStringLiteral("patient for a new visit"), e);
        co_return;
    } catch (const std::exception& e) {
        reportCurrentPatientFailure(
            self, self ? &self->m_locale.strings() : nullptr, QStringLiteral("patient for a new visit"), e);
        co_return;
    }
    if (!self)
        co_return;
    if (!patient)
        co_return; // the patient's record is gone: the card shows no details either
    QCoro::Task<void> push = self->_pushVisitNote(today, patient->id, patient->fullName, entry.id);
    co_await std::move(push);
}

QCoro::Task<void> CurrentPatientScreen::_openWorkspace()
{
    // Measured on the whole window and not on this page, which is only a part of it.
    if (ShellScreen::workspaceFits(window()->size())) {
        if (m_actions.openWorkspace)
            m_actions.openWorkspace();
        co_return;
    }
    // A window too small for the workspace: the user's own patient in the room, else the first one.
    QList<models::QueueEntry> candidates;
    // Entries without a patient id are left out, since _openQueueEntryInWorkspace would do nothing
    // with them.
    for (const models::QueueEntry& e : std::as_const(m_inRoom)) {
        if (!e.patientId || e.patientId->isEmpty())
            continue;
        if (m_user.isAdmin() || m_doctorCount <= 1 || e.belongsToDoctor(m_user.id))
            candidates.append(e);
    }
    if (!candidates.isEmpty()) {
        // With A of another doctor first and B of this user second, B is chosen; if none is the
        // user's own, A is. With nobody in the room the user picks a patient instead.
        const auto own = std::find_if(candidates.cbegin(), candidates.cend(),
            [this](const models::QueueEntry& e) { return e.belongsToDoctor(m_user.id); });
        const models::QueueEntry chosen = own != candidates.cend() ? *own : candidates.first();
        co_await _openQueueEntryInWorkspace(chosen);
        co_return;
    }
    if (!m_actions.pickPatient)
        co_return;
    QPointer<CurrentPatientScreen> self(this);
    const l10n::AppStrings& s = m_locale.strings();
    const std::optional<models::Patient> patient = co_await m_actions.pickPatient(this, s.newVisit());
    if (!patient || !self)
        co_return;
    std::optional<models::Visit> today;
    try {
        today = co_await services::VisitService(self->m_database).getVisitForDay(patient->id, utils::Clock::now());
    } catch (const std::exception& error) {
        reportCurrentPatientFailure(self, &s, QStringLiteral("daily visit lookup"), error);
        co_return;
    }
    if (!self)
        co_return;
    // No queue entry goes along: this visit was opened for a picked patient who was not put in the
    // queue.
    QCoro::Task<void> push = self->_pushVisitNote(today, patient->id, patient->fullName, std::nullopt);
    co_await std::move(push);
}

QCoro::Task<void> CurrentPatientScreen::_completePatient(models::QueueEntry entry)
{
    QPointer<CurrentPatientScreen> self(this);
    const l10n::AppStrings& s = m_locale.strings();
    // The question names what is confirmed: this patient's visit.
    if (!widgets::ConfirmDialog::ask(this, s.completeVisit(),
            widgets::inReadingDirection(entry.patientName, s.direction()), s.cancel(), s.completeVisit(),
            s.direction()))
        co_return;
    // Taken before the status changes: completing moves the entry out of the room, and _applyQueue
    // then erases its details, so the patient would no longer be found for the fee.
    const std::optional<CurrentPatientDetails> details = detailsFor(entry.id);
    const std::optional<models::Patient> patient = details ? details->patient : std::nullopt;
    const models::AppUser user = m_user;
    const cloud::Database database = m_database;
    try {
        co_await services::QueueService(database).updateStatus(entry.id, models::QueueStatus::completed);
    } catch (const std::exception& error) {
        // Completing takes the server (the entry and the day's counters move together): the doctor is told,
        // and the entry stays where it was.
        qDebug().noquote() << QStringLiteral("[currentPatient] complete failed: ") + currentPatientError(error);
        if (self) {
            const l10n::AppStrings& strings = self->m_locale.strings();
            const auto* cloudError = dynamic_cast<const cloud::CloudError*>(&error);
            // The code is empty for an error that did not come from the cloud, which leads to the
            // general message.
            const QString code = cloudError ? cloudError->code() : QString();
            widgets::MessageBar::showError(self,
                code == QLatin1String("unavailable")             ? strings.serverUnreachable()
                    : code == QLatin1String("permission-denied") ? strings.noPermission()
                                                                 : strings.somethingWentWrong());
        }
        co_return;
    }
    // Reached only when the entry was completed, so a failed completion records no fee. It works
    // on copies alone and goes on even if the screen has closed; patient is empty when the details
    // were never loaded.
    co_await services::VisitFeeService(database).recordForQueueEntry(entry, user.displayName, user.id, patient);
}

} // namespace screens
