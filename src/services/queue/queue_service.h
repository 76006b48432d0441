#pragma once

#include "models/day_off_settings.h"
#include "models/follow_up_settings.h"
#include "models/queue_entry.h"
#include "models/vital_signs.h"
#include "platform/cloud/database.h"
#include "platform/cloud/live_stream.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <optional>

namespace services {

// The options of QueueService::addToQueue; an unset value is decided by the service.
struct QueueAddOptions {
    std::optional<QString> appointmentTime; // "HH:mm"
    bool atTop = false;
    std::optional<QString> dateStr; // day key; today when unset
    std::optional<QString> doctorId;
    std::optional<QString> doctorName;
    std::optional<bool> followUp;
    QString initialStatus = models::QueueStatus::waiting;
    std::optional<QString> patientNumber; // looked up from the patient when unset
    std::optional<double> priceOverride;
    QString stage = models::QueueStage::queue;
};

// What QueueService::addToQueue decided before it looks at the day: every read that cannot be changed by
// another desk adding at the same moment. The rest happens inside the adding transaction.
struct QueueAddPlan {
    QString entryId;
    QString day;
    QString addedBy;
    std::optional<QString> patientId;
    QString patientName;
    QString phone;
    QueueAddOptions options;
    std::optional<QString> patientNumber;
    QString ticketNumber;
    bool followUp = false;
    std::optional<double> priceOverride;
};

// The entries of one day left over for the next working day.
struct QueueCarryOver {
    QString date;
    QList<models::QueueEntry> queue;
    QList<models::QueueEntry> registration;
};

struct QueueMoveResult {
    int moved = 0;
    int skipped = 0;
};

// The clinic-day keys of clinic_settings/config, as the settings screen loads them.
struct ClinicDaySettings {
    models::DayOffSettings dayOff;
    models::FollowUpSettings followUp;
    std::optional<QString> openingTime;
    bool plainPaperPrinting = false;
    bool proceduresEnabled = false;
    bool quickProcedureEnabled = true;
    bool receptionCollectsOnly = false;
    bool receptionFullAccess = false;
    bool referralsEnabled = false;
    bool registrationEnabled = false;
    bool requirePaymentBeforeClose = false;
    models::VitalSignsSettings vitalSigns;
};

struct QueueTodayStreamOptions {
    // Starts a recount of today's public counters (not waited for) when the stream is made.
    bool syncPublicCounts = true;
};

// Changes of the public day counters; zero leaves a counter untouched.
struct QueuePublicCountDeltas {
    int queue = 0;
    int registration = 0;
    int pending = 0;
};

// The clinic's reception queue: one `queue` document per patient per day and, written with the same
// batches, the day's public counters in `public_schedule/{day}` that the patient portal reads. Instances
// are cheap and hold only the database handle; every operation keeps its own copy of it, so an instance
// may be destroyed while one of its operations still runs. Failures of the database reach the caller
// unless an operation says otherwise.
class QueueService {
public:
    using QueueStream = cloud::LiveStream<QList<models::QueueEntry>>;

    using TodayStreamOptions = QueueTodayStreamOptions;
    using PublicCountDeltas = QueuePublicCountDeltas;

    using AddOptions = QueueAddOptions;
    using CarryOver = QueueCarryOver;
    using MoveResult = QueueMoveResult;

    static constexpr int configCacheSeconds = 300;

    explicit QueueService(cloud::Database database);

    const cloud::Database& database() const { return m_database; }

    // Adds the patient to the day's queue and answers the new entry's id. Refuses with a StateError whose
    // message is "clinic_closed_day_off" on a day off and "already_in_queue" when the patient already has a
    // waiting or in-progress entry that day (either stage); an initialStatus other than "waiting" or
    // "in_progress" and a day key that is not a date fail with std::invalid_argument before anything is
    // read. The entry, the moved positions and the day's counter are written in one transaction that also
    // writes the day's guard document, so two desks adding the same patient at once end with one entry.
    // While the server is out of reach the same writes are kept, placed in what this computer last saw of
    // the day (a day never seen fails with "unavailable"), and settled when they land (settleLandedAdds).
    QCoro::Task<QString> addToQueue(QString addedBy, std::optional<QString> patientId, QString patientName,
                                    QString phone, AddOptions options = {}) const;
    // The two halves of addToQueue, for a caller that adds the entry inside its own transaction: the plan
    // holds the reads no other desk can change (days off, file number, free revisit); _addInTransaction
    // reads the day (all its reads come before its writes) and stages the writes. Answers the entry id.
    QCoro::Task<QueueAddPlan> _planAdd(QString addedBy, std::optional<QString> patientId, QString patientName,
                                       QString phone, AddOptions options) const;
    QCoro::Task<QString> _addInTransaction(cloud::Transaction& transaction, QueueAddPlan plan) const;
    // Tests: awaited between the adding transaction's reads and its writes, to let two desks meet there.
    static void _setPauseBeforeAddWritesForTesting(std::function<QCoro::Task<void>()> pause);

