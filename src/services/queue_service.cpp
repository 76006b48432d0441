/*
 * Reads and changes the queue entries of a day and keeps that day's public counters in step with
 * them. Day lists are read through dayQuery and entriesOf and come back sorted by position; the
 * setters build a field map and hand it to updateEntry. The counters move in two ways:
 * updateStatus adds a delta to its own batch through _changePublicCounts, while
 * syncPublicQueueCounts recounts the day and writes absolute numbers. The position helpers at the
 * end compute on the list they are given and write nothing.
 */
#include "services/queue_service.h"

#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/set_options.h"
#include "platform/cloud/write_batch.h"
#include "utils/clock.h"
#include "utils/date_helpers.h"

#include <algorithm>
#include <utility>

namespace services {

using models::QueueEntry;
namespace QueueStage = models::QueueStage;
namespace QueueStatus = models::QueueStatus;

namespace {

const QString kQueue = QStringLiteral("queue");
const QString kPublicSchedule = QStringLiteral("public_schedule");
const QString kReservationRequests = QStringLiteral("reservation_requests");
const QString kDate = QStringLiteral("date");
const QString kStage = QStringLiteral("stage");
const QString kStatus = QStringLiteral("status");
const QString kPriceOverride = QStringLiteral("priceOverride");
const QString kFollowUp = QStringLiteral("followUp");
const QString kQueueCount = QStringLiteral("queueCount");
const QString kRegistrationCount = QStringLiteral("registrationCount");
const QString kPendingCount = QStringLiteral("pendingCount");
const QString kQueueUpdatedAt = QStringLiteral("queueUpdatedAt");

cloud::Query dayQuery(const cloud::Database& db, const QString& day)
{
    return db.collection(kQueue).where(kDate, cloud::Op::Eq, day);
}

QList<QueueEntry> entriesOf(const cloud::QuerySnapshot& snapshot)
{
    QList<QueueEntry> entries;
    entries.reserve(snapshot.size());
    for (const cloud::DocumentSnapshot& doc : snapshot.docs())
        entries.append(QueueEntry::fromFirestore(doc.id(), doc.data()));
    return entries;
}

// Takes the list by value so that the sort works on its own copy. The sort is stable: entries that
// share a position keep the order in which they came.
QList<QueueEntry> byPosition(QList<QueueEntry> entries)
{
    std::stable_sort(entries.begin(), entries.end(),
                     [](const QueueEntry& a, const QueueEntry& b) { return a.position < b.position; });
    return entries;
}

QCoro::Task<QList<QueueEntry>> readDay(cloud::Database db, QString day)
{
    const cloud::Query query = dayQuery(db, day);
    const cloud::QuerySnapshot snapshot = co_await query.get();
    co_return byPosition(entriesOf(snapshot));
}

// Pending reservation requests of the day; 0 when the count cannot be had.
QCoro::Task<qint64> pendingRequestCount(cloud::Database db, QString day)
{
    try {
        const cloud::Query query = db.collection(kReservationRequests)
                                       .where(kDate, cloud::Op::Eq, day)
                                       .where(kStatus, cloud::Op::Eq, QStringLiteral("pending"));
        // Awaiting inside the try block is what brings a failed count to the catch below.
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

// Entries for which isWaiting is false are left out, so the position helpers built on this never
// move them.
QList<QueueEntry> waitingByPosition(const QList<QueueEntry>& entries, const QString& stage)
{
    QList<QueueEntry> waiting;
    for (const QueueEntry& e : stageEntries(entries, stage)) {
        if (e.isWaiting())
            waiting.append(e);
    }
    return byPosition(waiting);
}

} // namespace

QueueService::QueueService(cloud::Database database)
    : m_database(std::move(database))
{
}

QString QueueService::_todayStr()
{
    return utils::storedDay(utils::Clock::now());
}

// Waiting and in progress count, every other status does not. The recount and the deltas of
// updateStatus both rely on this test, so a change here alters what both write.
bool QueueService::_isPubliclyCounted(const QString& status)
{
    return status == QueueStatus::waiting || status == QueueStatus::inProgress;
}

// The stored entry is read first, because the counter change depends on the status being left. A
// missing entry ends the call without a write or an error.
QCoro::Task<void> QueueService::updateStatus(QString entryId, QString status) const
{
    // The database is copied before the first co_await and self is built on the copy, so the rest
    // of the coroutine does not touch this, which may be gone when the read answers.
    const cloud::Database db = m_database;
    const QueueService self(db);
    const cloud::DocumentRef ref = db.collection(kQueue).doc(entryId);
    const cloud::DocumentSnapshot snapshot = co_await ref.get();
    if (!snapshot.exists())
        co_return;
    const QueueEntry stored = QueueEntry::fromFirestore(snapshot.id(), snapshot.data());

    // Only a move to in progress or completed stamps a time; going back to waiting leaves earlier
    // stamps as they are.
    cloud::ValueMap fields{{kStatus, status}};
    if (status == QueueStatus::inProgress)
        fields.insert(QStringLiteral("startedAt"), cloud::FieldValue::serverTimestamp());
    else if (status == QueueStatus::completed)
        fields.insert(QStringLiteral("completedAt"), cloud::FieldValue::serverTimestamp());
    cloud::WriteBatch batch = db.batch();
    batch.update(ref, fields);

    const bool wasCounted = _isPubliclyCounted(stored.status);
    // An entry without a day has no public counters to move.
    if (wasCounted != _isPubliclyCounted(status) && !stored.date.isEmpty()) {
        // Waiting to completed leaves the counted set, so delta is -1; completed back to waiting
        // gives 1; waiting to in progress stays inside the set and does not get here.
        const int delta = wasCounted ? -1 : 1;
        self._changePublicCounts(batch, stored.date,
                                 stored.isRegistration() ? PublicCountDeltas{.registration = delta}
                                                         : PublicCountDeltas{.queue = delta});
    }
    co_await batch.commit();
}

QCoro::Task<std::optional<QueueEntry>> QueueService::getEntry(QString entryId) const
{
    const cloud::DocumentRef ref = m_database.collection(kQueue).doc(entryId);
    const cloud::DocumentSnapshot snapshot = co_await ref.get();
    if (!snapshot.exists())
        co_return std::nullopt;
    co_return QueueEntry::fromFirestore(snapshot.id(), snapshot.data());
}

// Hands on the task of readDay without being a coroutine itself, so nothing refers to the service
// once the call has returned.
QCoro::Task<QList<QueueEntry>> QueueService::getQueueForDate(QString day) const
{
    return readDay(m_database, std::move(day));
}

QCoro::Task<QList<QueueEntry>> QueueService::getTodayQueue() const
{
    return readDay(m_database, _todayStr());
}

// Both ends of the range are included. Entries in other stages stay out, and the result keeps the
// query's order instead of being sorted by position.
QCoro::Task<QList<QueueEntry>> QueueService::getEntriesForRange(QString fromDay, QString toDay) const
{
    const cloud::Query query = m_database.collection(kQueue)
                                   .where(kDate, cloud::Op::Ge, fromDay)
                                   .where(kDate, cloud::Op::Le, toDay)
                                   .where(kStage, cloud::Op::Eq, QueueStage::queue);
    const cloud::QuerySnapshot snapshot = co_await query.get();
    co_return entriesOf(snapshot);
}

QueueService::QueueStream QueueService::getQueueStreamForDate(const QString& day) const
{
    const std::function<QList<QueueEntry>(const cloud::QuerySnapshot&)> toList
        = [](const cloud::QuerySnapshot& snapshot) { return byPosition(entriesOf(snapshot)); };
    return cloud::snapshotStream(dayQuery(m_database, day)).map(toList);
}

// The day is read once, at the call, so the stream stays on that day after midnight.
// DayFollowingSource calls this again for a new day, which also repeats the recount when the
// options ask for it.
QueueService::QueueStream QueueService::getTodayQueueStream(TodayStreamOptions options) const
{
    const QString today = _todayStr();
    if (options.syncPublicCounts)
        syncPublicQueueCounts(today); // runs on by itself; it never fails
    return getQueueStreamForDate(today);
}

// No price writes an empty value over the stored override. A price above 0 also turns followUp and
// freeVisit off in the same update; 0 or no price leaves those flags alone.
QCoro::Task<void> QueueService::setPriceOverride(QString entryId, std::optional<double> price) const
{
    cloud::ValueMap fields{{kPriceOverride, price ? cloud::Value(*price) : cloud::Value()}};
    if (price && *price > 0) {
        fields.insert(kFollowUp, false);
        fields.insert(QStringLiteral("freeVisit"), false);
    }
    return updateEntry(m_database, std::move(entryId), std::move(fields));
}

// The price follows the flag: on sets the override to 0, off removes whatever override was there,
// including one written by setPriceOverride.
QCoro::Task<void> QueueService::setFollowUp(QString entryId, bool on) const
{
    cloud::ValueMap fields{{kFollowUp, on}, {kPriceOverride, on ? cloud::Value(0) : cloud::Value()}};
    return updateEntry(m_database, std::move(entryId), std::move(fields));
}

// Both fields are written on each call: an argument left out overwrites the stored value with an
// empty one instead of keeping it.
QCoro::Task<void> QueueService::setDoctor(QString entryId, std::optional<QString> doctorId,
                                          std::optional<QString> doctorName) const
{
    cloud::ValueMap fields{{QStringLiteral("doctorId"), doctorId ? cloud::Value(*doctorId) : cloud::Value()},
                           {QStringLiteral("doctorName"), doctorName ? cloud::Value(*doctorName) : cloud::Value()}};
    return updateEntry(m_database, std::move(entryId), std::move(fields));
}

QCoro::Task<void> QueueService::setAppointmentTime(QString entryId, std::optional<QString> time) const
{
    cloud::ValueMap fields{{QStringLiteral("appointmentTime"), time ? cloud::Value(*time) : cloud::Value()}};
    return updateEntry(m_database, std::move(entryId), std::move(fields));
}

QCoro::Task<void> QueueService::syncPublicQueueCounts(QString day) const
{
    // Copied before the first suspension, because getTodayQueueStream drops the returned task and
    // the service may be gone while the recount runs on.
    const cloud::Database db = m_database;
    try {
        const QList<QueueEntry> entries = co_await readDay(db, day);
        qint64 queueCount = 0;
        qint64 registrationCount = 0;
        for (const QueueEntry& e : entries) {
            if (!_isPubliclyCounted(e.status))
                continue;
            ++(e.isRegistration() ? registrationCount : queueCount);
        }
        const qint64 pending = co_await pendingRequestCount(db, day);
        const cloud::ValueMap counts{{kDate, day},
                                     {kQueueCount, queueCount},
                                     {kRegistrationCount, registrationCount},
                                     {kPendingCount, pending},
                                     {kQueueUpdatedAt, cloud::FieldValue::serverTimestamp()}};
        const cloud::DocumentRef ref = db.collection(kPublicSchedule).doc(day);
        // Merging replaces the fields listed above and leaves any others in the day's document
        // alone.
        co_await ref.set(counts, cloud::SetOptions::merge());
    } catch (...) {
        // The next recount of the day corrects the counters.
    }
}

// Adds to the caller's batch only; nothing is stored until the caller commits it. Increments add
// to the stored number, so it need not be read first. Counters with a zero delta are left out, and
// with all three at zero the batch stays as it was.
void QueueService::_changePublicCounts(cloud::WriteBatch& batch, const QString& day, PublicCountDeltas deltas) const
{
    if (deltas.queue == 0 && deltas.registration == 0 && deltas.pending == 0)
        return;
    cloud::ValueMap fields{{kDate, day}, {kQueueUpdatedAt, cloud::FieldValue::serverTimestamp()}};
    if (deltas.queue != 0)
        fields.insert(kQueueCount, cloud::FieldValue::increment(deltas.queue));
    if (deltas.registration != 0)
        fields.insert(kRegistrationCount, cloud::FieldValue::increment(deltas.registration));
    if (deltas.pending != 0)
        fields.insert(kPendingCount, cloud::FieldValue::increment(deltas.pending));
    batch.set(m_database.collection(kPublicSchedule).doc(day), fields, cloud::SetOptions::merge());
}

// Looks at every entry of the stage, waiting or not, so the result lies behind them all: positions
// 1, 2 and 5 give 6. An empty stage gives 1.
int QueueService::_nextPositionIn(const QList<QueueEntry>& entries, const QString& stage)
{
    int largest = 0;
    for (const QueueEntry& e : stageEntries(entries, stage))
        largest = std::max(largest, e.position);
    return largest + 1;
}

std::optional<int> QueueService::_firstWaitingPosition(const QList<QueueEntry>& entries, const QString& stage)
{
    const QList<QueueEntry> waiting = waitingByPosition(entries, stage);
    if (waiting.isEmpty())
        return std::nullopt;
    return waiting.first().position;
}

// Each waiting entry takes the position of the next one, and the last goes behind the whole stage.
// With waiting entries at 2, 4 and 5 and another entry of the stage at 7, the moves are 2 to 4, 4
// to 5 and 5 to 8. Position 2, which _firstWaitingPosition reports for the same list, becomes
// free. With nobody waiting the map is empty.
QMap<QString, int> QueueService::_shiftDownForNewFirst(const QList<QueueEntry>& entries, const QString& stage)
{
    const QList<QueueEntry> waiting = waitingByPosition(entries, stage);
    QMap<QString, int> moves;
    for (qsizetype i = 0; i < waiting.size(); ++i) {
        const bool last = i + 1 == waiting.size();
        moves.insert(waiting.at(i).id, last ? _nextPositionIn(entries, stage) : waiting.at(i + 1).position);
    }
    return moves;
}

} // namespace services
