#pragma once

#include "models/app_user.h"

#include "screens/staff/staff_form_dialog.h"

#include <QCoroTask>
#include <QString>
#include <exception>

namespace l10n {
class AppStrings;
}

namespace screens {

// What the person is told when a restored record's login is refused: given to the record, or the record taken as
// her own.
QString restoredLoginFailure(const std::exception_ptr& failure, const l10n::AppStrings& strings);

// A login for a staff member whose record came back from a backup without one: the e-mail (the record's, to
// keep or change) and a password. The login takes the record's own uid, so their past work stays theirs.
class GiveLoginDialog : public StaffFormDialog {
    Q_OBJECT
public:
    GiveLoginDialog(const l10n::AppStrings& strings, models::AppUser target, QWidget* parent = nullptr);

    widgets::TextField* emailField() const { return m_email; }
    widgets::TextField* passwordField() const { return m_password; }

    void give();

private:
    QCoro::Task<void> runGive(QString email, QString password);

    const l10n::AppStrings& m_strings;
    models::AppUser m_target;
    widgets::TextField* m_email;
    widgets::TextField* m_password;
};

} // namespace screens
