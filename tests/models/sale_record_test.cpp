/*
 * Checks the money arithmetic and the stored form of Sale and Expense records. A sale is parsed
 * from a document, its totals are computed from the item lines and payments, and toMap writes
 * those totals out beside the source data. An expense takes its amount from its lines when it has
 * some and from the stored amount otherwise. The remaining tests cover defaults, refusal of
 * wrongly typed values and the keys that are written even when empty.
 */
#include "models/expense.h"
#include "models/sale.h"
#include "support/test_registry.h"
#include "written_map_checks.h"

#include <QTest>

using namespace models;

namespace {

// Builds one item line. When paid or kind is not given, its key is left out of the map instead of
// being stored as false or empty, so the record's own default applies.
ValueMap line(double quantity, double unitPrice, std::optional<bool> paid = std::nullopt, const char* kind = nullptr)
{
    ValueMap m{{"name", "x"}, {"quantity", quantity}, {"unitPrice", unitPrice}};
    if (paid)
        m.insert("paid", *paid);
    if (kind)
        m.insert("kind", kind);
    return m;
}

} // namespace

class SaleRecordTest : public QObject {
    Q_OBJECT
private slots:
    void saleTotals_data()
    {
        QTest::addColumn<ValueMap>("doc");
        QTest::addColumn<double>("grandTotal");
        QTest::addColumn<double>("collectible");
        QTest::addColumn<double>("paidToDate");
        QTest::addColumn<double>("remaining");
        QTest::addColumn<bool>("settled");
        // 2 x 1500 + 1 x 10000 = 13000 in all. The visit line is already paid, so 3000 is left to
        // collect, and the payment of 1000 brings that down to 2000.
        QTest::newRow("custom line, paid visit line, one collection")
            << ValueMap{{"items", ValueList{line(2, 1500), line(1, 10000, true, "visit")}},
                        {"payments", ValueList{ValueMap{{"id", "p1"}, {"amount", 1000}}}}}
            << 13000.0 << 3000.0 << 1000.0 << 2000.0 << false;
        // 400 + 300 = 700 was collected against 500. The remaining sum stops at 0 instead of going
        // to -200, and the sale counts as settled.
        QTest::newRow("collections exceed collectible")
            << ValueMap{{"items", ValueList{line(1, 500)}},
                        {"payments", ValueList{ValueMap{{"amount", 400}}, ValueMap{{"amount", 300}}}}}
            << 500.0 << 500.0 << 700.0 << 0.0 << true;
        // A sale that owes nothing is settled, even with no payment at all.
        QTest::newRow("no items") << ValueMap{} << 0.0 << 0.0 << 0.0 << 0.0 << true;
    }
    void saleTotals()
    {
        QFETCH(ValueMap, doc);
        const Sale s = Sale::fromFirestore("s1", doc);
        QTEST(s.grandTotal(), "grandTotal");
        QTEST(s.collectible(), "collectible");
        QTEST(s.paidToDate(), "paidToDate");
        QTEST(s.remaining(), "remaining");
        // The written totals must agree with the computed ones, because whoever reads the document
        // sees only the stored numbers.
        const ValueMap m = s.toMap();
        QTEST(m.value("isSettled").toBool(), "settled");
        QTEST(m.value("remaining").toDouble(), "remaining");
        QTEST(m.value("paidTotal").toDouble(), "paidToDate");
    }

    void saleDefaultsAndWords()
    {
        const QDateTime before = QDateTime::currentDateTime();
        // The item is an empty map, which is valid: its fields take their defaults, such as the
        // kind "custom".
        const Sale s = Sale::fromFirestore("s", ValueMap{{"items", ValueList{ValueMap{}}}, {"currency", ""}});
        QVERIFY(s.isCash() && !s.isInstallments());
        QCOMPARE(s.currency, QString()); // a stored empty currency stays empty
        QCOMPARE(s.items.first().kind, QStringLiteral("custom"));
        QVERIFY(!s.items.first().paid && !s.items.first().isVisit());
        QVERIFY(isNowSince(s.createdAt, before));
        // "IQD" is the fallback for an absent currency only, in contrast to the stored empty text
        // above.
        QCOMPARE(Sale::fromFirestore("s", {}).currency, QStringLiteral("IQD"));
        // An unknown payment method is neither cash nor installments, so code that branches on
        // these two must allow for a third case.
        const Sale loan = Sale::fromFirestore("s", ValueMap{{"method", "loan"}});
        QVERIFY(!loan.isCash() && !loan.isInstallments());
        QVERIFY(Sale::fromFirestore("s", ValueMap{{"method", "installments"}}).isInstallments());
    }

