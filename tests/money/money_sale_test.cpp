/*
 * Exercises sales from schedule to deletion: splitting a total into installments, creating,
 * collecting, editing and deleting a sale, and invoicing visits on it. A sale's collections are
 * held twice, inside the sale and as documents in the payments collection, so the tests read both
 * sides back and compare them. Totals such as the remaining amount are read from the raw stored
 * map, because they are what the service computed and wrote. The class runs signed in as a
 * receptionist, whose id is expected on what the service records.
 */
#include "models/payment.h"
#include "models/sale.h"
#include "money_fixture.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/document_snapshot.h"
#include "platform/cloud/query_snapshot.h"
#include "platform/cloud/write_batch.h"
#include "services/money/sale_service.h"
#include "services/state_error.h"
#include "support/cloud_fixture.h"
#include "support/test_registry.h"

#include <QTest>

using models::Sale;
using models::SaleItem;
using services::SaleService;
using cloudtest::await;

class MoneySaleTest : public QObject {
    Q_OBJECT
    cloud::Database m_db;
    // Id of the signed-in receptionist, expected as creator and collector whatever name the caller
    // passes.
    QString m_uid;

    SaleService service() const { return SaleService(m_db); }

    // One item with quantity 1 at the full price, so the sale's total equals the argument. Without
    // a patient id the field is left unset instead of holding an empty text.
    static Sale saleOf(const QString& method, double total, const QString& patientId = QString())
    {
        Sale sale;
        if (!patientId.isEmpty())
            sale.patientId = patientId;
        sale.patientName = QStringLiteral("Customer");
        sale.method = method;
        sale.date = QStringLiteral("2026-03-01");
        SaleItem item;
        item.name = QStringLiteral("Brush");
        item.quantity = 1;
        item.unitPrice = total;
        sale.items = {item};
        return sale;
    }
    Sale stored(const QString& id)
    {
        const cloud::DocumentSnapshot doc = await(m_db.doc("sales/" + id).get());
        return Sale::fromFirestore(doc.id(), doc.data());
    }
    // The map as stored, for computed fields like remaining and isSettled that the tests check as
    // written.
    cloud::ValueMap storedMap(const QString& id) { return await(m_db.doc("sales/" + id).get()).data(); }
    // Finds payments by their saleId and not through the sale's own list, so the two records can
    // be checked against each other.
    QList<models::Payment> paymentsOfSale(const QString& id)
    {
        const cloud::QuerySnapshot snapshot = await(m_db.collection("payments").where("saleId", cloud::Op::Eq, id).get());
        QList<models::Payment> list;
        for (const cloud::DocumentSnapshot& doc : snapshot.docs())
            list.append(models::Payment::fromFirestore(doc.id(), doc.data()));
        return list;
    }

private slots:
    void initTestCase()
    {
        cloud::CloudApp& app = moneytest::clinicApp(cloud::CloudApp::defaultName(), {}, "receptionist");
        m_db = app.database();
        // Relies on clinicApp having signed a user in, since currentUser() is dereferenced without
        // a check.
        m_uid = app.directory().currentUser()->uid;
    }

