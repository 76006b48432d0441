#pragma once

#include "models/expense.h"
#include "models/payment.h"
#include "platform/cloud/database.h"
#include "platform/cloud/live_stream.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace services {

// The single reader and writer of the clinic's money collections `payments` and `expenses`. Holds only the
// database handle; nothing is cached and nothing is caught: database failures reach the caller. Range
// reads take day keys and include both ends.
class FinanceService {
public:
    using PaymentStream = cloud::LiveStream<QList<models::Payment>>;

    explicit FinanceService(cloud::Database database);

    // Replaces payments/{id} whole. An id that is not one path segment fails with std::invalid_argument.
    QCoro::Task<void> setPayment(QString id, models::Payment payment) const;
    // Newest createdAt first; an empty id answers an empty list without a query.
    QCoro::Task<QList<models::Payment>> paymentsForPatient(QString patientId) const;
    // Newest day first.
    QCoro::Task<QList<models::Payment>> paymentsForRange(QString start, QString end) const;
    PaymentStream watchPaymentsForRange(const QString& start, const QString& end) const;
    // The patient's payments, a new list on every change (whichever window wrote it).
    PaymentStream watchPaymentsForPatient(const QString& patientId) const;
    QCoro::Task<QList<models::Expense>> expensesForRange(QString start, QString end) const;
    // That the payments or the expenses of the days from start to end changed, as any window writes them: for
    // a screen that reads them again (a year built and compared on every change would hold its window).
    cloud::LiveStream<cloud::ResultChanged> paymentChangesForRange(const QString& start, const QString& end) const;
    cloud::LiveStream<cloud::ResultChanged> expenseChangesForRange(const QString& start, const QString& end) const;

    static double totalPayments(const QList<models::Payment>& payments);
    static double totalExpenses(const QList<models::Expense>& expenses);

    // Purchases are recorded, edited and deleted by administrators and receptionists ("permission-denied"
    // otherwise); the stored creator is the signed-in staff member.
    QCoro::Task<QString> addExpense(models::Expense expense) const;
    // Keeps the stored createdAt; the document must exist.
    QCoro::Task<void> updateExpense(models::Expense expense) const;
    QCoro::Task<void> deleteExpense(QString id) const;

    QCoro::Task<void> updatePaymentAmount(QString id, double amount) const;
    // Replaces the whole allocation list (an empty list is stored as an empty list).
    QCoro::Task<void> updateTreatmentPayment(QString id, QList<models::PaymentAllocation> allocations,
                                             double amount) const;
    // The shares scaled from oldTotal to newTotal; with oldTotal 0 or less the first takes all.
    static QList<models::PaymentAllocation> rescaledAllocations(const QList<models::PaymentAllocation>& allocations,
                                                                double oldTotal, double newTotal);
    // amount, and type "visit" above 0 else "revisit_free"; the document must exist.
    QCoro::Task<void> updateVisitFee(QString id, double amount) const;

    // The kinds of payment that belong to a queue visit and go with its removal: visit fees, free revisits
    // and procedure payments. Sales are the patient's purchases, kept whatever happens to the visit.
    static bool goesWithQueueVisit(const models::Payment& payment);

private:
    cloud::Database m_database;
};

} // namespace services
