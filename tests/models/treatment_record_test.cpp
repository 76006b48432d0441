/*
 * Checks how treatments, patient accounts, instalment plans and tooth charts are read from stored
 * maps, what they compute, and what they write back. Many cases follow one path: a ValueMap goes
 * into fromFirestore or fromMap, the object is asked for its figures, and toMap shows what would
 * be stored. Absent fields take defaults, but a treatment field of the wrong kind throws
 * RecordTypeError. QTest runs a slot once for each row that the slot of the same name ending in
 * _data has added. The class holds no members, so no case depends on another having run.
 */
#include "models/dental_account.h"
#include "models/installment_plan.h"
#include "models/record_mapping.h"
#include "models/tooth_chart.h"
#include "models/treatment.h"
#include "platform/cloud/document_snapshot.h"
#include "support/test_registry.h"
#include "written_map_checks.h"

#include <QTest>
#include <limits>

using namespace models;

class TreatmentRecordTest : public QObject {
    Q_OBJECT
private slots:
    void treatmentFromSparseDocument()
    {
        // Taken before the parse: a missing plannedAt becomes the current time, so the check needs
        // an earlier mark to compare it with.
        const QDateTime before = QDateTime::currentDateTime();
        const Treatment t = Treatment::fromFirestore("t1", ValueMap{});
        QCOMPARE(t.id, QStringLiteral("t1"));
        QCOMPARE(t.patientId, QString());
        QCOMPARE(t.price, 0.0);
        QCOMPARE(t.currency, QStringLiteral("IQD"));
        // These are optionals and stay unset when the key is absent, unlike patientId, which is
        // plain text and becomes an empty string.
        QVERIFY(!t.doctorName && !t.visitId && !t.doctorId && !t.notes && !t.completedAt);
        QVERIFY(t.toothNumbers.isEmpty() && t.surfaces.isEmpty());
        QCOMPARE(t.status, TreatmentStatus::planned);
        QVERIFY(isNowSince(t.plannedAt, before));
    }

    void treatmentFields_data()
    {
        QTest::addColumn<ValueMap>("doc");
        QTest::addColumn<double>("price");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<int>("status");
        QTest::addColumn<QList<int>>("teeth");
        QTest::addColumn<QStringList>("surfaces");
        const QList<int> none;
        // The map holds an integer, yet price must come out as a double: stored numbers of either
        // kind are accepted for money.
        QTest::newRow("integer price reads as double")
            << ValueMap{{"price", 5}} << 5.0 << "IQD" << int(TreatmentStatus::planned) << none << QStringList();
        QTest::newRow("blank currency") << ValueMap{{"currency", "  "}} << 0.0 << "IQD"
                                        << int(TreatmentStatus::planned) << none << QStringList();
        QTest::newRow("currency kept") << ValueMap{{"currency", "USD"}} << 0.0 << "USD"
                                       << int(TreatmentStatus::planned) << none << QStringList();
        QTest::newRow("status wire name") << ValueMap{{"status", "in_progress"}} << 0.0 << "IQD"
                                          << int(TreatmentStatus::inProgress) << none << QStringList();
        // Status words match by exact case. An unknown word is not an error; it falls back to
        // planned, while a status that is not text at all throws (see strictFieldsFail).
        QTest::newRow("status other case") << ValueMap{{"status", "In_Progress"}} << 0.0 << "IQD"
                                           << int(TreatmentStatus::planned) << none << QStringList();
        QTest::newRow("status unknown word") << ValueMap{{"status", "done"}} << 0.0 << "IQD"
                                             << int(TreatmentStatus::planned) << none << QStringList();
        // Entries inside the list are read leniently: 11 is kept, the text "21" is parsed to 21,
        // and "x" is dropped without failing the record.
        QTest::newRow("tooth numbers 11, \"21\", \"x\"")
            << ValueMap{{"toothNumbers", ValueList{11, "21", "x"}}} << 0.0 << "IQD" << int(TreatmentStatus::planned)
            << QList<int>{11, 21} << QStringList();
        QTest::newRow("surfaces turned into text")
            << ValueMap{{"surfaces", ValueList{"M", 5}}} << 0.0 << "IQD" << int(TreatmentStatus::planned) << none
            << QStringList{"M", "5"};
    }
    void treatmentFields()
    {
        QFETCH(ValueMap, doc);
        const Treatment t = Treatment::fromFirestore("t", doc);
        QTEST(t.price, "price");
        QTEST(t.currency, "currency");
        QTEST(int(t.status), "status");
        QTEST(t.toothNumbers, "teeth");
        QTEST(t.surfaces, "surfaces");
    }