    // After adds kept during a cut landed (the ids of the entries kept writes changed): an entry still
    // waiting whose patient had an entry that day that landed first (by the server's time of adding, then
    // id), counted, or completed without the adding computer knowing of it, is taken off, its counter moved
    // back, in one transaction that re-reads the day; so two computers adding the same patient offline end
    // with one entry whatever the first reached meanwhile. An entry that stays but took the place of one
    // that landed first moves to the end of its stage, so the day's numbers are unique. Answers the
    // entries taken off, for the desk that added them; an add of another computer taken off here (this
    // computer's entry went on, landed later) is named on the day's guard for that computer instead
    // (keptAddTakenOff). Failures are logged as "[queue] landed add not settled: " and the error.
    QCoro::Task<QList<models::QueueEntry>> settleLandedAdds(QStringList entryIds) const;
    // An add this window kept during a cut has left its day: answers it (id, day, patient's name, who added
    // it) when a settle on another computer took it off for an entry of the patient that landed after it, as
    // the day's guard records; nothing when it left otherwise or was not kept here. Told once per entry.
    QCoro::Task<std::optional<models::QueueEntry>> keptAddTakenOff(QString entryId, QString day) const;
    // Whether the entry is an add this window kept during a cut and has not yet been told taken off.
    static bool _keptHere(const QString& entryId);

    // Sets the status with its time stamp ("in_progress": startedAt, "completed": completedAt) and moves the
    // counter of the entry's stage on its stored day when the entry starts or stops being counted, reading
    // the entry and writing both in one transaction. A missing entry is left alone without an error.
    QCoro::Task<void> updateStatus(QString entryId, QString status) const;
    // Starts the entry only while it is still waiting (Next Patient, Start): answers false, writing nothing,
    // when another desk or doctor took it first or it is gone. While the server is out of reach it judges
    // from what this computer last saw and keeps the start, which changes nothing where the entry is
    // already in progress when it lands.
    QCoro::Task<bool> startIfWaiting(QString entryId) const;

    // Moves of existing entries. Entries are as the caller last saw them; the counter deltas follow the
    // status passed in, and a later recount of the day corrects a change made meanwhile elsewhere.
    QCoro::Task<void> moveToQueue(models::QueueEntry entry) const;
    QCoro::Task<void> returnToQueue(models::QueueEntry entry) const;
    // Swaps with the neighbour of the same stage (completed and dismissed entries take no part); false at
    // either end.
    QCoro::Task<bool> reorder(models::QueueEntry entry, bool up) const;
    // Fails with "clinic_closed_day_off" before writing when the target is a day off; a patient already
    // counted on the target day is skipped.
    QCoro::Task<MoveResult> moveToDate(QList<models::QueueEntry> entries, QString targetDay) const;
    QCoro::Task<void> dismiss(QList<models::QueueEntry> entries) const;
    // Deletes the entry and, in one transaction that re-reads all it changes, what was recorded for its
    // patient on the entry's day: the visit, free-revisit and procedure payments (never sale payments) and
    // the procedures completed that day. What those payments paid on older procedures is owed again, and a
    // procedure of the day also paid by another day's payment takes that payment with it, so every
    // remaining procedure's paid amount still equals the shares paying it. When there are such payments
    // only an administrator may remove it ("permission-denied" otherwise). The patient's account is then
    // recomputed in `currency` (the clinic's when unset). A missing entry is not an error.
    QCoro::Task<void> removeFromQueue(QString entryId, std::optional<QString> currency = std::nullopt) const;
    // The latest day before the given one that has any queue document.
    QCoro::Task<std::optional<QString>> lastActiveDate(QString day) const;
    // The entries of lastActiveDate that were neither completed nor dismissed, by stage and position.
    QCoro::Task<std::optional<CarryOver>> getCarryOver(QString day) const;

