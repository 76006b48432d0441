#pragma once

#include "models/app_user.h"
#include "models/patient.h"
#include "services/patients/patient_service.h"
#include "screens/patients/patient_form_dialog.h"

#include <QCoroTask>
#include <QPointer>
#include <functional>

namespace l10n {
class AppStrings;
}

namespace screens {

// Edits a stored patient: the details, the phone (checked in its national form), the patient's own visit
// price and, when typed, a new portal password (at least 6 characters). Allergies, medications, chronic
// conditions and notes are shown and written only for doctors and administrators; for anyone else they are
// left as stored. Saving writes the details, creates or links the portal login, reads the patient again and
// hands it to onUpdated, closes, and then shows the login when a password is known (setting a typed one on an
// existing login first). The record the dialog was opened from is the anchor of what follows the close.
//
//     screens::EditPatientDialog::open(this, strings, user, patient,
//                                      [guard = QPointer(this)](const models::Patient& fresh) {
//                                          if (guard)
//                                              guard->setPatient(fresh);
//                                      });
class EditPatientDialog : public PatientFormDialog {
    Q_OBJECT
public:
    using OnUpdated = std::function<void(const models::Patient&)>;

    EditPatientDialog(const l10n::AppStrings& strings, const models::AppUser& user, models::Patient patient,
                      services::PatientService service, OnUpdated onUpdated, QWidget* parent = nullptr);

    // Shows the dialog modally over parent; returns once it, and what follows its close, are done.
    static void open(QWidget* parent, const l10n::AppStrings& strings, const models::AppUser& user,
                     const models::Patient& patient, OnUpdated onUpdated,
                     services::PatientService service = services::PatientService());

    bool editsMedicalFacts() const { return m_medical; }

    void save();

    // The document keys the dialog writes, in their order, for the form's values.
    cloud::ValueMap updateMap(const QString& nationalPhone) const;

private:
    QCoro::Task<void> runSave(cloud::ValueMap fields, QString phone, QString password);

    models::Patient m_patient;
    services::PatientService m_service;
    OnUpdated m_onUpdated;
    bool m_medical;
};

} // namespace screens