    // Each row stores one field as the wrong kind. Even text that looks convertible, such as "100"
    // for a price, must throw and not be replaced by a default, so a damaged record can't pass for
    // a free or empty one.
    void strictFieldsFail_data()
    {
        QTest::addColumn<ValueMap>("doc");
        QTest::newRow("number as patient id") << ValueMap{{"patientId", 7}};
        QTest::newRow("text as price") << ValueMap{{"price", "100"}};
        QTest::newRow("text as tooth list") << ValueMap{{"toothNumbers", "11"}};
        QTest::newRow("text as planned time") << ValueMap{{"plannedAt", "2024-01-01"}};
        QTest::newRow("number as status") << ValueMap{{"status", 2}};
    }
    void strictFieldsFail()
    {
        QFETCH(ValueMap, doc);
        QVERIFY_THROWS_EXCEPTION(RecordTypeError, Treatment::fromFirestore("t", doc));
    }

    // Outstanding is price less discount less paid, held at zero: 100 - 10 - 30 leaves 60, while
    // 100 - 150 and 100 - 130 both give 0 and not a credit. A cancelled treatment owes nothing
    // although its price of 100 was never paid.
    void treatmentMoney_data()
    {
        QTest::addColumn<double>("price");
        QTest::addColumn<double>("discount");
        QTest::addColumn<double>("paid");
        QTest::addColumn<int>("status");
        QTest::addColumn<double>("outstanding");
        QTest::addColumn<bool>("unpaid");
        QTest::addColumn<bool>("settled");
        const int planned = int(TreatmentStatus::planned);
        QTest::newRow("owing") << 100.0 << 10.0 << 30.0 << planned << 60.0 << true << false;
        QTest::newRow("discount above price") << 100.0 << 150.0 << 0.0 << planned << 0.0 << false << true;
        QTest::newRow("overpaid") << 100.0 << 0.0 << 130.0 << int(TreatmentStatus::completed) << 0.0 << false
                                  << true;
        QTest::newRow("cancelled") << 100.0 << 0.0 << 0.0 << int(TreatmentStatus::cancelled) << 0.0 << false << true;
    }
    void treatmentMoney()
    {
        QFETCH(double, price);
        QFETCH(double, discount);
        QFETCH(double, paid);
        QFETCH(int, status);
        Treatment t;
        t.price = price;
        t.discount = discount;
        t.paidAmount = paid;
        t.status = TreatmentStatus(status);
        QTEST(t.outstanding(), "outstanding");
        QTEST(t.unpaid(), "unpaid");
        QTEST(t.isSettled(), "settled");
        // The stored flag has to agree with unpaid(), since it is a derived value that can't be
        // recomputed by whoever reads only the map.
        QTEST(t.toMap().value("unpaid").toBool(), "unpaid");
    }

    void treatmentWritesFullMap()
    {
        Treatment t = Treatment::fromFirestore("t9", ValueMap{{"price", 50}, {"status", "completed"}});
        const ValueMap m = t.toMap();
        // The id is passed to fromFirestore beside the map, so it is not repeated among the
        // written fields.
        QVERIFY(!m.contains("id"));
        // Unset optionals are written as explicit nulls, not left out. The key is passed as the
        // message so that a failure names the field.
        for (const char* key : {"doctorName", "visitId", "doctorId", "notes", "completedAt"})
            QVERIFY2(m.contains(key) && m.value(key).isNull(), key);
        QCOMPARE(m.value("status"), Value("completed"));
        QVERIFY(m.value("plannedAt").isTimestamp());
        // Being completed does not make a treatment paid: price 50 with nothing paid is still
        // owing. The copy below pays the full 50 and flips the flag.
        QCOMPARE(m.value("unpaid"), Value(true));
        const QDateTime done = QDateTime(QDate(2024, 3, 1), QTime(10, 0));
        // copyWith replaces just the named fields; id and price must carry over from the source.
        const Treatment copy = t.copyWith({.paidAmount = 50.0, .completedAt = done});
        QCOMPARE(copy.toMap().value("unpaid"), Value(false));
        QCOMPARE(copy.completedAt, std::optional<QDateTime>(done));
        QCOMPARE(copy.id, QStringLiteral("t9"));
        QCOMPARE(copy.price, 50.0);
    }

    // The per-patient account, plan and chart read a missing document as all defaults; a treatment does not.
    void missingDocuments()
    {
        // A default-constructed snapshot stands for a document that does not exist.
        const cloud::DocumentSnapshot missing;
        const DentalAccount account = DentalAccount::fromDoc(missing);
        QCOMPARE(account.paid, 0.0);
        QCOMPARE(account.currency, QStringLiteral("IQD"));
        QVERIFY(!account.updatedAt);
        QCOMPARE(InstallmentPlan::fromDoc(missing).months, 0);
        QVERIFY(ToothChart::fromDoc(missing).isEmpty());
        QVERIFY(!ToothChart::fromDoc(missing).updatedAt);
        QVERIFY_THROWS_EXCEPTION(MissingDocumentError, fromDocument<Treatment>(missing));
    }

