// The desk's money actions: the visit fee of an entry (price, free, follow-up) and the procedures of the
// selected patient (add, reprice, remove, correct a day's payment). Every amount that moves between
// procedures and payments moves inside the treatments service's transactions; an entry's price and its
// day's fee move together in the fee service's.

#include "screens/queue/reception_desk_controller.h"

#include "l10n/app_strings.h"
#include "services/failure_text.h"
#include "services/money/visit_fee_service.h"
#include "services/state_error.h"
#include "services/treatments/treatment_service.h"
#include "utils/clock.h"

#include <QDebug>

namespace screens {

// Takes the first amount that is present, in this order: the price set on the entry, the fee
// recorded for this visit, the desk's default price. Both optionals are tested for presence and
// not for their value, so an override of 0 gives 0 and does not fall through to a default of, say,
// 25,000.
double ReceptionDeskController::initialPriceOf(const models::QueueEntry& entry) const
{
    if (entry.priceOverride)
        return *entry.priceOverride;
    if (const std::optional<double> fee = visitFeeOf(entry))
        return *fee;
    return m_defaultPrice;
}

// Hands the entry's id to the fee service and sets nothing in the controller itself; on success
// the new price shows once the feeds bring it back. The controller may be destroyed during the
// await, so the user's name and id are copied first and the guarded pointer is tested before
// fail() touches a member.
QCoro::Task<void> ReceptionDeskController::changePrice(models::QueueEntry entry, double amount)
{
    QPointer<ReceptionDeskController> self(this);
    const services::VisitFeeService fees(m_database);
    const QString entryId = entry.id;
    const QString name = m_user.displayName;
    const QString uid = m_user.id;
    try {
        co_await fees.changePrice(entryId, amount, name, uid);
    } catch (...) {
        if (self)
            fail(QStringLiteral("[queue] price change failed: "));
    }
}

QCoro::Task<void> ReceptionDeskController::setVisitFree(models::QueueEntry entry, bool makeFree)
{
    QPointer<ReceptionDeskController> self(this);
    const services::VisitFeeService fees(m_database);
    const QString entryId = entry.id;
    const QString name = m_user.displayName;
    const QString uid = m_user.id;
    try {
        co_await fees.setVisitFree(entryId, makeFree, name, uid);
    } catch (...) {
        if (self)
            fail(QStringLiteral("[queue] free/paid change failed: "));
    }
}

QCoro::Task<void> ReceptionDeskController::toggleFollowUp(models::QueueEntry entry)
{
    QPointer<ReceptionDeskController> self(this);
    const services::VisitFeeService fees(m_database);
    const QString entryId = entry.id;
    // The target is the opposite of the flag in the copy the caller passed in, not of what the
    // database holds by now. Two calls with the same copy, followUp false, both ask for true
    // instead of cancelling each other out.
    const bool on = !entry.followUp;
    const QString name = m_user.displayName;
    const QString uid = m_user.id;
    try {
        co_await fees.setFollowUp(entryId, on, name, uid);
    } catch (...) {
        if (self)
            fail(QStringLiteral("[queue] follow-up change failed: "));
    }
}

QCoro::Task<void> ReceptionDeskController::addProcedure(models::QueueEntry entry, models::DentalProcedure procedure)
{
    // A treatment is stored for a patient, so an entry without a patient id ends here with no
    // write and no message.
    const QString patientId = entry.patientId.value_or(QString());
    if (patientId.isEmpty())
        co_return;
    models::Treatment t;
    t.patientId = patientId;
    t.procedureCode = procedure.code;
    t.procedureName = procedure.name;
    t.price = procedure.defaultPrice;
    t.currency = m_currency;
    // The work is credited to the entry's doctor; only an entry that has none falls back to the
    // desk's user.
    t.doctorId = entry.doctorId.value_or(m_user.id);
    t.doctorName = entry.doctorName.value_or(m_user.displayName);
    t.status = models::TreatmentStatus::planned;
    t.plannedAt = utils::Clock::now();
    QPointer<ReceptionDeskController> self(this);
    try {
        co_await services::TreatmentService(m_database).addTreatment(t);
    } catch (...) {
        if (self)
            fail(QStringLiteral("[queue] add procedure failed: "));
    }
}

QCoro::Task<void> ReceptionDeskController::repriceProcedure(models::Treatment procedure, double price)
{
    QPointer<ReceptionDeskController> self(this);
    const services::TreatmentService treatments(m_database);
    try {
        // The amount already paid picks the path. A procedure of 50,000 with 20,000 paid has
        // payments to take back before its price can change; with 0 paid there are none and a
        // plain update is enough.
        if (procedure.paidAmount > 0) {
            // Takes back every payment that paid it, with the shares they gave other procedures, and sets
            // the new price, in one transaction.
            models::Treatment corrected = procedure;
            corrected.price = price;
            co_await treatments.reviseTreatmentAndResetPayments(corrected, m_currency);
        } else {
            const models::Treatment repriced = procedure.copyWith({.price = price, .paidAmount = 0.0});
            co_await treatments.updateTreatment(repriced, m_currency);
        }
    } catch (...) {
        if (self)
            fail(QStringLiteral("[queue] procedure reprice failed: "));
    }
}

QCoro::Task<void> ReceptionDeskController::removeProcedure(models::Treatment procedure)
{
    QPointer<ReceptionDeskController> self(this);
    const services::TreatmentService treatments(m_database);
    try {
        // Makes the same choice as repriceProcedure: a procedure with money on it is deleted
        // together with the reset of its payments, an unpaid one is simply deleted. A StateError
        // from either call carries its own text for the person, so it is caught ahead of the
        // general handler, which would replace that text with fail()'s.
        if (procedure.paidAmount > 0)
            co_await treatments.deleteTreatmentAndResetPayments(procedure, m_currency);
        else
            co_await treatments.deleteTreatment(procedure.patientId, procedure.id, procedure, m_strings);
    } catch (const services::StateError& e) {
        if (self)
            tell(e.message(), true);
    } catch (...) {
        if (self)
            fail(QStringLiteral("[queue] remove procedure failed: "));
    }
}

QCoro::Task<void> ReceptionDeskController::repricePayment(models::Payment payment, double amount)
{
    // A payment without a patient id is left alone, with no message. Otherwise only the payment's
    // id and the new amount go to the service, not the copy held by the desk.
    if (payment.patientId.isEmpty())
        co_return;
    QPointer<ReceptionDeskController> self(this);
    try {
        co_await services::TreatmentService(m_database).repriceTreatmentPayment(payment.id, amount, m_currency);
    } catch (...) {
        if (self)
            fail(QStringLiteral("[queue] payment reprice failed: "));
    }
}

} // namespace screens
