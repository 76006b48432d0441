#pragma once

#include "models/app_user.h"

#include "screens/auth/account_dialog.h"

#include <QCoroTask>
#include <optional>

class QComboBox;

namespace l10n {
class AppStrings;
}

namespace screens {

// A new staff account: name, e-mail, password and one of the roles doctor, receptionist or lab. The
// administrator role is not offered: the first administrator is the only one.
class CreateStaffDialog : public AccountDialog {
    Q_OBJECT
public:
    explicit CreateStaffDialog(const l10n::AppStrings& strings, QWidget* parent = nullptr);

    std::optional<models::AppUser> createdUser() const { return m_createdUser; }
    QComboBox* roleBox() const { return m_role; }
    widgets::BusyButton* createButton() const { return actionButton(); }

    void create();

private:
    QCoro::Task<void> runCreate(QString name, QString email, QString password, QString role);

    const l10n::AppStrings& m_strings;
    QComboBox* m_role;
    std::optional<models::AppUser> m_createdUser;
};

} // namespace screens
