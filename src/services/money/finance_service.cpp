/*
 * Reads, watches, totals and changes the clinic's payments and expenses in the cloud database.
 * Range reads and streams share one date query; range reads are decoded and sorted off the calling
 * thread, and the payment streams use the same decoder, so their lists have the same order.
 * Payment writes go through paymentDoc, which tests the id first. Expense writes first await
 * signedInPurchaser and only then touch the collection. The service holds nothing but its database
 * handle, so calls don't depend on one another.
 */
#include "services/money/finance_service.h"

#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/query_snapshot.h"
#include "services/document_ids.h"
#include "services/read_off_thread.h"
#include "services/signed_in_staff.h"

#include <algorithm>
#include <stdexcept>

namespace services {

namespace finance_detail {

const QString kPayments = QStringLiteral("payments");
const QString kExpenses = QStringLiteral("expenses");
const QString kFinanceDate = QStringLiteral("date");
const QString kFinanceAmount = QStringLiteral("amount");

// Both ends are included, so equal bounds select exactly that date. The bounds are texts and must
// be written the same way as the stored dates; a start after the end matches nothing.
cloud::Query rangeQuery(const cloud::Database& db, const QString& collection, const QString& start,
                        const QString& end)
{
    return db.collection(collection).where(kFinanceDate, cloud::Op::Ge, start).where(kFinanceDate, cloud::Op::Le, end);
}

// Shared by the range read and both payment streams. It works on the snapshot alone and touches no
// shared state, which lets it run on a worker.
QList<models::Payment> paymentsNewestDayFirst(const cloud::QuerySnapshot& snapshot)
{
    QList<models::Payment> payments;
    for (const cloud::DocumentSnapshot& doc : snapshot.docs())
        payments.append(models::Payment::fromFirestore(doc.id(), doc.data()));
    // The stable sort keeps payments of the same date in the order the query returned them, so
    // they don't swap places between two reads of the same result.
    std::stable_sort(payments.begin(), payments.end(),
                     [](const models::Payment& a, const models::Payment& b) { return a.date > b.date; });
    return payments;
}

// Builds the reference for the payment writes below. The id is tested before the reference is
// made, because a slash in it would address a different path; a bad id throws
// std::invalid_argument to whoever awaits the write.
cloud::DocumentRef paymentDoc(const cloud::Database& db, const QString& id)
{
    if (!isSingleSegmentId(id))
        throw std::invalid_argument("payment id is not a single document id: " + id.toStdString());
    return db.collection(kPayments).doc(id);
}

// The signed-in staff member, who must be one that records the clinic's purchases: administrators and
// receptionists, as for sales.
QCoro::Task<models::AppUser> signedInPurchaser(cloud::Database database)
{
    const SignedInStaff staff(database);
    const models::AppUser user = co_await staff.acting();
    // Either role is enough. The user is handed back so that adding and updating can record it on
    // the expense; deleting awaits only the check.
    SignedInStaff::check(user.isAdmin() || user.isReceptionist(),
                         QStringLiteral("Only administrators and receptionists record purchases."));
    co_return user;
}

} // namespace finance_detail

namespace fd = finance_detail;

FinanceService::FinanceService(cloud::Database database)
    : m_database(std::move(database))
{
}

// Writes the payment's full map under the id the caller chose, unlike addExpense, which gets a new
// id from the collection. The id used is the parameter, not one inside the payment.
QCoro::Task<void> FinanceService::setPayment(QString id, models::Payment payment) const
{
    const cloud::DocumentRef ref = fd::paymentDoc(m_database, id);
    const cloud::ValueMap data = payment.toMap();
    co_await ref.set(data);
}

QCoro::Task<QList<models::Payment>> FinanceService::paymentsForPatient(QString patientId) const
{
    // An empty id gives an empty list without a query, rather than matching payments stored with
    // an empty patientId.
    if (patientId.isEmpty())
        co_return {};
    const cloud::Query query
        = m_database.collection(fd::kPayments).where(QStringLiteral("patientId"), cloud::Op::Eq, patientId);
    const cloud::QuerySnapshot snapshot = co_await query.get();
    QList<models::Payment> payments;
    for (const cloud::DocumentSnapshot& doc : snapshot.docs())
        payments.append(models::Payment::fromFirestore(doc.id(), doc.data()));
    // Ordered by creation time here, while watchPaymentsForPatient orders the same patient's
    // payments by date, so the two lists can differ in order.
    std::stable_sort(payments.begin(), payments.end(),
                     [](const models::Payment& a, const models::Payment& b) { return a.createdAt > b.createdAt; });
    co_return payments;
}

QCoro::Task<QList<models::Payment>> FinanceService::paymentsForRange(QString start, QString end) const
{
    // A year holds tens of thousands of payments: they are read into records and ordered on a worker.
    const cloud::Query query = fd::rangeQuery(m_database, fd::kPayments, start, end);
    co_return co_await readOffThread(query, &fd::paymentsNewestDayFirst);
}

// Each snapshot is decoded and sorted as a whole, so a listener receives a full list to show, not
// a difference to merge.
FinanceService::PaymentStream FinanceService::watchPaymentsForRange(const QString& start, const QString& end) const
{
    const std::function<QList<models::Payment>(const cloud::QuerySnapshot&)> toList = &fd::paymentsNewestDayFirst;
    return cloud::snapshotStream(fd::rangeQuery(m_database, fd::kPayments, start, end)).map(toList);
}

FinanceService::PaymentStream FinanceService::watchPaymentsForPatient(const QString& patientId) const
{
    const std::function<QList<models::Payment>(const cloud::QuerySnapshot&)> toList = &fd::paymentsNewestDayFirst;
    return cloud::snapshotStream(
        m_database.collection(fd::kPayments).where(QStringLiteral("patientId"), cloud::Op::Eq, patientId))
        .map(toList);
}

// Uses the same query as paymentsForRange but decodes no payments. It suits a caller that only
// needs to know when to read the range again.
cloud::LiveStream<cloud::ResultChanged> FinanceService::paymentChangesForRange(const QString& start,
                                                                              const QString& end) const
{
    return cloud::changeStream(fd::rangeQuery(m_database, fd::kPayments, start, end));
}

cloud::LiveStream<cloud::ResultChanged> FinanceService::expenseChangesForRange(const QString& start,
                                                                              const QString& end) const
{
    return cloud::changeStream(fd::rangeQuery(m_database, fd::kExpenses, start, end));
}

QCoro::Task<QList<models::Expense>> FinanceService::expensesForRange(QString start, QString end) const
{
    // Captures nothing, so it can run on the worker after this scope has moved on. Expenses of the
    // same date keep the query's order.
    const auto decode = [](const cloud::QuerySnapshot& snapshot) {
        QList<models::Expense> expenses;
        for (const cloud::DocumentSnapshot& doc : snapshot.docs())
            expenses.append(models::Expense::fromFirestore(doc.id(), doc.data()));
        std::stable_sort(expenses.begin(), expenses.end(),
            [](const models::Expense& a, const models::Expense& b) { return a.date > b.date; });
        return expenses;
    };
    const cloud::Query query = fd::rangeQuery(m_database, fd::kExpenses, start, end);
    co_return co_await readOffThread(query, decode);
}

// Plain sum in double, 0.0 for an empty list. Payments of every type in the list count, so the
// caller filters beforehand if it wants only some.
double FinanceService::totalPayments(const QList<models::Payment>& payments)
{
    double total = 0.0;
    for (const models::Payment& p : payments)
        total += p.amount;
    return total;
}

double FinanceService::totalExpenses(const QList<models::Expense>& expenses)
{
    double total = 0.0;
    for (const models::Expense& e : expenses)
        total += e.amount;
    return total;
}

// The new document's id is returned only after the write has finished. An id already present in
// the expense plays no part in choosing the document.
QCoro::Task<QString> FinanceService::addExpense(models::Expense expense) const
{
    // A coroutine keeps only the this pointer across a wait. The copy in its frame keeps the
    // database handle valid even if the service object is destroyed while the staff check is
    // pending.
    const FinanceService self = *this;
    const models::AppUser user = co_await fd::signedInPurchaser(self.m_database);
    // Overwrites whatever the caller put there, so the record names the signed-in account.
    expense.createdBy = user.id;
    expense.title = expense.title.trimmed(); // a title is listed and printed by its first letter
    const cloud::DocumentRef ref = self.m_database.collection(fd::kExpenses).doc();
    const cloud::ValueMap data = expense.toMap();
    co_await ref.set(data);
    co_return ref.id();
}

// Tests the id before the staff check, so a bad id fails without waiting on the database.
QCoro::Task<void> FinanceService::updateExpense(models::Expense expense) const
{
    if (!isSingleSegmentId(expense.id))
        throw std::invalid_argument("expense id is not a single document id");
    const FinanceService self = *this;
    const models::AppUser user = co_await fd::signedInPurchaser(self.m_database);
    // Set on each update as well, so after an edit this names the person who saved last.
    expense.createdBy = user.id;
    expense.title = expense.title.trimmed();
    cloud::ValueMap fields = expense.toMap(models::WriteKind::Rewrite);
    // An update changes only the fields it names, so leaving this one out preserves the stored
    // creation time.
    fields.remove(QStringLiteral("createdAt"));
    const cloud::DocumentRef ref = self.m_database.collection(fd::kExpenses).doc(expense.id);
    co_await ref.update(fields);
}

QCoro::Task<void> FinanceService::deleteExpense(QString id) const
{
    if (!isSingleSegmentId(id))
        throw std::invalid_argument("expense id is not a single document id");
    const FinanceService self = *this;
    // Awaited for the check alone; the returned user isn't needed. It must finish before remove()
    // is called, or a refusal would come too late.
    co_await fd::signedInPurchaser(self.m_database);
    const cloud::DocumentRef ref = self.m_database.collection(fd::kExpenses).doc(id);
    co_await ref.remove();
}

// Changes the amount and nothing else: allocations and type stay as stored. For a payment split
// into allocations, updateTreatmentPayment writes both.
QCoro::Task<void> FinanceService::updatePaymentAmount(QString id, double amount) const
{
    const cloud::DocumentRef ref = fd::paymentDoc(m_database, id);
    const cloud::ValueMap fields{{fd::kFinanceAmount, amount}};
    co_await ref.update(fields);
}

// Amount and allocations go into one update, so a reader doesn't see a new total beside old parts.
// The two aren't compared here: the caller must pass parts that add up to the amount.
QCoro::Task<void> FinanceService::updateTreatmentPayment(QString id, QList<models::PaymentAllocation> allocations,
                                                         double amount) const
{
    cloud::ValueList list;
    for (const models::PaymentAllocation& a : allocations)
        list.append(a.toMap());
    const cloud::DocumentRef ref = fd::paymentDoc(m_database, id);
    const cloud::ValueMap fields{{fd::kFinanceAmount, amount}, {QStringLiteral("allocations"), list}};
    co_await ref.update(fields);
}

// Spreads a new total over the parts in their old proportions and returns new records, leaving the
// input as it was. Parts of 60 and 40 with the total going from 100 to 150 become 90 and 60.
// Nothing is rounded, so a part can have more decimals than the currency. An empty list stays
// empty.
QList<models::PaymentAllocation> FinanceService::rescaledAllocations(const QList<models::PaymentAllocation>& allocations,
                                                                     double oldTotal, double newTotal)
{
    QList<models::PaymentAllocation> scaled;
    for (qsizetype i = 0; i < allocations.size(); ++i) {
        models::PaymentAllocation a = allocations.at(i);
        // Without a positive old total there is no ratio to divide by, so the first part takes
        // everything: a new total of 50 over two parts gives 50 and 0.
        if (oldTotal > 0)
            a.amount = a.amount * (newTotal / oldTotal);
        else
            a.amount = i == 0 ? newTotal : 0.0;
        scaled.append(a);
    }
    return scaled;
}

QCoro::Task<void> FinanceService::updateVisitFee(QString id, double amount) const
{
    const cloud::DocumentRef ref = fd::paymentDoc(m_database, id);
    // The type follows the amount in the same update: 300 is stored as a visit, while 0 or less is
    // stored as revisitFree. A fee raised from 0 therefore turns the payment back into a visit.
    const cloud::ValueMap fields{
        {fd::kFinanceAmount, amount},
        {QStringLiteral("type"), amount > 0 ? models::PaymentTypes::visit : models::PaymentTypes::revisitFree}};
    co_await ref.update(fields);
}

// True for the two types that updateVisitFee switches between and for treatment payments; a
// payment of another type gives false.
bool FinanceService::goesWithQueueVisit(const models::Payment& payment)
{
    return payment.type == models::PaymentTypes::visit || payment.type == models::PaymentTypes::revisitFree
           || payment.type == models::PaymentTypes::treatment;
}

} // namespace services
