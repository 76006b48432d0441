#pragma once

#include "models/record_mapping.h"

#include <QString>
#include <optional>

namespace models {

namespace BookingStatus {
inline const QString scheduled = QStringLiteral("scheduled");
inline const QString completed = QStringLiteral("completed");
inline const QString cancelled = QStringLiteral("cancelled");
} // namespace BookingStatus

// An appointment in the clinic calendar, or a follow-up (a document of `bookings`). The record holds no
// creation time: the stored one is not read.
struct Booking {
    QString id;
    QString title = QStringLiteral("Event");
    std::optional<qint64> durationMinutes;
    QString doctorId;
    QString date; // day key
    QString timeSlot; // "HH:mm" for calendar bookings; empty for follow-ups
    QString status = BookingStatus::scheduled;
    std::optional<QString> notes;
    QString createdBy;
    bool isFollowUp = false;
    std::optional<QString> patientId;
    std::optional<QString> patientName;
    std::optional<QString> patientPhone;

    static Booking fromFirestore(const QString& id, const ValueMap& data);
    // Create stamps createdAt with the server time. A rewrite of an existing booking passes Rewrite, which
    // leaves createdAt out, so the document keeps the time it was made.
    ValueMap toMap(WriteKind kind = WriteKind::Create) const;

    bool isScheduled() const { return status == BookingStatus::scheduled; }
    bool isCompleted() const { return status == BookingStatus::completed; }
    bool isCancelled() const { return status == BookingStatus::cancelled; }
};

} // namespace models
