#pragma once

#include "widgets/form_dialog.h"

#include <QString>
#include <optional>

namespace l10n {
class AppStrings;
}

namespace screens {

// A new account's name, e-mail and password (hidden), as the first-administrator and create-staff dialogs ask
// for them. Nothing is trimmed here.
class AccountDialog : public widgets::FormDialog {
    Q_OBJECT
public:
    struct Account {
        QString name;
        QString email;
        QString password;
    };

    widgets::TextField* nameField() const { return m_name; }
    widgets::TextField* emailField() const { return m_email; }
    widgets::TextField* passwordField() const { return m_password; }

protected:
    // hint: a line of explanation above the fields; none when empty.
    AccountDialog(const l10n::AppStrings& strings, const QString& title, const QString& hint, Cancel cancel,
                  QWidget* parent);

    // The typed account when no step runs yet, the name and e-mail are filled and the password is long enough;
    // none otherwise. A password too short says so under its field (typing clears it); a blank name or e-mail
    // says nothing.
    std::optional<Account> readyAccount();

private:
    widgets::TextField* m_name = nullptr;
    widgets::TextField* m_email = nullptr;
    widgets::TextField* m_password = nullptr;
    QString m_passwordTooShort;
};

} // namespace screens
