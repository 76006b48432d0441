#pragma once

#include "models/reservation_request.h"
#include "platform/cloud/database.h"
#include "platform/cloud/live_stream.h"
#include "services/queue/queue_service.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace services {

// Answers the patient portal's reservation requests from the reception desk. Confirming queues the person
// and marks the request in one transaction, rejecting marks it in one transaction; both lower the day's
// pending counter and both require the request to be still "pending", so two desks, or a retry after a
// lost answer, cannot queue a person twice or lower the counter twice.
class ReservationService {
public:
    explicit ReservationService(cloud::Database database);

    // Pending requests, oldest first.
    cloud::LiveStream<QList<models::ReservationRequest>> watchPending() const;
    // Refusals of the queue ("already_in_queue", "clinic_closed_day_off") and "not_pending" (answered
    // meanwhile, or gone) arrive as StateError and leave the request as it was.
    QCoro::Task<void> confirm(QString userId, models::ReservationRequest request) const;
    QCoro::Task<void> reject(QString requestId, QString userId) const;

private:
    cloud::Database m_database;
    QueueService m_queue;
};

} // namespace services
