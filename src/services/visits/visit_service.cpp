/*
 * Stores, reads, replaces and deletes a patient's visits and their items in the cloud database.
 * Items are written twice when they are small enough, as documents under the visit and as an array
 * inside it, and reads prefer the array. Ordinary visits take an id made from the local day, so
 * two windows creating the same day's visit meet on one document and a transaction decides between
 * them. Replacing items also goes through a transaction, with plain batches behind it for changes
 * too large for one commit or a server out of reach. The operations share only the database handle
 * and the optional hooks.
 */
#include "services/visits/visit_service.h"

#include "models/record_mapping.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/query.h"
#include "platform/cloud/query_snapshot.h"
#include "platform/cloud/transaction.h"
#include "platform/cloud/write_batch.h"
#include "services/visits/pending_visit_save.h"
#include "services/visits/visit_already_exists_today.h"
#include "services/visits/visit_items_changed.h"

#include <QDebug>
#include <algorithm>
#include <memory>

namespace services {

namespace visit_store_detail {

const QString kPatients = QStringLiteral("patients");
constexpr qint64 kDaySeconds = 86400;

QDateTime localMidnight(const QDate& day)
{
    return QDateTime(day, QTime(0, 0));
}

// Inclusive lower bound of the date queries, used with Ge; its counterpart timeAfterDay is used
// with Lt.
cloud::Value timeOfDayStart(const QDate& day)
{
    return models::timeValue(localMidnight(day));
}

cloud::Value timeAfterDay(const QDate& day)
{
    return models::timeValue(localMidnight(day).addSecs(kDaySeconds));
}

QList<models::Visit> visitsFromSnapshot(const cloud::QuerySnapshot& snapshot)
{
    QList<models::Visit> visits;
    visits.reserve(snapshot.size());
    for (const cloud::DocumentSnapshot& doc : snapshot.docs())
        visits << models::Visit::fromFirestore(doc.id(), doc.data());
    return visits;
}

} // namespace visit_store_detail

// A hook may be an empty std::function, and calling one of those throws, so every use below tests
// the hook first.
VisitService::VisitService(cloud::Database database, VisitStoreHooks hooks)
    : m_database(std::move(database))
    , m_hooks(std::move(hooks))
{
}

// The local calendar day decides, not the UTC one: 23:50 and 00:10 local time, twenty minutes
// apart, give two different ids. createVisit relies on equal days giving equal ids.
QString VisitService::dailyVisitId(const QDateTime& at)
{
    return QStringLiteral("daily_") + at.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

cloud::CollectionRef VisitService::visitsOf(const QString& patientId) const
{
    return m_database.collection(visit_store_detail::kPatients).doc(patientId).collection(models::VisitKeys::collection);
}

cloud::CollectionRef VisitService::itemsOf(const QString& patientId, const QString& visitId) const
{
    return visitsOf(patientId).doc(visitId).collection(models::VisitKeys::items);
}

// Measures the JSON text in UTF-8 bytes, not characters, as the limit it is compared with is in
// bytes.
qint64 VisitService::embeddedSizeOf(const models::VisitItem& item)
{
    return models::toJsonText(item.toEmbeddedMap(), {}, 0).toUtf8().size();
}

// All or nothing: a partial array would be taken by itemsFor for the whole list. An empty list
// gives an empty array, not nullopt.
std::optional<cloud::ValueList> VisitService::_embeddedItems(const QList<models::VisitItem>& items)
{
    cloud::ValueList embedded;
    embedded.reserve(items.size());
    qint64 estimate = 0;
    for (const models::VisitItem& item : items) {
        estimate += embeddedSizeOf(item);
        // Exactly 512000 bytes still fit. Two items of 300000 bytes each bring the estimate to
        // 300000, then 600000, and the second one ends it with nullopt.
        if (estimate > kEmbeddedLimitBytes)
            return std::nullopt;
        embedded << item.toEmbeddedMap();
    }
    return embedded;
}

QCoro::Task<models::Visit> VisitService::createVisit(QString doctorId, QString patientId,
                                                     QList<models::VisitItem> items,
                                                     std::optional<models::VitalSigns> vitals,
                                                     std::optional<QDateTime> at) const
{
    // The copy lives in the coroutine frame, so the members stay valid after a co_await even when
    // the caller's service is gone. The methods without such a copy touch their members only
    // before their first suspension.
    const VisitService self = *this;
    // Fixed once, so that the day check, the stored date and the document id agree even if
    // midnight passes while the query is awaited.
    const QDateTime when = at.value_or(QDateTime::currentDateTime());
    // Looks by date, so it also finds a visit of that day stored under another id, which the
    // transaction below would not see. Old records do not count here.
    if (std::optional<models::Visit> found = co_await self.getVisitForDay(patientId, when))
        throw VisitAlreadyExistsToday(*found);

    models::Visit visit;
    visit.patientId = patientId;
    visit.doctorId = doctorId;
    visit.date = when;
    visit.hasStructuredItems = !items.isEmpty();
    visit.vitalSigns = vitals;
    visit.isOldRecord = false;
    cloud::ValueMap data = visit.toMap();
    // Items too large to embed leave the key out of the document; readers then go to the item
    // documents.
    if (!items.isEmpty()) {
        if (const auto embedded = _embeddedItems(items))
            data.insert(models::VisitKeys::items, *embedded);
    }

    const QString id = dailyVisitId(when);
    const cloud::DocumentRef ref = self.visitsOf(patientId).doc(id);
    // Must stay a named local: a lambda's captures live in the lambda object, not in the coroutine
    // it starts, so ref and data have to outlive every suspension inside runTransaction.
    const std::function<QCoro::Task<void>(cloud::Transaction&)> body
        = [ref, data](cloud::Transaction& t) -> QCoro::Task<void> {
        // Another window may have created the visit since the query above. Both use the same daily
        // id, so reading it here, before the write, lets the second one find the first instead of
        // overwriting it.
        const cloud::DocumentSnapshot existing = co_await t.get(ref);
        if (existing.exists())
            throw VisitAlreadyExistsToday(models::Visit::fromFirestore(existing.id(), existing.data()));
        t.set(ref, data);
    };
    co_await self.m_database.runTransaction(body);

    // Runs after the visit is committed: a failure here reaches the caller with the visit document
    // already stored.
    if (!items.isEmpty())
        co_await self._writeVisitItems(patientId, id, items);
    co_return visit.withId(id);
}

QCoro::Task<void> VisitService::updateVisit(QString patientId, QString visitId, cloud::ValueMap fields) const
{
    const cloud::DocumentRef ref = visitsOf(patientId).doc(visitId);
    co_await ref.update(fields);
}

// Only adds: every item gets a new generated id, so a second call for the same items would store
// them twice. That is why replaceVisitItems deletes before calling this.
QCoro::Task<void> VisitService::_writeVisitItems(QString patientId, QString visitId,
                                                 QList<models::VisitItem> items) const
{
    const VisitService self = *this;
    const cloud::CollectionRef collection = self.itemsOf(patientId, visitId);
    // Each batch commits by itself. 1000 items go as 450, 450 and 100, and a failure in the second
    // batch leaves the first 450 stored.
    for (qsizetype start = 0; start < items.size(); start += kItemBatchSize) {
        cloud::WriteBatch batch = self.m_database.batch();
        const qsizetype end = std::min<qsizetype>(items.size(), start + kItemBatchSize);
        for (qsizetype i = start; i < end; ++i)
            batch.set(collection.doc(), items.at(i).toMap());
        co_await batch.commit();
        if (self.m_hooks.batchCommitted)
            self.m_hooks.batchCommitted(int(end - start));
    }
}

QCoro::Task<void> VisitService::deleteVisitItems(QString patientId, QString visitId) const
{
    const VisitService self = *this;
    // The documents to delete are fixed by this one read; items added by another writer afterwards
    // are not removed.
    const cloud::QuerySnapshot snapshot = co_await self.itemsOf(patientId, visitId).get();
    const QList<cloud::DocumentSnapshot>& docs = snapshot.docs();
    for (qsizetype start = 0; start < docs.size(); start += kItemBatchSize) {
        cloud::WriteBatch batch = self.m_database.batch();
        const qsizetype end = std::min<qsizetype>(docs.size(), start + kItemBatchSize);
        for (qsizetype i = start; i < end; ++i)
            batch.remove(docs.at(i).reference());
        co_await batch.commit();
        if (self.m_hooks.batchCommitted)
            self.m_hooks.batchCommitted(int(end - start));
    }
}

// Tries the whole change in one transaction and falls back to separate steps when it is too large
// or the server is unreachable. Without expected there is no comparison, and whatever is stored
// gets replaced.
QCoro::Task<void> VisitService::replaceVisitItems(QString patientId, QString visitId, QList<models::VisitItem> items,
                                                  std::optional<VisitContent> expected,
                                                  cloud::ValueMap visitFields) const
{
    const VisitService self = *this;
    const cloud::DocumentRef visitRef = self.visitsOf(patientId).doc(visitId);
    const cloud::CollectionRef collection = self.itemsOf(patientId, visitId);
    const cloud::Query stored = collection.orderBy(models::VisitKeys::order);
    const auto embedded = _embeddedItems(items);
    cloud::ValueMap fields = visitFields;
    fields.insert(models::VisitKeys::hasStructuredItems, !items.isEmpty());
    // When the new items do not fit, the old array has to be deleted: itemsFor prefers it, and
    // would go on showing the replaced items.
    fields.insert(models::VisitKeys::items, embedded ? cloud::Value(*embedded) : cloud::FieldValue::deleteField());
    // The new ids are drawn before the transaction, so a repeated run of the body writes to the
    // same documents.
    QList<cloud::DocumentRef> fresh;
    fresh.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i)
        fresh << collection.doc();
    // Whether the transaction wrote the items; a change larger than one commit takes is only checked there.
    const auto written = std::make_shared<bool>(false);
    const std::function<QCoro::Task<void>(cloud::Transaction&)> body
        = [visitRef, stored, items, expected, fields, fresh, written](cloud::Transaction& t) -> QCoro::Task<void> {
        *written = false;
        // This query is not read through the transaction; it only tells which documents to read
        // through t below.
        const cloud::QuerySnapshot found = co_await stored.get();
        const cloud::DocumentSnapshot visit = co_await t.get(visitRef);
        // One delete per stored item, one set per new item and one update of the visit: 200 stored
        // and 150 new items need 200 + 150 + 1 = 351 writes.
        const bool inOneCommit = found.size() + items.size() + 1 <= cloud::WriteBatch::maxWrites;
        std::optional<models::Visit> read;
        if (visit.exists())
            read = models::Visit::fromFirestore(visit.id(), visit.data());
        QList<models::VisitItem> current;
        // Every item document read in the transaction: one that goes before the commit (another replacement)
        // makes it run again, so no item document is left behind or deleted twice.
        if (inOneCommit || (expected && read && !read->items)) {
            for (const cloud::DocumentSnapshot& doc : found.docs()) {
                const cloud::DocumentSnapshot now = co_await t.get(doc.reference());
                if (!now.exists())
                    throw cloud::CloudError(
                        QStringLiteral("aborted"), QStringLiteral("An item went while the items were read."));
                // Follows the order of the stored query, so the list can be compared with the
                // expected items.
                current << models::VisitItem::fromFirestore(now.id(), now.data());
            }
        }
        // What a reader of the visit finds: the embedded copy where there is one.
        if (expected
            && (!read || !sameVisitItems(read->items ? *read->items : current, expected->items)
                || !sameVitalSigns(read->vitalSigns, expected->vitals)))
            throw VisitItemsChanged();
        // The comparison has passed but nothing is written here; *written stays false, which sends
        // the change to the batches at the end.
        if (!inOneCommit)
            co_return;
        for (const cloud::DocumentSnapshot& doc : found.docs())
            t.remove(doc.reference());
        for (qsizetype i = 0; i < items.size(); ++i)
            t.set(fresh.at(i), items.at(i).toMap());
        t.update(visitRef, fields);
        *written = true;
    };
    // Where the server cannot be reached, nothing can decide on the items there: the writes are kept and sent
    // as they are once it is back, over whatever is stored then.
    bool unreachable = false;
    try {
        co_await self.m_database.runTransaction(body);
    } catch (const cloud::CloudError& e) {
        // Only an unreachable server leads to the plain writes; other database errors go to the
        // caller. VisitItemsChanged is not a CloudError and passes this catch untouched.
        if (e.code() != QLatin1String("unavailable"))
            throw;
        unreachable = true;
    }
    // Both flags are needed: the body can finish and set *written, and the commit after it can
    // still fail as unavailable.
    if (*written && !unreachable)
        co_return;
    // The visit is updated last, so that whoever watches it is told after its items are complete.
    // Starting with the delete makes a repeat after a failure sound: it clears the items a broken
    // run left before writing them again.
    co_await self.deleteVisitItems(patientId, visitId);
    co_await self._writeVisitItems(patientId, visitId, items);
    co_await self.updateVisit(patientId, visitId, fields);
}

// Uses the embedded array whenever the visit has one, even an empty one, and queries the item
// documents only without it.
QCoro::Task<QList<models::VisitItem>> VisitService::itemsFor(models::Visit visit) const
{
    const VisitService self = *this;
    QList<models::VisitItem> items;
    if (visit.items)
        items = *visit.items;
    else
        items = co_await self.getVisitItems(visit.patientId, visit.id);
    if (self.m_hooks.itemsRead) {
        const QString patientId = visit.patientId;
        const QString visitId = visit.id;
        co_await self.m_hooks.itemsRead(patientId, visitId);
    }
    co_return items;
}

QCoro::Task<QList<models::VisitItem>> VisitService::getVisitItems(QString patientId, QString visitId) const
{
    const cloud::Query query = itemsOf(patientId, visitId).orderBy(models::VisitKeys::order);
    const cloud::QuerySnapshot snapshot = co_await query.get();
    QList<models::VisitItem> items;
    items.reserve(snapshot.size());
    for (const cloud::DocumentSnapshot& doc : snapshot.docs())
        items << models::VisitItem::fromFirestore(doc.id(), doc.data());
    co_return items;
}

QCoro::Task<std::optional<models::Visit>> VisitService::getVisit(QString patientId, QString visitId) const
{
    const cloud::DocumentRef ref = visitsOf(patientId).doc(visitId);
    const cloud::DocumentSnapshot doc = co_await ref.get();
    if (!doc.exists())
        co_return std::nullopt;
    co_return models::Visit::fromFirestore(doc.id(), doc.data());
}

cloud::LiveStream<cloud::ResultChanged> VisitService::visitChanges(const QString& patientId) const
{
    // The history's own read (getVisits without a limit): a first answer that is what that read gave is not told.
    return cloud::changeStream(visitsOf(patientId).orderBy(models::VisitKeys::date, true));
}

cloud::LiveStream<std::optional<models::Visit>> VisitService::watchVisit(
    const QString& patientId, const QString& visitId) const
{
    using Stream = cloud::LiveStream<std::optional<models::Visit>>;
    const cloud::DocumentRef ref = visitsOf(patientId).doc(visitId);
    // The lambda holds its own ref, so the stream does not depend on this service staying alive.
    // The listener object is handed over to the caller as a unique_ptr.
    return Stream([ref](Stream::Sink sink) -> std::unique_ptr<QObject> {
        auto onValue = sink.onValue;
        auto onError = sink.onError;
        return ref.listen(
            [onValue, onError](const cloud::DocumentSnapshot& doc) {
                std::optional<models::Visit> visit;
                // Only the conversion is inside the try. A visit that cannot be read goes to
                // onError and gives no value, while an exception from the receiver's own onValue
                // is not reported as a conversion error.
                try {
                    if (doc.exists())
                        visit = models::Visit::fromFirestore(doc.id(), doc.data());
                } catch (const std::exception& e) {
                    onError(cloud::conversionError(e));
                    return;
                }
                onValue(visit);
            },
            sink.onError);
    });
}

QCoro::Task<QList<models::Visit>> VisitService::getVisits(QString patientId, std::optional<int> limit) const
{
    cloud::Query query = visitsOf(patientId).orderBy(models::VisitKeys::date, true);
    if (limit)
        query = query.limit(*limit);
    const cloud::QuerySnapshot snapshot = co_await query.get();
    co_return visit_store_detail::visitsFromSnapshot(snapshot);
}

QCoro::Task<std::optional<models::Visit>> VisitService::getVisitForDay(QString patientId, QDateTime day) const
{
    const QDate date = day.toLocalTime().date();
    const cloud::Query query = visitsOf(patientId)
                                   .where(models::VisitKeys::date, cloud::Op::Ge, visit_store_detail::timeOfDayStart(date))
                                   .where(models::VisitKeys::date, cloud::Op::Lt, visit_store_detail::timeAfterDay(date));
    const cloud::QuerySnapshot snapshot = co_await query.get();
    // The query bounds only the date; leaving out old records and choosing among several visits
    // happens in visitRecordedOnDay.
    co_return visitRecordedOnDay(visit_store_detail::visitsFromSnapshot(snapshot), day);
}

// Old records are counted too, as nothing filters them out.
QCoro::Task<qint64> VisitService::countVisits(QString patientId) const
{
    const cloud::CollectionRef visits = visitsOf(patientId);
    co_return co_await visits.count();
}

// Both end days are included, and so are old records. An empty answer can also mean a failure, so
// callers that must tell the two apart need _readVisitsPage.
QCoro::Task<QList<models::Visit>> VisitService::getVisitsForRange(QDate from, QDate to) const
{
    const cloud::Query query = m_database.collectionGroup(models::VisitKeys::collection)
                                   .where(models::VisitKeys::date, cloud::Op::Ge, visit_store_detail::timeOfDayStart(from))
                                   .where(models::VisitKeys::date, cloud::Op::Lt, visit_store_detail::timeAfterDay(to));
    // The conversion is inside the try as well: one visit that throws there empties the whole
    // answer.
    try {
        const cloud::QuerySnapshot snapshot = co_await query.get();
        co_return visit_store_detail::visitsFromSnapshot(snapshot);
    } catch (const std::exception& e) {
        qDebug().noquote() << "[visit_service] range query failed: " + QString::fromUtf8(e.what());
    }
    co_return QList<models::Visit>();
}

QCoro::Task<VisitService::VisitPage> VisitService::_readVisitsPage(QDate from, QDate to, int pageSize,
                                                                  std::optional<cloud::DocumentSnapshot> after,
                                                                  QStringList fields) const
{
    cloud::Query query = m_database.collectionGroup(models::VisitKeys::collection)
                             .where(models::VisitKeys::date, cloud::Op::Ge, visit_store_detail::timeOfDayStart(from))
                             .where(models::VisitKeys::date, cloud::Op::Lt, visit_store_detail::timeAfterDay(to))
                             .orderBy(models::VisitKeys::date)
                             .limit(pageSize)
                             .select(fields);
    if (after)
        query = query.startAfter(*after);
    const cloud::QuerySnapshot snapshot = co_await query.get();
    VisitPage page;
    page.visits = visit_store_detail::visitsFromSnapshot(snapshot);
    // A full page may have more after it. With a page size of 100, 250 visits come as 100, 100 and
    // 50, and the third has no last; 200 visits need a third, empty page to end. The isEmpty test
    // keeps constLast off an empty list when pageSize is 0.
    if (snapshot.size() >= pageSize && !snapshot.docs().isEmpty())
        page.last = snapshot.docs().constLast();
    co_return page;
}

// The visit goes last, so a failure on the way leaves it in place and the deletion can be run
// again. Firestore does not delete a document's subcollections with it, so the items must be
// removed explicitly.
QCoro::Task<void> VisitService::deleteVisit(QString patientId, QString visitId) const
{
    const VisitService self = *this;
    if (self.m_hooks.removeAttachments)
        co_await self.m_hooks.removeAttachments(patientId, visitId);
    co_await self.deleteVisitItems(patientId, visitId);
    co_await self.visitsOf(patientId).doc(visitId).remove();
}

// Makes one item per image. There is no check of the day: the isOldRecord mark keeps such a visit
// from counting as the day's ordinary one, so a patient can have several on one date.
QCoro::Task<models::Visit> VisitService::createOldRecordVisit(QString doctorId, QDateTime visitDate,
                                                              QStringList imageUrls, std::optional<QString> notes,
                                                              QString patientId, QString itemTitle) const
{
    const VisitService self = *this;
    models::Visit visit;
    visit.patientId = patientId;
    visit.doctorId = doctorId;
    visit.date = visitDate;
    visit.generalNotes = notes;
    visit.hasStructuredItems = !imageUrls.isEmpty();
    visit.isOldRecord = true;

    QList<models::VisitItem> items;
    const QDateTime now = QDateTime::currentDateTime();
    for (qsizetype i = 0; i < imageUrls.size(); ++i) {
        models::VisitItem item;
        item.type = models::VisitItemType::other;
        item.title = itemTitle;
        item.drawingImageUrl = imageUrls.at(i);
        item.createdAt = now;
        // Keeps the order of the images when the items are read back: three images get 0, 1 and 2.
        item.order = i;
        items << item;
    }
    cloud::ValueMap data = visit.toMap();
    // Without images this stores an empty array, where createVisit leaves the key out.
    if (const auto embedded = _embeddedItems(items))
        data.insert(models::VisitKeys::items, *embedded);

    const cloud::CollectionRef visits = self.visitsOf(patientId);
    // Uses a generated id, so an old record never takes the daily id of an ordinary visit.
    const cloud::DocumentRef ref = co_await visits.add(data);
    if (!items.isEmpty())
        co_await self._writeVisitItems(patientId, ref.id(), items);
    co_return visit.withId(ref.id());
}

QCoro::Task<std::optional<QString>> VisitService::uploadItemDrawing(QString patientId, QString baseName,
                                                                    QByteArray png) const
{
    // The copy keeps the hook and whatever it captured alive until the upload has finished.
    const VisitStoreHooks hooks = m_hooks;
    if (!hooks.uploadDrawing) {
        qDebug().noquote() << "[visit_service] no image upload for " + baseName;
        co_return std::nullopt;
    }
    const QString folder = QStringLiteral("visit_items/") + patientId + QStringLiteral("/temp");
    co_return co_await hooks.uploadDrawing(png, baseName, folder);
}

bool sameVitalSigns(const std::optional<models::VitalSigns>& a, const std::optional<models::VitalSigns>& b)
{
    // With at least one side missing, they are the same only if both are.
    if (!a || !b)
        return !a && !b;
    // Compares the encoded forms, so a difference that toMap does not write is not seen as a
    // change.
    return models::toJsonText(a->toMap(), {}, 0) == models::toJsonText(b->toMap(), {}, 0);
}

std::optional<models::Visit> visitRecordedOnDay(const QList<models::Visit>& visits, const QDateTime& day)
{
    const QDate date = day.toLocalTime().date();
    std::optional<models::Visit> latest;
    for (const models::Visit& visit : visits) {
        // Old records are skipped so that a scanned paper of today does not block creating today's
        // visit. The local date is checked here again, as the list may come from any source.
        if (visit.isOldRecord || visit.date.toLocalTime().date() != date)
            continue;
        // Of visits at 09:00 and 14:30 the later one wins; with equal times the first in the list
        // stays.
        if (!latest || visit.date > latest->date)
            latest = visit;
    }
    return latest;
}

} // namespace services
