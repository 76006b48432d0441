/*
 * Builds the three account fields shared by the dialogs derived from it and hands over their
 * content once it passes the checks. A derived dialog connects its own action button, calls
 * readyAccount() and starts its work only when an account comes back.
 */
#include "screens/auth/account_dialog.h"

#include "l10n/app_strings.h"
#include "services/auth_service.h"
#include "widgets/text_field.h"
#include "widgets/dialog_fit.h"

#include <QLineEdit>

namespace screens {

AccountDialog::AccountDialog(const l10n::AppStrings& s, const QString& title, const QString& hint, Cancel cancel,
                             QWidget* parent)
    : FormDialog(title, s.cancel(), s.createAccount(), s.direction(), cancel, parent)
{
    if (!hint.isEmpty())
        addHint(hint);
    m_name = addField(s.fullName());
    m_email = addField(s.email());
    m_password = addField(s.password(), true);
    // Kept as a copy, because the strings are not stored and the message is needed later.
    m_passwordTooShort = s.passwordTooShort();
    connect(m_password->edit(), &QLineEdit::textEdited, this, [this] { m_password->setErrorText(QString()); });
    widgets::setDialogMinimumWidth(this, 420);
}

std::optional<AccountDialog::Account> AccountDialog::readyAccount()
{
    // While a step runs no account is given out, so a second press cannot start it again.
    if (isBusy())
        return std::nullopt;
    Account account{m_name->text(), m_email->text(), m_password->text()};
    if (account.name.isEmpty() || account.email.isEmpty())
        return std::nullopt;
    // Checked last, so the password error appears only once the name and e-mail are filled. A
    // password of exactly the minimum length passes.
    if (account.password.size() < services::AuthService::minPasswordLength) {
        m_password->setErrorText(m_passwordTooShort);
        return std::nullopt;
    }
    return account;
}

} // namespace screens
