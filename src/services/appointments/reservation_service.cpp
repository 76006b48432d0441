/*
 * Streams the pending reservation requests and settles one of them as confirmed or rejected. Both
 * ways of settling check the request id first, then run one transaction that reads the request
 * again, writes its new status with who and when, and takes one off the day's pending count.
 * Confirming also plans a queue entry before the transaction and adds it inside, so entry, status
 * and count are written together or not at all. A request that is no longer pending stops either
 * transaction with a StateError.
 */
#include "services/appointments/reservation_service.h"

#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/query_snapshot.h"
#include "services/document_ids.h"
#include "services/state_error.h"

#include <algorithm>
#include <stdexcept>

namespace services {

namespace reservation_detail {

const QString kRequests = QStringLiteral("reservation_requests");
const QString kPending = QStringLiteral("pending");
const QString kRequestStatus = QStringLiteral("status");

// An id that isSingleSegmentId refuses throws std::invalid_argument before any reference is built,
// so confirm and reject fail before their transaction starts.
cloud::DocumentRef requestDoc(const cloud::Database& db, const QString& id)
{
    if (!isSingleSegmentId(id))
        throw std::invalid_argument("request id is not a single document id");
    return db.collection(kRequests).doc(id);
}

// Reads the request inside the transaction and answers its stored day; refuses unless it is still pending.
QCoro::Task<QString> readPending(cloud::Transaction& t, cloud::DocumentRef ref)
{
    const cloud::DocumentSnapshot snapshot = co_await t.get(ref);
    // A missing document, a missing status and a status that is not text all end as "not_pending",
    // the same answer as for a request settled meanwhile.
    const std::optional<cloud::Value> status = snapshot.exists() ? snapshot.get(kRequestStatus) : std::nullopt;
    if (!status || !status->isString() || status->toString() != kPending)
        throw StateError(QStringLiteral("not_pending"));
    // A missing or non-text date gives an empty string instead of an error, so such a request can
    // still be rejected.
    const std::optional<cloud::Value> date = snapshot.get(QStringLiteral("date"));
    co_return date && date->isString() ? date->toString() : QString();
}

} // namespace reservation_detail

namespace rd = reservation_detail;

ReservationService::ReservationService(cloud::Database database)
    : m_database(database)
    , m_queue(database)
{
}

cloud::LiveStream<QList<models::ReservationRequest>> ReservationService::watchPending() const
{
    const cloud::Query query = m_database.collection(rd::kRequests).where(rd::kRequestStatus, cloud::Op::Eq, rd::kPending);
    const std::function<QList<models::ReservationRequest>(const cloud::QuerySnapshot&)> toList
        = [](const cloud::QuerySnapshot& snapshot) {
              QList<models::ReservationRequest> requests;
              for (const cloud::DocumentSnapshot& doc : snapshot.docs())
                  requests.append(models::ReservationRequest::fromFirestore(doc.id(), doc.data()));
              // The query sets no order, so the sorting happens here for each snapshot; requests
              // with equal createdAt keep the order of the snapshot.
              std::stable_sort(requests.begin(), requests.end(),
                               [](const models::ReservationRequest& a, const models::ReservationRequest& b) {
                                   return a.createdAt < b.createdAt;
                               });
              return requests;
          };
    return cloud::snapshotStream(query).map(toList);
}

QCoro::Task<void> ReservationService::confirm(QString userId, models::ReservationRequest request) const
{
    // The members are copied before the first co_await, so nothing after a suspension reads this
    // object.
    const cloud::Database db = m_database;
    const QueueService queue = m_queue;
    const cloud::DocumentRef ref = rd::requestDoc(db, request.id);
    const bool registration = co_await queue.isRegistrationEnabled();
    QueueAddOptions options;
    options.dateStr = request.date;
    options.stage = registration ? models::QueueStage::registration : models::QueueStage::queue;
    const std::optional<QString> patientId
        = request.patientId.isEmpty() ? std::nullopt : std::optional<QString>(request.patientId);
    const QueueAddPlan plan = co_await queue._planAdd(userId, patientId, request.patientName, request.phone, options);

    const std::function<QCoro::Task<void>(cloud::Transaction&)> body
        = [queue, ref, plan, userId](cloud::Transaction& t) -> QCoro::Task<void> {
        // The pending check comes before every write: its exception leaves the transaction with
        // nothing queued and the count untouched.
        co_await rd::readPending(t, ref);
        co_await queue._addInTransaction(t, plan);
        t.update(ref, cloud::ValueMap{{rd::kRequestStatus, QStringLiteral("confirmed")},
                                      {QStringLiteral("confirmedBy"), userId},
                                      {QStringLiteral("confirmedAt"), cloud::FieldValue::serverTimestamp()}});
        queue._changePublicCounts(t, plan.day, QueuePublicCountDeltas{.pending = -1});
    };
    co_await db.runTransaction(body);
}

QCoro::Task<void> ReservationService::reject(QString requestId, QString userId) const
{
    const cloud::Database db = m_database;
    const QueueService queue = m_queue;
    const cloud::DocumentRef ref = rd::requestDoc(db, requestId);
    const std::function<QCoro::Task<void>(cloud::Transaction&)> body
        = [queue, ref, userId](cloud::Transaction& t) -> QCoro::Task<void> {
        const QString day = co_await rd::readPending(t, ref);
        t.update(ref, cloud::ValueMap{{rd::kRequestStatus, QStringLiteral("rejected")},
                                      {QStringLiteral("rejectedBy"), userId},
                                      {QStringLiteral("rejectedAt"), cloud::FieldValue::serverTimestamp()}});
        // An empty or unusable day has no count to lower; it is skipped and the rejection is still
        // written.
        if (!day.isEmpty() && isSingleSegmentId(day))
            queue._changePublicCounts(t, day, QueuePublicCountDeltas{.pending = -1});
    };
    co_await db.runTransaction(body);
}

} // namespace services
