/*
 * Runs one service call for a staff form: busy while it lasts, accepted on success, with a
 * std::exception handed back on failure.
 */
#include "screens/staff/staff_form_dialog.h"

#include "services/auth_service.h"

#include <QPointer>

namespace screens {

QCoro::Task<StaffFormDialog::Failure> StaffFormDialog::callAndAccept(Call call)
{
    // The dialog may be destroyed during the await, so self is checked before members are touched
    // again.
    const QPointer<StaffFormDialog> self(this);
    setBusy(true);
    std::exception_ptr failure;
    try {
        const services::AuthService auth;
        co_await call(auth);
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    if (!self)
        co_return Failure {};
    setBusy(false);
    if (!failure)
        accept();
    co_return Failure { failure };
}

} // namespace screens
