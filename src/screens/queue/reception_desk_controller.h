#pragma once

#include "models/app_user.h"
#include "models/booking.h"
#include "models/day_off_settings.h"
#include "models/dental_procedure.h"
#include "models/payment.h"
#include "models/queue_entry.h"
#include "models/reservation_request.h"
#include "models/treatment.h"
#include "platform/cloud/database.h"
#include "screens/queue/end_of_session_flow.h"
#include "services/appointments/reservation_service.h"
#include "services/queue/queue_service.h"

#include <QColor>
#include <QDate>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTime>
#include <QCoroTask>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace cloud {
class Subscription;
}
namespace l10n {
class AppStrings;
}

namespace screens {

// The tabs of the desk, by their stable numbers.
enum class DeskTab { queue = 0, completed = 1, notSeen = 2, registration = 3 };

// The day's entries split into the desk's lists, after the doctor filter.
struct DeskLists {
    QList<models::QueueEntry> queue;
    QList<models::QueueEntry> completed;
    QList<models::QueueEntry> registration;
    std::optional<QList<models::QueueEntry>> notSeen; // only on an open day with a carry-over offer
};

// The day's figures of the status bar.
struct DeskFigures {
    int total = 0;
    int waiting = 0;
    int inProgress = 0;
    int completed = 0;
    double proceduresTotal = 0;
    std::optional<double> money; // none until the day's payments have loaded
};

// Which toolbar buttons are enabled for the selected entry of the current tab.
struct DeskActionStates {
    bool addToQueue = false;
    bool admit = false;
    bool start = false;
    bool complete = false;
    bool noShow = false;
    bool returnToQueue = false;
    bool visitMoney = false; // change price, follow-up, free
    bool chooseDoctorShown = false;
    bool chooseDoctor = false;
    bool changeTime = false;
    bool moveUp = false;
    bool moveDown = false;
    bool remove = false;
    bool contact = false; // call and message
    bool profile = false;
    bool move = false; // patients not seen
    bool dismiss = false;
    bool moveAll = false;
};

// What removing an entry would take with it, for the confirmation.
struct DeskRemovalPlan {
    QList<models::Payment> payments;
    QList<models::Treatment> charged;
    bool needsAdmin = false; // money was taken that day and the user is no administrator
};

// The reception desk's state: the selected day, tab and entry, the live feeds of the day (queue, payments,
// procedures, follow-ups, reservation requests), the derived lists and figures, and the actions on the
// selected entry. It writes through the services only; what an action changes comes back through the feeds.
// The screen asks the user (dialogs, pickers) and hands the answers to the actions; every action ends with
// at most one message (messageShown), red for a failure.
class ReceptionDeskController : public QObject {
    Q_OBJECT
public:
    using EndOfSessionFlow = std::function<QCoro::Task<bool>(EndOfSessionInput)>;

    ReceptionDeskController(cloud::Database database, models::AppUser user, const l10n::AppStrings& strings,
                            int initialTab = 0, QObject* parent = nullptr);
    ~ReceptionDeskController() override;

    // Starts the feeds; separate from the constructor so a test can set its clock and flow first.
    void start();
    void setStrings(const l10n::AppStrings& strings) { m_strings = &strings; }
    const l10n::AppStrings& strings() const { return *m_strings; }
    // The end-of-session flow that runs before a visit is completed; without one the visit completes at once.
    void setEndOfSessionFlow(EndOfSessionFlow flow) { m_endOfSession = std::move(flow); }

    const models::AppUser& user() const { return m_user; }
    const cloud::Database& database() const { return m_database; }
    const services::QueueService& queueService() const { return m_queue; }

    // ---- the day and the selection ---------------------------------------------------------------------
    QDate selectedDate() const { return m_selectedDate; }
    QString selectedDayKey() const;
    bool isToday() const;
    bool isOffDay() const;
    bool isOpenDay() const { return isToday() && !isOffDay(); }
    void setSelectedDate(QDate day);
    void previousDay() { setSelectedDate(m_selectedDate.addDays(-1)); }
    void nextDay() { setSelectedDate(m_selectedDate.addDays(1)); }
    void refresh(); // the toolbar's Refresh: the day and the days off

    int tab() const { return m_tab; }
    void setTab(int tab);
    DeskTab effectiveTab() const;
    std::optional<QString> selectedId() const { return m_selectedId; }
    void select(const std::optional<QString>& id);
    std::optional<bool> panelOpen() const { return m_panelOpen; }
    void setPanelOpen(bool open);
    bool busy() const { return m_busy; }
    bool openingProfile() const { return m_openingProfile; }

