/*
 * Narrows treatments and payments to one doctor. effectiveDoctorId works out whose figures a user
 * sees, and its result is meant for the filters, where nothing lets all records through unchanged.
 * A payment is either kept whole, cut down to the doctor's share, or left out.
 */
#include "models/doctor_scope.h"

#include <algorithm>

namespace models {

std::optional<QString> effectiveDoctorId(int doctorCount, const AppUser& user,
                                         const std::optional<QString>& adminSelection)
{
    // With fewer than two doctors there is nobody to tell apart, so even a doctor's own id is not
    // used to narrow.
    if (doctorCount < 2)
        return std::nullopt;
    // An admin who has selected no doctor gets nothing here, and so sees the figures of all of
    // them.
    if (user.role == Roles::admin)
        return adminSelection;
    if (user.role == Roles::doctor)
        return user.id;
    return std::nullopt;
}

QList<Treatment> treatmentsForDoctor(const QList<Treatment>& treatments, const std::optional<QString>& doctorId)
{
    if (!doctorId)
        return treatments;
    QList<Treatment> out;
    for (const Treatment& t : treatments) {
        if (t.doctorId == doctorId)
            out << t;
    }
    return out;
}

std::optional<Payment> paymentForDoctor(const Payment& payment, const std::optional<QString>& doctorId)
{
    if (!doctorId)
        return payment;
    // One allocation that names a doctor is enough to make the allocations decide; the doctor on
    // the payment itself then no longer counts.
    const bool splitByDoctor = std::any_of(payment.allocations.cbegin(), payment.allocations.cend(),
                                           [](const PaymentAllocation& a) {
                                               return a.doctorId && !a.doctorId->isEmpty();
                                           });
    if (!splitByDoctor)
        return payment.doctorId == doctorId ? std::optional<Payment>(payment) : std::nullopt;

    QList<PaymentAllocation> kept;
    for (const PaymentAllocation& a : payment.allocations) {
        if (a.doctorId == doctorId)
            kept << a;
    }
    if (kept.isEmpty())
        return std::nullopt;
    // The share is a changed copy, and the payment passed in stays as it was. A payment of 100
    // with allocations of 60 for one doctor and 40 for another becomes a payment of 60 for the
    // first.
    Payment share = payment;
    share.amount = 0;
    for (const PaymentAllocation& a : kept)
        share.amount += a.amount;
    // A share that covers several allocations cannot name a single treatment, so the id is
    // cleared.
    share.treatmentId = kept.size() == 1 ? std::optional<QString>(kept.first().treatmentId) : std::nullopt;
    share.doctorId = doctorId;
    share.doctorName = kept.first().doctorName ? kept.first().doctorName : payment.doctorName;
    share.allocations = kept;
    return share;
}

QList<Payment> paymentsForDoctor(const QList<Payment>& payments, const std::optional<QString>& doctorId)
{
    QList<Payment> out;
    for (const Payment& p : payments) {
        // Payments in which the doctor has no part are left out; the others keep their order.
        if (auto share = paymentForDoctor(p, doctorId))
            out << *share;
    }
    return out;
}

} // namespace models
