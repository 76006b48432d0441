// The moves of QueueService: admitting, returning, reordering, moving to another day, dismissing,
// and the carry-over offer of the last working day.

#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/query_snapshot.h"
#include "platform/cloud/write_batch.h"
#include "services/queue/queue_documents.h"
#include "services/queue/queue_service.h"
#include "services/state_error.h"

#include <QDebug>
#include <QSet>

namespace services {

namespace queue_moves_detail {

namespace qd = queue_detail;

// Changes entries that are already in the queue: their stage, position, status or day, with any
// move of the public counters in the same commit, so the two land together. A place at the end of
// a stage is worked out from a read of the day made just before. Moving to another day runs in a
// transaction on that day's guard, because patients can be added there meanwhile; the other
// changes are plain batches. The carry-over offer only reads.
cloud::DocumentRef entryDoc(const cloud::Database& db, const QString& id)
{
    return db.collection(qd::kQueue).doc(id);
}

// Admitting and returning both end in the queue stage: the counter of the stage the entry was counted in
// moves over (nothing moves when it already was counted in the queue stage).
QueuePublicCountDeltas deltasIntoQueueStage(const models::QueueEntry& entry)
{
    const bool counted = QueueService::_isPubliclyCounted(entry.status);
    // A waiting registration entry gives queue +1 and registration -1. A dismissed one gives only
    // queue +1, as it had already left the counters. A waiting queue entry gives zeros, and then
    // no counter is written.
    return {.queue = counted && entry.isQueue() ? 0 : 1, .registration = counted && entry.isRegistration() ? -1 : 0};
}

// Tests for the two finished statuses, so a status unknown here counts as left over, while
// _isPubliclyCounted would not count it.
bool leftOver(const models::QueueEntry& e)
{
    return e.status != models::QueueStatus::completed && e.status != models::QueueStatus::dismissed;
}

} // namespace queue_moves_detail

namespace qmd = queue_moves_detail;

// The entry goes to the end of the queue stage. Finished entries hold their positions too and gaps
// are not filled: with 1, 2 and 5 taken it gets 6.
QCoro::Task<void> QueueService::moveToQueue(models::QueueEntry entry) const
{
    // Both copies live in the coroutine frame, so nothing after a co_await depends on this service
    // object still existing.
    const cloud::Database db = m_database;
    const QueueService self(db);
    const QList<models::QueueEntry> day = co_await queue_detail::readDay(db, entry.date);
    cloud::WriteBatch batch = db.batch();
    batch.update(qmd::entryDoc(db, entry.id),
                 cloud::ValueMap{{queue_detail::kStage, models::QueueStage::queue},
                                 {queue_detail::kPosition, _nextPositionIn(day, models::QueueStage::queue)},
                                 {queue_detail::kStatus, models::QueueStatus::waiting},
                                 {queue_detail::kAddedAt, cloud::FieldValue::serverTimestamp()}});
    self._changePublicCounts(batch, entry.date, qmd::deltasIntoQueueStage(entry));
    co_await batch.commit();
}

QCoro::Task<void> QueueService::returnToQueue(models::QueueEntry entry) const
{
    const cloud::Database db = m_database;
    const QueueService self(db);
    // The update leaves fields it does not name as they are, so both times are written as null;
    // otherwise a waiting entry would keep the stamps of its earlier visit.
    cloud::ValueMap fields{{queue_detail::kStatus, models::QueueStatus::waiting},
                           {queue_detail::kStage, models::QueueStage::queue},
                           {queue_detail::kStartedAt, cloud::Value()},
                           {queue_detail::kCompletedAt, cloud::Value()}};
    // A patient called in and sent back keeps the old position and adding time, and so the old
    // place. An entry with another status lines up again at the end.
    if (!entry.isInProgress()) {
        const QList<models::QueueEntry> day = co_await queue_detail::readDay(db, entry.date);
        fields.insert(queue_detail::kPosition, _nextPositionIn(day, models::QueueStage::queue));
        fields.insert(queue_detail::kAddedAt, cloud::FieldValue::serverTimestamp());
    }
    cloud::WriteBatch batch = db.batch();
    batch.update(qmd::entryDoc(db, entry.id), fields);
    self._changePublicCounts(batch, entry.date, qmd::deltasIntoQueueStage(entry));
    co_await batch.commit();
}

// Swaps positions with the next entry of the same stage that is not finished. With 1, 3
// (completed) and 4, moving the last one up gives it 1 and the first one 4.
QCoro::Task<bool> QueueService::reorder(models::QueueEntry entry, bool up) const
{
    const cloud::Database db = m_database;
    const QList<models::QueueEntry> day = co_await queue_detail::readDay(db, entry.date);
    QList<models::QueueEntry> line;
    for (const models::QueueEntry& e : day) {
        if (e.stage == entry.stage && qmd::leftOver(e))
            line.append(e);
    }
    qsizetype index = -1;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i).id == entry.id)
            index = i;
    }
    const qsizetype neighbour = up ? index - 1 : index + 1;
    // An entry no longer in the line leaves index at -1, and moving down would then make neighbour
    // 0, a valid place, so index needs its own test.
    if (index < 0 || neighbour < 0 || neighbour >= line.size())
        co_return false;
    const models::QueueEntry& mine = line.at(index);
    const models::QueueEntry& other = line.at(neighbour);
    cloud::WriteBatch batch = db.batch();
    batch.update(qmd::entryDoc(db, mine.id), cloud::ValueMap{{queue_detail::kPosition, other.position}});
    batch.update(qmd::entryDoc(db, other.id), cloud::ValueMap{{queue_detail::kPosition, mine.position}});
    co_await batch.commit();
    co_return true;
}