    // ---- what the feeds brought --------------------------------------------------------------------------
    enum class StreamState { loading, ready, failed };
    StreamState streamState() const { return m_streamState; }
    // Why the queue could not be read; kept (and the state failed) until a read succeeds.
    std::exception_ptr streamFailure() const { return m_streamFailure; }
    // Reads the day's queue again after a failure.
    void retryQueue() { watchQueue(); }
    const QList<models::QueueEntry>& dayEntries() const { return m_entries; }
    const std::optional<services::QueueCarryOver>& carryOver() const { return m_carryOver; }
    std::optional<models::Booking> nextFollowUp(const QString& patientId) const;
    bool registrationEnabled() const { return m_registrationEnabled; }
    int doctorCount() const { return m_doctorCount; }
    int practisingCount() const { return m_practisingCount; }
    const models::DayOffSettings& dayOff() const { return m_dayOff; }
    QString currency() const { return m_currency; }
    double defaultPrice() const { return m_defaultPrice; }
    bool moneyLoaded() const { return m_moneyLoaded; }
    double dayTotal() const { return m_dayTotal; }
    QList<models::Payment> paymentsOf(const QString& patientId) const { return m_paymentsByPatient.value(patientId); }
    double paidBy(const QString& patientId) const { return m_paidByPatient.value(patientId); }
    // The fee recorded for this visit (each visit of a patient's day has its own).
    std::optional<double> visitFeeOf(const models::QueueEntry& entry) const;
    double outstandingOf(const QString& patientId) const { return m_outstanding.value(patientId); }
    const QList<models::Treatment>& unpaidProcedures() const { return m_unpaidProcedures; }
    const QList<models::Treatment>& dayProcedures() const { return m_dayProcedures; }
    const QList<models::DentalProcedure>& catalog() const { return m_catalog; }
    // The catalogue came back empty because the server is out of reach and this computer holds none.
    bool catalogOutOfReach() const { return m_catalogOutOfReach; }
    const QList<models::ReservationRequest>& pendingReservations() const { return m_pending; }
    bool proceduresOn() const;
    bool proceduresFeedRunning() const { return bool(m_unpaidSub); }
    // Every feed started has answered (or failed) at least once since it was last started: no first answer is
    // still on its way to change the page.
    bool allFeedsIn() const { return m_awaited == 0; }

    // ---- derived -------------------------------------------------------------------------------------------
    bool visibleTo(const models::QueueEntry& entry) const;
    DeskLists partition() const;
    QList<models::QueueEntry> currentList() const;
    std::optional<models::QueueEntry> selectedEntry() const;
    DeskFigures figures() const;
    DeskActionStates actionStates() const;
    // The amount the desk treats as the entry's visit price, or none.
    std::optional<double> visitMoney(const models::QueueEntry& entry) const;
    bool isVisitFree(const models::QueueEntry& entry) const;
    double proceduresTotalOf(const QString& patientId) const;
    QList<models::Treatment> chargedOf(const QString& patientId) const; // completed on the selected day
    QList<models::Treatment> earlierOf(const QString& patientId) const; // unpaid, of other days
    double paidTodayForProcedures(const QString& patientId) const;
    bool canChange(const models::Treatment& procedure) const;
    QString money(double amount) const;
    QString feeText(const models::QueueEntry& entry) const;
    QString statusLabel(const models::QueueEntry& entry) const;
    static QColor statusColor(const models::QueueEntry& entry);

    // ---- queue actions -------------------------------------------------------------------------------------
    QCoro::Task<void> activateRow(QString entryId);
    QCoro::Task<void> admit(models::QueueEntry entry);
    QCoro::Task<void> startVisit(models::QueueEntry entry);
    QCoro::Task<void> completeVisit(models::QueueEntry entry);
    QCoro::Task<void> markNoShow(models::QueueEntry entry);
    QCoro::Task<void> returnToQueue(models::QueueEntry entry);
    QCoro::Task<void> reorder(models::QueueEntry entry, bool up);
    // Answers whether the patient should be offered a message about the new time.
    QCoro::Task<bool> changeTime(models::QueueEntry entry, QTime time);
    QCoro::Task<QList<models::AppUser>> doctors() const;
    QCoro::Task<void> changeDoctor(models::QueueEntry entry, std::optional<models::AppUser> doctor);
    QCoro::Task<void> move(QList<models::QueueEntry> entries);
    QCoro::Task<void> dismiss(QList<models::QueueEntry> entries);
    // Reads the patient's procedures; none (and a red bar) when that fails.
    QCoro::Task<std::optional<DeskRemovalPlan>> removalPlan(models::QueueEntry entry);
    QCoro::Task<void> remove(models::QueueEntry entry);
    QCoro::Task<void> confirmReservation(models::ReservationRequest request);
    QCoro::Task<void> rejectReservation(models::ReservationRequest request);

