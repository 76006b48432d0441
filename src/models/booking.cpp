/*
 * Reads calendar bookings and follow-ups from stored maps and builds the maps that write them
 * back. Both directions use the same keys except createdAt, which is only written, and the id,
 * which the caller supplies on reading and must keep for writing.
 */
#include "models/booking.h"

namespace models {

Booking Booking::fromFirestore(const QString& id, const ValueMap& m)
{
    Booking b;
    b.id = id;
    // Title and status fall back to the struct's own initial values, so a document without them
    // reads like a fresh Booking.
    b.title = readText(m, QStringLiteral("title"), QStringLiteral("Event"));
    b.durationMinutes = readOptionalInt(m, QStringLiteral("durationMinutes"));
    b.doctorId = readText(m, QStringLiteral("doctorId"));
    b.date = readText(m, QStringLiteral("date"));
    b.timeSlot = readText(m, QStringLiteral("timeSlot"));
    b.status = readText(m, QStringLiteral("status"), BookingStatus::scheduled);
    b.notes = readOptionalText(m, QStringLiteral("notes"));
    b.createdBy = readText(m, QStringLiteral("createdBy"));
    b.isFollowUp = readBool(m, QStringLiteral("isFollowUp"));
    b.patientId = readOptionalText(m, QStringLiteral("patientId"));
    b.patientName = readOptionalText(m, QStringLiteral("patientName"));
    b.patientPhone = readOptionalText(m, QStringLiteral("patientPhone"));
    return b;
}

ValueMap Booking::toMap(WriteKind kind) const
{
    ValueMap m;
    m.insert(QStringLiteral("title"), title);
    m.insert(QStringLiteral("durationMinutes"), optionalIntValue(durationMinutes));
    m.insert(QStringLiteral("doctorId"), doctorId);
    m.insert(QStringLiteral("date"), date);
    m.insert(QStringLiteral("timeSlot"), timeSlot);
    m.insert(QStringLiteral("status"), status);
    m.insert(QStringLiteral("notes"), optionalTextValue(notes));
    m.insert(QStringLiteral("createdBy"), createdBy);
    // The kind decides whether a creation time goes in; passing Create while rewriting an existing
    // booking would put a new server time in place of the old one.
    putCreationTime(m, QStringLiteral("createdAt"), kind);
    m.insert(QStringLiteral("isFollowUp"), isFollowUp);
    m.insert(QStringLiteral("patientId"), optionalTextValue(patientId));
    m.insert(QStringLiteral("patientName"), optionalTextValue(patientName));
    m.insert(QStringLiteral("patientPhone"), optionalTextValue(patientPhone));
    return m;
}

} // namespace models