    void saleStrictFields_data()
    {
        QTest::addColumn<ValueMap>("doc");
        // The bad values sit at different depths: an element of a list, a field inside an item,
        // and a top-level key. One bad element fails the whole sale instead of being skipped.
        QTest::newRow("item not a map") << ValueMap{{"items", ValueList{"line"}}};
        QTest::newRow("schedule entry not a map") << ValueMap{{"schedule", ValueList{1}}};
        QTest::newRow("payment entry not a map") << ValueMap{{"payments", ValueList{ValueList{}}}};
        QTest::newRow("paid stored as text") << ValueMap{{"items", ValueList{ValueMap{{"paid", "true"}}}}};
        QTest::newRow("text quantity") << ValueMap{{"items", ValueList{ValueMap{{"quantity", "2"}}}}};
        QTest::newRow("number as patient id") << ValueMap{{"patientId", 4}};
    }
    void saleStrictFields()
    {
        QFETCH(ValueMap, doc);
        QVERIFY_THROWS_EXCEPTION(RecordTypeError, Sale::fromFirestore("s", doc));
    }

    void saleWritesEveryKey()
    {
        Sale s = Sale::fromFirestore("s", ValueMap{{"method", "installments"},
                                                   {"schedule", ValueList{ValueMap{{"dueDate", "2024-05-01"},
                                                                                   {"amount", 250}}}}});
        const ValueMap m = s.toMap();
        // Unset fields are written as null, so the key is present in the document either way.
        for (const char* key : {"patientId", "phone", "invoiceNumber", "note"})
            QVERIFY2(m.contains(key) && m.value(key).isNull(), key);
        QCOMPARE(m.value("schedule").toList().first().toMap().value("dueDate"), Value("2024-05-01"));
        QVERIFY(isServerTime(m.value("createdAt")));
        // Leaving createdAt out of a rewrite keeps a later edit from replacing the original
        // creation time.
        QVERIFY(!s.toMap(WriteKind::Rewrite).contains("createdAt"));
        const ValueMap item = SaleItem().toMap();
        // Counts the keys of a default item, nulls included. A new field in SaleItem::toMap needs
        // this number raised, and the same goes for the payment count below.
        QCOMPARE(item.size(), 7);
        QVERIFY(item.value("visitId").isNull());
        QCOMPARE(SalePayment().toMap().size(), 6);
    }

    void expenseAmount_data()
    {
        QTest::addColumn<ValueMap>("doc");
        QTest::addColumn<double>("amount");
        // The lines give 2 x 250 = 500, which replaces the stored 999.
        QTest::newRow("lines win over stored amount")
            << ValueMap{{"items", ValueList{line(2, 250)}}, {"amount", 999}} << 500.0;
        QTest::newRow("bare amount kept") << ValueMap{{"amount", 750}} << 750.0;
        // An empty item list counts as no lines, so the stored 12.5 stands instead of a sum of 0.
        QTest::newRow("empty lines: stored amount") << ValueMap{{"items", ValueList{}}, {"amount", 12.5}} << 12.5;
        QTest::newRow("nothing") << ValueMap{} << 0.0;
    }
    void expenseAmount()
    {
        QFETCH(ValueMap, doc);
        QTEST(Expense::fromFirestore("e", doc).amount, "amount");
    }

    void expenseFromItems()
    {
        const QDateTime before = QDateTime::currentDateTime();
        // The amount is not passed in but summed from the lines: 3 x 100 + 2 x 50 = 400.
        // Designated initializers must follow the order in which the members are declared, and the
        // members left out keep their defaults.
        const Expense e = Expense::fromItems(
            {.currency = "", .date = "2024-05-01", .items = {{"Gloves", 3, 100}, {"Masks", 2, 50}}, .title = "Stock"});
        QCOMPARE(e.amount, 400.0);
        // The empty currency is kept as given; building from items does not swap in a fallback.
        QCOMPARE(e.currency, QString());
        QVERIFY(isNowSince(e.createdAt, before));
        const ValueMap m = e.toMap();
        QCOMPARE(m.value("items").toList().size(), 2);
        QVERIFY(m.value("supplier").isNull());
        QVERIFY(isServerTime(m.value("createdAt")));
        QCOMPARE(Expense::fromFirestore("e", {{"currency", ""}}).currency, QString());
        QVERIFY_THROWS_EXCEPTION(RecordTypeError, Expense::fromFirestore("e", {{"items", ValueList{5}}}));
    }
};

ORVANE_TEST(SaleRecordTest)
#include "sale_record_test.moc"