    // ---- money actions -------------------------------------------------------------------------------------
    double initialPriceOf(const models::QueueEntry& entry) const;
    QCoro::Task<void> changePrice(models::QueueEntry entry, double amount);
    QCoro::Task<void> setVisitFree(models::QueueEntry entry, bool makeFree);
    QCoro::Task<void> toggleFollowUp(models::QueueEntry entry);
    QCoro::Task<void> addProcedure(models::QueueEntry entry, models::DentalProcedure procedure);
    QCoro::Task<void> repriceProcedure(models::Treatment procedure, double price);
    QCoro::Task<void> removeProcedure(models::Treatment procedure);
    QCoro::Task<void> repricePayment(models::Payment payment, double amount);

signals:
    void changed();
    void messageShown(const QString& text, bool red);

private:
    void refreshDay();
    void watchQueue();
    void loadDayOff();
    void loadPricing();
    void loadCatalog();
    void loadDoctorCount();
    void loadCarryOver();
    void watchMoney();
    void watchProcedures();
    void watchDayProcedures();
    void watchFollowUps();
    void watchReservations();
    void onFeaturesChanged();
    // The feeds whose first answer is awaited, one bit each.
    enum Feed : unsigned {
        queueFeed = 1u << 0,
        moneyFeed = 1u << 1,
        registrationFeed = 1u << 2,
        reservationsFeed = 1u << 3,
        dayOffFeed = 1u << 4,
        pricingFeed = 1u << 5,
        proceduresFeed = 1u << 6,
        catalogFeed = 1u << 7,
        doctorsFeed = 1u << 8,
        carryOverFeed = 1u << 9,
        followUpsFeed = 1u << 10,
        dayProceduresFeed = 1u << 11,
    };
    void awaitFeed(Feed feed) { m_awaited |= feed; }
    void feedIn(Feed feed) { m_awaited &= ~unsigned(feed); }
    // Inside a catch block: logs the failure and tells the person (a refusal for their role as such).
    void fail(const QString& logText);
    void tell(const QString& text, bool red = false) { emit messageShown(text, red); }
    QCoro::Task<void> runListOperation(std::function<QCoro::Task<void>()> operation, QString logText,
                                       bool quiet);

    cloud::Database m_database;
    models::AppUser m_user;
    const l10n::AppStrings* m_strings;
    services::QueueService m_queue;
    services::ReservationService m_reservations;
    EndOfSessionFlow m_endOfSession;

    QDate m_selectedDate;
    int m_tab = 0;
    std::optional<QString> m_selectedId;
    std::optional<bool> m_panelOpen;
    bool m_busy = false;
    bool m_openingProfile = false;

    StreamState m_streamState = StreamState::loading;
    std::exception_ptr m_streamFailure;
    QList<models::QueueEntry> m_entries;
    std::optional<services::QueueCarryOver> m_carryOver;
    int m_carryOverGeneration = 0;
    QHash<QString, models::Booking> m_followUps;
    bool m_registrationEnabled = false;
    int m_doctorCount = 1;
    int m_practisingCount = 1;
    int m_doctorGeneration = 0;
    models::DayOffSettings m_dayOff;
    QString m_currency = QStringLiteral("IQD");
    double m_defaultPrice = 0;
    QList<models::Payment> m_dayPayments;
    QHash<QString, models::Payment> m_visitFees; // by queue entry id
    QHash<QString, double> m_paidByPatient;
    QHash<QString, QList<models::Payment>> m_paymentsByPatient;
    double m_dayTotal = 0;
    bool m_moneyLoaded = false;
    QList<models::Treatment> m_unpaidProcedures;
    QHash<QString, double> m_outstanding;
    QList<models::Treatment> m_dayProcedures;
    QList<models::DentalProcedure> m_catalog;
    bool m_catalogOutOfReach = false;
    QList<models::ReservationRequest> m_pending;

    std::unique_ptr<cloud::Subscription> m_queueSub;
    std::unique_ptr<cloud::Subscription> m_moneySub;
    std::unique_ptr<cloud::Subscription> m_unpaidSub;
    std::unique_ptr<cloud::Subscription> m_daySub;
    std::unique_ptr<cloud::Subscription> m_followUpSub;
    std::unique_ptr<cloud::Subscription> m_registrationSub;
    std::unique_ptr<cloud::Subscription> m_pendingSub;
    QMetaObject::Connection m_featuresConnection;
    unsigned m_awaited = 0;
};

} // namespace screens
