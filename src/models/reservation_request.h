#pragma once

#include "models/record_mapping.h"

#include <QDateTime>
#include <QString>

namespace models {

// A reservation a patient asked for through the patient portal (a document of `reservation_requests`).
// The portal writes these; this system only reads them, so the record has no map of its own. The portal's
// other keys (its status among them) are not held.
struct ReservationRequest {
    QString id;
    QString patientId;
    QString patientName;
    QString phone;
    QString date; // the requested day key
    QString requestedTimeSlot;
    QDateTime createdAt;

    static ReservationRequest fromFirestore(const QString& id, const ValueMap& data);
};

} // namespace models
