/*
 * Takes money for a patient's treatments: spread over a list, against one treatment, or in a
 * checkout that mixes new lines with old debts. Each path validates its input, finds the acting
 * user, then runs one transaction that raises paid amounts and writes at most one payment, whose
 * allocations say which treatment got what. The payment id doubles as a marker: when its document
 * already exists, nothing is written again. After the commit the account is refreshed, and its
 * balance drives the instalment plan, which is updated separately from the payment.
 */
#include "services/treatments/treatment_service.h"

#include "config/clinic_features.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/document_snapshot.h"
#include "services/document_ids.h"
#include "services/signed_in_staff.h"
#include "services/state_error.h"
#include "utils/clock.h"
#include "utils/date_helpers.h"

#include <QDebug>
#include <algorithm>
#include <stdexcept>

using models::Payment;
using models::PaymentAllocation;
using models::Treatment;
using models::TreatmentStatus;

namespace services {

namespace treatment_collect_detail {

// The treatment's own doctor wins; the passed one fills in only where the stored value is missing
// or empty. Id and name are chosen separately.
PaymentAllocation allocationFor(const Treatment& t, double amount, const std::optional<QString>& doctorId = {},
                                const std::optional<QString>& doctorName = {})
{
    PaymentAllocation a;
    a.treatmentId = t.id;
    a.procedureCode = t.procedureCode;
    a.procedureName = t.procedureName;
    a.doctorId = t.doctorId && !t.doctorId->isEmpty() ? t.doctorId : doctorId;
    a.doctorName = t.doctorName && !t.doctorName->isEmpty() ? t.doctorName : doctorName;
    a.amount = amount;
    return a;
}

// Empty values are left out of the count: "d1", "" and "d1" give "d1", while "d1" and "d2" give
// nullopt, as does a list with no values.
std::optional<QString> onlyDistinct(const QList<PaymentAllocation>& allocations,
                                    std::optional<QString> PaymentAllocation::*field)
{
    QSet<QString> seen;
    for (const PaymentAllocation& a : allocations) {
        const QString value = (a.*field).value_or(QString());
        if (!value.isEmpty())
            seen.insert(value);
    }
    if (seen.size() == 1)
        return *seen.begin();
    return std::nullopt;
}

// One "treatment" payment over the allocations, collected by the signed-in user.
Payment treatmentPayment(const QString& patientId, const QString& patientName, const QString& currency,
                         const QList<PaymentAllocation>& allocations, double amount, const QDateTime& now,
                         const models::AppUser& collector, const std::optional<QString>& visitId)
{
    Payment p;
    p.patientId = patientId;
    p.patientName = patientName;
    p.amount = amount;
    p.currency = currency.trimmed().isEmpty() ? QStringLiteral("IQD") : currency;
    p.type = models::PaymentTypes::treatment;
    p.date = utils::storedDay(now);
    p.visitId = visitId;
    // A payment spread over several treatments gets no single treatment id; its allocations hold
    // the split.
    if (allocations.size() == 1)
        p.treatmentId = allocations.first().treatmentId;
    p.doctorId = onlyDistinct(allocations, &PaymentAllocation::doctorId);
    p.doctorName = onlyDistinct(allocations, &PaymentAllocation::doctorName);
    p.allocations = allocations;
    p.collectorName = SignedInStaff::collectorNameOf(collector);
    p.createdBy = collector.id;
    return p;
}

// With 30 left, a debt of 50 gets 30 and a debt of 20 gets 20; once nothing is left, a debt gets
// 0. Callers subtract the share before moving to the next debt.
double shareOf(double owed, double rest)
{
    if (rest >= owed)
        return owed;
    return rest > 0 ? rest : 0;
}

// Ids become document names, so one that isn't a single path segment is refused before a reference
// is built from it.
void requireId(const QString& id, const char* what)
{
    if (!isSingleSegmentId(id))
        throw std::invalid_argument(what);
}

// The account after a refresh; when the refresh fails it is logged with the prefix and the stored account
// stands in.
QCoro::Task<models::DentalAccount> refreshedOrStored(TreatmentService service, QString patientId, QString currency,
                                                     QString logPrefix)
{
    // C++ allows no co_await inside a catch block, so the fallback read comes after it and is
    // chosen by the empty optional. The callers have already committed their transaction by now,
    // so a failed refresh must not look like a failed collection.
    std::optional<models::DentalAccount> account;
    try {
        account = co_await service.refreshAccount(patientId, currency);
    } catch (const std::exception& error) {
        qDebug().noquote() << logPrefix + QString::fromUtf8(error.what());
    }
    if (!account)
        account = co_await service.getAccount(patientId);
    co_return *account;
}

} // namespace treatment_collect_detail

using treatment_collect_detail::allocationFor;
using treatment_collect_detail::refreshedOrStored;
using treatment_collect_detail::requireId;
using treatment_collect_detail::shareOf;
using treatment_collect_detail::treatmentPayment;

bool TreatmentService::mayCollectAtSessionEnd(const models::AppUser& user)
{
    return !ClinicFeatures::receptionCollectsOnly || user.isReceptionist();
}

// Pays the listed treatments in sorted order, each in full before the next gets anything, and
// returns the sum recorded, which is lower than the amount when less is owed. The passed
// treatments supply only ids and order; debts come from the documents read inside the transaction.
// An empty list returns 0 before any other check.
QCoro::Task<double> TreatmentService::collectSession(QString collectorId, QString collectorName, QString currency,
                                                     std::optional<QString> doctorId,
                                                     std::optional<QString> doctorName, double amount,
                                                     QString patientId, QString patientName,
                                                     QList<Treatment> treatments, SessionOptions options) const
{
    // The payment is credited to the acting user found below, so these two arguments have no
    // effect.
    Q_UNUSED(collectorId);
    Q_UNUSED(collectorName);
    // A copy in the coroutine frame, so code after a co_await does not need the original service
    // to be still alive.
    const TreatmentService self = *this;
    const QList<Treatment> ordered = sortedOldestFirst(treatments);
    if (ordered.isEmpty())
        co_return 0.0;
    if (amount < 0)
        throw std::invalid_argument("amount");
    requireId(patientId, "patientId");
    const SignedInStaff staff(self.m_database);
    const models::AppUser collector = co_await staff.acting();
    if (options.endOfSession)
        SignedInStaff::check(
            mayCollectAtSessionEnd(collector), QStringLiteral("Only reception collects money as a session closes."));
    // Only a caller that passes the same id again is protected against collecting twice; an id
    // drawn here is new on each call.
    const QString paymentId = options.paymentId.value_or(self.newPaymentId());
    requireId(paymentId, "paymentId");
    const QDateTime now = utils::Clock::now();

    const cloud::CollectionRef treatmentsRef = self._treatments(patientId);
    QList<cloud::DocumentRef> refs;
    QSet<QString> listed;
    for (const Treatment& t : ordered) {
        requireId(t.id, "treatment id");
        // A treatment listed twice is read once; otherwise two copies would each be paid for the
        // same debt.
        if (!listed.contains(t.id)) {
            listed.insert(t.id);
            refs.append(treatmentsRef.doc(t.id));
        }
    }
    const cloud::DocumentRef paymentRef = self.m_database.collection(QStringLiteral("payments")).doc(paymentId);
    const bool writeOff = options.writeOffRemainder;
    const std::optional<QString> visitId = options.visitId;
    struct Outcome {
        double total = 0;
        bool alreadyRecorded = false;
    };
    // The lambda is a coroutine that reads its captures after suspensions, and those live in the
    // closure, not in its own frame. The named local keeps the closure alive until the transaction
    // has been awaited.
    const std::function<QCoro::Task<Outcome>(cloud::Transaction&)> body =
        [=](cloud::Transaction& t) -> QCoro::Task<Outcome> {
        const cloud::DocumentSnapshot earlier = co_await t.get(paymentRef);
        if (earlier.exists()) // a retry of a collection whose commit went through
            co_return Outcome{Payment::fromFirestore(earlier.id(), earlier.data()).amount, true};
        // The documents are read before the first write, as Firestore transactions require. A
        // treatment that no longer exists is passed over.
        QList<Treatment> read;
        for (const cloud::DocumentRef& ref : refs) {
            const cloud::DocumentSnapshot doc = co_await t.get(ref);
            if (doc.exists())
                read.append(Treatment::fromFirestore(doc.id(), doc.data()));
        }
        // These start afresh inside the body because Firestore may run it again on a conflict;
        // totals kept outside would carry over from the abandoned run.
        double rest = amount;
        double total = 0;
        QList<PaymentAllocation> allocations;
        for (Treatment& treatment : read) {
            const double owed = treatment.outstanding();
            if (owed <= 0)
                continue;
            const double share = shareOf(owed, rest);
            // A write-off turns the unpaid part into discount. With 60 to spend on debts of 100
            // and 50, the first gets 60 paid and 40 discount, the second 0 paid and 50 discount.
            // The second is still updated but has no allocation, and the payment is for 60.
            const bool writesOff = writeOff && owed - share > 0;
            total += share;
            rest -= share;
            if (share <= 0 && !writesOff)
                continue;
            treatment.paidAmount += share;
            if (writesOff)
                treatment.discount += owed - share;
            t.update(treatmentsRef.doc(treatment.id), treatment.toMap());
            if (share > 0)
                allocations.append(allocationFor(treatment, share, doctorId, doctorName));
        }
        if (total > 0) {
            const Payment payment =
                treatmentPayment(patientId, patientName, currency, allocations, total, now, collector, visitId);
            t.set(paymentRef, payment.toMap());
        }
        co_return Outcome{total, false};
    };
    const Outcome outcome = co_await self.m_database.runTransaction(body);

    const models::DentalAccount account =
        co_await refreshedOrStored(self, patientId, currency, QStringLiteral("[TreatmentService] account refresh failed: "));
    // The plan follows the account's balance after the refresh: a write-off that leaves nothing owed
    // closes it. A doctor's own view leaves the plan alone.
    const double balance = account.balance();
    // A repeat skips the plan so that one payment does not use up instalments twice. The balance
    // test lets a call that took no money still close the plan.
    if (!options.doctorScope && !outcome.alreadyRecorded && (outcome.total > 0 || balance <= 0))
        co_await self.recordPlanPayment(patientId, outcome.total, balance);
    co_return outcome.total;
}

// Collects on one treatment and returns its stored state with the amount recorded. Unlike in
// collectSession, a missing treatment document is an error here.
QCoro::Task<CollectOutcome> TreatmentService::collect(Treatment treatment, QString collectorId,
                                                      QString collectorName, QString currency, QString patientName,
                                                      double amount, std::optional<QString> paymentId) const
{
    Q_UNUSED(collectorId);
    Q_UNUSED(collectorName);
    const TreatmentService self = *this;
    // The negated comparison turns away NaN along with zero and negative amounts. The treatment
    // comes back as passed, before any id check or sign-in.
    if (!(amount > 0))
        co_return CollectOutcome{treatment, 0};
    requireId(treatment.patientId, "patientId");
    requireId(treatment.id, "treatment id");
    const SignedInStaff staff(self.m_database);
    const models::AppUser collector = co_await staff.acting();
    const QString id = paymentId.value_or(self.newPaymentId());
    requireId(id, "paymentId");
    const QDateTime now = utils::Clock::now();
    const cloud::DocumentRef ref = self._treatments(treatment.patientId).doc(treatment.id);
    const cloud::DocumentRef paymentRef = self.m_database.collection(QStringLiteral("payments")).doc(id);
    struct Outcome {
        CollectOutcome result;
        bool alreadyRecorded = false;
    };
    const std::function<QCoro::Task<Outcome>(cloud::Transaction&)> body =
        [=](cloud::Transaction& t) -> QCoro::Task<Outcome> {
        const cloud::DocumentSnapshot earlier = co_await t.get(paymentRef);
        const cloud::DocumentSnapshot doc = co_await t.get(ref);
        if (!doc.exists())
            throw StateError(QStringLiteral("treatment_not_found"));
        Treatment stored = Treatment::fromFirestore(doc.id(), doc.data());
        if (earlier.exists())
            co_return Outcome{{stored, Payment::fromFirestore(earlier.id(), earlier.data()).amount}, true};
        // Offering 80 against 50 owed records 50, and the caller learns of the cut only from the
        // recorded value.
        const double paid = std::clamp(amount, 0.0, stored.outstanding());
        if (paid <= 0)
            co_return Outcome{{stored, 0}, false};
        stored.paidAmount += paid;
        t.update(ref, stored.toMap());
        Payment payment = treatmentPayment(stored.patientId, patientName, currency, {allocationFor(stored, paid)},
                                           paid, now, collector, stored.visitId);
        payment.treatmentId = stored.id;
        // Replaces what treatmentPayment worked out, so the doctor is kept exactly as stored on
        // the treatment, even when empty.
        payment.doctorId = stored.doctorId;
        payment.doctorName = stored.doctorName;
        t.set(paymentRef, payment.toMap());
        co_return Outcome{{stored, paid}, false};
    };
    const Outcome outcome = co_await self.m_database.runTransaction(body);

    const models::DentalAccount account =
        co_await refreshedOrStored(self, treatment.patientId, currency, QStringLiteral("[TreatmentService] account refresh failed: "));
    if (!outcome.alreadyRecorded)
        co_await self.recordPlanPayment(treatment.patientId, outcome.result.recorded, account.balance());
    co_return outcome.result;
}

// Works out the split without storing anything: old debts first, in list order, then new lines at
// net price. Old debts of 30 and 50, a new line of 40 and an amount of 100 give a total due of
// 120, old shares of 30 and 50 and a new share of 20. An amount of 150 would be cut to 120.
QuickCheckoutSplit TreatmentService::quickCheckoutAllocations(const QList<Treatment>& newLines,
                                                              const QList<Treatment>& oldTreatments, double amount)
{
    if (amount < 0)
        throw std::invalid_argument("amount");
    QuickCheckoutSplit split;
    double oldDue = 0;
    for (const Treatment& t : oldTreatments)
        oldDue += t.outstanding();
    double newDue = 0;
    for (const Treatment& t : newLines)
        newDue += t.netPrice();
    split.totalDue = oldDue + newDue;
    split.paid = std::clamp(amount, 0.0, split.totalDue);
    double rest = split.paid;
    for (const Treatment& t : oldTreatments) {
        const double share = shareOf(t.outstanding(), rest);
        // A share is appended even when it is 0, so the share lists line up by index with the
        // inputs; recordQuickCheckout relies on that.
        split.oldShares.append(share);
        rest -= share;
    }
    for (const Treatment& t : newLines) {
        const double share = shareOf(t.netPrice(), rest);
        split.newShares.append(share);
        rest -= share;
    }
    return split;
}

// Draws ids without writing documents. A caller that keeps them and passes them again lets
// recordQuickCheckout recognise a repeat.
QuickCheckoutIds TreatmentService::drawQuickCheckoutIds(const QString& patientId, int newLines) const
{
    QuickCheckoutIds ids;
    for (int i = 0; i < newLines; ++i)
        ids.treatmentIds.append(_treatments(patientId).doc().id());
    ids.paymentId = newPaymentId();
    return ids;
}

// Stores the new lines as completed treatments and spreads the amount over old debts and then
// these lines, in one transaction. Old treatments are reread by id, so their debts come from
// storage, while new lines are taken from the caller. With an amount of 0 the new lines are still
// stored, without a payment.
QCoro::Task<QuickCheckoutResult> TreatmentService::recordQuickCheckout(QString collectorId, QString collectorName,
                                                                       QString currency, QList<Treatment> newLines,
                                                                       QList<Treatment> oldTreatments, double amount,
                                                                       QString patientId, QString patientName,
                                                                       std::optional<QuickCheckoutIds> givenIds) const
{
    Q_UNUSED(collectorId);
    Q_UNUSED(collectorName);
    const TreatmentService self = *this;
    if (newLines.isEmpty() && oldTreatments.isEmpty())
        throw std::invalid_argument("Checkout must contain old or new procedures");
    if (amount < 0)
        throw std::invalid_argument("amount");
    // Lines are stored and looked up under this one patient, so another patient's line would end
    // up in the wrong place.
    for (const QList<Treatment>* list : {&newLines, &oldTreatments}) {
        for (const Treatment& t : *list) {
            if (t.patientId != patientId)
                throw std::invalid_argument("Every checkout line must belong to the patient");
        }
    }
    requireId(patientId, "patientId");
    for (const Treatment& t : oldTreatments)
        requireId(t.id, "treatment id");
    const QuickCheckoutIds ids = givenIds ? *givenIds : self.drawQuickCheckoutIds(patientId, int(newLines.size()));
    if (ids.treatmentIds.size() != newLines.size())
        throw std::invalid_argument("ids");
    for (const QString& id : ids.treatmentIds)
        requireId(id, "treatment id");
    requireId(ids.paymentId, "paymentId");
    const SignedInStaff staff(self.m_database);
    const models::AppUser collector = co_await staff.acting();
    const QDateTime now = utils::Clock::now();

    const cloud::CollectionRef treatmentsRef = self._treatments(patientId);
    const cloud::DocumentRef paymentRef = self.m_database.collection(QStringLiteral("payments")).doc(ids.paymentId);
    QStringList oldIds;
    for (const Treatment& t : oldTreatments) {
        // Without this, a repeated old treatment would enter the split twice and its debt would be
        // counted twice.
        if (!oldIds.contains(t.id))
            oldIds.append(t.id);
    }
    const std::function<QCoro::Task<QuickCheckoutResult>(cloud::Transaction&)> body =
        [=](cloud::Transaction& t) -> QCoro::Task<QuickCheckoutResult> {
        QuickCheckoutResult result;
        // A retry of a cart whose commit went through finds its own documents and writes nothing.
        const cloud::DocumentSnapshot earlier = co_await t.get(paymentRef);
        QList<Treatment> storedLines;
        for (const QString& id : ids.treatmentIds) {
            const cloud::DocumentSnapshot doc = co_await t.get(treatmentsRef.doc(id));
            if (doc.exists())
                storedLines.append(Treatment::fromFirestore(doc.id(), doc.data()));
        }
        // Either sign is enough: a checkout that took no money leaves lines but no payment, and
        // one with only old debts leaves a payment but no lines.
        if (earlier.exists() || !storedLines.isEmpty()) {
            result.alreadyRecorded = true;
            result.treatments = storedLines;
            if (earlier.exists()) {
                const Payment payment = Payment::fromFirestore(earlier.id(), earlier.data());
                result.paid = payment.amount;
                for (const PaymentAllocation& a : payment.allocations)
                    result.allocations[a.treatmentId] += a.amount;
            }
            double stillOwed = 0;
            for (const Treatment& line : storedLines)
                stillOwed += line.outstanding();
            result.totalDue = result.paid + stillOwed;
            co_return result;
        }
        QList<Treatment> owing;
        for (const QString& id : oldIds) {
            const cloud::DocumentSnapshot doc = co_await t.get(treatmentsRef.doc(id));
            if (!doc.exists())
                continue;
            const Treatment stored = Treatment::fromFirestore(doc.id(), doc.data());
            // Debts settled since the caller loaded its list drop out here, as do treatments that
            // are not completed.
            if (stored.status == TreatmentStatus::completed && stored.outstanding() > 0)
                owing.append(stored);
        }
        // Sorting has to come before the split, because shares are matched to this list by index.
        owing = sortedOldestFirst(owing);
        const QuickCheckoutSplit split = quickCheckoutAllocations(newLines, owing, amount);
        QList<PaymentAllocation> allocations;
        for (qsizetype i = 0; i < owing.size(); ++i) {
            Treatment old = owing.at(i);
            // An old debt is reported even when the money ran out before reaching it; only one
            // with a share is updated and allocated.
            result.oldTreatmentIds.insert(old.id);
            const double share = split.oldShares.at(i);
            if (share > 0) {
                old.paidAmount += share;
                t.update(treatmentsRef.doc(old.id), old.toMap());
                allocations.append(allocationFor(old, share));
                result.allocations[old.id] += share;
            }
            result.treatments.append(old);
        }
        for (qsizetype i = 0; i < newLines.size(); ++i) {
            Treatment line = newLines.at(i);
            // The caller's id, paid amount, status and completion time are overwritten; only a
            // valid planned date survives.
            line.id = ids.treatmentIds.at(i);
            line.patientId = patientId;
            line.paidAmount = split.newShares.at(i);
            line.status = TreatmentStatus::completed;
            line.completedAt = now;
            if (!line.plannedAt.isValid())
                line.plannedAt = now;
            t.set(treatmentsRef.doc(line.id), line.toMap());
            if (line.paidAmount > 0) {
                allocations.append(allocationFor(line, line.paidAmount));
                result.allocations[line.id] += line.paidAmount;
            }
            result.treatments.append(line);
        }
        if (split.paid > 0) {
            const Payment payment =
                treatmentPayment(patientId, patientName, currency, allocations, split.paid, now, collector, {});
            t.set(paymentRef, payment.toMap());
        }
        result.paid = split.paid;
        result.totalDue = split.totalDue;
        co_return result;
    };
    const QuickCheckoutResult result = co_await self.m_database.runTransaction(body);

    const models::DentalAccount account =
        co_await refreshedOrStored(self, patientId, currency, QStringLiteral("[TreatmentService] quick checkout account refresh failed: "));
    // Only newly taken money moves the plan here, so neither a repeat nor an unpaid checkout
    // touches it.
    if (result.paid > 0 && !result.alreadyRecorded)
        co_await self.recordPlanPayment(patientId, result.paid, account.balance());
    co_return result;
}

} // namespace services
