/*
 * Loads a stored patient into the form and saves the edited values through a coroutine. A press of
 * the action button checks the phone and the typed password, collects the form into a map of
 * document keys and starts the save. That save updates the document, then creates or links the
 * portal login, then reads the patient back and closes the dialog. The dialog may be destroyed
 * while the save is suspended, so the coroutine works from local copies and a guarded pointer.
 * What remains after the close is shown over the parent widget instead.
 */
#include "screens/patients/edit_patient_dialog.h"

#include "l10n/app_strings.h"
#include "screens/patients/patient_form.h"
#include "services/failure_text.h"
#include "services/patients/patient_account_service.h"
#include "widgets/busy_button.h"
#include "widgets/message_bar.h"
#include "widgets/patients/portal_credentials_prompt.h"

#include <QDebug>
#include <QPushButton>

namespace screens {
namespace edit_patient_detail {

constexpr int kMinPortalPassword = 6;

// An absent value becomes a default-constructed cloud value rather than a missing key, so a field
// the user cleared still takes part in the update.
cloud::Value optionalText(const std::optional<QString>& text)
{
    return text ? cloud::Value(*text) : cloud::Value();
}

cloud::Value optionalNumber(const std::optional<double>& number)
{
    return number ? cloud::Value(*number) : cloud::Value();
}

// With no names this gives an empty list, not an empty value: removing the last medication writes
// a list with nothing in it.
cloud::Value textList(const QStringList& texts)
{
    cloud::ValueList list;
    for (const QString& text : texts)
        list.append(text);
    return list;
}

} // namespace edit_patient_detail

namespace EditDetail = edit_patient_detail;

namespace edit_patient_detail {

// Medication lists are asked for in both cases, but the form builds them only inside its medical
// part, so for a user without medical access they do not appear.
PatientForm::Options formOptions(const l10n::AppStrings& s, bool medical)
{
    PatientForm::Options options;
    options.medicationLists = true;
    options.medicalFacts = medical;
    options.birthDateIcon = true;
    options.passwordHint = s.portalPasswordHint();
    return options;
}

} // namespace edit_patient_detail

// The form's options and m_medical both come from user.isDoctor() and must agree. If m_medical
// were true while the form had no medical fields, those fields would read as empty and updateMap
// would write the empty values over the stored ones.
EditPatientDialog::EditPatientDialog(const l10n::AppStrings& s, const models::AppUser& user, models::Patient patient,
                                     services::PatientService service, OnUpdated onUpdated, QWidget* parent)
    : PatientFormDialog(s.edit(), s, EditDetail::formOptions(s, user.isDoctor()), parent), m_patient(std::move(patient)),
      m_service(std::move(service)), m_onUpdated(std::move(onUpdated)), m_medical(user.isDoctor())
{
    setObjectName(QStringLiteral("editPatientDialog"));
    form()->fill(m_patient);
    connect(actionButton(), &QPushButton::clicked, this, &EditPatientDialog::save);
}

void EditPatientDialog::open(QWidget* parent, const l10n::AppStrings& strings, const models::AppUser& user,
                             const models::Patient& patient, OnUpdated onUpdated, services::PatientService service)
{
    // exec() runs a nested event loop in which the parent can be destroyed and take the dialog
    // with it. The guarded pointer is then null, and the delete below does nothing instead of
    // freeing the dialog twice.
    QPointer<EditPatientDialog> dialog =
        new EditPatientDialog(strings, user, patient, std::move(service), std::move(onUpdated), parent);
    dialog->exec();
    delete dialog.data();
}

// Reads the current form values and changes nothing. The phone comes in as an argument because the
// caller has already turned it into its checked form.
cloud::ValueMap EditPatientDialog::updateMap(const QString& nationalPhone) const
{
    namespace K = models::PatientKeys;
    cloud::ValueMap fields{
        {K::fullName, form()->name()},
        {K::phone, nationalPhone},
        {K::dateOfBirth, EditDetail::optionalText(form()->dateOfBirth())},
        {K::gender, EditDetail::optionalText(form()->gender())},
        {K::bloodType, EditDetail::optionalText(form()->bloodType())},
        {K::location, EditDetail::optionalText(form()->location())},
        {K::maritalStatus, EditDetail::optionalText(form()->maritalStatus())},
        {K::visitPrice, EditDetail::optionalNumber(form()->visitPrice())},
    };
    // Someone who cannot see the medical facts leaves them as they are.
    if (m_medical) {
        // namesToRecord supplies its own entries for the allergies key, so they are merged into
        // the map here instead of being set as one plain value like the lists below.
        fields.insert(models::Patient::namesToRecord(K::allergies, form()->allergies()));
        fields.insert(K::notes, EditDetail::optionalText(form()->notes()));
        fields.insert(K::activeMedications, EditDetail::textList(form()->activeMedications()));
        fields.insert(K::chronicConditions, EditDetail::textList(form()->chronicConditions()));
    }
    return fields;
}

void EditPatientDialog::save()
{
    const std::optional<QString> phone = readyPhone();
    if (!phone)
        return;
    const cloud::ValueMap fields = updateMap(*phone);
    const QString password = form()->password();
    // An empty password is allowed and means none was typed. The text arrives trimmed, so "abcde "
    // counts as 5 characters and stops the save, while "abcdef" goes through.
    if (!password.isEmpty() && password.size() < EditDetail::kMinPortalPassword) {
        form()->setPhoneError(strings().passwordTooShort());
        return;
    }
    runSave(fields, *phone, password);
}

QCoro::Task<void> EditPatientDialog::runSave(cloud::ValueMap fields, QString phone, QString password)
{
    // Taken before the first suspension. After each co_await this pointer tells whether members
    // may still be touched.
    QPointer<EditPatientDialog> self(this);
    // One save at a time: a second press while this runs is ignored, so two portal calls never overlap.
    setSaving(true);
    // Copies for the time after a suspension, when the members may be gone with the dialog. The
    // name is read now, so the prompt shows what was saved.
    const services::PatientService service = m_service;
    const QString id = m_patient.id;
    const QString name = form()->name();
    const l10n::AppStrings& s = strings();
    const QPointer<QWidget> anchor = parentWidget();
    std::optional<services::PortalAccountResult> result;
    try {
        // The details go first: if this write fails, no portal call is made. If the portal call
        // fails instead, the details are already stored, and the next Save writes them again under
        // the same id.
        co_await service.updatePatient(id, fields);
        const services::PatientAccountService accounts;
        // An empty box is passed as no password at all, so an empty string never reaches the
        // account service as a choice.
        const std::optional<QString> chosen = password.isEmpty() ? std::nullopt : std::optional<QString>(password);
        // The call is made before the wait: no temporary of the call lives across the suspension.
        QCoro::Task<services::PortalAccountResult> linking = accounts.createOrLinkAccount(chosen, id, phone);
        result = co_await std::move(linking);
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[patient_detail] save/portal account failed: ")
                + services::failureText(std::current_exception());
        // The dialog stays open with the typed values, and the button is released for another try.
        if (self) {
            setSaving(false);
            widgets::MessageBar::showError(this, services::failureMessage(std::current_exception(), s));
        }
        co_return;
    }

    // The details and the login are saved; a failed re-read keeps the shown patient and goes on, so a
    // typed password is still set.
    std::optional<models::Patient> fresh;
    try {
        fresh = co_await service.getPatient(id);
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[patient_detail] re-read failed: ") + services::failureText(std::current_exception());
    }
    // The callback is copied out of the dialog so it can run after accept(). If the dialog is
    // already gone the copy stays empty and nobody is called; the same holds when the re-read
    // failed.
    OnUpdated onUpdated;
    if (self) {
        onUpdated = m_onUpdated;
        if (fresh)
            m_patient = *fresh;
        setSaving(false);
        accept();
    }
    if (fresh && onUpdated)
        onUpdated(*fresh);

    // A newly created login shows the password that came back with it. In the other cases a typed
    // password is first set on the login and then shown; with nothing typed, no prompt appears.
    if (result->created && result->password) {
        widgets::PortalCredentialsPrompt::showFor(anchor, s, name, phone, *result->password,
                                                  QStringLiteral("[patient_detail]"));
    } else if (!password.isEmpty()) {
        // The dialog has closed by now and may be deleted during this wait, so from here only
        // locals and the guarded anchor are used.
        try {
            const services::PatientAccountService accounts;
            co_await accounts.resetPortalPassword(password, phone);
        } catch (...) {
            // The patient and the login link are already saved at this point. Only the password
            // change failed, so the error goes to the anchor and the prompt with the typed
            // password is skipped.
            qDebug().noquote() << QStringLiteral("[patient_detail] error: ") + services::failureText(std::current_exception());
            if (anchor)
                widgets::MessageBar::showError(anchor, services::failureMessage(std::current_exception(), s));
            co_return;
        }
        widgets::PortalCredentialsPrompt::showFor(anchor, s, name, phone, password,
                                                  QStringLiteral("[patient_detail]"));
    }
}

} // namespace screens
