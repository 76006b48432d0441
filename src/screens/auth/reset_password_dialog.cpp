/*
 * Takes an e-mail address, asks the authentication service to send a password-reset message there,
 * and closes as accepted once that call returns. send() screens the input and starts runSend(), a
 * coroutine that keeps the dialog busy during the wait and turns an exception into text on the
 * field.
 */
#include "screens/auth/reset_password_dialog.h"

#include "l10n/app_strings.h"
#include "services/auth_service.h"
#include "services/directory_function_error.h"
#include "widgets/busy_button.h"
#include "widgets/text_field.h"
#include "widgets/dialog_fit.h"

#include <QDebug>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace screens {

ResetPasswordDialog::ResetPasswordDialog(const l10n::AppStrings& s, const QString& email, QWidget* parent)
    : FormDialog(s.forgotAdminPassword(), s.close(), s.sendResetEmail(), s.direction(), Cancel::DisabledWhileBusy,
                 parent),
      m_strings(s)
{
    setObjectName(QStringLiteral("resetPasswordDialog"));
    addHint(s.resetEmailHint());
    m_field = addField(s.adminEmail());
    m_field->setText(email.trimmed());
    m_field->edit()->setFocus();
    // textEdited reports typing but not setText(), so an error goes away once the person changes
    // the address.
    connect(m_field->edit(), &QLineEdit::textEdited, this, [this] { m_field->setErrorText(QString()); });
    connect(actionButton(), &QPushButton::clicked, this, &ResetPasswordDialog::send);
    widgets::setDialogMinimumWidth(this, 400);
}

void ResetPasswordDialog::send()
{
    // The task from runSend() is not awaited, so this check keeps out a second request; runSend()
    // sets busy before it first suspends.
    if (isBusy())
        return;
    const QString address = m_field->text().trimmed();
    // Only an "@" is required: "a@b" passes, while an empty field stops here without a request.
    if (!address.contains(QLatin1Char('@'))) {
        m_field->setErrorText(m_strings.loginError());
        return;
    }
    runSend(address);
}

// The address is taken by value because the coroutine outlives the local string in send().
QCoro::Task<void> ResetPasswordDialog::runSend(QString address)
{
    // The dialog can be destroyed during the wait, so members are touched afterwards only if this
    // pointer is still set.
    QPointer<ResetPasswordDialog> self(this);
    setBusy(true);
    try {
        const services::AuthService auth;
        co_await auth.sendPasswordResetEmail(address, m_strings.localeCode());
        if (!self)
            co_return;
        // Set before accept(), so a handler of the accepted signal already reads wasSent() as
        // true.
        m_sent = true;
        setBusy(false);
        accept();
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[login] password reset failed: ") + QString::fromUtf8(error.what());
        if (!self)
            co_return;
        setBusy(false);
        m_field->setErrorText(failureText(error));
    }
}

QString ResetPasswordDialog::failureText(const std::exception& error) const
{
    // The cast gives null for other exception types, which then get the generic text, as does a
    // refusal with status 500.
    const auto* refusal = dynamic_cast<const services::DirectoryFunctionError*>(&error);
    if (refusal && refusal->status() == 429)
        return m_strings.resetTooManyRequests();
    if (refusal && refusal->status() == 503)
        return m_strings.resetEmailUnavailable();
    return m_strings.somethingWentWrong();
}

} // namespace screens