    void accountReadsMissingAsDefaults()
    {
        // A blank currency counts as absent and becomes IQD, and the integer total is widened to a
        // double.
        const DentalAccount a = DentalAccount::fromMap(ValueMap{{"currency", " "}, {"completedTotal", 100}});
        QCOMPARE(a.currency, QStringLiteral("IQD"));
        QCOMPARE(a.completedTotal, 100.0);
        QVERIFY(!a.updatedAt);
        DentalAccount overpaid;
        overpaid.completedTotal = 100;
        overpaid.paid = 150;
        overpaid.planTotal = 300;
        // The balance compares completed work with payments: 100 - 150 is held at 0. The planTotal
        // of 300 does not enter into it, or the result would be 150.
        QCOMPARE(overpaid.balance(), 0.0);
        const ValueMap m = overpaid.toMap();
        QCOMPARE(m.value("balance").toDouble(), 0.0);
        // updatedAt is written as a server time marker even though the account itself has no
        // updatedAt set.
        QVERIFY(isServerTime(m.value("updatedAt")));
    }

    // Plan of 3 months opened on a balance of 100.
    void planInstalments_data()
    {
        QTest::addColumn<int>("monthsUsed");
        QTest::addColumn<double>("balance");
        QTest::addColumn<int>("monthsLeft");
        QTest::addColumn<double>("monthlyDue");
        // The amount due is the balance divided by the months left, rounded up to a whole unit:
        // 100 / 3 gives 34, then 66 / 2 gives 33.
        QTest::newRow("opened") << 0 << 100.0 << 3 << 34.0;
        QTest::newRow("one paid") << 1 << 66.0 << 2 << 33.0;
        QTest::newRow("two paid: whole balance") << 2 << 33.0 << 1 << 33.0;
        // With money still owed, at least one month is left, so 5 used of 3 asks for the whole 40
        // and never divides by zero or a negative count.
        QTest::newRow("more used than months") << 5 << 40.0 << 1 << 40.0;
        QTest::newRow("nothing owed") << 1 << 0.0 << 0 << 0.0;
        QTest::newRow("credit") << 1 << -5.0 << 0 << 0.0;
        // Rounding up must not ask for more than is owed: 0.5 / 2 would round up to 1, so the
        // balance of 0.5 caps it.
        QTest::newRow("half a unit, 2 left") << 1 << 0.5 << 2 << 0.5;
    }
    void planInstalments()
    {
        QFETCH(int, monthsUsed);
        QFETCH(double, balance);
        // The inner braces fill the change set by position, so monthsUsed has to stay its first
        // field for this call to mean what it says.
        const InstallmentPlan plan =
            InstallmentPlan::create(3, 100, QDateTime::currentDateTime(), "IQD", "u1").copyWith(balance, {monthsUsed});
        QTEST(plan.monthsLeft(balance), "monthsLeft");
        QTEST(plan.monthlyDue(balance), "monthlyDue");
        // The agreed amount comes from the opening balance, 100 / 3 rounded up, and does not move
        // with the balance of the row.
        QCOMPARE(plan.monthlyAmount(), 34.0);
    }

    void planCoverageAndStoredFigures()
    {
        const InstallmentPlan plan = InstallmentPlan::create(3, 100, QDateTime::currentDateTime(), "IQD", "u1");
        QCOMPARE(plan.lastBalance, 100.0);
        // Whole instalments are counted against the due amount of 34: 100 / 34 is 2.9, so 2 are
        // covered. A payment smaller than one instalment, such as 10, still uses up one, but a
        // payment of 0 uses none.
        QCOMPARE(plan.instalmentsCoveredBy(100, 100), 2);
        QCOMPARE(plan.instalmentsCoveredBy(10, 100), 1);
        QCOMPARE(plan.instalmentsCoveredBy(0, 100), 0);
        QCOMPARE(plan.instalmentsCoveredBy(10, 0), 1); // nothing due: still one instalment
        // The current month is one past the months used, held at the length of the plan: 0 used
        // gives 1, and 7 used of 3 gives 3.
        QCOMPARE(plan.currentMonth(), 1);
        QCOMPARE(plan.copyWith(10, {.monthsUsed = 7}).currentMonth(), 3);
        // nextInstalment falls back to the opening balance once nothing is left.
        QCOMPARE(plan.copyWith(0, {}).nextInstalment(), 34.0);
        // Both figures are stored and differ: monthlyAmount keeps 34 from the opening balance,
        // while nextInstalment follows the remaining 66 over 2 months.
        const ValueMap m = plan.copyWith(66, {.monthsUsed = 1}).toMap();
        QCOMPARE(m.value("monthlyAmount").toDouble(), 34.0);
        QCOMPARE(m.value("nextInstalment").toDouble(), 33.0);
        // paidSoFar is understood when reading older documents but is not written again.
        QVERIFY(!m.contains("paidSoFar"));
        QVERIFY(m.value("closedAt").isNull() && m.value("lastPaymentAt").isNull());
        QVERIFY(isServerTime(m.value("updatedAt")));
    }

