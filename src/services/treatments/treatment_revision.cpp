/*
 * Takes back or rescales money already recorded against stored procedures, so that payments, paid
 * amounts and the patient's account stay in step. Both transactions break a payment into one share
 * per procedure, compare or adjust those shares against freshly read procedures, and write the
 * results in one commit. The revision first uses plain reads to collect ids, then reads those
 * documents again inside the transaction and stops if the money no longer adds up. Repricing needs
 * only the payment id, because the payment leads it to the procedures. Each path ends in
 * refreshAccount, which recounts the account from the whole list.
 */
#include "services/treatments/treatment_service.h"

#include "platform/cloud/document_ref.h"
#include "platform/cloud/document_snapshot.h"
#include "platform/cloud/query_snapshot.h"
#include "services/document_ids.h"
#include "services/signed_in_staff.h"
#include "services/state_error.h"

#include <QDebug>
#include <algorithm>
#include <cmath>
#include <stdexcept>

using models::Payment;
using models::PaymentAllocation;
using models::Treatment;

namespace services {

namespace treatment_revision_detail {

// Thrown when the payments and paid amounts read in the transaction disagree. Both throws come
// before the first write is queued, so a refused revision changes nothing.
const QString changedDuringRevision = QStringLiteral("Procedure payment changed during revision");

void logSkippedId(const QString& id)
{
    qDebug().noquote() << QStringLiteral("[TreatmentService] skipped a stored id that is no document id: ") + id;
}

// Whole currency units, as the clinic's money is kept; amounts with cents keep their cents.
double roundedShare(double value, bool wholeUnits)
{
    // With wholeUnits false, 33.3333 gives 33.33; with it true, 33. Halves go away from zero, so
    // 2.5 gives 3.
    return wholeUnits ? std::round(value) : std::round(value * 100.0) / 100.0;
}

} // namespace treatment_revision_detail

using treatment_revision_detail::changedDuringRevision;
using treatment_revision_detail::logSkippedId;

// Allocations win over the payment's own procedure id, and repeated ids add up: A 30, A 20, B 50
// gives A 50, B 50. The result is empty when the payment names no procedure at all.
QMap<QString, double> TreatmentService::paymentShares(const Payment& payment)
{
    QMap<QString, double> shares;
    for (const PaymentAllocation& a : payment.allocations) {
        if (!a.treatmentId.isEmpty())
            shares[a.treatmentId] += a.amount;
    }
    const QString own = payment.treatmentId.value_or(QString());
    // Only a payment whose allocations name nothing falls back to its full amount; adding it
    // beside real allocations would count the money twice.
    if (shares.isEmpty() && !own.isEmpty())
        shares.insert(own, payment.amount);
    return shares;
}

// The total per procedure is what it loses if all these payments are deleted: one payment of A 50,
// B 50 and another of A 20 give A 70, B 50.
QMap<QString, double> TreatmentService::reversedShares(const QList<Payment>& payments)
{
    QMap<QString, double> total;
    for (const Payment& p : payments) {
        const QMap<QString, double> shares = paymentShares(p);
        for (auto it = shares.constBegin(); it != shares.constEnd(); ++it)
            total[it.key()] += it.value();
    }
    return total;
}

// The revision applies this test twice, on the plain read and again in the transaction, because a
// payment may be edited in between. A match on the payment's own id counts even if its allocations
// name only other procedures.
bool TreatmentService::paymentTouchesTreatment(const Payment& payment, const QString& treatmentId)
{
    if (!payment.isTreatment())
        return false;
    if (payment.treatmentId.value_or(QString()) == treatmentId)
        return true;
    return std::any_of(payment.allocations.cbegin(), payment.allocations.cend(),
                       [&treatmentId](const PaymentAllocation& a) { return a.treatmentId == treatmentId; });
}

// With remove set, only the id and patientId of the treatment are used; its other fields are
// ignored.
QCoro::Task<void> TreatmentService::deleteTreatmentAndResetPayments(Treatment treatment, QString currency) const
{
    co_await reviseTreatmentAndResetPayments(treatment, currency, true);
}

// Deletes the payments that touch the procedure and takes their shares off the other procedures
// they covered, then either removes the procedure or stores the correction with nothing paid. For
// example, a payment of 100 split A 60, B 40 disappears when A is revised: A goes to 0 and B loses
// 40.
QCoro::Task<void> TreatmentService::reviseTreatmentAndResetPayments(Treatment corrected, QString currency,
                                                                    bool remove) const
{
    // The coroutine suspends several times and may outlive the object it was called on, so it
    // works on its own copy.
    const TreatmentService self = *this;
    const QString patientId = corrected.patientId;
    const QString treatmentId = corrected.id;
    if (!isSingleSegmentId(patientId) || !isSingleSegmentId(treatmentId))
        throw std::invalid_argument("treatment id");
    const SignedInStaff staff(self.m_database);
    const models::AppUser user = co_await staff.acting();

    // Plain reads first: which procedures and payments the transaction must look at.
    const QList<Treatment> all = co_await self.getTreatments(patientId);
    const cloud::Query paymentsQuery = self.m_database.collection(QStringLiteral("payments"))
                                           .where(QStringLiteral("patientId"), cloud::Op::Eq, patientId);
    const cloud::QuerySnapshot found = co_await paymentsQuery.get();
    QStringList touchingIds;
    // The revised procedure goes in first so that it is read even if the list lacks it. Ids must
    // stay unique: a repeated one would enter kept twice and be counted twice in the account.
    QStringList ids{treatmentId};
    for (const Treatment& t : all) {
        if (!ids.contains(t.id))
            ids.append(t.id);
    }
    for (const cloud::DocumentSnapshot& doc : found.docs()) {
        const Payment p = Payment::fromFirestore(doc.id(), doc.data());
        if (!paymentTouchesTreatment(p, treatmentId))
            continue;
        touchingIds.append(doc.id());
        for (const QString& id : paymentShares(p).keys()) {
            if (!isSingleSegmentId(id))
                logSkippedId(id); // never read; the transaction then finds that share unexplained
            else if (!ids.contains(id))
                ids.append(id);
        }
    }
    // Changing what a stored procedure is, and so what was collected for it, is a doctor's decision; taking
    // one off the bill is open to the clinic's staff (each screen keeps its own tighter rule).
    if (!remove)
        SignedInStaff::check(user.isDoctor() || user.isAdmin(),
            QStringLiteral("Only doctors and administrators change a stored procedure."));

    const cloud::CollectionRef treatmentsRef = self._treatments(patientId);
    const cloud::CollectionRef paymentsRef = self.m_database.collection(QStringLiteral("payments"));
    const cloud::DocumentRef planRef = self._plan(patientId);
    const cloud::DocumentRef accountRef = self._account(patientId);
    // All reads come before the first write, and the lists are local to the body, so a repeated
    // run after a conflict starts from empty ones.
    const std::function<QCoro::Task<void>(cloud::Transaction&)> body =
        [=](cloud::Transaction& t) -> QCoro::Task<void> {
        QList<Treatment> kept;
        QHash<QString, qsizetype> index;
        for (const QString& id : ids) {
            const cloud::DocumentSnapshot doc = co_await t.get(treatmentsRef.doc(id));
            if (doc.exists()) {
                index.insert(id, kept.size());
                kept.append(Treatment::fromFirestore(doc.id(), doc.data()));
            }
        }
        QList<Payment> payments;
        for (const QString& id : touchingIds) {
            const cloud::DocumentSnapshot doc = co_await t.get(paymentsRef.doc(id));
            // A payment deleted meanwhile is left out; if the procedure still counts its money,
            // the comparison of paid amounts below fails.
            if (!doc.exists())
                continue;
            const Payment p = Payment::fromFirestore(doc.id(), doc.data());
            if (paymentTouchesTreatment(p, treatmentId))
                payments.append(p);
        }
        const cloud::DocumentSnapshot planDoc = co_await t.get(planRef);
        // This must precede the lookups below: index.value gives 0 for an unknown id, which would
        // silently select the first procedure in kept.
        if (!index.contains(treatmentId))
            throw StateError(QStringLiteral("Procedure no longer exists"));
        const QMap<QString, double> shares = reversedShares(payments);
        for (auto it = shares.constBegin(); it != shares.constEnd(); ++it) {
            // A share must belong to a stored procedure that holds at least that much. A share of
            // 40 against a paid amount of 25 stops the revision, while tolerance lets small
            // rounding differences pass.
            if (!index.contains(it.key()) || kept.at(index.value(it.key())).paidAmount + tolerance < it.value())
                throw StateError(changedDuringRevision);
        }
        // The opposite check, for the revised procedure only: paid money that these payments don't
        // explain, such as a payment added after the plain read, must not be wiped. Other
        // procedures may hold more, since payments that don't touch this one can have paid them.
        if (kept.at(index.value(treatmentId)).paidAmount > shares.value(treatmentId, 0.0) + tolerance)
            throw StateError(changedDuringRevision);

        // Holds the procedures as they will stand after the commit, so the account written below
        // agrees with them.
        QList<Treatment> remaining;
        for (Treatment stored : kept) {
            // The check above lets a share exceed the paid amount by up to tolerance, hence the
            // floor at zero.
            const double newPaid = std::max(0.0, stored.paidAmount - shares.value(stored.id, 0.0));
            if (stored.id == treatmentId) {
                if (remove) {
                    t.remove(treatmentsRef.doc(stored.id));
                    continue;
                }
                // Only the fields assigned here come from the caller; the rest keeps the values
                // just read, so a stale copy can't overwrite them.
                stored.procedureCode = corrected.procedureCode;
                stored.procedureName = corrected.procedureName;
                stored.price = corrected.price;
                stored.discount = corrected.discount;
                stored.toothNumbers = corrected.toothNumbers;
                stored.surfaces = corrected.surfaces;
                // Trimming only decides whether there is a note: blanks alone are stored as none,
                // other text as it was typed.
                const QString notes = corrected.notes.value_or(QString()).trimmed();
                stored.notes = notes.isEmpty() ? std::nullopt : std::optional<QString>(corrected.notes);
                stored.paidAmount = 0;
                t.update(treatmentsRef.doc(stored.id), stored.toMap());
            } else if (shares.contains(stored.id)) {
                // Procedures without a share are not written, yet they still join remaining
                // because the account counts them.
                stored.paidAmount = newPaid;
                t.update(treatmentsRef.doc(stored.id), stored.toMap());
            }
            remaining.append(stored);
        }
        // Payments go as a whole, including the parts meant for other procedures, which is why
        // those parts were subtracted above.
        for (const Payment& p : payments)
            t.remove(paymentsRef.doc(p.id));
        const models::DentalAccount account = accountFrom(remaining, currency);
        t.set(accountRef, account.toMap(), cloud::SetOptions::merge());
        if (planDoc.exists()) {
            cloud::ValueMap change{{QStringLiteral("lastBalance"), account.balance()}};
            // Clearing closedAt puts the plan back in use, but only when payments were taken back
            // and something is owed; _syncPlanBalance passes over plans that have it set.
            if (!payments.isEmpty() && account.balance() > 0)
                change.insert(QStringLiteral("closedAt"), cloud::Value());
            t.update(planRef, change);
        }
    };
    co_await self.m_database.runTransaction(body);
    // A procedure added after the list above was read is counted again.
    try {
        // The revision is already committed here, so a failed recount is logged instead of being
        // reported as a failed revision.
        co_await self.refreshAccount(patientId, currency);
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[TreatmentService] account refresh failed: ")
                                  + QString::fromUtf8(error.what());
    }
}

// Returns the amount actually recorded, which is below newAmount when the procedures can't hold it
// all. Repricing 100 split A 60, B 40 to 50 gives A 30 and B 20.
QCoro::Task<double> TreatmentService::repriceTreatmentPayment(QString paymentId, double newAmount,
                                                              QString currency) const
{
    const TreatmentService self = *this;
    // Written as a negation so that NaN is refused too; zero is accepted.
    if (!(newAmount >= 0))
        throw std::invalid_argument("amount");
    if (!isSingleSegmentId(paymentId))
        throw std::invalid_argument("paymentId");
    const SignedInStaff staff(self.m_database);
    co_await staff.acting();
    const cloud::DocumentRef paymentRef = self.m_database.collection(QStringLiteral("payments")).doc(paymentId);
    const cloud::Database database = self.m_database;
    // The patient is known only once the payment has been read, so the body hands the id out for
    // the refresh.
    struct Outcome {
        QString patientId;
        double recorded = 0;
    };
    const std::function<QCoro::Task<Outcome>(cloud::Transaction&)> body =
        [=](cloud::Transaction& t) -> QCoro::Task<Outcome> {
        const cloud::DocumentSnapshot doc = co_await t.get(paymentRef);
        if (!doc.exists())
            throw StateError(QStringLiteral("payment_not_found"));
        Payment payment = Payment::fromFirestore(doc.id(), doc.data());
        if (!payment.isTreatment() || !isSingleSegmentId(payment.patientId))
            throw StateError(QStringLiteral("payment_not_found"));
        const cloud::CollectionRef treatmentsRef =
            database.collection(QStringLiteral("patients/") + payment.patientId + QStringLiteral("/treatments"));

        // The shares in stored order; a payment without allocations is one share for its procedure.
        QList<PaymentAllocation> shares = payment.allocations;
        // Remembered so that a payment stored without allocations is not given a list when written
        // back.
        const bool hadAllocations = !shares.isEmpty();
        if (!hadAllocations && payment.treatmentId && !payment.treatmentId->isEmpty()) {
            PaymentAllocation whole;
            whole.treatmentId = *payment.treatmentId;
            whole.amount = payment.amount;
            shares.append(whole);
        }
        QHash<QString, Treatment> treatments;
        for (const PaymentAllocation& a : std::as_const(shares)) {
            if (!isSingleSegmentId(a.treatmentId)) {
                logSkippedId(a.treatmentId);
                // The skipped entry stays in shares and still takes its scaled part, but is
                // dropped later because no procedure is found for it.
                continue;
            }
            if (treatments.contains(a.treatmentId))
                continue;
            const cloud::DocumentSnapshot tdoc = co_await t.get(treatmentsRef.doc(a.treatmentId));
            if (tdoc.exists())
                treatments.insert(a.treatmentId, Treatment::fromFirestore(tdoc.id(), tdoc.data()));
        }

        const double oldTotal = payment.amount;
        const bool wholeUnits = std::floor(newAmount) == newAmount;
        QList<double> scaled;
        double given = 0;
        // Three shares of 30 on a payment of 90, repriced to 100, become 33, 33 and 34. With an
        // old total of zero there is no proportion to follow, so the first share gets everything.
        for (qsizetype i = 0; i < shares.size(); ++i) {
            double share;
            if (i == shares.size() - 1)
                share = newAmount - given; // the last share absorbs the rounding of the others
            else if (oldTotal > 0)
                share = treatment_revision_detail::roundedShare(shares.at(i).amount * newAmount / oldTotal, wholeUnits);
            else
                share = i == 0 ? newAmount : 0;
            given += share;
            scaled.append(share);
        }
        // Each procedure takes its new share within 0..what it may still hold; what does not fit is not taken.
        QList<PaymentAllocation> rewritten;
        double recorded = 0;
        QSet<QString> changed;
        for (qsizetype i = 0; i < shares.size(); ++i) {
            PaymentAllocation a = shares.at(i);
            auto found = treatments.find(a.treatmentId);
            if (found == treatments.end())
                continue; // the procedure is gone: its share cannot be re-credited
            // A reference, so a second allocation to the same procedure starts from the paid
            // amount the first one left.
            Treatment& treatment = found.value();
            const double without = std::max(0.0, treatment.paidAmount - a.amount);
            // With a net price of 100 and 70 paid, 30 of it by this payment, without is 40 and
            // room is 60; a scaled share of 80 is recorded as 60.
            const double room = std::max(0.0, treatment.netPrice() - without);
            const double share = std::clamp(scaled.at(i), 0.0, room);
            treatment.paidAmount = without + share;
            changed.insert(a.treatmentId);
            a.amount = share;
            recorded += share;
            rewritten.append(a);
        }
        for (const QString& id : std::as_const(changed))
            t.update(treatmentsRef.doc(id), treatments.value(id).toMap());
        // Stores the sum the procedures took rather than newAmount, so the payment and their paid
        // amounts agree.
        cloud::ValueMap update{{QStringLiteral("amount"), recorded}};
        if (hadAllocations) {
            cloud::ValueList list;
            for (const PaymentAllocation& a : std::as_const(rewritten))
                list.append(a.toMap());
            update.insert(QStringLiteral("allocations"), list);
        }
        t.update(paymentRef, update);
        co_return Outcome{payment.patientId, recorded};
    };
    const Outcome outcome = co_await database.runTransaction(body);
    co_await self.refreshAccount(outcome.patientId, currency);
    co_return outcome.recorded;
}

} // namespace services