    void schedules_data()
    {
        QTest::addColumn<double>("total");
        QTest::addColumn<int>("count");
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QStringList>("expected");
        // Due dates are counted from the start date and cut to the month's length: 31 January
        // gives 28 February, yet March is back on the 31st. 1000 / 3 is cut to 333, and the last
        // installment takes 1000 - 666 = 334.
        QTest::newRow("month ends") << 1000.0 << 3 << QDate(2025, 1, 31)
                                    << QStringList{"2025-02-28 333", "2025-03-31 333", "2025-04-30 334"};
        // 1000.5 / 2 = 500.25 is cut to 500, so the half ends up in the last installment: 500.5.
        QTest::newRow("cents go last") << 1000.5 << 2 << QDate(2025, 6, 10)
                                       << QStringList{"2025-07-10 500", "2025-08-10 500.5"};
        QTest::newRow("into the next year") << 100.0 << 1 << QDate(2024, 12, 15) << QStringList{"2025-01-15 100"};
        QTest::newRow("leap day") << 500.0 << 2 << QDate(2024, 1, 29) << QStringList{"2024-02-29 250", "2024-03-29 250"};
        QTest::newRow("33 33 34") << 100.0 << 3 << QDate(2025, 5, 1)
                                  << QStringList{"2025-06-01 33", "2025-07-01 33", "2025-08-01 34"};
        // No installments gives an empty schedule, with no division by zero.
        QTest::newRow("none") << 100.0 << 0 << QDate(2025, 5, 1) << QStringList{};
    }
    void schedules()
    {
        QFETCH(double, total);
        QFETCH(int, count);
        QFETCH(QDate, start);
        QStringList got;
        // QString::number keeps six significant digits, enough for these rows; an amount of a
        // million would print in exponent form and not match a plain number.
        for (const models::SaleInstallment& i : SaleService::buildSchedule(count, start, total))
            got.append(i.dueDate + ' ' + QString::number(i.amount));
        QFETCH(QStringList, expected);
        QCOMPARE(got, expected);
    }

    void cashSaleIsCollectedWithIt()
    {
        const QString id = await(service().createSale(saleOf("cash", 250)));
        const Sale sale = stored(id);
        QCOMPARE(sale.payments.size(), 1);
        QCOMPARE(sale.createdBy, m_uid);
        const QList<models::Payment> payments = paymentsOfSale(id);
        QCOMPARE(payments.size(), 1);
        // The entry in the sale and the payment document share one id, which ties the two records
        // together.
        QCOMPARE(payments.first().id, sale.payments.first().id);
        QCOMPARE(payments.first().amount, 250.0);
        QCOMPARE(payments.first().type, QStringLiteral("sale"));
        QCOMPARE(storedMap(id).value("isSettled").toBool(), true);

        const QString loan = await(service().createSale(saleOf("loan", 400)));
        // A loan collects nothing when it is created, so the full 400 remains.
        QVERIFY(paymentsOfSale(loan).isEmpty());
        QCOMPARE(storedMap(loan).value("remaining").toDouble(), 400.0);
    }

    void collectionsTakeWhatRemainsAndOnlyOnce()
    {
        const QString id = await(service().createSale(saleOf("installments", 300)));
        const QString collection = service().newCollectionId();
        // Asking for 500 on a sale of 300 takes only the 300 that is left and returns what was
        // taken.
        QCOMPARE(await(service().recordCollection(id, 500, "2026-03-02", "someone", "Someone", collection)), 300.0);
        // The same dialog retrying after an unanswered commit records nothing more.
        QCOMPARE(await(service().recordCollection(id, 500, "2026-03-02", "someone", "Someone", collection)), 300.0);
        const Sale sale = stored(id);
        // One entry after two calls: the repeated collection id returned the first result without
        // adding a second.
        QCOMPARE(sale.payments.size(), 1);
        // The caller passed "someone", but the stored collector is the signed-in user.
        QCOMPARE(sale.payments.first().collectedBy, m_uid);
        QCOMPARE(sale.payments.first().collectorName, std::optional<QString>("Staff receptionist"));
        QCOMPARE(paymentsOfSale(id).size(), 1);
        QCOMPARE(paymentsOfSale(id).first().amount, 300.0);
        // With no collection id this is a new collection. Nothing remains, so it returns 0 without
        // an error.
        QCOMPARE(await(service().recordCollection(id, 50, "2026-03-03", "x", "X")), 0.0);
        QCOMPARE(moneytest::refusal([&] { await(service().recordCollection("missing", 50, "2026-03-03", "x", "X")); }),
                 QStringLiteral("sale_not_found"));
    }

