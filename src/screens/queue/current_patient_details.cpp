/*
 * Picks the single note shown for a patient by trying sources in turn, from the newest visit to
 * the patient's record, and stopping at the first that holds text.
 */
#include "screens/queue/current_patient_details.h"

#include <QStringList>

namespace screens {

std::optional<QString> CurrentPatientDetails::summaryNote(
    const std::optional<models::Visit>& latest, const std::optional<models::Patient>& patient)
{
    if (latest) {
        // Note items that are all blank do not end the search: it goes on to the diagnosis and
        // general notes.
        if (latest->hasStructuredItems && latest->items) {
            QStringList notes;
            for (const models::VisitItem& item : *latest->items) {
                if (item.type != models::VisitItemType::note)
                    continue;
                const QString text = item.textContent.value_or(item.drawingText.value_or(QString())).trimmed();
                if (!text.isEmpty())
                    notes.append(text);
            }
            if (!notes.isEmpty())
                return notes.join(QStringLiteral(", "));
        }
        // A diagnosis " Flu " and general notes "Rest" give two lines, "Flu" and "Rest"; a blank
        // one leaves no empty line.
        QStringList parts;
        for (const std::optional<QString>& part : { latest->diagnosis, latest->generalNotes }) {
            if (part && !part->trimmed().isEmpty())
                parts.append(part->trimmed());
        }
        if (!parts.isEmpty())
            return parts.join(QLatin1Char('\n'));
    }
    if (patient && patient->notes && !patient->notes->trimmed().isEmpty())
        return patient->notes->trimmed();
    return std::nullopt;
}

} // namespace screens