QCoro::Task<QueueMoveResult> QueueService::moveToDate(QList<models::QueueEntry> entries, QString targetDay) const
{
    if (entries.isEmpty())
        co_return QueueMoveResult{};
    queue_detail::checkDayKey(targetDay);
    const cloud::Database db = m_database;
    const QueueService self(db);
    const models::DayOffSettings dayOff = co_await self.getDayOffSettings();
    if (dayOff.isOff(QDate::fromString(targetDay, QStringLiteral("yyyy-MM-dd"))))
        throw StateError(QStringLiteral("clinic_closed_day_off"));

    // The body can run again after a conflict, so the result, the positions and the deltas are
    // built inside it and start from nothing on each run.
    const std::function<QCoro::Task<QueueMoveResult>(cloud::Transaction&)> body
        = [self, db, entries, targetDay](cloud::Transaction& t) -> QCoro::Task<QueueMoveResult> {
        // The same guard as adding: a patient added to the target day meanwhile is seen, not doubled.
        const cloud::DocumentRef guard = db.collection(queue_detail::kDayGuards).doc(targetDay);
        // The snapshot itself is not needed: reading the guard here and stamping it below is what
        // makes a simultaneous add conflict. It must come before readDay, which queries outside
        // the transaction.
        co_await t.get(guard);
        const QList<models::QueueEntry> target = co_await queue_detail::readDay(db, targetDay);
        QSet<QString> counted;
        for (const models::QueueEntry& e : target) {
            if (e.patientId && _isPubliclyCounted(e.status))
                counted.insert(*e.patientId);
        }
        QueueMoveResult result;
        QMap<QString, int> nextPosition;
        QMap<QString, QueuePublicCountDeltas> deltas;
        for (const models::QueueEntry& e : entries) {
            // Entries without a patient id cannot be matched, so they are moved without this test.
            if (e.patientId && counted.contains(*e.patientId)) {
                ++result.skipped;
                continue;
            }
            // The target list is not changed by the loop, so the next position is taken from it
            // once per stage and counted up: after a largest of 4, the entries get 5, 6, 7.
            if (!nextPosition.contains(e.stage))
                nextPosition.insert(e.stage, _nextPositionIn(target, e.stage));
            const int position = nextPosition[e.stage]++;
            // The stage stays as it was. movedFrom keeps the first day through repeated moves: an
            // entry moved from the 3rd to the 4th and then to the 5th still says the 3rd.
            t.update(qmd::entryDoc(db, e.id),
                     cloud::ValueMap{{queue_detail::kDate, targetDay},
                                     {queue_detail::kPosition, position},
                                     {queue_detail::kStatus, models::QueueStatus::waiting},
                                     {QStringLiteral("movedFrom"), e.movedFrom.value_or(e.date)},
                                     {queue_detail::kAddedAt, cloud::FieldValue::serverTimestamp()},
                                     {queue_detail::kStartedAt, cloud::Value()},
                                     {queue_detail::kCompletedAt, cloud::Value()}});
            // The old day loses only an entry it still counted, while the target day gains one for
            // each entry moved, as they all arrive waiting.
            if (_isPubliclyCounted(e.status)) {
                QueuePublicCountDeltas& old = deltas[e.date];
                (e.isRegistration() ? old.registration : old.queue) -= 1;
            }
            QueuePublicCountDeltas& onTarget = deltas[targetDay];
            (e.isRegistration() ? onTarget.registration : onTarget.queue) += 1;
            ++result.moved;
        }
        if (result.moved == 0)
            co_return result;
        for (auto it = deltas.cbegin(); it != deltas.cend(); ++it)
            self._changePublicCounts(t, it.key(), it.value());
        queue_detail::stampDayGuard(t, guard, targetDay);
        co_return result;
    };
    co_return co_await db.runTransaction<QueueMoveResult>(body);
}

