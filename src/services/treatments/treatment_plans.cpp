/*
 * Reads, sets, removes and advances a patient's instalment plan, going through the document
 * reference that _plan gives. Reading, cancelling and recording log a failure and carry on,
 * whereas a failed write while setting a plan reaches the caller. Recording expects the balance
 * left after the payment, so the account has to be brought up to date first.
 */
#include "services/treatments/treatment_service.h"

#include "platform/cloud/document_ref.h"
#include "platform/cloud/document_snapshot.h"
#include "services/signed_in_staff.h"
#include "utils/clock.h"

#include <QDebug>
#include <algorithm>

using models::InstallmentPlan;
using models::Treatment;

namespace services {

// nullopt covers three cases the caller can't tell apart: no document, a plan of fewer than one
// month, and a failed read.
QCoro::Task<std::optional<InstallmentPlan>> TreatmentService::getPlan(QString patientId) const
{
    const cloud::DocumentRef ref = _plan(patientId);
    try {
        const cloud::DocumentSnapshot doc = co_await ref.get();
        if (!doc.exists())
            co_return std::nullopt;
        const InstallmentPlan plan = InstallmentPlan::fromDoc(doc);
        if (plan.months < 1)
            co_return std::nullopt;
        co_return plan;
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[TreatmentService] getPlan failed: ") + QString::fromUtf8(error.what());
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<InstallmentPlan>> TreatmentService::setPlanMonths(QString patientId, QString currency,
                                                                            int months, QString setByUserId,
                                                                            double balance) const
{
    const TreatmentService self = *this;
    // With nothing owed there is nothing to spread, so an existing plan is removed instead.
    if (balance <= 0) {
        co_await self.cancelPlan(patientId);
        co_return std::nullopt;
    }
    // The creator is whoever is signed in, not a name the caller passes.
    const SignedInStaff staff(self.m_database);
    const models::AppUser user = co_await staff.acting();
    Q_UNUSED(setByUserId);
    // A request for 1 month becomes 2, and one for 24 becomes 12.
    const int clamped = std::clamp(months, 2, 12);
    const std::optional<InstallmentPlan> current = co_await self.getPlan(patientId);
    const QDateTime now = utils::Clock::now();
    // Changing the months keeps the current plan's start date and, unless it is empty, its
    // creator.
    InstallmentPlan plan = InstallmentPlan::create(clamped, balance, current ? current->startedAt : now,
                                                   currency.trimmed().isEmpty() ? QStringLiteral("IQD") : currency,
                                                   current && !current->createdBy.isEmpty() ? current->createdBy
                                                                                           : user.id);
    plan.lastBalance = balance;
    // Instalments are counted anew against the present balance, and a closed plan opens again.
    plan.monthsUsed = 0;
    plan.lastPaymentAt = current ? current->lastPaymentAt : std::nullopt;
    plan.closedAt = std::nullopt;
    const cloud::DocumentRef ref = self._plan(patientId);
    co_await ref.set(plan.toMap());
    co_return plan;
}

QCoro::Task<void> TreatmentService::cancelPlan(QString patientId) const
{
    const cloud::DocumentRef ref = _plan(patientId);
    try {
        co_await ref.remove();
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[TreatmentService] cancelPlan failed: ") + QString::fromUtf8(error.what());
    }
}

QCoro::Task<void> TreatmentService::recordPlanPayment(QString patientId, double amount, double remaining) const
{
    const QDateTime now = utils::Clock::now();
    const cloud::DocumentRef ref = _plan(patientId);
    const cloud::Database database = m_database;
    const std::function<QCoro::Task<void>(cloud::Transaction&)> body =
        [ref, amount, remaining, now](cloud::Transaction& t) -> QCoro::Task<void> {
        const cloud::DocumentSnapshot doc = co_await t.get(ref);
        if (!doc.exists())
            co_return;
        const InstallmentPlan plan = InstallmentPlan::fromDoc(doc);
        // A closed plan stays as it is, so later payments don't move its closing date.
        if (plan.closedAt || plan.months <= 0)
            co_return;
        // The balance before the payment is rebuilt from the arguments: 100 paid with 200 left
        // means 300 was owed.
        const int covered = plan.instalmentsCoveredBy(amount, remaining + amount);
        InstallmentPlan::Changes changes;
        changes.monthsUsed = plan.monthsUsed + covered;
        // A call with an amount of 0 can close the plan but must not count as a payment date.
        if (amount > 0)
            changes.lastPaymentAt = now;
        if (remaining <= 0)
            changes.closedAt = now;
        t.set(ref, plan.copyWith(remaining, changes).toMap());
    };
    // The collecting methods have already committed the payment when they call this, so a failure
    // here is logged and not passed on to them.
    try {
        co_await database.runTransaction(body);
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[TreatmentService] recordPlanPayment failed: ")
                                  + QString::fromUtf8(error.what());
    }
}

// Debts of 50 and 30 plus a cancelled 40, with 60 paid, leave 20; with 100 paid the result is 0,
// not -20.
double TreatmentService::_remainingAfter(const QList<Treatment>& treatments, double amount)
{
    double owed = 0;
    for (const Treatment& t : treatments) {
        if (t.status != models::TreatmentStatus::cancelled)
            owed += t.outstanding();
    }
    return std::max(0.0, owed - amount);
}

} // namespace services
