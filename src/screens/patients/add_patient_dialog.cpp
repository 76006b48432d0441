/*
 * Registers a new patient and then sets up the patient's portal login. open() shows the dialog
 * modally; submit() turns the form into a patient, and runSave() stores it before asking for the
 * login. The document id is fixed for the life of the dialog and m_stored remembers what was
 * saved, so a retry after a failure carries on with the same patient. On success the dialog closes
 * first, then the callback runs and the outcome of the login is shown over the parent.
 */
#include "screens/patients/add_patient_dialog.h"

#include "branding/app_vertical.h"
#include "config/clinic_features.h"
#include "l10n/app_strings.h"
#include "screens/patients/patient_form.h"
#include "services/failure_text.h"
#include "services/patients/patient_account_service.h"
#include "utils/clock.h"
#include "widgets/busy_button.h"
#include "widgets/message_bar.h"
#include "widgets/owned_dialog.h"
#include "widgets/patients/portal_credentials_prompt.h"

#include <QDebug>
#include <QPointer>
#include <QPushButton>

namespace screens {
namespace add_patient_detail {

// A free function because its result goes to the base class constructor, before any member of the
// dialog exists.
PatientForm::Options formOptions()
{
    PatientForm::Options options;
    options.collapsibleOtherInformation = Vertical::isDental();
    options.referral = ClinicFeatures::referralsEnabled;
    return options;
}

} // namespace add_patient_detail

// The document id is made here and not per save, so that each attempt from this dialog writes to
// the same document.
AddPatientDialog::AddPatientDialog(const l10n::AppStrings& s, services::PatientService service, OnSaved onSaved,
                                   QWidget* parent)
    : PatientFormDialog(s.addPatient(), s, add_patient_detail::formOptions(), parent), m_service(std::move(service)),
      m_onSaved(std::move(onSaved)), m_documentId(services::PatientService::newPatientId())
{
    setObjectName(QStringLiteral("addPatientDialog"));
    form()->setPassword(services::PatientAccountService::generatePassword());
    connect(actionButton(), &QPushButton::clicked, this, &AddPatientDialog::submit);
}

void AddPatientDialog::open(QWidget* parent, const l10n::AppStrings& strings, OnSaved onSaved,
                            services::PatientService service)
{
    // Declared before the dialog so that it is destroyed last, after the dialog has been deleted.
    const widgets::FocusReturn focusReturn;
    // exec() runs a nested event loop in which the parent may delete the dialog. The pointer is
    // then null, and deleting null does nothing.
    QPointer<AddPatientDialog> dialog = new AddPatientDialog(strings, std::move(service), std::move(onSaved), parent);
    dialog->exec();
    delete dialog.data();
}

QString AddPatientDialog::newFileNumber(qint64 msecsSinceEpoch)
{
    // Drops the first five digits of the time: 1712345678901 gives P-45678901.
    return QStringLiteral("P-") + QString::number(msecsSinceEpoch).mid(5);
}

// Leaves the id unset. For a patient already stored, submit() puts back the id, file number and
// creation time.
models::Patient AddPatientDialog::patientFromForm(const QString& phone) const
{
    models::Patient patient;
    patient.patientNumber = newFileNumber(utils::Clock::now().toMSecsSinceEpoch());
    patient.fullName = form()->name();
    patient.phone = phone;
    patient.dateOfBirth = form()->dateOfBirth();
    patient.gender = form()->gender();
    patient.bloodType = form()->bloodType();
    patient.maritalStatus = form()->maritalStatus();
    patient.location = form()->location();
    patient.allergies = form()->allergies();
    patient.notes = form()->notes();
    patient.visitPrice = form()->visitPrice();
    patient.referral = form()->referral();
    patient.createdAt = utils::Clock::now();
    return patient;
}

void AddPatientDialog::submit()
{
    const std::optional<QString> phone = readyPhone();
    if (!phone)
        return;
    models::Patient patient = patientFromForm(*phone);
    // patientFromForm() has just made a new file number and creation time. A patient saved by an
    // earlier attempt keeps the first ones, so a retry does not change them.
    if (m_stored) {
        patient.id = m_stored->id;
        patient.patientNumber = m_stored->patientNumber;
        patient.createdAt = m_stored->createdAt;
    }
    runSave(std::move(patient), form()->password());
}

QCoro::Task<void> AddPatientDialog::runSave(models::Patient patient, QString password)
{
    QPointer<AddPatientDialog> self(this);
    setSaving(true);
    // What the coroutine needs from the dialog is copied into its own frame before the first wait.
    // If the dialog is destroyed meanwhile, the save and the login step still run to their end.
    const services::PatientService service = m_service;
    const QString documentId = m_documentId;
    const std::optional<models::Patient> stored = m_stored;
    std::optional<services::PortalAccountResult> result;
    std::exception_ptr failure;
    // Tells a failure before the patient was stored from one after it, which decides the message
    // below. It starts true on a retry whose patient is already stored.
    bool patientSaved = bool(stored);
    try {
        // Changes typed after a failed portal step rewrite the same document (same id): still one patient.
        if (!stored || patient.toMap(models::WriteKind::Rewrite) != stored->toMap(models::WriteKind::Rewrite)) {
            const models::Patient added = co_await service.addPatient(patient, documentId);
            patient.id = added.id;
            patient.createdAt = added.createdAt;
            patientSaved = true;
            // Remembered before the login step, so that if that step throws, the next submit()
            // with an unchanged form skips the write and goes straight to the login.
            if (self)
                self->m_stored = patient;
        }
        // The call is made before the wait: no temporary of the call lives across the suspension.
        const services::PatientAccountService accounts;
        // An empty password is passed on as no choice at all, not as an empty string.
        const std::optional<QString> chosen = password.isEmpty() ? std::nullopt : std::optional<QString>(password);
        // Where the login cannot be made now it is kept pending on the patient and made once the server can
        // be reached, without this dialog (KeptWritesFollower), or from the record's retry.
        QCoro::Task<std::optional<services::PortalAccountResult>> linking
            = accounts.createOrKeepPending(chosen, patient.id, patient.phone);
        result = co_await std::move(linking);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        qDebug().noquote() << QStringLiteral("[add_patient] add failed: ") + services::failureText(failure);
        if (!self)
            co_return;
        // The dialog stays open with the form as typed, and the callback is not run.
        setSaving(false);
        // Once the patient is stored only the portal login is left: a generic failure would invite
        // registering the same patient again.
        widgets::MessageBar::showError(this, patientSaved ? strings().patientSavedPortalPending()
                                                          : services::failureMessage(failure, strings()));
        co_return;
    }
    if (!self)
        co_return;

    // What follows happens over the opener; the dialog may be gone once the callback ran.
    const QPointer<QWidget> anchor = parentWidget();
    const l10n::AppStrings& s = strings();
    // Copied because the callback may lead to the dialog's destruction, which would destroy the
    // member while it is running.
    const OnSaved onSaved = m_onSaved;
    setSaving(false);
    accept();
    // No result means the login was kept pending, and the callback receives the patient marked so.
    // A result with created set leads to the credentials prompt; one without it means the account
    // was there before.
    patient.portalLoginPending = !result;
    if (onSaved)
        onSaved(patient);
    if (!result) {
        if (anchor)
            widgets::MessageBar::showInfo(anchor, s.patientSavedPortalLater());
    } else if (result->created) {
        widgets::PortalCredentialsPrompt::showFor(anchor, s, patient.fullName, patient.phone,
                                                  result->password.value_or(password), QStringLiteral("[add_patient]"));
    } else if (anchor) {
        widgets::MessageBar::showInfo(anchor, s.portalAccountExists());
    }
}

} // namespace screens
