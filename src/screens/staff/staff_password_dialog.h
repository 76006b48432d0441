/*
 * A form with a single password field, tied to the account it was opened for.
 */
#pragma once

#include "models/app_user.h"

#include "screens/staff/staff_form_dialog.h"

#include <QCoroTask>

namespace l10n {
class AppStrings;
}

namespace screens {

// Sets another staff member's password through the directory function.
class StaffPasswordDialog : public StaffFormDialog {
    Q_OBJECT
public:
    StaffPasswordDialog(const l10n::AppStrings& strings, models::AppUser target, QWidget* parent = nullptr);

    widgets::TextField* field() const { return m_field; }
    widgets::BusyButton* saveButton() const { return actionButton(); }

    void save();

private:
    // Takes the password by value because the coroutine outlives the caller's local string.
    QCoro::Task<void> runSave(QString password);

    // Held by reference, so the strings must outlive the dialog; the target below is a copy.
    const l10n::AppStrings& m_strings;
    models::AppUser m_target;
    widgets::TextField* m_field;
};

} // namespace screens