    void planMonthsUsedFromOlderDocuments_data()
    {
        QTest::addColumn<ValueMap>("doc");
        QTest::addColumn<int>("months");
        QTest::addColumn<int>("monthsUsed");
        // Without monthsUsed the count is derived from money: the instalment is 100 / 3 rounded up
        // to 34, and 70 / 34 covers 2 whole ones.
        QTest::newRow("legacy paidSoFar") << ValueMap{{"paidSoFar", 70}, {"months", 3}, {"anchorBalance", 100}} << 3
                                          << 2;
        // The presence of monthsUsed decides, not its value; a stored 0 must not trigger the
        // derivation from paidSoFar.
        QTest::newRow("monthsUsed wins") << ValueMap{{"paidSoFar", 70}, {"months", 3}, {"anchorBalance", 100},
                                                     {"monthsUsed", 0}}
                                         << 3 << 0;
        QTest::newRow("numbers cut to whole part") << ValueMap{{"months", 3.9}, {"monthsUsed", 1.7}} << 3 << 1;
        // With no anchor balance there is no instalment size to divide by, so the count stays 0.
        QTest::newRow("legacy without anchor") << ValueMap{{"paidSoFar", 70}, {"months", 3}} << 3 << 0;
        // Converting a double outside the range of int is undefined in C++, so the reader has to
        // clamp before it casts.
        QTest::newRow("counts past any whole number are held, never wrapped")
            << ValueMap{{"months", 1e23}, {"monthsUsed", -1e23}} << std::numeric_limits<int>::max()
            << std::numeric_limits<int>::min();
        QTest::newRow("missing document") << ValueMap{} << 0 << 0;
    }
    void planMonthsUsedFromOlderDocuments()
    {
        QFETCH(ValueMap, doc);
        const InstallmentPlan plan = InstallmentPlan::fromMap(doc);
        QTEST(plan.months, "months");
        QTEST(plan.monthsUsed, "monthsUsed");
        QCOMPARE(plan.currency, QStringLiteral("IQD"));
    }

    void planDueDates()
    {
        const QDateTime start(QDate(2024, 3, 1), QTime(10, 0));
        InstallmentPlan plan = InstallmentPlan::create(3, 100, start, "IQD", "u1");
        const QDateTime due = plan.nextDueAt();
        // A month is a fixed 30 days, 30 * 86400 seconds, whatever the calendar month.
        QCOMPARE(start.secsTo(due), qint64(2592000));
        QVERIFY(!plan.isDue(due.addSecs(-1)));
        // The due moment itself already counts as due; one second earlier does not.
        QVERIFY(plan.isDue(due));
        // Days are cut toward zero: 36 hours late is 1, 12 hours early is 0, and 36 hours early is
        // -1 where rounding down would give -2.
        QCOMPARE(plan.daysLate(due.addSecs(36 * 3600)), 1);
        QCOMPARE(plan.daysLate(due.addSecs(-12 * 3600)), 0);
        QCOMPARE(plan.daysLate(due.addSecs(-36 * 3600)), -1);
        const QDateTime paid = start.addDays(10);
        // A payment restarts the 30 days from its own date, not from the start of the plan.
        QCOMPARE(plan.copyWith(60, {.lastPaymentAt = paid}).nextDueAt(), paid.addSecs(2592000));
        // Neither a closed plan with nothing owed nor a plan read from an empty map may ever ask
        // for money, even 100 days on.
        QVERIFY(!plan.copyWith(0, {.closedAt = due}).isDue(due.addDays(100)));
        QVERIFY(!InstallmentPlan::fromMap({}).isDue(due.addDays(100)));
    }
};

// Q_OBJECT sits in a .cpp here, so the generated .moc must be included after the class; without it
// the slots have no meta-object for QTest to find.
ORVANE_TEST(TreatmentRecordTest)
#include "treatment_record_test.moc"
