#pragma once

#include "models/patient.h"
#include "models/visit.h"

#include <QList>
#include <QString>
#include <optional>

namespace screens {

// What the doctor's screen has read about the patient of one in-room entry.
struct CurrentPatientDetails {
    std::optional<models::Patient> patient; // none when the patient document is gone
    QList<models::Visit> latestVisits; // the newest visit, or nothing
    std::optional<models::Visit> todayVisit;
    qint64 visitCount = 0;
    std::optional<QString> note;

    // The line under the card's name: the newest visit's note items, else its diagnosis and general notes,
    // else the patient's own notes; none when all are blank.
    static std::optional<QString> summaryNote(
        const std::optional<models::Visit>& latest, const std::optional<models::Patient>& patient);
};

} // namespace screens