QCoro::Task<void> QueueService::dismiss(QList<models::QueueEntry> entries) const
{
    if (entries.isEmpty())
        co_return;
    const cloud::Database db = m_database;
    const QueueService self(db);
    cloud::WriteBatch batch = db.batch();
    QMap<QString, QueuePublicCountDeltas> deltas;
    for (const models::QueueEntry& e : entries) {
        batch.update(qmd::entryDoc(db, e.id), cloud::ValueMap{{queue_detail::kStatus, models::QueueStatus::dismissed}});
        // This makes a row for the day even when nothing is counted off; a row of zeros writes no
        // counters.
        QueuePublicCountDeltas& day = deltas[e.date];
        if (_isPubliclyCounted(e.status))
            (e.isRegistration() ? day.registration : day.queue) -= 1;
    }
    for (auto it = deltas.cbegin(); it != deltas.cend(); ++it)
        self._changePublicCounts(batch, it.key(), it.value());
    co_await batch.commit();
}

// Day keys sort as text in calendar order, so the comparison finds earlier days, never the given
// one. An entry of any status makes a day active, even a dismissed one.
QCoro::Task<std::optional<QString>> QueueService::lastActiveDate(QString day) const
{
    const cloud::Query query = m_database.collection(queue_detail::kQueue)
                                   .where(queue_detail::kDate, cloud::Op::Lt, day)
                                   .orderBy(queue_detail::kDate, true)
                                   .limit(1);
    const cloud::QuerySnapshot snapshot = co_await query.get();
    if (snapshot.docs().isEmpty())
        co_return std::nullopt;
    const std::optional<cloud::Value> date = snapshot.docs().first().get(queue_detail::kDate);
    if (!date || !date->isString())
        co_return std::nullopt;
    co_return date->toString();
}

// Looks at one day only: when everything on the last active day is finished there is no offer,
// even if an earlier day still has entries left over.
QCoro::Task<std::optional<QueueCarryOver>> QueueService::getCarryOver(QString day) const
{
    const cloud::Database db = m_database;
    const QueueService self(db);
    const std::optional<QString> previous = co_await self.lastActiveDate(day);
    if (!previous)
        co_return std::nullopt;
    const QList<models::QueueEntry> entries = co_await queue_detail::readDay(db, *previous);
    QueueCarryOver offer;
    offer.date = *previous;
    for (const models::QueueEntry& e : entries) {
        if (!qmd::leftOver(e))
            continue;
        (e.isRegistration() ? offer.registration : offer.queue).append(e);
    }
    if (offer.queue.isEmpty() && offer.registration.isEmpty())
        co_return std::nullopt;
    co_return offer;
}

} // namespace services
