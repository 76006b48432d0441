#include "services/queue/queue_service.h"

#include "models/pricing_settings.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/guarded_batch.h"
#include "platform/cloud/set_options.h"
#include "platform/cloud/write_batch.h"
#include "services/document_ids.h"
#include "services/failure_text.h"
#include "services/money/pricing_service.h"
#include "services/money/visit_fee_service.h"
#include "services/read_off_thread.h"
#include "services/patients/patient_service.h"
#include "services/queue/queue_documents.h"
#include "services/state_error.h"
#include "utils/clock.h"
#include "utils/date_helpers.h"

#include <QDebug>
#include <QSet>
#include <algorithm>
#include <stdexcept>
#include <utility>

namespace services {

namespace queue_detail {

using models::QueueEntry;

cloud::Query dayQuery(const cloud::Database& db, const QString& day)
{
    return db.collection(kQueue).where(kDate, cloud::Op::Eq, day);
}

QueueEntry entryOf(const cloud::DocumentSnapshot& doc)
{
    return QueueEntry::fromFirestore(doc.id(), doc.data());
}

QList<QueueEntry> entriesOf(const cloud::QuerySnapshot& snapshot)
{
    QList<QueueEntry> entries;
    entries.reserve(snapshot.size());
    for (const cloud::DocumentSnapshot& doc : snapshot.docs())
        entries.append(entryOf(doc));
    return entries;
}

QCoro::Task<QList<QueueEntry>> readDay(cloud::Database db, QString day)
{
    const cloud::Query query = dayQuery(db, day);
    const cloud::QuerySnapshot snapshot = co_await query.get();
    co_return QueueService::_byPosition(entriesOf(snapshot));
}

void stampDayGuard(
    cloud::Transaction& transaction, const cloud::DocumentRef& guard, const QString& day, const cloud::ValueMap& extra)
{
    cloud::ValueMap stamp = extra;
    stamp.insert(kDate, day);
    stamp.insert(QStringLiteral("changedAt"), cloud::FieldValue::serverTimestamp());
    transaction.set(guard, stamp, cloud::SetOptions::merge());
}

void checkDayKey(const QString& day)
{
    if (!QDate::fromString(day, QStringLiteral("yyyy-MM-dd")).isValid())
        throw std::invalid_argument("not a day key: " + day.toStdString());
}

} // namespace queue_detail

namespace queue_service_detail {

using models::QueueEntry;
using namespace queue_detail;

const QString kReservationRequests = QStringLiteral("reservation_requests");
const QString kPriceOverride = QStringLiteral("priceOverride");
const QString kFollowUp = QStringLiteral("followUp");
const QString kQueueCount = QStringLiteral("queueCount");
const QString kRegistrationCount = QStringLiteral("registrationCount");
const QString kPendingCount = QStringLiteral("pendingCount");
const QString kQueueUpdatedAt = QStringLiteral("queueUpdatedAt");

// Pending reservation requests of the day; 0 when the count cannot be had.
QCoro::Task<qint64> pendingRequestCount(cloud::Database db, QString day)
{
    try {
        const cloud::Query query = db.collection(kReservationRequests)
                                       .where(kDate, cloud::Op::Eq, day)
                                       .where(kStatus, cloud::Op::Eq, QStringLiteral("pending"));
        co_return co_await query.count();
    } catch (...) {
        co_return 0;
    }
}

QCoro::Task<void> updateEntry(cloud::Database db, QString entryId, cloud::ValueMap fields)
{
    const cloud::DocumentRef ref = db.collection(kQueue).doc(entryId);
    co_await ref.update(fields);
}

QList<QueueEntry> stageEntries(const QList<QueueEntry>& entries, const QString& stage)
{
    QList<QueueEntry> found;
    for (const QueueEntry& e : entries) {
        if (e.stage == stage)
            found.append(e);
    }
    return found;
}

QList<QueueEntry> waitingByPosition(const QList<QueueEntry>& entries, const QString& stage)
{
    QList<QueueEntry> waiting;
    for (const QueueEntry& e : stageEntries(entries, stage)) {
        if (e.isWaiting())
            waiting.append(e);
    }
    return QueueService::_byPosition(waiting);
}

// The merge write of the day's public counters, or none when nothing moves.
std::optional<cloud::ValueMap> publicCountsWrite(const QString& day, const QueuePublicCountDeltas& deltas)
{
    if (deltas.queue == 0 && deltas.registration == 0 && deltas.pending == 0)
        return std::nullopt;
    cloud::ValueMap fields{{kDate, day}, {kQueueUpdatedAt, cloud::FieldValue::serverTimestamp()}};
    if (deltas.queue != 0)
        fields.insert(kQueueCount, cloud::FieldValue::increment(deltas.queue));
    if (deltas.registration != 0)
        fields.insert(kRegistrationCount, cloud::FieldValue::increment(deltas.registration));
    if (deltas.pending != 0)
        fields.insert(kPendingCount, cloud::FieldValue::increment(deltas.pending));
    return fields;
}

QueuePublicCountDeltas stageDelta(const QueueEntry& entry, int delta)
{
    return entry.isRegistration() ? QueuePublicCountDeltas{.registration = delta}
                                  : QueuePublicCountDeltas{.queue = delta};
}

// The status with its time stamp ("in_progress": startedAt, "completed": completedAt): the server's time, or
// the time given (a change kept during a cut is stamped when it was made here, not when it lands).
cloud::ValueMap statusFields(const QString& status, const std::optional<QDateTime>& madeAt = std::nullopt)
{
    cloud::ValueMap fields{{kStatus, status}};
    const cloud::Value stamp
        = madeAt ? cloud::Value(cloud::Timestamp::fromDateTime(*madeAt)) : cloud::FieldValue::serverTimestamp();
    if (status == models::QueueStatus::inProgress)
        fields.insert(kStartedAt, stamp);
    else if (status == models::QueueStatus::completed)
        fields.insert(kCompletedAt, stamp);
    return fields;
}

// The counter move of a status change: when the entry starts or stops being counted, and has a day.
std::optional<QueuePublicCountDeltas> statusCountDeltas(const QueueEntry& stored, const QString& status)
{
    const bool wasCounted = QueueService::_isPubliclyCounted(stored.status);
    if (wasCounted == QueueService::_isPubliclyCounted(status) || stored.date.isEmpty())
        return std::nullopt;
    return stageDelta(stored, wasCounted ? -1 : 1);
}

// File number of a patient, when the document holds one as text; any failure leaves none.
QCoro::Task<std::optional<QString>> patientNumberOf(cloud::Database db, QString patientId)
{
    try {
        const PatientService patients(db);
        co_return co_await patients.storedFileNumber(patientId);
    } catch (...) {
    }
    co_return std::nullopt;
}

// The adds this window kept during a cut and has not yet seen leave their day (each window is its own
// process): only their computer is told when a settle elsewhere takes one off.
QSet<QString>& keptHere()
{
    static QSet<QString> ids;
    return ids;
}

std::function<QCoro::Task<void>()>& pauseBeforeAddWrites()
{
    static std::function<QCoro::Task<void>()> pause;
    return pause;
}

QCoro::Task<bool> isFollowUpOn(cloud::Database db, QString patientId, QString day)
{
    try {
        const PricingService pricingService(db);
        const models::PricingSettings pricing = co_await pricingService.getPricing();
        if (!pricing.revisitFree)
            co_return false;
        const VisitFeeService fees(db);
        const std::optional<QDateTime> last = co_await fees.lastChargedVisit(patientId);
        const QDateTime asOf = QDate::fromString(day, QStringLiteral("yyyy-MM-dd")).startOfDay();
        co_return pricing.isFreeRevisit(last, asOf);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[queue] follow-up check failed: ") + QString::fromUtf8(e.what());
    }
    co_return false;
}

// The new entry of a plan placed in the day's entries: its document, and the waiting entries it moves
// down when it goes to the top. Refuses a patient the day already counts.
struct PlacedEntry {
    QueueEntry entry;
    cloud::ValueMap data;
    QMap<QString, int> shifts;
};

PlacedEntry placeEntry(const QList<QueueEntry>& entries, const QueueAddPlan& plan)
{
    if (plan.patientId) {
        for (const QueueEntry& e : entries) {
            if (e.patientId == plan.patientId && QueueService::_isPubliclyCounted(e.status))
                throw StateError(QStringLiteral("already_in_queue"));
        }
    }
    PlacedEntry placed;
    const QString& stage = plan.options.stage;
    int position = QueueService::_nextPositionIn(entries, stage);
    if (plan.options.atTop) {
        if (const std::optional<int> first = QueueService::_firstWaitingPosition(entries, stage)) {
            position = *first;
            placed.shifts = QueueService::_shiftDownForNewFirst(entries, stage);
        }
    }
    QueueEntry& entry = placed.entry;
    entry.patientId = plan.patientId;
    entry.patientName = plan.patientName;
    entry.phone = plan.phone;
    entry.position = position;
    entry.status = plan.options.initialStatus;
    entry.addedBy = plan.addedBy;
    entry.date = plan.day;
    entry.ticketNumber = plan.ticketNumber;
    entry.stage = stage;
    entry.patientNumber = plan.patientNumber;
    entry.freeVisit = false;
    entry.followUp = plan.followUp;
    entry.priceOverride = plan.priceOverride;
    entry.doctorId = plan.options.doctorId;
    entry.doctorName = plan.options.doctorName;
    entry.appointmentTime = plan.options.appointmentTime;
    placed.data = entry.toMap();
    if (entry.isInProgress())
        placed.data.insert(kStartedAt, cloud::FieldValue::serverTimestamp());
    return placed;
}

// The add made while the server is out of reach: placed in what this computer last saw of the day (a day
// it never saw fails with "unavailable" and nothing is kept), kept and sent when the server is back. Two
// computers may each add the same patient meanwhile: settleLandedAdds keeps the first to land. The
// transaction that failed may have reached the server with only its answer lost: where the entry (same
// id) is already stored when this lands, nothing is written again.
QCoro::Task<QString> keptAdd(cloud::Database db, QueueAddPlan plan)
{
    const QList<QueueEntry> entries = co_await readDay(db, plan.day);
    PlacedEntry placed = placeEntry(entries, plan);
    // The patient's visits of the day this computer knew of: a visit it did not know gives this add way
    // when it lands (settleLandedAdds), one it knew was over already makes this a visit of its own.
    cloud::ValueList seen;
    for (const QueueEntry& e : entries) {
        if (plan.patientId && e.patientId == plan.patientId)
            seen.append(e.id);
    }
    placed.data.insert(kKeptAddSeen, seen);
    const cloud::DocumentRef ref = db.collection(kQueue).doc(plan.entryId);
    cloud::GuardedBatch batch(ref, cloud::ValueMap{{QStringLiteral("addedBy"), plan.addedBy},
                                                   {QStringLiteral("patientName"), plan.patientName}});
    batch.set(ref, placed.data);
    for (auto it = placed.shifts.cbegin(); it != placed.shifts.cend(); ++it)
        batch.update(db.collection(kQueue).doc(it.key()), cloud::ValueMap{{kPosition, it.value()}});
    if (const std::optional<cloud::ValueMap> counts = publicCountsWrite(plan.day, stageDelta(placed.entry, 1)))
        batch.set(db.collection(kPublicSchedule).doc(plan.day), *counts, cloud::SetOptions::merge());
    co_await batch.commit();
    keptHere().insert(plan.entryId);
    co_return plan.entryId;
}

// True when a comes before b by their server time of adding, then their id: of two entries that took one
// place in the queue, the later moves.
bool landedBefore(const QueueEntry& a, const QueueEntry& b)
{
    if (a.addedAt != b.addedAt) {
        if (!a.addedAt.isValid() || !b.addedAt.isValid())
            return a.addedAt.isValid();
        return a.addedAt < b.addedAt;
    }
    return a.id < b.id;
}

// Whether a kept add knew of the entry when it was made; nothing for an add that was not kept.
std::optional<bool> keptAddKnew(const cloud::ValueMap& addData, const QString& entryId)
{
    const auto seen = addData.constFind(kKeptAddSeen);
    if (seen == addData.constEnd() || !seen->isArray())
        return std::nullopt;
    const cloud::ValueList known = seen->toList();
    return std::any_of(
        known.cbegin(), known.cend(), [&entryId](const cloud::Value& id) { return id.toString() == entryId; });
}

// Whether a landed kept add must give way to other, an entry of the same patient and day: other still
// waits or is in the room, or it is a visit the add did not know of, whatever it reached meanwhile (a
// visit it knew was over makes the add a visit of its own). Entries added online never give way here.
// Which of two kept adds stays does not follow their server times: a commit takes its time before it
// waits for another, so the later time can be the first seen. The first settle that sees both gives its
// own way, and the day guard puts settles one after the other, so exactly one stays.
bool givesWayTo(const QueueEntry& mine, const cloud::ValueMap& mineData, const QueueEntry& other)
{
    const std::optional<bool> knew = keptAddKnew(mineData, other.id);
    if (!knew || other.id == mine.id || other.patientId != mine.patientId)
        return false;
    if (QueueService::_isPubliclyCounted(other.status))
        return true;
    return other.status == models::QueueStatus::completed && !*knew;
}

} // namespace queue_service_detail

namespace qd = queue_detail;
namespace qsd = queue_service_detail;

QueueService::QueueService(cloud::Database database)
    : m_database(std::move(database))
{
}

QString QueueService::_todayStr()
{
    return utils::storedDay(utils::Clock::now());
}

bool QueueService::_isPubliclyCounted(const QString& status)
{
    return status == models::QueueStatus::waiting || status == models::QueueStatus::inProgress;
}

QList<models::QueueEntry> QueueService::_byPosition(QList<models::QueueEntry> entries)
{
    std::sort(entries.begin(), entries.end(), [](const models::QueueEntry& a, const models::QueueEntry& b) {
        if (a.position != b.position)
            return a.position < b.position;
        if (a.addedAt != b.addedAt)
            return a.addedAt < b.addedAt;
        return a.id < b.id;
    });
    return entries;
}

QString QueueService::_clockTicket()
{
    return QString::number(1000 + utils::Clock::now().toMSecsSinceEpoch() % 9000);
}

QCoro::Task<QueueAddPlan> QueueService::_planAdd(QString addedBy, std::optional<QString> patientId,
                                                 QString patientName, QString phone, AddOptions options) const
{
    if (options.initialStatus != models::QueueStatus::waiting && options.initialStatus != models::QueueStatus::inProgress)
        throw std::invalid_argument("initialStatus must be \"waiting\" or \"in_progress\"");
    const QString day = options.dateStr.value_or(_todayStr());
    qd::checkDayKey(day);
    if (patientId && patientId->isEmpty())
        patientId.reset();
    if (patientId && !isSingleSegmentId(*patientId))
        throw std::invalid_argument("patient id is not a single document id");

    const cloud::Database db = m_database;
    const QueueService self(db);
    const models::DayOffSettings dayOff = co_await self.getDayOffSettings();
    if (dayOff.isOff(QDate::fromString(day, QStringLiteral("yyyy-MM-dd"))))
        throw StateError(QStringLiteral("clinic_closed_day_off"));

    QueueAddPlan plan;
    plan.entryId = db.collection(qd::kQueue).doc().id();
    plan.day = day;
    plan.addedBy = addedBy;
    plan.patientId = patientId;
    plan.patientName = patientName;
    plan.phone = phone;
    plan.options = options;
    plan.patientNumber = options.patientNumber;
    if (!plan.patientNumber && patientId) {
        const std::optional<QString> number = co_await qsd::patientNumberOf(db, *patientId);
        plan.patientNumber = number;
    }
    plan.ticketNumber = plan.patientNumber && !plan.patientNumber->isEmpty() ? *plan.patientNumber : _clockTicket();
    plan.followUp = options.followUp.value_or(false);
    plan.priceOverride = options.priceOverride;
    if (!options.followUp && !options.priceOverride && patientId) {
        const bool freeRevisit = co_await qsd::isFollowUpOn(db, *patientId, day);
        if (freeRevisit) {
            plan.followUp = true;
            plan.priceOverride = 0.0;
        }
    }
    co_return plan;
}

QCoro::Task<QString> QueueService::_addInTransaction(cloud::Transaction& transaction, QueueAddPlan plan) const
{
    const cloud::Database db = m_database;
    const QueueService self(db);
    const cloud::DocumentRef guard = db.collection(qd::kDayGuards).doc(plan.day);
    co_await transaction.get(guard);
    // Read after the guard: a desk that added meanwhile changed the guard, so this attempt cannot commit
    // with a list that misses its entry.
    const QList<models::QueueEntry> entries = co_await qd::readDay(db, plan.day);
    if (qsd::pauseBeforeAddWrites()) {
        const std::function<QCoro::Task<void>()> pause = qsd::pauseBeforeAddWrites();
        co_await pause();
    }

    const qsd::PlacedEntry placed = qsd::placeEntry(entries, plan);
    const cloud::DocumentRef ref = db.collection(qd::kQueue).doc(plan.entryId);
    transaction.set(ref, placed.data);
    for (auto it = placed.shifts.cbegin(); it != placed.shifts.cend(); ++it)
        transaction.update(db.collection(qd::kQueue).doc(it.key()), cloud::ValueMap{{qd::kPosition, it.value()}});
    self._changePublicCounts(transaction, plan.day, qsd::stageDelta(placed.entry, 1));
    qd::stampDayGuard(transaction, guard, plan.day);
    co_return plan.entryId;
}

void QueueService::_setPauseBeforeAddWritesForTesting(std::function<QCoro::Task<void>()> pause)
{
    qsd::pauseBeforeAddWrites() = std::move(pause);
}

QCoro::Task<QString> QueueService::addToQueue(QString addedBy, std::optional<QString> patientId, QString patientName,
                                              QString phone, AddOptions options) const
{
    const cloud::Database db = m_database;
    const QueueService self(db);
    const QueueAddPlan plan = co_await self._planAdd(std::move(addedBy), std::move(patientId), std::move(patientName),
                                                     std::move(phone), std::move(options));
    const std::function<QCoro::Task<QString>(cloud::Transaction&)> body
        = [self, plan](cloud::Transaction& t) -> QCoro::Task<QString> {
        co_return co_await self._addInTransaction(t, plan);
    };
    try {
        co_return co_await db.runTransaction<QString>(body);
    } catch (const cloud::CloudError& e) {
        if (e.code() != QLatin1String("unavailable"))
            throw;
    }
    co_return co_await qsd::keptAdd(db, plan);
}

QCoro::Task<QList<models::QueueEntry>> QueueService::settleLandedAdds(QStringList entryIds) const
{
    const cloud::Database db = m_database;
    const QueueService self(db);
    QList<models::QueueEntry> gaveWay;
    for (const QString& id : std::as_const(entryIds)) {
        std::optional<models::QueueEntry> removed;
        // This computer may have moved its entry on (in the room, completed) with writes that land after
        // the add: its own copy says so, and such an entry never gives way.
        bool wentOnHere = false;
        try {
            const cloud::DocumentSnapshot local = co_await db.collection(qd::kQueue).doc(id).get();
            if (local.exists() && local.metadata().hasPendingWrites) {
                const models::QueueEntry seen = qd::entryOf(local);
                wentOnHere = seen.isInProgress() || seen.status == models::QueueStatus::completed;
            }
        } catch (...) {
        }
        const std::function<QCoro::Task<void>(cloud::Transaction&)> body
            = [self, db, id, wentOnHere, &removed](cloud::Transaction& t) -> QCoro::Task<void> {
            removed.reset();
            const cloud::DocumentRef ref = db.collection(qd::kQueue).doc(id);
            const cloud::DocumentSnapshot snapshot = co_await t.get(ref);
            if (!snapshot.exists())
                co_return;
            const models::QueueEntry mine = qd::entryOf(snapshot);
            if (mine.date.isEmpty())
                co_return;
            const cloud::DocumentRef guard = db.collection(qd::kDayGuards).doc(mine.date);
            co_await t.get(guard);
            const QList<models::QueueEntry> entries = co_await qd::readDay(db, mine.date);
            const cloud::ValueMap mineData = snapshot.data();
            const bool givesWay = mine.patientId && mine.isWaiting() && !wentOnHere
                && std::any_of(entries.cbegin(), entries.cend(),
                    [&](const models::QueueEntry& e) { return qsd::givesWayTo(mine, mineData, e); });
            if (givesWay) {
                t.remove(ref);
                self._changePublicCounts(t, mine.date, qsd::stageDelta(mine, -1));
                qd::stampDayGuard(t, guard, mine.date);
                removed = mine;
                co_return;
            }
            // Mine went on while another computer kept an add of the patient that did not know of it and landed
            // first: that add gives way here (its own computer settled it before mine was there).
            QList<models::QueueEntry> unknowing;
            if (mine.patientId && (wentOnHere || mine.isInProgress() || mine.status == models::QueueStatus::completed)) {
                for (const models::QueueEntry& other : entries) {
                    if (other.id == mine.id || other.patientId != mine.patientId || !other.isWaiting())
                        continue;
                    const cloud::DocumentRef otherRef = db.collection(qd::kQueue).doc(other.id);
                    const cloud::DocumentSnapshot otherDoc = co_await t.get(otherRef);
                    if (otherDoc.exists() && qsd::keptAddKnew(otherDoc.data(), mine.id) == false)
                        unknowing.append(other);
                }
            }
            // Adds kept on two computers may have taken the same place. All but the first there by server
            // time move to the end of the stage, moved by whichever settle finds them together (the other
            // computer's may have run before both had landed), so the day's numbers are unique.
            QList<models::QueueEntry> inMyPlace { mine };
            for (const models::QueueEntry& e : entries) {
                const bool goes = std::any_of(
                    unknowing.cbegin(), unknowing.cend(), [&e](const models::QueueEntry& u) { return u.id == e.id; });
                if (e.id != mine.id && !goes && e.stage == mine.stage && e.position == mine.position)
                    inMyPlace.append(e);
            }
            std::sort(inMyPlace.begin(), inMyPlace.end(), qsd::landedBefore);
            inMyPlace.removeFirst();
            QList<models::QueueEntry> moving;
            for (const models::QueueEntry& e : std::as_const(inMyPlace)) {
                const cloud::DocumentRef movingRef = db.collection(qd::kQueue).doc(e.id);
                const cloud::DocumentSnapshot movingDoc = co_await t.get(movingRef);
                if (movingDoc.exists())
                    moving.append(e);
            }
            if (unknowing.isEmpty() && moving.isEmpty())
                co_return;
            // The computer that added each of them learns it from the guard: nothing else reaches it.
            cloud::ValueMap notices;
            for (const models::QueueEntry& other : std::as_const(unknowing)) {
                t.remove(db.collection(qd::kQueue).doc(other.id));
                self._changePublicCounts(t, mine.date, qsd::stageDelta(other, -1));
                notices.insert(other.id,
                    cloud::ValueMap { { QStringLiteral("entryId"), other.id },
                        { QStringLiteral("patientName"), other.patientName }, { qd::kDate, other.date },
                        { QStringLiteral("addedBy"), other.addedBy } });
            }
            int next = _nextPositionIn(entries, mine.stage);
            for (const models::QueueEntry& e : std::as_const(moving))
                t.update(db.collection(qd::kQueue).doc(e.id), cloud::ValueMap { { qd::kPosition, next++ } });
            cloud::ValueMap extra;
            if (!notices.isEmpty())
                extra.insert(qd::kGaveWay, notices);
            qd::stampDayGuard(t, guard, mine.date, extra);
        };
        // Run just after the writes landed: a connection the server ended during the cut can still fail the
        // first tries with "unavailable" until it is replaced.
        bool settled = false;
        for (int tried = 1; !settled; ++tried) {
            try {
                co_await db.runTransaction(body);
                settled = true;
            } catch (const cloud::CloudError& e) {
                if (e.code() != QLatin1String("unavailable") || tried == 3) {
                    qDebug().noquote() << QStringLiteral("[queue] landed add not settled: ")
                            + failureText(std::current_exception());
                    break;
                }
            } catch (...) {
                qDebug().noquote() << QStringLiteral("[queue] landed add not settled: ")
                        + failureText(std::current_exception());
                break;
            }
        }
        if (!settled)
            continue;
        if (removed)
            gaveWay.append(*removed);
    }
    co_return gaveWay;
}

bool QueueService::_keptHere(const QString& entryId)
{
    return qsd::keptHere().contains(entryId);
}

QCoro::Task<std::optional<models::QueueEntry>> QueueService::keptAddTakenOff(QString entryId, QString day) const
{
    if (!qsd::keptHere().contains(entryId))
        co_return std::nullopt;
    const cloud::DocumentSnapshot guard = co_await m_database.collection(qd::kDayGuards).doc(day).get();
    const cloud::ValueMap notices = guard.exists() ? guard.data().value(qd::kGaveWay).toMap() : cloud::ValueMap();
    const auto notice = notices.constFind(entryId);
    // No notice: the add left the list otherwise, or only for a while (the first list after the server's
    // return can come before this computer's kept writes have landed, and the add shows again once they
    // have). It stays remembered, so a later leave is asked about again.
    if (notice == notices.constEnd() || !notice->isMap())
        co_return std::nullopt;
    // Told once where two lists of this window asked at the same time.
    if (!qsd::keptHere().remove(entryId))
        co_return std::nullopt;
    const cloud::ValueMap fields = notice->toMap();
    models::QueueEntry entry;
    entry.id = entryId;
    entry.date = fields.value(qd::kDate).toString();
    entry.patientName = fields.value(QStringLiteral("patientName")).toString();
    entry.addedBy = fields.value(QStringLiteral("addedBy")).toString();
    co_return entry;
}

QCoro::Task<void> QueueService::updateStatus(QString entryId, QString status) const
{
    const cloud::Database db = m_database;
    const QueueService self(db);
    const cloud::DocumentRef ref = db.collection(qd::kQueue).doc(entryId);
    const std::function<QCoro::Task<void>(cloud::Transaction&)> body
        = [self, ref, status](cloud::Transaction& t) -> QCoro::Task<void> {
        const cloud::DocumentSnapshot snapshot = co_await t.get(ref);
        if (!snapshot.exists())
            co_return;
        const models::QueueEntry stored = models::QueueEntry::fromFirestore(snapshot.id(), snapshot.data());
        // Already so (a completion kept during a cut that landed before the visit's journal replays it): the
        // time it was stamped with stays.
        if (stored.status == status)
            co_return;
        t.update(ref, qsd::statusFields(status));
        if (const std::optional<QueuePublicCountDeltas> deltas = qsd::statusCountDeltas(stored, status))
            self._changePublicCounts(t, stored.date, *deltas);
    };
    bool unreachable = false;
    try {
        co_await db.runTransaction(body);
    } catch (const cloud::CloudError& e) {
        if (e.code() != QLatin1String("unavailable"))
            throw;
        unreachable = true;
    }
    if (!unreachable)
        co_return;
    // The server is out of reach: the change is kept and sent when it is back, read from what this
    // computer last saw of the entry (a visit completed during a cut is not lost). The counter then rests
    // on that read; a drift is mended by the day's next recount. The transaction may have reached the
    // server with only its answer lost: where the entry already has the status when the kept change lands,
    // nothing is written again (its time stamp stays, the counter moves once).
    const cloud::DocumentSnapshot snapshot = co_await ref.get();
    if (!snapshot.exists())
        co_return;
    const models::QueueEntry stored = models::QueueEntry::fromFirestore(snapshot.id(), snapshot.data());
    cloud::GuardedBatch batch(ref, cloud::ValueMap{{qd::kStatus, status}});
    batch.update(ref, qsd::statusFields(status, utils::Clock::now()));
    const std::optional<QueuePublicCountDeltas> deltas = qsd::statusCountDeltas(stored, status);
    if (const std::optional<cloud::ValueMap> counts = deltas ? qsd::publicCountsWrite(stored.date, *deltas) : std::nullopt)
        batch.set(db.collection(qd::kPublicSchedule).doc(stored.date), *counts, cloud::SetOptions::merge());
    co_await batch.commit();
}

QCoro::Task<bool> QueueService::startIfWaiting(QString entryId) const
{
    const cloud::Database db = m_database;
    const cloud::DocumentRef ref = db.collection(qd::kQueue).doc(entryId);
    const std::function<QCoro::Task<bool>(cloud::Transaction&)> body = [ref](cloud::Transaction& t) -> QCoro::Task<bool> {
        const cloud::DocumentSnapshot snapshot = co_await t.get(ref);
        if (!snapshot.exists())
            co_return false;
        const models::QueueEntry stored = models::QueueEntry::fromFirestore(snapshot.id(), snapshot.data());
        if (!stored.isWaiting())
            co_return false;
        // waiting and in progress are both counted: no counter moves.
        t.update(ref, cloud::ValueMap{{qd::kStatus, models::QueueStatus::inProgress},
                                      {qd::kStartedAt, cloud::FieldValue::serverTimestamp()}});
        co_return true;
    };
    try {
        co_return co_await db.runTransaction<bool>(body);
    } catch (const cloud::CloudError& e) {
        if (e.code() != QLatin1String("unavailable"))
            throw;
    }
    // The server is out of reach: the doctor still calls the patient, judged from what this computer last
    // saw of the entry; the start is kept and sent when the server is back. Where the entry is already in
    // progress when it lands (another doctor took it, or this start's first sending), nothing is written.
    const cloud::DocumentSnapshot snapshot = co_await ref.get();
    if (!snapshot.exists() || !qd::entryOf(snapshot).isWaiting())
        co_return false;
    cloud::GuardedBatch batch(ref, cloud::ValueMap{{qd::kStatus, models::QueueStatus::inProgress}});
    batch.update(ref, qsd::statusFields(models::QueueStatus::inProgress, utils::Clock::now()));
    co_await batch.commit();
    co_return true;
}

QCoro::Task<std::optional<models::QueueEntry>> QueueService::getEntry(QString entryId) const
{
    const cloud::DocumentRef ref = m_database.collection(qd::kQueue).doc(entryId);
    const cloud::DocumentSnapshot snapshot = co_await ref.get();
    if (!snapshot.exists())
        co_return std::nullopt;
    co_return models::QueueEntry::fromFirestore(snapshot.id(), snapshot.data());
}

QCoro::Task<QList<models::QueueEntry>> QueueService::getQueueForDate(QString day) const
{
    return qd::readDay(m_database, std::move(day));
}

QCoro::Task<QList<models::QueueEntry>> QueueService::getTodayQueue() const
{
    return qd::readDay(m_database, _todayStr());
}

QCoro::Task<QList<models::QueueEntry>> QueueService::getEntriesForRange(QString fromDay, QString toDay,
                                                                        QStringList fields) const
{
    const cloud::Query query = m_database.collection(qd::kQueue)
                                   .where(qd::kDate, cloud::Op::Ge, fromDay)
                                   .where(qd::kDate, cloud::Op::Le, toDay)
                                   .where(qd::kStage, cloud::Op::Eq, models::QueueStage::queue)
                                   .select(fields);
    // A year of entries (the reports).
    co_return co_await readOffThread(query, &qd::entriesOf);
}

QueueService::QueueStream QueueService::getQueueStreamForDate(const QString& day) const
{
    // A status change re-sends the whole day: only the changed entry is converted again.
    const std::function<QList<models::QueueEntry>(const QList<models::QueueEntry>&)> byPosition
        = [](const QList<models::QueueEntry>& entries) { return _byPosition(entries); };
    return cloud::convertedDocumentsStream<models::QueueEntry>(qd::dayQuery(m_database, day), qd::entryOf)
        .map(byPosition);
}

QueueService::QueueStream QueueService::getTodayQueueStream(TodayStreamOptions options) const
{
    const QString today = _todayStr();
    if (options.syncPublicCounts)
        syncPublicQueueCounts(today); // runs on by itself; it never fails
    return getQueueStreamForDate(today);
}

QCoro::Task<void> QueueService::setPriceOverride(QString entryId, std::optional<double> price) const
{
    cloud::ValueMap fields{{qsd::kPriceOverride, price ? cloud::Value(*price) : cloud::Value()}};
    if (price && *price > 0) {
        fields.insert(qsd::kFollowUp, false);
        fields.insert(QStringLiteral("freeVisit"), false);
    }
    return qsd::updateEntry(m_database, std::move(entryId), std::move(fields));
}

QCoro::Task<void> QueueService::setFollowUp(QString entryId, bool on) const
{
    cloud::ValueMap fields{{qsd::kFollowUp, on}, {qsd::kPriceOverride, on ? cloud::Value(0) : cloud::Value()}};
    return qsd::updateEntry(m_database, std::move(entryId), std::move(fields));
}

QCoro::Task<void> QueueService::setDoctor(QString entryId, std::optional<QString> doctorId,
                                          std::optional<QString> doctorName) const
{
    cloud::ValueMap fields{{QStringLiteral("doctorId"), doctorId ? cloud::Value(*doctorId) : cloud::Value()},
                           {QStringLiteral("doctorName"), doctorName ? cloud::Value(*doctorName) : cloud::Value()}};
    return qsd::updateEntry(m_database, std::move(entryId), std::move(fields));
}

QCoro::Task<void> QueueService::setAppointmentTime(QString entryId, std::optional<QString> time) const
{
    cloud::ValueMap fields{{QStringLiteral("appointmentTime"), time ? cloud::Value(*time) : cloud::Value()}};
    return qsd::updateEntry(m_database, std::move(entryId), std::move(fields));
}

QCoro::Task<void> QueueService::syncPublicQueueCounts(QString day) const
{
    const cloud::Database db = m_database;
    try {
        const QList<models::QueueEntry> entries = co_await qd::readDay(db, day);
        qint64 queueCount = 0;
        qint64 registrationCount = 0;
        for (const models::QueueEntry& e : entries) {
            if (!_isPubliclyCounted(e.status))
                continue;
            ++(e.isRegistration() ? registrationCount : queueCount);
        }
        const qint64 pending = co_await qsd::pendingRequestCount(db, day);
        const cloud::ValueMap counts{{qd::kDate, day},
                                     {qsd::kQueueCount, queueCount},
                                     {qsd::kRegistrationCount, registrationCount},
                                     {qsd::kPendingCount, pending},
                                     {qsd::kQueueUpdatedAt, cloud::FieldValue::serverTimestamp()}};
        const cloud::DocumentRef ref = db.collection(qd::kPublicSchedule).doc(day);
        co_await ref.set(counts, cloud::SetOptions::merge());
    } catch (...) {
        // The next recount of the day corrects the counters.
    }
}

void QueueService::_changePublicCounts(cloud::WriteBatch& batch, const QString& day, PublicCountDeltas deltas) const
{
    if (const std::optional<cloud::ValueMap> fields = qsd::publicCountsWrite(day, deltas))
        batch.set(m_database.collection(qd::kPublicSchedule).doc(day), *fields, cloud::SetOptions::merge());
}

void QueueService::_changePublicCounts(cloud::Transaction& transaction, const QString& day,
                                       PublicCountDeltas deltas) const
{
    if (const std::optional<cloud::ValueMap> fields = qsd::publicCountsWrite(day, deltas))
        transaction.set(m_database.collection(qd::kPublicSchedule).doc(day), *fields, cloud::SetOptions::merge());
}

int QueueService::_nextPositionIn(const QList<models::QueueEntry>& entries, const QString& stage)
{
    int largest = 0;
    for (const models::QueueEntry& e : qsd::stageEntries(entries, stage))
        largest = std::max(largest, e.position);
    return largest + 1;
}

std::optional<int> QueueService::_firstWaitingPosition(const QList<models::QueueEntry>& entries, const QString& stage)
{
    const QList<models::QueueEntry> waiting = qsd::waitingByPosition(entries, stage);
    if (waiting.isEmpty())
        return std::nullopt;
    return waiting.first().position;
}

QMap<QString, int> QueueService::_shiftDownForNewFirst(const QList<models::QueueEntry>& entries, const QString& stage)
{
    const QList<models::QueueEntry> waiting = qsd::waitingByPosition(entries, stage);
    QMap<QString, int> moves;
    for (qsizetype i = 0; i < waiting.size(); ++i) {
        const bool last = i + 1 == waiting.size();
        moves.insert(waiting.at(i).id, last ? _nextPositionIn(entries, stage) : waiting.at(i + 1).position);
    }
    return moves;
}

} // namespace services