    void editingRecomputesTotalsFromTheStoredCollections()
    {
        const QString id = await(service().createSale(saleOf("installments", 300)));
        await(service().recordCollection(id, 100, "2026-03-02", "x", "X"));
        Sale edited = saleOf("installments", 500);
        edited.id = id;
        edited.payments.clear(); // a screen's stale copy: the stored collections stay
        await(service().updateSale(edited));
        const cloud::ValueMap map = storedMap(id);
        // The new total is 500 and the stored collections make 100, so 400 remains, although the
        // edited copy lists no collections.
        QCOMPARE(map.value("paidTotal").toDouble(), 100.0);
        QCOMPARE(map.value("remaining").toDouble(), 400.0);
        QCOMPARE(stored(id).payments.size(), 1);

        // 60 is less than the 100 already collected, so the edit must be refused and the stored
        // totals left alone.
        edited = saleOf("installments", 60);
        edited.id = id;
        QCOMPARE(moneytest::refusal([&] { await(service().updateSale(edited)); }), QStringLiteral("sale_total_below_paid"));
        QCOMPARE(storedMap(id).value("remaining").toDouble(), 400.0);
        edited.id = QStringLiteral("missing");
        QCOMPARE(moneytest::refusal([&] { await(service().updateSale(edited)); }), QStringLiteral("sale_not_found"));
    }

    void deletingASaleTakesItsPayments_data()
    {
        QTest::addColumn<int>("payments");
        QTest::newRow("one batch") << 3;
        QTest::newRow("several batches") << 1000;
    }
    void deletingASaleTakesItsPayments()
    {
        QFETCH(int, payments);
        // A loan has no payments of its own, so those deleted later are exactly the ones added
        // below.
        const QString id = await(service().createSale(saleOf("loan", 10)));
        // Writes in batches of at most 400: 1000 payments go in as 400, 400 and 200.
        for (int start = 0; start < payments; start += 400) {
            cloud::WriteBatch batch = m_db.batch();
            for (int i = start; i < std::min(payments, start + 400); ++i)
                batch.set(m_db.collection("payments").doc(), {{"saleId", id}, {"amount", 1}, {"type", "sale"}});
            await(batch.commit());
        }
        await(service().deleteSale(id));
        QVERIFY(!await(m_db.doc("sales/" + id).get()).exists());
        QCOMPARE(paymentsOfSale(id).size(), 0);
        await(service().deleteSale(id)); // running it again is harmless
    }

    void visitsArePaidAndInvoicedOnce()
    {
        const QString patientId = moneytest::newPatientId();
        // Two payments for one visit: the paid amount must be their sum, 25000, and not just one
        // of them.
        for (const double amount : {20000.0, 5000.0}) {
            models::Payment p;
            p.patientId = patientId;
            p.visitId = QStringLiteral("visit-") + patientId;
            p.amount = amount;
            await(m_db.collection("payments").doc().set(p.toMap()));
        }
        QCOMPARE(await(service().visitPaidAmount("visit-" + patientId)), 25000.0);
        QCOMPARE(await(service().visitPaidAmount("no-visit")), 0.0);

        Sale sale = saleOf("loan", 100, patientId);
        SaleItem visit;
        visit.kind = QStringLiteral("visit");
        visit.visitId = QStringLiteral("visit-") + patientId;
        // Marks the visit as paid already, so its 25000 does not count as owed on this sale.
        visit.paid = true;
        visit.quantity = 1;
        visit.unitPrice = 25000;
        sale.items.append(visit);
        const QString first = await(service().createSale(sale));
        // The sale just created holds this visit, so a second sale with it is refused.
        QCOMPARE(moneytest::refusal([&] { await(service().createSale(sale)); }), QStringLiteral("visit_already_invoiced"));
        sale.id = first;
        await(service().updateSale(sale)); // the sale that holds the visit may be edited
        // Only the unpaid 100 is owed. A second sale left behind by the refused call would show
        // here as 200.
        QCOMPARE(await(service().outstandingForPatient(patientId)), 100.0);
        QCOMPARE(await(service().outstandingForPatient(QString())), 0.0);
    }
};

ORVANE_TEST(MoneySaleTest)
#include "money_sale_test.moc"