    // Clinic-day settings of clinic_settings/config, read through the window's 300-second copy. A value of
    // the wrong kind reads as the key's default.
    QCoro::Task<cloud::ValueMap> _config(bool force = false) const;
    QCoro::Task<models::DayOffSettings> getDayOffSettings() const;
    QCoro::Task<models::FollowUpSettings> getFollowUpSettings() const;
    QCoro::Task<bool> isRegistrationEnabled() const;
    cloud::LiveStream<bool> watchRegistrationEnabled() const;
    // clinic_settings/config as any window or computer writes it, unconverted: for a screen that reads again.
    cloud::LiveStream<cloud::DocumentSnapshot> configChanges() const;
    QCoro::Task<QMap<QString, double>> getDoctorTimeSettings() const;
    // Always a fresh read, which also refreshes the copy for the others.
    QCoro::Task<ClinicDaySettings> getClinicSettings() const;
    // Administrators only ("permission-denied"; the follow-up settings also receptionists). Each merges one
    // key, then clears the window's copy.
    QCoro::Task<void> setWeeklyOffDays(QList<int> weekdays) const;
    QCoro::Task<void> setRegistrationEnabled(bool enabled) const;
    QCoro::Task<void> setFollowUpSettings(models::FollowUpSettings settings) const;
    QCoro::Task<void> setOpeningTime(QString time) const;
    QCoro::Task<void> updateDoctorTimeSettings(double minutes) const;
    QCoro::Task<void> resetDoctorTimeSettings() const;

    QCoro::Task<std::optional<models::QueueEntry>> getEntry(QString entryId) const;
    // The day's entries of every stage and status, by position.
    QCoro::Task<QList<models::QueueEntry>> getQueueForDate(QString day) const;
    QCoro::Task<QList<models::QueueEntry>> getTodayQueue() const;
    // Entries of stage "queue" whose day lies between the two day keys (both included), in database order.
    // With fields, only those are read and the others keep their defaults: for figures over a long period.
    QCoro::Task<QList<models::QueueEntry>> getEntriesForRange(QString fromDay, QString toDay,
                                                              QStringList fields = {}) const;

    // Live lists of one day's entries, a new list by position on every snapshot.
    QueueStream getQueueStreamForDate(const QString& day) const;
    // Today is fixed when this is called: a stream opened before midnight keeps following that day.
    QueueStream getTodayQueueStream(TodayStreamOptions options = {}) const;
    // Today's list that moves on to the new day at local midnight (by utils::Clock): the listener gets the
    // new day's list (recounted first when asked) without opening the stream again. For screens that stay
    // open overnight: the waiting-room display and the doctor's screen.
    QueueStream getTodayQueueStreamAcrossMidnight(TodayStreamOptions options = {}) const;

    // Single updates of one entry; a missing entry fails with "not-found".
    // A price above 0 also clears followUp and freeVisit; none clears the override.
    QCoro::Task<void> setPriceOverride(QString entryId, std::optional<double> price) const;
    // On stores a price override of 0; off clears it.
    QCoro::Task<void> setFollowUp(QString entryId, bool on) const;
    QCoro::Task<void> setDoctor(QString entryId, std::optional<QString> doctorId,
                                std::optional<QString> doctorName) const;
    QCoro::Task<void> setAppointmentTime(QString entryId, std::optional<QString> time) const;

    // Writes the day's counters from scratch (counted entries by stage, pending reservation requests).
    // Never fails: any trouble leaves the counters as they were.
    QCoro::Task<void> syncPublicQueueCounts(QString day) const;

    // Adds to the caller's batch (or transaction) at most one merge write of the day's public counters.
    void _changePublicCounts(cloud::WriteBatch& batch, const QString& day, PublicCountDeltas deltas) const;
    void _changePublicCounts(cloud::Transaction& transaction, const QString& day, PublicCountDeltas deltas) const;

    // Positions are per day and stage and never renumbered.
    // The largest position of the stage, whatever the status, plus 1; 1 for an empty stage.
    static int _nextPositionIn(const QList<models::QueueEntry>& entries, const QString& stage);
    static std::optional<int> _firstWaitingPosition(const QList<models::QueueEntry>& entries, const QString& stage);
    // Entry id -> new position when a new entry takes the first waiting place: each waiting entry moves to
    // the next waiting entry's position, the last one to the end.
    static QMap<QString, int> _shiftDownForNewFirst(const QList<models::QueueEntry>& entries,
                                                     const QString& stage);

    static bool _isPubliclyCounted(const QString& status);
    static QString _todayStr(); // the local day key of today (utils::Clock)
    // Equal positions (left after concurrent adds on another computer) order by addedAt, then id.
    static QList<models::QueueEntry> _byPosition(QList<models::QueueEntry> entries);
    // "1000".."9999" from the clock, for an entry without a file number.
    static QString _clockTicket();

private:
    cloud::Database m_database;
};

} // namespace services
