// The desk's state and feeds: what it loads once, what it follows live for the selected day, and the lists,
// figures and enabled actions derived from them.

#include "screens/queue/reception_desk_controller.h"

#include "branding/app_colors.h"
#include "branding/app_vertical.h"
#include "config/clinic_features.h"
#include "l10n/app_strings.h"
#include "platform/cloud/live_stream.h"
#include "services/connectivity_watch.h"
#include "services/appointments/booking_service.h"
#include "services/auth_service.h"
#include "services/failure_text.h"
#include "services/money/finance_service.h"
#include "services/money/pricing_service.h"
#include "services/money/visit_fee_service.h"
#include "services/treatments/treatment_service.h"
#include "utils/clock.h"
#include "utils/money_format.h"

#include <QDebug>

namespace screens {

namespace desk_state_detail {

// The text goes out with quoting off, so the prefix and the error read as one plain line.
void logFeedFailure(const QString& text, const QString& error)
{
    qDebug().noquote() << text + error;
}

// Must be called from inside a catch block, because std::current_exception() is null once no
// exception is being handled.
QString currentFailure()
{
    return services::failureText(std::current_exception());
}

} // namespace desk_state_detail

using desk_state_detail::currentFailure;
using desk_state_detail::logFeedFailure;

// Nothing is loaded here, and the feeds begin with start(). The strings are kept by address, so
// they must outlive the controller.
ReceptionDeskController::ReceptionDeskController(cloud::Database database, models::AppUser user,
                                                 const l10n::AppStrings& strings, int initialTab, QObject* parent)
    : QObject(parent), m_database(database), m_user(std::move(user)), m_strings(&strings), m_queue(database),
      m_reservations(database), m_tab(initialTab)
{
    m_selectedDate = utils::Clock::now().date();
}

ReceptionDeskController::~ReceptionDeskController()
{
    disconnect(m_featuresConnection);
}

void ReceptionDeskController::start()
{
    // The day is read again because midnight may have passed since construction, and refreshDay()
    // builds its queries from it.
    m_selectedDate = utils::Clock::now().date();
    refreshDay();
    loadDayOff();
    loadPricing();
    watchProcedures();
    loadCatalog();
    awaitFeed(registrationFeed);
    // The feed is marked as awaited before listening, and both callbacks report it in, so a
    // failure counts as an answer too. On failure the last known setting stays and the desk is not
    // told of a change.
    m_registrationSub = m_queue.watchRegistrationEnabled().listen(
        [this](const bool& on) {
            m_registrationEnabled = on;
            feedIn(registrationFeed);
            emit changed();
        },
        [this](const cloud::CloudError& e) {
            logFeedFailure(QStringLiteral("[queue] registration setting failed: "), e.toString());
            feedIn(registrationFeed);
        });
    watchReservations();
    m_featuresConnection = connect(ClinicFeatures::instance(), &ClinicFeatures::changed, this,
                                   &ReceptionDeskController::onFeaturesChanged);
}

// Year first with zero padding, so 5 March 2024 becomes 2024-03-05 and keys sort as text in date
// order. The queue, carry-over, payments and follow-up queries are built from it.
QString ReceptionDeskController::selectedDayKey() const
{
    return m_selectedDate.toString(QStringLiteral("yyyy-MM-dd"));
}

// The clock is read on each call, so the answer turns false when midnight passes while the
// selected day stays as it was.
bool ReceptionDeskController::isToday() const
{
    return m_selectedDate == utils::Clock::now().date();
}

bool ReceptionDeskController::isOffDay() const
{
    return m_dayOff.isOff(m_selectedDate);
}

// An invalid date is ignored and the current day stays. The chosen row's id is left alone, and
// selectedEntry() simply finds nothing when the new day's list lacks it.
void ReceptionDeskController::setSelectedDate(QDate day)
{
    if (!day.isValid())
        return;
    m_selectedDate = day;
    refreshDay();
}

// Subscribes again to the day's feeds and rereads the days off. Pricing, the catalog, the unpaid
// procedures and the reservations are not asked for again.
void ReceptionDeskController::refresh()
{
    refreshDay();
    loadDayOff();
}

// The number is stored unchecked, and effectiveTab() decides at reading time whether that tab can
// be shown.
void ReceptionDeskController::setTab(int tab)
{
    m_tab = tab;
    emit changed();
}

// The id is not looked up here. selectedEntry() searches the shown list for it, so a row chosen on
// one tab stops being selected on another and is selected again on return.
void ReceptionDeskController::select(const std::optional<QString>& id)
{
    m_selectedId = id;
    emit changed();
}

void ReceptionDeskController::setPanelOpen(bool open)
{
    m_panelOpen = open;
    emit changed();
}

// ---- feeds ---------------------------------------------------------------------------------------------------

void ReceptionDeskController::refreshDay()
{
    watchQueue();
    loadCarryOver();
    watchFollowUps();
    loadDoctorCount();
    watchMoney();
    watchDayProcedures();
    emit changed();
}

void ReceptionDeskController::watchQueue()
{
    // The old subscription goes before the list is cleared, so rows of the previous day cannot
    // arrive into the new one.
    m_queueSub.reset();
    // After a failure the state stays failed during a retry, and turns ready only when entries
    // arrive. Otherwise the failure would give way to a loading state at each attempt.
    if (m_streamState != StreamState::failed)
        m_streamState = StreamState::loading;
    m_entries.clear();
    awaitFeed(queueFeed);
    m_queueSub = m_queue.getQueueStreamForDate(selectedDayKey())
                     .listen(
                         [this](const QList<models::QueueEntry>& entries) {
                             m_entries = entries;
                             // Fees need both the payments and the entries, and either feed can
                             // answer first. Both handlers therefore recompute them from whatever
                             // is held; the payments handler does the same.
                             m_visitFees = services::VisitFeeService::feesByEntry(m_dayPayments, m_entries);
                             m_streamState = StreamState::ready;
                             m_streamFailure = nullptr;
                             feedIn(queueFeed);
                             emit changed();
                         },
                         [this](const cloud::CloudError& e) {
                             logFeedFailure(QStringLiteral("[queue] queue stream failed: "), e.toString());
                             m_streamState = StreamState::failed;
                             // The error is kept as an exception pointer, so it can later be
                             // rethrown or turned into text as if it had just been caught.
                             m_streamFailure = std::make_exception_ptr(e);
                             feedIn(queueFeed);
                             emit changed();
                         });
}

void ReceptionDeskController::loadDayOff()
{
    awaitFeed(dayOffFeed);
    // The coroutine takes what it needs as parameters, which are copied into its frame. Captures
    // would live in the temporary lambda, which is gone after the first suspension. The QPointer
    // becomes null if the controller is destroyed meanwhile, hence the check after the wait.
    [](QPointer<ReceptionDeskController> self, services::QueueService queue) -> QCoro::Task<void> {
        try {
            const models::DayOffSettings settings = co_await queue.getDayOffSettings();
            if (!self)
                co_return;
            self->m_dayOff = settings;
            self->feedIn(dayOffFeed);
            emit self->changed();
        } catch (...) {
            // The previous settings stay.
            if (self)
                self->feedIn(dayOffFeed);
        }
    }(this, m_queue);
}

void ReceptionDeskController::loadPricing()
{
    awaitFeed(pricingFeed);
    [](QPointer<ReceptionDeskController> self, cloud::Database db) -> QCoro::Task<void> {
        try {
            const models::PricingSettings pricing = co_await services::PricingService(db).getPricing();
            if (!self)
                co_return;
            // Price and currency are set together from one answer, before changed() goes out, so
            // no listener sees a new price in the old currency. A failed load leaves both as they
            // were.
            self->m_defaultPrice = pricing.visitPrice;
            self->m_currency = pricing.currency;
            self->feedIn(pricingFeed);
            emit self->changed();
        } catch (...) {
            logFeedFailure(QStringLiteral("[queue] pricing load failed: "), currentFailure());
            if (self)
                self->feedIn(pricingFeed);
        }
    }(this, m_database);
}

void ReceptionDeskController::loadCatalog()
{
    // With procedures off the feed is not marked as awaited, so nothing waits for a catalog that
    // is not asked for. onFeaturesChanged() calls this again when they are turned on.
    if (!proceduresOn())
        return;
    awaitFeed(catalogFeed);
    [](QPointer<ReceptionDeskController> self, cloud::Database db) -> QCoro::Task<void> {
        try {
            const QList<models::DentalProcedure> catalog = co_await services::TreatmentService(db).getCatalog();
            // An empty list during a cut is this computer's copy lacking it, not a clinic without prices.
            bool outOfReach = false;
            // Only an empty catalog costs the second request. If that check fails too, outOfReach
            // stays false and the empty list is accepted as it is.
            if (catalog.isEmpty()) {
                try {
                    outOfReach = co_await services::ConnectivityWatch(db).answersFromThisComputer();
                } catch (...) {
                    // Not known: the list says what it holds.
                }
            }
            // One check after both waits is enough, because nothing before it touches the
            // controller.
            if (!self)
                co_return;
            self->m_catalog = catalog;
            self->m_catalogOutOfReach = outOfReach;
            self->feedIn(catalogFeed);
            emit self->changed();
        } catch (...) {
            logFeedFailure(QStringLiteral("[queue] catalog load failed: "), currentFailure());
            if (self)
                self->feedIn(catalogFeed);
        }
    }(this, m_database);
}

void ReceptionDeskController::loadDoctorCount()
{
    // Each call takes a new number, and an answer carrying an older one is dropped. If two day
    // changes take 1 and 2, a late answer to 1 changes nothing and does not report the feed in,
    // which is left to call 2.
    const int generation = ++m_doctorGeneration;
    awaitFeed(doctorsFeed);
    [](QPointer<ReceptionDeskController> self, int generation) -> QCoro::Task<void> {
        try {
            const services::AuthService auth;
            const QList<models::AppUser> users = co_await auth.getDoctorUsers(true);
            if (!self || generation != self->m_doctorGeneration)
                co_return;
            // The two counts serve different rules: m_doctorCount decides whether a doctor can be
            // chosen and whether an unassigned visit may start, while m_practisingCount decides
            // whether a doctor sees only their own entries.
            self->m_doctorCount = int(users.size());
            self->m_practisingCount = int(services::AuthService::practisingFrom(users).size());
            self->feedIn(doctorsFeed);
            emit self->changed();
        } catch (...) {
            logFeedFailure(QStringLiteral("[queue] doctor count failed: "), currentFailure());
            if (self && generation == self->m_doctorGeneration)
                self->feedIn(doctorsFeed);
        }
    }(this, generation);
}

void ReceptionDeskController::loadCarryOver()
{
    // Raised even when the day is not today, so an offer still loading for today is discarded
    // after the desk moves to another day.
    const int generation = ++m_carryOverGeneration;
    if (!isToday()) {
        m_carryOver.reset();
        // A load begun earlier will be dropped as outdated without reporting in, so the feed is
        // reported here.
        feedIn(carryOverFeed);
        return;
    }
    awaitFeed(carryOverFeed);
    [](QPointer<ReceptionDeskController> self, services::QueueService queue, QString day,
       int generation) -> QCoro::Task<void> {
        std::optional<services::QueueCarryOver> offer;
        try {
            // The offer is declared outside the try block so that success and failure share the
            // steps below. A failure arrives there as an empty offer and so clears the previous
            // one.
            offer = co_await queue.getCarryOver(day);
        } catch (...) {
            logFeedFailure(QStringLiteral("[Queue] carry-over load failed: "), currentFailure());
            offer.reset();
        }
        if (!self || generation != self->m_carryOverGeneration)
            co_return;
        if (offer) {
            // Doctors who see only their own entries must not be offered those of others, so both
            // lists go through the same rule as the day's queue.
            const auto keep = [&self](const QList<models::QueueEntry>& entries) {
                QList<models::QueueEntry> kept;
                for (const models::QueueEntry& e : entries) {
                    if (self->visibleTo(e))
                        kept.append(e);
                }
                return kept;
            };
            offer->queue = keep(offer->queue);
            offer->registration = keep(offer->registration);
            // An offer with nothing left in it becomes no offer, and the not-seen tab then falls
            // back to the queue instead of showing an empty list.
            if (offer->queue.isEmpty() && offer->registration.isEmpty())
                offer.reset();
        }
        self->m_carryOver = offer;
        self->feedIn(carryOverFeed);
        emit self->changed();
    }(this, m_queue, selectedDayKey(), generation);
}

void ReceptionDeskController::watchMoney()
{
    m_moneySub.reset();
    // While this is false, visitMoney() and figures() leave the amount absent. Zero would read as
    // a day without income when the payments have merely not arrived.
    m_moneyLoaded = false;
    m_visitFees.clear();
    m_dayPayments.clear();
    m_paidByPatient.clear();
    m_paymentsByPatient.clear();
    m_dayTotal = 0;
    const QString day = selectedDayKey();
    awaitFeed(moneyFeed);
    // A single day is asked for as a range that starts and ends on it.
    m_moneySub = services::FinanceService(m_database)
                     .watchPaymentsForRange(day, day)
                     .listen(
                         [this](const QList<models::Payment>& payments) {
                             QHash<QString, double> paid;
                             QHash<QString, QList<models::Payment>> byPatient;
                             for (const models::Payment& p : payments) {
                                 // Payments without a patient are left out of the per-patient sums
                                 // but stay in the list given to totalPayments(). With 50 and 30
                                 // for one patient and 20 for nobody, that patient's sum is 80.
                                 if (p.patientId.isEmpty())
                                     continue;
                                 paid[p.patientId] += p.amount;
                                 byPatient[p.patientId].append(p);
                             }
                             // Must be stored before the next line, which computes the fees from
                             // the member and not from the argument.
                             m_dayPayments = payments;
                             m_visitFees = services::VisitFeeService::feesByEntry(m_dayPayments, m_entries);
                             m_paidByPatient = paid;
                             m_paymentsByPatient = byPatient;
                             m_dayTotal = services::FinanceService::totalPayments(payments);
                             m_moneyLoaded = true;
                             feedIn(moneyFeed);
                             emit changed();
                         },
                         [this](const cloud::CloudError& e) {
                             // If no payments have arrived for this day, m_moneyLoaded stays
                             // false, so the amounts remain unknown instead of becoming zero.
                             logFeedFailure(QStringLiteral("[queue] payments stream failed: "), e.toString());
                             feedIn(moneyFeed);
                         });
}

void ReceptionDeskController::watchProcedures()
{
    if (!proceduresOn())
        return;
    awaitFeed(proceduresFeed);
    // This feed has no date bounds and does not depend on the selected day, so refreshDay() leaves
    // it running. m_unpaidSub also tells onFeaturesChanged() whether the procedure feeds are on.
    m_unpaidSub = services::TreatmentService(m_database)
                      .watchClinicTreatments(std::nullopt, std::nullopt, true)
                      .listen(
                          [this](const QList<models::Treatment>& procedures) {
                              QHash<QString, double> owed;
                              for (const models::Treatment& t : procedures) {
                                  if (!t.patientId.isEmpty())
                                      owed[t.patientId] += std::max(0.0, t.netPrice() - t.paidAmount);
                              }
                              m_outstanding = owed;
                              m_unpaidProcedures = procedures;
                              feedIn(proceduresFeed);
                              emit changed();
                          },
                          [this](const cloud::CloudError& e) {
                              logFeedFailure(QStringLiteral("[queue] procedures stream failed: "), e.toString());
                              feedIn(proceduresFeed);
                          });
}

void ReceptionDeskController::watchDayProcedures()
{
    m_daySub.reset();
    m_dayProcedures.clear();
    // Reported in before the feature check, so a feed awaited for the previous day is not left
    // open when procedures are off. When they are on, it is marked as awaited again below.
    feedIn(dayProceduresFeed);
    if (!proceduresOn())
        return;
    awaitFeed(dayProceduresFeed);
    // Local midnight to the next local midnight. Adding a calendar day instead of 24 hours keeps
    // the range right when the clocks change.
    const QDateTime start(m_selectedDate, QTime(0, 0));
    m_daySub = services::TreatmentService(m_database)
                   .watchClinicTreatments(start, start.addDays(1))
                   .listen(
                       [this](const QList<models::Treatment>& procedures) {
                           m_dayProcedures = procedures;
                           feedIn(dayProceduresFeed);
                           emit changed();
                       },
                       [this](const cloud::CloudError& e) {
                           logFeedFailure(QStringLiteral("[queue] day procedures failed: "), e.toString());
                           feedIn(dayProceduresFeed);
                       });
}

void ReceptionDeskController::watchFollowUps()
{
    m_followUpSub.reset();
    const QString from = selectedDayKey();
    // Looks 730 days ahead: from 2024-01-01 the range runs to 2025-12-31. The follow-ups already
    // held are not cleared, so they stay until the new answer replaces them.
    const QString to = m_selectedDate.addDays(730).toString(QStringLiteral("yyyy-MM-dd"));
    awaitFeed(followUpsFeed);
    m_followUpSub = services::BookingService(m_database)
                        .watchFollowUpsBetween(from, to)
                        .listen(
                            [this](const QList<models::Booking>& bookings) {
                                QHash<QString, models::Booking> next;
                                for (const models::Booking& b : bookings) {
                                    const QString id = b.patientId.value_or(QString());
                                    // The first booking met for a patient is kept and later ones
                                    // are skipped, so the order in which the feed lists them
                                    // decides which one nextFollowUp() returns. Bookings without a
                                    // patient cannot be looked up and are left out.
                                    if (!id.isEmpty() && !next.contains(id))
                                        next.insert(id, b);
                                }
                                m_followUps = next;
                                feedIn(followUpsFeed);
                                emit changed();
                            },
                            [this](const cloud::CloudError& e) {
                                logFeedFailure(QStringLiteral("[queue] follow-ups stream failed: "), e.toString());
                                feedIn(followUpsFeed);
                            });
}

void ReceptionDeskController::watchReservations()
{
    awaitFeed(reservationsFeed);
    // The requests do not depend on the selected day, so this is subscribed from start() and not
    // from refreshDay(). On failure the last list stays.
    m_pendingSub = m_reservations.watchPending().listen(
        [this](const QList<models::ReservationRequest>& pending) {
            m_pending = pending;
            feedIn(reservationsFeed);
            emit changed();
        },
        [this](const cloud::CloudError& e) {
            logFeedFailure(QStringLiteral("[queue] reservations stream failed: "), e.toString());
            feedIn(reservationsFeed);
        });
}

void ReceptionDeskController::onFeaturesChanged()
{
    const bool on = proceduresOn();
    // The unpaid subscription stands for all the procedure feeds, so a features change that leaves
    // procedures as they were neither subscribes twice nor clears anything.
    const bool running = bool(m_unpaidSub);
    if (on && !running) {
        watchProcedures();
        watchDayProcedures();
        loadCatalog();
    } else if (!on && running) {
        m_unpaidSub.reset();
        m_daySub.reset();
        m_unpaidProcedures.clear();
        m_dayProcedures.clear();
        m_outstanding.clear();
        m_catalog.clear();
        // The subscriptions just dropped will not answer any more, so the three feeds are reported
        // in together to keep the desk from waiting on them.
        feedIn(Feed(proceduresFeed | dayProceduresFeed | catalogFeed));
    }
    emit changed();
}

// ---- derived -------------------------------------------------------------------------------------------------

bool ReceptionDeskController::proceduresOn() const
{
    return ClinicFeatures::hasProcedures();
}

// Returns a copy, so the caller's booking stays valid when the next answer replaces the map.
std::optional<models::Booking> ReceptionDeskController::nextFollowUp(const QString& patientId) const
{
    const auto it = m_followUps.constFind(patientId);
    if (it == m_followUps.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<double> ReceptionDeskController::visitFeeOf(const models::QueueEntry& entry) const
{
    const auto it = m_visitFees.constFind(entry.id);
    if (it == m_visitFees.constEnd())
        return std::nullopt;
    return it->amount;
}

// Narrows the list only for a doctor without admin rights in a dental clinic with more than one
// practising doctor. With a single practising doctor, that doctor sees all the entries, including
// those assigned to nobody.
bool ReceptionDeskController::visibleTo(const models::QueueEntry& entry) const
{
    if (Vertical::isDental() && m_practisingCount > 1 && m_user.isDoctor() && !m_user.isAdmin())
        return entry.belongsToDoctor(m_user.id);
    return true;
}

DeskLists ReceptionDeskController::partition() const
{
    DeskLists lists;
    QList<models::QueueEntry> completed;
    for (const models::QueueEntry& e : m_entries) {
        if (!visibleTo(e) || e.isDismissed())
            continue;
        // Completion is tested first, so a finished entry lands among the completed whether it
        // came from the queue or from registration.
        if (e.status == models::QueueStatus::completed)
            completed.append(e);
        else if (e.isRegistration())
            lists.registration.append(e);
        else if (e.isQueue())
            lists.queue.append(e);
    }
    lists.completed = models::newestFinishedFirst(completed);
    // Left unset when there is no offer or the day is not open, which differs from a list that is
    // present but empty.
    if (isOpenDay() && m_carryOver)
        lists.notSeen = m_carryOver->queue + m_carryOver->registration;
    return lists;
}

DeskTab ReceptionDeskController::effectiveTab() const
{
    // The raw number may lie outside the enum: 7 matches neither comparison below and is caught by
    // the range check. m_tab itself is not corrected, so a tab that becomes available again is
    // shown again.
    const DeskTab tab = static_cast<DeskTab>(m_tab);
    if (tab == DeskTab::notSeen && !(isOpenDay() && m_carryOver))
        return DeskTab::queue;
    if (tab == DeskTab::registration && !m_registrationEnabled)
        return DeskTab::queue;
    if (m_tab < 0 || m_tab > 3)
        return DeskTab::queue;
    return tab;
}

QList<models::QueueEntry> ReceptionDeskController::currentList() const
{
    const DeskLists lists = partition();
    switch (effectiveTab()) {
    case DeskTab::completed:
        return lists.completed;
    case DeskTab::notSeen:
        return lists.notSeen.value_or(QList<models::QueueEntry>());
    case DeskTab::registration:
        return lists.registration;
    case DeskTab::queue:
        break;
    }
    return lists.queue;
}

// Searches only the list of the effective tab, so an action cannot apply to a row that is not on
// it. Returns a copy, or nothing when the row has left the list.
std::optional<models::QueueEntry> ReceptionDeskController::selectedEntry() const
{
    if (!m_selectedId)
        return std::nullopt;
    for (const models::QueueEntry& e : currentList()) {
        if (e.id == *m_selectedId)
            return e;
    }
    return std::nullopt;
}

DeskFigures ReceptionDeskController::figures() const
{
    const DeskLists lists = partition();
    DeskFigures f;
    // Registrations and not-seen entries are not counted: 5 in the queue, 3 completed and 2
    // registrations give a total of 8.
    f.total = int(lists.queue.size() + lists.completed.size());
    for (const models::QueueEntry& e : lists.queue) {
        f.waiting += e.isWaiting() ? 1 : 0;
        f.inProgress += e.isInProgress() ? 1 : 0;
    }
    f.completed = int(lists.completed.size());
    for (const models::Treatment& t : m_dayProcedures)
        f.proceduresTotal += t.netPrice();
    if (m_moneyLoaded)
        f.money = m_dayTotal;
    return f;
}

// Starts with the default states and fills in only what the tab, the day and the chosen row allow.
// The actions that need no row are set first, so they hold even when nothing is selected.
DeskActionStates ReceptionDeskController::actionStates() const
{
    DeskActionStates a;
    const QList<models::QueueEntry> list = currentList();
    const std::optional<models::QueueEntry> e = selectedEntry();
    const bool open = isOpenDay();
    const DeskTab tab = effectiveTab();
    a.addToQueue = !isOffDay();
    a.chooseDoctorShown = m_doctorCount > 1 && (!m_user.isDoctor() || m_user.isAdmin());
    a.moveAll = tab == DeskTab::notSeen && !list.isEmpty() && !m_busy;
    if (!e)
        return a;
    const bool hasPhone = !e->phone.trimmed().isEmpty();
    const bool hasPatient = !e->patientId.value_or(QString()).isEmpty();
    a.contact = hasPhone;
    a.profile = hasPatient && !m_openingProfile;
    // Carried-over rows belong to an earlier list, so besides contact and profile they can only be
    // moved or dismissed. Returning here leaves the visit actions at their defaults.
    if (tab == DeskTab::notSeen) {
        a.move = !m_busy;
        a.dismiss = !m_busy;
        return a;
    }
    // Finds the row's place, with -1 for not found. In a list of three, place 0 can only move
    // down, 1 can move both ways and 2 can only move up.
    qsizetype p = -1;
    for (qsizetype i = 0; i < list.size() && p < 0; ++i)
        p = list.at(i).id == e->id ? i : -1;
    a.admit = tab == DeskTab::registration && !m_busy && open;
    // With more than one doctor a visit must be assigned before it starts. With only one, an
    // unassigned visit may start.
    a.start = e->isWaiting() && e->isQueue() && open && !(m_doctorCount > 1 && e->isUnassigned());
    a.complete = e->isInProgress() && open;
    a.noShow = e->isWaiting() && open;
    a.returnToQueue = open
                      && (e->isInProgress() || e->status == models::QueueStatus::completed
                          || e->status == models::QueueStatus::noShow);
    a.visitMoney = isToday();
    a.chooseDoctor = a.chooseDoctorShown && e->status != models::QueueStatus::completed;
    a.changeTime = e->isWaiting();
    a.moveUp = p > 0 && tab != DeskTab::completed;
    a.moveDown = p >= 0 && p < list.size() - 1 && tab != DeskTab::completed;
    a.remove = true;
    return a;
}

// The first source that applies wins: the entry's own price, the free mark, the fee found in the
// day's payments, then the default price. An override of 30 on a visit marked free gives 30, and a
// default of 0 counts as no price, so the amount is unknown.
std::optional<double> ReceptionDeskController::visitMoney(const models::QueueEntry& entry) const
{
    if (!m_moneyLoaded)
        return std::nullopt;
    if (entry.priceOverride)
        return *entry.priceOverride;
    if (entry.freeVisit)
        return 0.0;
    if (const std::optional<double> fee = visitFeeOf(entry))
        return fee;
    if (m_defaultPrice > 0)
        return m_defaultPrice;
    return std::nullopt;
}

// An unknown amount is not free, so a visit does not show as free while the payments are loading.
bool ReceptionDeskController::isVisitFree(const models::QueueEntry& entry) const
{
    const std::optional<double> amount = visitMoney(entry);
    return amount && *amount <= 0;
}

// Adds up net prices whether or not they have been paid, using the selected day's procedures
// alone.
double ReceptionDeskController::proceduresTotalOf(const QString& patientId) const
{
    double total = 0;
    for (const models::Treatment& t : m_dayProcedures) {
        if (t.patientId == patientId)
            total += t.netPrice();
    }
    return total;
}

QList<models::Treatment> ReceptionDeskController::chargedOf(const QString& patientId) const
{
    QList<models::Treatment> charged;
    for (const models::Treatment& t : m_dayProcedures) {
        if (t.patientId == patientId)
            charged.append(t);
    }
    return charged;
}

QList<models::Treatment> ReceptionDeskController::earlierOf(const QString& patientId) const
{
    QList<models::Treatment> earlier;
    for (const models::Treatment& t : m_unpaidProcedures) {
        // The completion time is turned into local time before its date is taken, since near
        // midnight the stored time may fall on another date. The comparison is with the selected
        // day, not the clock's, and a procedure without a completion time counts as earlier.
        const bool today = t.completedAt && t.completedAt->toLocalTime().date() == m_selectedDate;
        if (t.patientId == patientId && !today)
            earlier.append(t);
    }
    return earlier;
}

double ReceptionDeskController::paidTodayForProcedures(const QString& patientId) const
{
    double sum = 0;
    // The map holds the selected day's payments, and a patient without any gives an empty list and
    // a sum of 0.
    for (const models::Payment& p : m_paymentsByPatient.value(patientId)) {
        if (p.isTreatment())
            sum += p.amount;
    }
    return sum;
}

// A discount blocks the change even for an admin. Without one, an admin may change a procedure
// that has been partly paid, while others may change it only while nothing has been paid.
bool ReceptionDeskController::canChange(const models::Treatment& procedure) const
{
    if (procedure.discount > 0)
        return false;
    return m_user.isAdmin() || procedure.paidAmount <= 0;
}

QString ReceptionDeskController::money(double amount) const
{
    return utils::formatCurrencyAmount(amount, m_currency);
}

QString ReceptionDeskController::feeText(const models::QueueEntry& entry) const
{
    // Tested before the amount, so a follow-up shows its type even when it carries a price of its
    // own.
    if (entry.followUp)
        return m_strings->visitTypeFollowUp();
    const std::optional<double> amount = visitMoney(entry);
    if (!amount)
        return QStringLiteral("—");
    if (*amount <= 0)
        return m_strings->freeVisitType();
    return money(*amount);
}

// The cases are tested in the same order as in statusColor(), so a row's label and colour agree. A
// change to one order needs the same change in the other.
QString ReceptionDeskController::statusLabel(const models::QueueEntry& entry) const
{
    if (entry.status == models::QueueStatus::completed)
        return m_strings->completedStatus();
    if (entry.status == models::QueueStatus::noShow)
        return m_strings->noShow();
    if (entry.isInProgress())
        return m_strings->inProgress();
    if (entry.isRegistration())
        return m_strings->registration();
    return m_strings->waiting();
}

QColor ReceptionDeskController::statusColor(const models::QueueEntry& entry)
{
    if (entry.status == models::QueueStatus::completed)
        return AppColors::successInk;
    if (entry.status == models::QueueStatus::noShow)
        return AppColors::errorInk;
    if (entry.isInProgress())
        return AppColors::inProgressInk;
    if (entry.isRegistration())
        return AppColors::secondary;
    return AppColors::waiting;
}

} // namespace screens
