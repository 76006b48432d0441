/*
 * Stores the clinic's sales and the money collected on them, keeping each collection both as an
 * entry in the sale's list and as a payment document under the same id. Writes resolve the
 * signed-in staff member before they store anything; creating a sale uses one batch, while editing
 * and collecting run in transactions that work out the totals from the collections stored at that
 * moment. Reads turn snapshots into lists sorted newest first, and the change streams watch the
 * same queries. The remaining helpers build instalment schedules and add up what was paid for a
 * visit.
 */
#include "services/money/sale_service.h"

#include "models/payment.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/document_snapshot.h"
#include "platform/cloud/query_snapshot.h"
#include "platform/cloud/write_batch.h"
#include "services/document_ids.h"
#include "services/money/visit_fee_service.h"
#include "services/read_off_thread.h"
#include "services/signed_in_staff.h"
#include "services/state_error.h"

#include <QDebug>
#include <algorithm>
#include <cmath>
#include <stdexcept>

using models::Sale;
using models::SalePayment;

namespace services {

namespace sale_service_detail {

// The order is made here, as the queries ask for none. The sort is stable, so sales of the same
// date keep their order in the snapshot.
QList<Sale> salesOf(const cloud::QuerySnapshot& snapshot)
{
    QList<Sale> sales;
    for (const cloud::DocumentSnapshot& doc : snapshot.docs())
        sales.append(Sale::fromFirestore(doc.id(), doc.data()));
    std::stable_sort(sales.begin(), sales.end(), [](const Sale& a, const Sale& b) { return a.date > b.date; });
    return sales;
}

bool mayHandleSales(const models::AppUser& user)
{
    return user.isAdmin() || user.isReceptionist();
}

// The signed-in staff member, who must be one that handles sales.
QCoro::Task<models::AppUser> signedInSaleHandler(cloud::Database database)
{
    const SignedInStaff staff(database);
    const models::AppUser user = co_await staff.acting();
    SignedInStaff::check(mayHandleSales(user), QStringLiteral("Only administrators and receptionists handle sales."));
    co_return user;
}

// The `payments` document of one collection on the sale.
cloud::ValueMap salePaymentDoc(const Sale& sale, const QString& saleId, const SalePayment& collection)
{
    models::Payment p;
    // A sale may have no patient; its payment then carries an empty patient id.
    p.patientId = sale.patientId.value_or(QStringLiteral(""));
    p.patientName = sale.patientName;
    p.amount = collection.amount;
    p.currency = sale.currency;
    p.type = models::PaymentTypes::sale;
    p.date = collection.date;
    // This is the link deleteSale searches by; a payment without it would outlive its sale.
    p.saleId = saleId;
    p.collectorName = collection.collectorName;
    p.createdBy = collection.collectedBy;
    return p.toMap();
}

// Being a set, it counts a visit named on two lines once. Lines that are not visits, or that name
// none, are passed over.
QSet<QString> visitIdsOf(const Sale& sale)
{
    QSet<QString> ids;
    for (const models::SaleItem& item : sale.items) {
        if (item.isVisit() && item.visitId && !item.visitId->isEmpty())
            ids.insert(*item.visitId);
    }
    return ids;
}

// A visit is invoiced once: a visit line already on another of the patient's sales is refused.
QCoro::Task<void> refuseVisitsInvoicedElsewhere(SaleService service, Sale sale)
{
    const QSet<QString> visits = visitIdsOf(sale);
    // Only this patient's sales are searched, so without a visit line or a patient there is
    // nothing to compare and no query is made.
    if (visits.isEmpty() || !sale.patientId)
        co_return;
    const QList<Sale> others = co_await service.salesForPatient(*sale.patientId);
    for (const Sale& other : others) {
        // When a sale is edited, its stored version is among the patient's sales; without the id
        // test it would refuse its own visits.
        if (other.id != sale.id && visitIdsOf(other).intersects(visits))
            throw StateError(QStringLiteral("visit_already_invoiced"));
    }
}

} // namespace sale_service_detail

namespace ssd = sale_service_detail;

SaleService::SaleService(cloud::Database database) : m_database(std::move(database)) {}

// Both ends are included. The day keys are compared as text, which follows the calendar for keys
// of the form yyyy-MM-dd.
cloud::Query SaleService::rangeQuery(const QString& startDay, const QString& endDay) const
{
    return m_database.collection(QStringLiteral("sales"))
        .where(QStringLiteral("date"), cloud::Op::Ge, startDay)
        .where(QStringLiteral("date"), cloud::Op::Le, endDay);
}

cloud::Query SaleService::patientQuery(const QString& patientId) const
{
    return m_database.collection(QStringLiteral("sales")).where(QStringLiteral("patientId"), cloud::Op::Eq, patientId);
}

QCoro::Task<QList<Sale>> SaleService::salesForRange(QString startDay, QString endDay) const
{
    // A year of sales (the money report).
    const cloud::Query query = rangeQuery(startDay, endDay);
    // The conversion is handed over together with the query, so salesOf must keep depending on
    // nothing but the snapshot it is given.
    co_return co_await readOffThread(query, &ssd::salesOf);
}

QCoro::Task<QList<Sale>> SaleService::salesForPatient(QString patientId) const
{
    if (patientId.isEmpty())
        co_return QList<Sale>();
    const cloud::Query query = patientQuery(patientId);
    co_return ssd::salesOf(co_await query.get());
}

QCoro::Task<QList<Sale>> SaleService::allOutstandingSales() const
{
    const cloud::Query query = m_database.collection(QStringLiteral("sales"));
    // Fetches the whole collection and filters it in memory with remaining(), not by the stored
    // remaining or isSettled fields.
    co_return outstandingOnly(ssd::salesOf(co_await query.get()));
}

// Watches the query that salesForRange reads, so the signal and the list it should refresh cover
// the same sales.
cloud::LiveStream<cloud::ResultChanged> SaleService::saleChangesForRange(const QString& startDay,
                                                                         const QString& endDay) const
{
    return cloud::changeStream(rangeQuery(startDay, endDay));
}

cloud::LiveStream<cloud::ResultChanged> SaleService::saleChangesForPatient(const QString& patientId) const
{
    return cloud::changeStream(patientQuery(patientId));
}

cloud::LiveStream<cloud::ResultChanged> SaleService::allSaleChanges() const
{
    return cloud::changeStream(m_database.collection(QStringLiteral("sales")));
}

QList<Sale> SaleService::outstandingOnly(const QList<Sale>& sales)
{
    QList<Sale> open;
    for (const Sale& s : sales) {
        if (s.remaining() > 0)
            open.append(s);
    }
    return open;
}

double SaleService::totalOutstanding(const QList<Sale>& sales)
{
    double total = 0;
    for (const Sale& s : sales)
        total += s.remaining();
    return total;
}

QCoro::Task<double> SaleService::outstandingForPatient(QString patientId) const
{
    if (patientId.isEmpty())
        co_return 0.0;
    try {
        co_return totalOutstanding(co_await salesForPatient(patientId));
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[SaleService] outstanding for patient failed: ")
                                  + QString::fromUtf8(error.what());
        // A failed read looks like a patient who owes nothing. A caller that must tell the two
        // apart has to use salesForPatient, which lets the failure through.
        co_return 0.0;
    }
}

QString SaleService::newCollectionId() const
{
    // Only draws an id; nothing is stored until recordCollection uses it.
    return m_database.collection(QStringLiteral("payments")).doc().id();
}

QCoro::Task<QString> SaleService::createSale(Sale sale) const
{
    const SaleService self = *this;
    const models::AppUser user = co_await ssd::signedInSaleHandler(self.m_database);
    // The creator comes from the sign-in, whatever the caller put into the sale.
    sale.createdBy = user.id;
    co_await ssd::refuseVisitsInvoicedElsewhere(self, sale);
    // The ids of both documents are drawn before anything is written, because the sale lists the
    // payment's id and the payment names the sale's.
    const cloud::DocumentRef saleRef = self.m_database.collection(QStringLiteral("sales")).doc();
    cloud::WriteBatch batch = self.m_database.batch();
    const double collectible = sale.collectible();
    // A cash sale counts as paid in full at once: with 120 collectible it gets a single collection
    // of 120, dated like the sale. Other sales, and cash sales with nothing to collect, are stored
    // as they were handed in.
    if (sale.isCash() && collectible > 0) {
        const cloud::DocumentRef paymentRef = self.m_database.collection(QStringLiteral("payments")).doc();
        SalePayment collection;
        collection.id = paymentRef.id();
        collection.date = sale.date;
        collection.amount = collectible;
        collection.collectedBy = user.id;
        collection.collectorName = SignedInStaff::collectorNameOf(user);
        // Replaces any collections the caller passed, and must come before toMap() so that the
        // stored sale includes this one.
        sale.payments = {collection};
        batch.set(saleRef, sale.toMap());
        batch.set(paymentRef, ssd::salePaymentDoc(sale, saleRef.id(), collection));
    } else {
        batch.set(saleRef, sale.toMap());
    }
    co_await batch.commit();
    co_return saleRef.id();
}

QCoro::Task<void> SaleService::updateSale(Sale sale) const
{
    const SaleService self = *this;
    if (!isSingleSegmentId(sale.id))
        throw StateError(QStringLiteral("sale_not_found"));
    const models::AppUser user = co_await ssd::signedInSaleHandler(self.m_database);
    sale.createdBy = user.id;
    co_await ssd::refuseVisitsInvoicedElsewhere(self, sale);
    cloud::ValueMap fields = sale.toMap(models::WriteKind::Rewrite);
    // The caller's sale may be older than the stored one, so it must not write these fields. The
    // collections and createdAt stay as stored; the three totals are put back inside the
    // transaction.
    for (const char* key : {"payments", "paidTotal", "remaining", "isSettled", "createdAt"})
        fields.remove(QString::fromLatin1(key));
    const cloud::DocumentRef ref = self.m_database.collection(QStringLiteral("sales")).doc(sale.id);
    // A transaction body can be run again after a conflict, so it captures copies and changes none
    // of them; each run starts from a new read of the sale.
    const std::function<QCoro::Task<void>(cloud::Transaction&)> body =
        [ref, fields, sale](cloud::Transaction& t) -> QCoro::Task<void> {
        const cloud::DocumentSnapshot doc = co_await t.get(ref);
        if (!doc.exists())
            throw StateError(QStringLiteral("sale_not_found"));
        // The totals follow the new lines and the collections stored now, whoever collected meanwhile.
        Sale merged = sale;
        merged.payments = Sale::fromFirestore(doc.id(), doc.data()).payments;
        const double paid = merged.paidToDate();
        // The margin of 0.001 absorbs rounding: with 100 paid, a new total of 99.9995 passes and
        // 99.99 is refused.
        if (merged.collectible() + 0.001 < paid)
            throw StateError(QStringLiteral("sale_total_below_paid"));
        cloud::ValueMap update = fields;
        update.insert(QStringLiteral("paidTotal"), paid);
        update.insert(QStringLiteral("remaining"), merged.remaining());
        update.insert(QStringLiteral("isSettled"), merged.remaining() <= 0);
        t.update(ref, update);
    };
    co_await self.m_database.runTransaction(body);
}

QCoro::Task<double> SaleService::recordCollection(QString saleId, double amount, QString day, QString collectorId,
                                                  QString collectorName, std::optional<QString> collectionId) const
{
    Q_UNUSED(collectorId);
    Q_UNUSED(collectorName);
    const SaleService self = *this;
    // Written as a negation so that NaN, for which every comparison is false, is turned away along
    // with zero and negative amounts.
    if (!(amount > 0))
        co_return 0.0;
    if (!isSingleSegmentId(saleId))
        throw StateError(QStringLiteral("sale_not_found"));
    // Without an id from the caller, every call draws a new one, so repeating the call counts as a
    // further collection and not as a retry.
    const QString id = collectionId.value_or(self.newCollectionId());
    if (!isSingleSegmentId(id))
        throw std::invalid_argument("collectionId");
    const models::AppUser user = co_await ssd::signedInSaleHandler(self.m_database);
    const cloud::DocumentRef saleRef = self.m_database.collection(QStringLiteral("sales")).doc(saleId);
    const cloud::DocumentRef paymentRef = self.m_database.collection(QStringLiteral("payments")).doc(id);
    const std::function<QCoro::Task<double>(cloud::Transaction&)> body =
        [=](cloud::Transaction& t) -> QCoro::Task<double> {
        const cloud::DocumentSnapshot doc = co_await t.get(saleRef);
        if (!doc.exists())
            throw StateError(QStringLiteral("sale_not_found"));
        Sale stored = Sale::fromFirestore(doc.id(), doc.data());
        // This must come before the amount is limited to what remains. If a collection of 50
        // settled the sale and its answer was lost, the retry finds the id and answers 50; checked
        // later, it would answer 0.
        for (const SalePayment& p : std::as_const(stored.payments)) {
            if (p.id == id) // a retry of a collection whose commit went through
                co_return p.amount;
        }
        const double value = std::clamp(amount, 0.0, stored.remaining());
        if (value <= 0)
            co_return 0.0;
        SalePayment collection;
        collection.id = id;
        collection.date = day;
        collection.amount = value;
        collection.collectedBy = user.id;
        collection.collectorName = SignedInStaff::collectorNameOf(user);
        // Appended before the update is built, because paidToDate() and remaining() have to count
        // the new collection.
        stored.payments.append(collection);
        // The list is written back whole. As it was read in this same transaction, a collection
        // saved meanwhile by another window is not overwritten.
        cloud::ValueList list;
        for (const SalePayment& p : std::as_const(stored.payments))
            list.append(p.toMap());
        const cloud::ValueMap update{{QStringLiteral("payments"), list},
                                     {QStringLiteral("paidTotal"), stored.paidToDate()},
                                     {QStringLiteral("remaining"), stored.remaining()},
                                     {QStringLiteral("isSettled"), stored.remaining() <= 0}};
        t.update(saleRef, update);
        // The payment takes the collection's id, which ties the two records together, and both
        // writes commit together or not at all.
        t.set(paymentRef, ssd::salePaymentDoc(stored, saleId, collection));
        co_return value;
    };
    co_return co_await self.m_database.runTransaction(body);
}

QCoro::Task<void> SaleService::deleteSale(QString saleId) const
{
    const SaleService self = *this;
    if (!isSingleSegmentId(saleId))
        throw std::invalid_argument("saleId");
    const models::AppUser user = co_await ssd::signedInSaleHandler(self.m_database);
    // The payments are found by their saleId and not through the sale's own list, so no read of
    // the sale is needed and a sale already gone does not stop their removal.
    const cloud::Query query =
        self.m_database.collection(QStringLiteral("payments")).where(QStringLiteral("saleId"), cloud::Op::Eq, saleId);
    const cloud::QuerySnapshot payments = co_await query.get();
    const cloud::DocumentRef saleRef = self.m_database.collection(QStringLiteral("sales")).doc(saleId);
    const QList<cloud::DocumentSnapshot>& docs = payments.docs();
    // Strictly less, since the sale's own removal needs a place too: 449 payments and the sale
    // make 450 operations.
    if (docs.size() < paymentsPerBatch) {
        cloud::WriteBatch batch = self.m_database.batch();
        for (const cloud::DocumentSnapshot& doc : docs)
            batch.remove(doc.reference());
        batch.remove(saleRef);
        co_await batch.commit();
        co_return;
    }
    // With 1000 payments the batches take 0 to 449, 450 to 899 and 900 to 999. Exactly 450
    // payments make one full batch, and the sale follows on its own.
    for (qsizetype start = 0; start < docs.size(); start += paymentsPerBatch) {
        cloud::WriteBatch batch = self.m_database.batch();
        for (qsizetype i = start; i < std::min(docs.size(), start + paymentsPerBatch); ++i)
            batch.remove(docs.at(i).reference());
        co_await batch.commit();
    }
    const cloud::DocumentRef last = saleRef;
    co_await last.remove();
}

QDate SaleService::_addCalendarMonths(QDate date, int months)
{
    // Counting in months turns the carry into the next year into a plain division. For 2024-11-30
    // plus 3 months the index is 24288 + 10 + 3 = 24301, which gives year 2025 and remainder 1, so
    // February.
    const int index = date.year() * 12 + (date.month() - 1) + months;
    const int year = index / 12;
    const int month = index % 12 + 1;
    // A day the target month lacks becomes its last day: in the example above the 30th becomes
    // 2025-02-28.
    const int day = std::min(date.day(), QDate(year, month, 1).daysInMonth());
    return QDate(year, month, day);
}

QList<models::SaleInstallment> SaleService::buildSchedule(int count, QDate start, double total)
{
    QList<models::SaleInstallment> schedule;
    // Also keeps the division below from a count of zero.
    if (count < 1)
        return schedule;
    // Instalments are rounded down to whole units and the last one takes the rest, so the schedule
    // adds up to the total: 1000 over 3 gives 333, 333 and 334. A total smaller than the count
    // leaves the early ones at 0, as 2 over 3 gives 0, 0 and 2.
    const double regular = std::floor(total / count);
    double given = 0;
    for (int i = 1; i <= count; ++i) {
        models::SaleInstallment entry;
        // Counted from the start each time, not from the previous due date, so a short month does
        // not shift the later ones: a start on January 31 gives the end of February and then March
        // 31. The first instalment falls due one month after the start.
        entry.dueDate = _addCalendarMonths(start, i).toString(QStringLiteral("yyyy-MM-dd"));
        entry.amount = i == count ? total - given : regular;
        given += entry.amount;
        schedule.append(entry);
    }
    return schedule;
}

QCoro::Task<double> SaleService::visitPaidAmount(QString visitId) const
{
    try {
        const cloud::Query query = m_database.collection(QStringLiteral("payments"))
                                       .where(QStringLiteral("visitId"), cloud::Op::Eq, visitId);
        const cloud::QuerySnapshot snapshot = co_await query.get();
        double total = 0;
        for (const cloud::DocumentSnapshot& doc : snapshot.docs()) {
            const std::optional<cloud::Value> amount = doc.get(QStringLiteral("amount"));
            // A payment whose amount is missing or not a number is passed over, so one odd
            // document does not spoil the sum.
            if (amount && amount->isNumber())
                total += amount->toDouble();
        }
        co_return total;
    } catch (const std::exception&) {
        co_return 0.0;
    }
}

QCoro::Task<double> SaleService::visitLineAmount(QString patientId, QString visitId, QString day) const
{
    const SaleService self = *this;
    double total = co_await self.visitPaidAmount(visitId);
    // The fee's document id is built from patient and day, so without both only the visit's own
    // payments can be counted.
    if (patientId.isEmpty() || day.isEmpty())
        co_return total;
    try {
        const cloud::DocumentRef fee =
            self.m_database.collection(QStringLiteral("payments")).doc(VisitFeeService::paymentIdFor(patientId, day));
        const cloud::DocumentSnapshot doc = co_await fee.get();
        if (doc.exists()) {
            // Payments of 200 for the visit and a fee of 50 without a visit id give 250; a fee
            // that names this visit is already part of the 200.
            const models::Payment payment = models::Payment::fromFirestore(doc.id(), doc.data());
            // A fee that names this visit was counted above already.
            if (payment.visitId.value_or(QString()) != visitId)
                total += payment.amount;
        }
    } catch (const std::exception& error) {
        // The failure is only logged, so the sum of the visit's own payments is still answered.
        qDebug().noquote() << QStringLiteral("[SaleService] visit fee read failed: ") + QString::fromUtf8(error.what());
    }
    co_return total;
}

} // namespace services
