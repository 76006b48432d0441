/*
 * Gives a login to a staff member who already has a record, using an e-mail and a password typed
 * here. The button and Return in the password field both lead to give(), which checks the input
 * and starts runGive(). That sends the request under the record's own id and, if it fails, shows a
 * message chosen by restoredLoginFailure().
 */
#include "screens/staff/give_login_dialog.h"

#include "l10n/app_strings.h"
#include "platform/cloud/value.h"
#include "services/auth_service.h"
#include "services/failure_text.h"
#include "widgets/busy_button.h"
#include "widgets/dialog_fit.h"
#include "widgets/message_bar.h"
#include "widgets/reading_direction.h"
#include "widgets/text_field.h"

#include <QDebug>
#include <QLineEdit>
#include <QPushButton>

namespace screens {

// Rethrows the stored exception to sort it by type, so the pointer must not be null. Codes without
// a text of their own and other exception types fall through to the general message:
// "uid-already-exists" gives loginAlreadyGiven(), while an unlisted code reaches failureMessage().
QString restoredLoginFailure(const std::exception_ptr& failure, const l10n::AppStrings& s)
{
    try {
        std::rethrow_exception(failure);
    } catch (const cloud::CloudError& error) {
        if (error.code() == QLatin1String("email-already-in-use"))
            return s.loginEmailInUse();
        if (error.code() == QLatin1String("uid-already-exists"))
            return s.loginAlreadyGiven();
        if (error.code() == QLatin1String("failed-precondition"))
            return s.takeRecordNotYours();
    } catch (...) {
    }
    return services::failureMessage(failure, s);
}

GiveLoginDialog::GiveLoginDialog(const l10n::AppStrings& s, models::AppUser target, QWidget* parent)
    : StaffFormDialog(s.giveLogin(), s.cancel(), s.giveLogin(), s.direction(), Cancel::DisabledWhileBusy, parent)
    , m_strings(s)
    , m_target(std::move(target))
{
    setObjectName(QStringLiteral("giveLoginDialog"));
    addHint(widgets::inReadingDirection(m_target.displayName, s.direction()));
    addHint(s.giveLoginHint());
    m_email = addField(s.email());
    // With an e-mail on record the focus goes to the password, otherwise to the empty e-mail
    // field.
    m_email->setText(m_target.email);
    m_password = addField(s.password(), true);
    (m_target.email.isEmpty() ? m_email : m_password)->edit()->setFocus();
    // textEdited fires only for the user's typing, so the error clears at the first correction.
    connect(m_password->edit(), &QLineEdit::textEdited, this, [this] { m_password->setErrorText(QString()); });
    connect(m_password->edit(), &QLineEdit::returnPressed, this, &GiveLoginDialog::give);
    connect(actionButton(), &QPushButton::clicked, this, &GiveLoginDialog::give);
    widgets::setDialogMinimumWidth(this, 420);
}

void GiveLoginDialog::give()
{
    // Return bypasses the button, so a running request is checked for here.
    if (isBusy())
        return;
    const QString email = m_email->text().trimmed();
    const QString password = m_password->text();
    if (email.isEmpty())
        return;
    // The password is measured untrimmed, spaces included; one of exactly the minimum length
    // passes.
    if (password.size() < services::AuthService::minPasswordLength) {
        m_password->setErrorText(m_strings.passwordTooShort());
        return;
    }
    runGive(email, password);
}

QCoro::Task<void> GiveLoginDialog::runGive(QString email, QString password)
{
    const QString uid = m_target.id;
    // The call captures copies, so it needs nothing from the dialog while it runs.
    const Call give
        = [uid, email, password](const services::AuthService& auth) { return auth.giveLogin(uid, email, password); };
    const Failure failure = co_await callAndAccept(give);
    if (!failure.thrown)
        co_return;
    qDebug().noquote() << QStringLiteral("[staff] give login failed: ") + services::failureText(failure.thrown);
    widgets::MessageBar::showError(this, restoredLoginFailure(failure.thrown, m_strings));
}

} // namespace screens
