/*
 * Builds a reservation record from one stored document and the id passed beside it; absent texts
 * become empty, and an absent creation time reads as the current local time.
 */
#include "models/reservation_request.h"

namespace models {

ReservationRequest ReservationRequest::fromFirestore(const QString& id, const ValueMap& m)
{
    ReservationRequest r;
    r.id = id;
    r.patientId = readText(m, QStringLiteral("patientId"));
    r.patientName = readText(m, QStringLiteral("patientName"));
    r.phone = readText(m, QStringLiteral("phone"));
    r.date = readText(m, QStringLiteral("date"));
    r.requestedTimeSlot = readText(m, QStringLiteral("requestedTimeSlot"));
    r.createdAt = readTime(m, QStringLiteral("createdAt"));
    return r;
}

} // namespace models
