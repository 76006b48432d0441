/*
 * Asks for a new password for one staff member and sends it through the base class's
 * callAndAccept. Return and the action button both lead to save(), which checks the length and
 * starts the coroutine; a failure ends up as error text under the field, with the dialog open for
 * another try.
 */
#include "screens/staff/staff_password_dialog.h"

#include "l10n/app_strings.h"
#include "services/auth_service.h"
#include "widgets/busy_button.h"
#include "widgets/reading_direction.h"
#include "widgets/text_field.h"

#include <QLineEdit>
#include <QPushButton>

namespace screens {

StaffPasswordDialog::StaffPasswordDialog(const l10n::AppStrings& s, models::AppUser target, QWidget* parent)
    : StaffFormDialog(s.changePassword(), s.cancel(), s.save(), s.direction(), Cancel::DisabledWhileBusy, parent)
    , m_strings(s)
    , m_target(std::move(target))
{
    setObjectName(QStringLiteral("staffPasswordDialog"));
    addHint(widgets::inReadingDirection(m_target.displayName + QStringLiteral(" · ") + m_target.email, s.direction()));
    m_field = addField(s.newPassword(), true);
    m_field->edit()->setFocus();
    // textEdited fires for the user's typing and not for setText, so an error goes away at the
    // first correction.
    connect(m_field->edit(), &QLineEdit::textEdited, this, [this] { m_field->setErrorText(QString()); });
    connect(m_field->edit(), &QLineEdit::returnPressed, this, &StaffPasswordDialog::save);
    connect(actionButton(), &QPushButton::clicked, this, &StaffPasswordDialog::save);
    setMinimumWidth(400);
}

void StaffPasswordDialog::save()
{
    // Return in the field can arrive while a call is running; this keeps it from starting a second
    // one.
    if (isBusy())
        return;
    const QString password = m_field->text();
    if (password.size() < services::AuthService::minPasswordLength) {
        m_field->setErrorText(m_strings.passwordTooShort());
        return;
    }
    runSave(password);
}

QCoro::Task<void> StaffPasswordDialog::runSave(QString password)
{
    const QString uid = m_target.id;
    // The password and uid are captured by value, so the call does not lean on the dialog's
    // members while it is pending.
    const Call save
        = [password, uid](const services::AuthService& auth) { return auth.setStaffPassword(password, uid); };
    const Failure failure = co_await callAndAccept(save);
    // An empty failure also stands for a dialog destroyed meanwhile, so no member may be touched
    // before this return.
    if (!failure.thrown)
        co_return;
    // The service's own message: the directory's refusal or the reason the call could not be made.
    try {
        std::rethrow_exception(failure.thrown);
    } catch (const std::exception& error) {
        m_field->setErrorText(QString::fromUtf8(error.what()));
    }
}

} // namespace screens
