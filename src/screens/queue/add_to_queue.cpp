/*
 * Joins the queue's add dialog to patient registration: both work on the queue service's own
 * database, and a patient saved in the inner dialog is handed back to the outer one.
 */
#include "screens/queue/add_to_queue.h"

#include "screens/patients/add_patient_dialog.h"
#include "services/patients/patient_service.h"
#include "widgets/queue/queue_add_patient_dialog.h"

namespace screens {

void showAddToQueue(QWidget* parent, const l10n::AppStrings& strings, QDate day, services::QueueService queue,
                    const models::AppUser& user, bool registrationEnabled)
{
    const services::PatientService patients(queue.database());
    widgets::NewPatientDialog newPatient = [&strings, patients](QWidget* owner) {
        // Filled by the callback while open runs; stays empty when nothing is saved.
        std::optional<models::Patient> saved;
        AddPatientDialog::open(owner, strings, [&saved](const models::Patient& p) { saved = p; }, patients);
        return saved;
    };
    widgets::showAddToQueueDialog(parent, strings, day, queue, user, registrationEnabled, std::move(newPatient));
}

} // namespace screens
