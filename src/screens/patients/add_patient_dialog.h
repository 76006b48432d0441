#pragma once

#include "models/patient.h"
#include "services/patients/patient_service.h"
#include "screens/patients/patient_form_dialog.h"

#include <QCoroTask>
#include <functional>
#include <optional>

namespace l10n {
class AppStrings;
}

namespace screens {

// Registers a new patient: the details, a checked mobile number, a new file number, the patient document and
// the patient's portal login (created, or linked when the phone already has one). Then it closes, hands the
// stored patient to the opener and shows over the opener either the new login (with an offer to send it on
// the messaging application) or that the phone already had one.
//
// Typical use:
//
//     screens::AddPatientDialog::open(this, strings, [guard = QPointer(this)](const models::Patient& patient) {
//         if (guard)
//             guard->addToQueue(patient);
//     });
//
// A failure keeps the dialog open with what was typed and shows the red message bar. When the patient was
// stored and only the portal step failed, the next Save retries the portal step for that same patient (with
// any change made meanwhile written to it): Save never stores a second patient.
class AddPatientDialog : public PatientFormDialog {
    Q_OBJECT
public:
    using OnSaved = std::function<void(const models::Patient&)>;

    AddPatientDialog(const l10n::AppStrings& strings, services::PatientService service, OnSaved onSaved,
                     QWidget* parent = nullptr);

    // Shows the dialog modally over parent; returns once it and the prompt after it are closed. onSaved
    // runs once, after the dialog closed and before the prompt, and never for a cancelled dialog.
    static void open(QWidget* parent, const l10n::AppStrings& strings, OnSaved onSaved,
                     services::PatientService service = services::PatientService());

    // The patient stored by an earlier Save whose portal step failed.
    const std::optional<models::Patient>& storedPatient() const { return m_stored; }

    void submit();

    // "P-" and the current time in milliseconds without its first five digits.
    static QString newFileNumber(qint64 msecsSinceEpoch);

private:
    models::Patient patientFromForm(const QString& phone) const;
    QCoro::Task<void> runSave(models::Patient patient, QString password);

    services::PatientService m_service;
    OnSaved m_onSaved;
    // The document id is drawn once, so a Save repeated after a lost answer writes the same patient again.
    QString m_documentId;
    std::optional<models::Patient> m_stored;
};

} // namespace screens
