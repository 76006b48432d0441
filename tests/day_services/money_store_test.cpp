/*
 * Checks the clinic's money rules, each test on a fresh database: how payments are read, totalled
 * and corrected, how the pricing document is read, copied and protected, and how a finished visit
 * becomes one stored fee. The fee tests build a queue entry in memory, hand it to VisitFeeService
 * through record and read the payment back with fee, which finds it by the id made from patient
 * and day. Pricing is kept in a copy between reads, so a test stores its prices before the first
 * read or resets the copy itself.
 */
#include "day_fixture.h"
#include "services/money/finance_service.h"
#include "services/money/pricing_service.h"
#include "services/money/visit_fee_service.h"
#include "support/test_registry.h"

#include <QTest>

using services::FinanceService;
using services::PricingService;
using services::VisitFeeService;
namespace ts = testing_support;
namespace df = day_fixture;

namespace {

// Both the finished entry's day and the day the clock is pinned to; a test that needs the two to
// differ moves the clock.
const QString kFeeDay = QStringLiteral("2026-03-10");

// Builds the entry without storing it in the queue. No override means the desk set no price, while
// an override of 0 means the visit is free, so the two must not be merged. No doctor is set, which
// feeDecision relies on.
models::QueueEntry finishedEntry(std::optional<double> priceOverride, bool followUp = false)
{
    models::QueueEntry e;
    e.id = QStringLiteral("q1");
    e.patientId = QStringLiteral("p1");
    e.patientName = QStringLiteral("Sara");
    e.date = kFeeDay;
    e.priceOverride = priceOverride;
    e.followUp = followUp;
    return e;
}

} // namespace

class MoneyStoreTest : public QObject {
    Q_OBJECT
    cloud::Database m_db;

    // Writes past PricingService, so no administrator has to be signed in and no currency check
    // runs. The other pricing keys are absent and read as their defaults.
    void setClinicPrice(double price)
    {
        ts::waitFor(m_db.doc(QStringLiteral("clinic_settings/pricing")).set({{QStringLiteral("visitPrice"), price}}));
    }
    // True when a fee was written; false when no price applies, when the entry already has its fee
    // or when the pricing could not be read. The tests here pass no patient, so a patient's own
    // price has to be looked up in the patient's document.
    bool record(const models::QueueEntry& entry, std::optional<models::Patient> patient = {})
    {
        return ts::waitFor(VisitFeeService(m_db).recordForQueueEntry(entry, QStringLiteral("Desk"), QStringLiteral("u1"), patient));
    }
    // An empty map stands for no payment under that id, which is how the tests check that nothing
    // was written.
    cloud::ValueMap fee(const QString& day = kFeeDay)
    {
        return df::read(m_db, QStringLiteral("payments/") + VisitFeeService::paymentIdFor(QStringLiteral("p1"), day));
    }

private slots:
    void init()
    {
        m_db = df::freshClinic();
        df::setLocalNow(df::at(kFeeDay));
    }
    void cleanup()
    {
        df::resetProcessState();
        m_db = {};
    }

    // The new total is 250 in each row.
    void rescaledAllocations_data()
    {
        QTest::addColumn<QList<double>>("shares");
        QTest::addColumn<double>("oldTotal");
        QTest::addColumn<QList<double>>("expected");
        // Each share keeps its proportion: 300 * 250 / 500 = 150 and 200 * 250 / 500 = 100.
        QTest::newRow("halved") << QList<double>{300, 200} << 500.0 << QList<double>{150, 100};
        // An old total of 0 gives no ratio to scale by, so the first share takes the whole 250 and
        // the others become 0.
        QTest::newRow("from nothing") << QList<double>{300, 200} << 0.0 << QList<double>{250, 0};
        // With no shares there is nothing to carry the new total, and none is invented.
        QTest::newRow("none") << QList<double>{} << 500.0 << QList<double>{};
    }
    void rescaledAllocations()
    {
        QFETCH(QList<double>, shares);
        QFETCH(double, oldTotal);
        QFETCH(QList<double>, expected);
        QList<models::PaymentAllocation> allocations;
        for (double s : shares) {
            models::PaymentAllocation a;
            a.treatmentId = QStringLiteral("t");
            a.doctorId = QStringLiteral("d");
            a.amount = s;
            allocations.append(a);
        }
        QList<double> got;
        for (const models::PaymentAllocation& a : FinanceService::rescaledAllocations(allocations, oldTotal, 250)) {
            // Rescaling changes the amounts alone; each share must stay with its doctor.
            QCOMPARE(*a.doctorId, QStringLiteral("d"));
            got.append(a.amount);
        }
        QCOMPARE(got, expected);
    }

    void storeReadsAndEdits()
    {
        const FinanceService finance(m_db);
        df::putPayment(m_db, QStringLiteral("a"), QStringLiteral("p1"), QStringLiteral("visit"), QStringLiteral("2026-03-09"), 10);
        df::putPayment(m_db, QStringLiteral("b"), QStringLiteral("p1"), QStringLiteral("treatment"), kFeeDay, 20);
        df::putPayment(m_db, QStringLiteral("c"), QStringLiteral("p2"), QStringLiteral("sale"), QStringLiteral("2026-03-11"), 30);
        // Both ends of the range count and the newest day comes first: a (10) and b (20) are in, c
        // on the 11th is out, which gives b first and a total of 30.
        const QList<models::Payment> range = ts::waitFor(finance.paymentsForRange(QStringLiteral("2026-03-09"), kFeeDay));
        QCOMPARE(range.size(), 2);
        QCOMPARE(range.first().id, QStringLiteral("b"));
        QCOMPARE(FinanceService::totalPayments(range), 30.0);
        // A range whose start lies after its end is empty, not an error.
        QVERIFY(ts::waitFor(finance.paymentsForRange(QStringLiteral("2026-03-11"), kFeeDay)).isEmpty());
        QCOMPARE(ts::waitFor(finance.paymentsForRange(kFeeDay, kFeeDay)).size(), 1);
        QVERIFY(ts::waitFor(finance.paymentsForPatient(QString())).isEmpty());
        QCOMPARE(FinanceService::totalPayments({}), 0.0);

        // The type follows the amount: a fee corrected to 0 becomes a free revisit, and one raised
        // above 0 becomes a charged visit again.
        ts::waitFor(finance.updateVisitFee(QStringLiteral("a"), 0));
        QCOMPARE(df::read(m_db, QStringLiteral("payments/a")).value(QStringLiteral("type")).toString(), QStringLiteral("revisit_free"));
        ts::waitFor(finance.updateVisitFee(QStringLiteral("a"), 1));
        QCOMPARE(df::read(m_db, QStringLiteral("payments/a")).value(QStringLiteral("type")).toString(), QStringLiteral("visit"));
        // An empty list of shares must still be stored as an array, so that readers of the field
        // meet one kind of value.
        ts::waitFor(finance.updateTreatmentPayment(QStringLiteral("b"), {}, 5));
        const cloud::ValueMap b = df::read(m_db, QStringLiteral("payments/b"));
        QVERIFY(b.value(QStringLiteral("allocations")).isArray());
        QCOMPARE(b.value(QStringLiteral("amount")).toDouble(), 5.0);
        // Correcting a payment that does not exist fails and does not create it.
        QCOMPARE(df::failureOf(finance.updateVisitFee(QStringLiteral("missing"), 1)), QStringLiteral("not-found"));
        // The id becomes part of a document path, so one that would lead out of the payments is
        // refused as an argument.
        QCOMPARE(df::failureOf(finance.setPayment(QStringLiteral("../users/x"), models::Payment())),
                 QStringLiteral("invalid_argument"));
    }

    // A title typed with spaces around it is kept without them, when added and when edited.
    void expenseTitlesAreKeptTrimmed()
    {
        df::signInAs(models::Roles::admin);
        const FinanceService finance(m_db);
        models::Expense expense;
        expense.title = QStringLiteral("  Gloves \n");
        expense.amount = 25.0;
        expense.date = kFeeDay;
        // The id handed back is kept, so that the edit below reaches the same document.
        expense.id = ts::waitFor(finance.addExpense(expense));
        QCOMPARE(df::read(m_db, QStringLiteral("expenses/") + expense.id).value(QStringLiteral("title")).toString(),
            QStringLiteral("Gloves"));
        expense.title = QStringLiteral(" Masks");
        ts::waitFor(finance.updateExpense(expense));
        QCOMPARE(df::read(m_db, QStringLiteral("expenses/") + expense.id).value(QStringLiteral("title")).toString(),
            QStringLiteral("Masks"));
    }

    void pricingReadsLeniently_data()
    {
        QTest::addColumn<cloud::ValueMap>("stored");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<int>("days");
        QTest::newRow("missing") << cloud::ValueMap() << "IQD" << 14;
        QTest::newRow("blank currency") << cloud::ValueMap{{QStringLiteral("currency"), QStringLiteral("  ")}} << "IQD" << 14;
        // Spaces decide only whether the currency counts as blank; a currency with other
        // characters is kept as stored, not trimmed.
        QTest::newRow("leading space kept") << cloud::ValueMap{{QStringLiteral("currency"), QStringLiteral(" USD")}} << " USD" << 14;
        // 14.9 is cut to 14, not rounded to 15.
        QTest::newRow("fraction of days dropped") << cloud::ValueMap{{QStringLiteral("revisitFreeDays"), 14.9}} << "IQD" << 14;
        // One value of the wrong kind discards the whole document: the valid 3 days are lost with
        // the bad currency. The day settings differ, as they fall back key by key.
        QTest::newRow("wrong kind gives defaults") << cloud::ValueMap{{QStringLiteral("currency"), 5}, {QStringLiteral("revisitFreeDays"), 3}}
                                                   << "IQD" << 14;
    }
    void pricingReadsLeniently()
    {
        QFETCH(cloud::ValueMap, stored);
        QFETCH(QString, currency);
        QFETCH(int, days);
        // The missing row stores nothing, so it reads an absent document and not an empty one.
        if (!stored.isEmpty())
            ts::waitFor(m_db.doc(QStringLiteral("clinic_settings/pricing")).set(stored));
        const models::PricingSettings pricing = ts::waitFor(PricingService(m_db).getPricing());
        QCOMPARE(pricing.currency, currency);
        QCOMPARE(pricing.revisitFreeDays, days);
    }

    void pricesOfTheClinicBeforeASwitchAreNotReused()
    {
        setClinicPrice(5000);
        // This read fills the copy with 5000, which the second clinic must not be given.
        QCOMPARE(ts::waitFor(PricingService(m_db).getPricing()).visitPrice, 5000.0);
        if (df::onPostgres())
            QSKIP("the copy is the same on both backends; another served clinic is set up on the embedded one");
        // The window signs in to another clinic within the pricing copy's lifetime.
        const cloud::Database other = cloudtest::freshApp(QStringLiteral("other-clinic")).database();
        // The copy can tell clinics apart by their project; with equal ids the check below would
        // prove nothing.
        QVERIFY(other.projectId() != m_db.projectId());
        ts::waitFor(other.doc(QStringLiteral("clinic_settings/pricing")).set({{QStringLiteral("visitPrice"), 7000}}));
        QCOMPARE(ts::waitFor(PricingService(other).getPricing()).visitPrice, 7000.0);
    }

    void currencyChangeIsRefusedOnceMoneyExists()
    {
        df::signInAs(models::Roles::admin);
        const PricingService pricing(m_db);
        models::PricingSettings settings;
        settings.visitPrice = 5000;
        // No money is recorded yet, and this save fixes the currency at the default, IQD.
        ts::waitFor(pricing.savePricing(settings));
        QCOMPARE(ts::waitFor(pricing.getPricing()).visitPrice, 5000.0);
        // A single expense is enough to lock the currency; no payment is needed.
        ts::waitFor(m_db.doc(QStringLiteral("expenses/e1")).set({{QStringLiteral("amount"), 1}}));
        settings.currency = QStringLiteral("USD");
        QCOMPARE(df::failureOf(pricing.savePricing(settings)), QStringLiteral("currency_change_not_allowed"));
        QCOMPARE(ts::waitFor(pricing.getPricing()).currency, QStringLiteral("IQD"));
        settings.currency = QStringLiteral("IQD");
        // The refusal concerns the currency alone, so prices can still change once money exists.
        settings.visitPrice = 6000;
        ts::waitFor(pricing.savePricing(settings)); // same currency: no probe
        QCOMPARE(ts::waitFor(pricing.getPricing()).visitPrice, 6000.0);
    }

    // An unreadable pricing document is not the default currency: the save fails and writes nothing, or a
    // clinic with money recorded in IQD could switch to USD past the history check.
    void saveRefusesWhenTheCurrentPricingCannotBeRead()
    {
        df::signInAs(models::Roles::admin);
        const PricingService pricing(m_db);
        models::PricingSettings settings;
        settings.currency = QStringLiteral("USD");
        // The change to USD goes through because no money is stored yet. The payment has to come
        // after this save, or the save itself would be refused.
        ts::waitFor(pricing.savePricing(settings));
        ts::waitFor(m_db.doc(QStringLiteral("payments/p1")).set({{QStringLiteral("amount"), 1}}));
        // Drops the copy left by the save above, so that the next save has to read the document
        // and meets the simulated failure.
        PricingService::resetProcessState();
        m_db.setSimulatedReadFailure(QStringLiteral("clinic_settings/pricing"), QStringLiteral("unavailable"));
        settings.currency = QStringLiteral("IQD");
        settings.visitPrice = 9000;
        QCOMPARE(df::failureOf(pricing.savePricing(settings)), QStringLiteral("unavailable"));
        // The failure is lifted so that the stored document can be checked.
        m_db.setSimulatedReadFailure(QStringLiteral("clinic_settings/pricing"), std::nullopt);
        const models::PricingSettings stored = ts::waitFor(pricing._readPricing());
        // USD and a price of 0 are what the first save left. IQD or 9000 would mean that part of
        // the failed save was written.
        QCOMPARE(stored.currency, QStringLiteral("USD"));
        QCOMPARE(stored.visitPrice, 0.0);
    }

    // The charged visit is on 20 March and the free period is the default 14 days, the last one
    // included: 3 April is day 14 and free, 4 April is day 15 and charged. Days are counted by the
    // calendar, so an hour lost to summer time in between must not shift the limit.
    void freeRevisitRule_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("asOf");
        QTest::addColumn<bool>("free");
        QTest::newRow("same day") << true << "2026-03-20" << true;
        QTest::newRow("14 days, across summer time") << true << "2026-04-03" << true;
        QTest::newRow("15 days") << true << "2026-04-04" << false;
        QTest::newRow("before the charged day") << true << "2026-03-19" << false;
        QTest::newRow("switched off") << false << "2026-03-20" << false;
    }
    void freeRevisitRule()
    {
        QFETCH(bool, on);
        QFETCH(QString, asOf);
        QFETCH(bool, free);
        models::PricingSettings pricing;
        pricing.revisitFree = on;
        QCOMPARE(pricing.isFreeRevisit(df::at(QStringLiteral("2026-03-20"), 0), df::at(asOf, 0)), free);
        // Without an earlier charged visit there is nothing to revisit, whether the rule is on or
        // off.
        QVERIFY(!pricing.isFreeRevisit(std::nullopt, df::at(asOf, 0)));
    }

    // The rows show what decides the fee: a price set on the entry beats the patient's own, the
    // patient's own beats the clinic's, and a follow-up is free although the clinic has a price.
    void feeDecision_data()
    {
        QTest::addColumn<std::optional<double>>("override");
        QTest::addColumn<bool>("followUp");
        QTest::addColumn<std::optional<double>>("patientPrice");
        QTest::addColumn<double>("clinicPrice");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("type");
        QTest::addColumn<double>("amount");
        QTest::newRow("override 0 is free") << std::optional<double>(0.0) << false << std::optional<double>() << 100.0 << true << "revisit_free" << 0.0;
        QTest::newRow("override wins over patient") << std::optional<double>(250.0) << false << std::optional<double>(90.0) << 100.0 << true << "visit" << 250.0;
        QTest::newRow("follow-up is free") << std::optional<double>() << true << std::optional<double>() << 100.0 << true << "revisit_free" << 0.0;
        QTest::newRow("patient's own price") << std::optional<double>() << false << std::optional<double>(90.0) << 100.0 << true << "visit" << 90.0;
        QTest::newRow("clinic price") << std::optional<double>() << false << std::optional<double>() << 100.0 << true << "visit" << 100.0;
        // A clinic price of 0 means no price was set, so no payment is written, not even one of 0.
        QTest::newRow("no price at all") << std::optional<double>() << false << std::optional<double>() << 0.0 << false << "" << 0.0;
        // A 0 on the patient is a price someone gave, unlike the clinic's 0 above: the fee is
        // written, and as a charged visit, not as a free revisit.
        QTest::newRow("patient's own price of 0") << std::optional<double>() << false << std::optional<double>(0.0) << 0.0 << true << "visit" << 0.0;
    }
    void feeDecision()
    {
        QFETCH(std::optional<double>, override);
        QFETCH(bool, followUp);
        QFETCH(std::optional<double>, patientPrice);
        QFETCH(double, clinicPrice);
        QFETCH(bool, written);
        QFETCH(QString, type);
        QFETCH(double, amount);
        setClinicPrice(clinicPrice);
        // A patient without an own price gets the key with a null value, which must read as no
        // price and not as 0, or the clinic's price would not be reached.
        ts::waitFor(m_db.doc(QStringLiteral("patients/p1"))
                    .set({{QStringLiteral("fullName"), QStringLiteral("Sara")},
                          {QStringLiteral("visitPrice"), patientPrice ? cloud::Value(*patientPrice) : cloud::Value()}}));
        // The patient is not passed along, so the rows with an own price also check that the
        // service finds it.
        QCOMPARE(record(finishedEntry(override, followUp)), written);
        if (!written) {
            QVERIFY(fee().isEmpty());
            return;
        }
        const cloud::ValueMap stored = fee();
        QCOMPARE(stored.value(QStringLiteral("type")).toString(), type);
        QCOMPARE(stored.value(QStringLiteral("amount")).toDouble(), amount);
        QCOMPARE(stored.value(QStringLiteral("date")).toString(), kFeeDay);
        // Without a doctor on the entry, the acting user is credited.
        QCOMPARE(stored.value(QStringLiteral("doctorId")).toString(), QStringLiteral("u1"));
    }

    // The fee belongs to the entry's day and is made once: a completion after midnight, a replayed save or
    // a second completion leave the first fee, also when it was corrected by hand.
    void feeIsMadeOnceOnTheEntrysDay()
    {
        setClinicPrice(100);
        // Ten minutes past midnight on the 11th, while the entry still belongs to the 10th.
        df::setLocalNow(df::at(QStringLiteral("2026-03-11"), 0).addSecs(600));
        QVERIFY(record(finishedEntry(std::nullopt)));
        QCOMPARE(fee().value(QStringLiteral("date")).toString(), kFeeDay);
        QVERIFY(fee(QStringLiteral("2026-03-11")).isEmpty());
        // The hand correction makes the two outcomes differ: a second completion that wrote the
        // fee again would bring back 100.
        ts::waitFor(FinanceService(m_db).updateVisitFee(VisitFeeService::paymentIdFor(QStringLiteral("p1"), kFeeDay), 60));
        // The same entry leads to the same payment id, so the fee already there is found and left
        // alone.
        QVERIFY(!record(finishedEntry(std::nullopt)));
        QCOMPARE(fee().value(QStringLiteral("amount")).toDouble(), 60.0);
    }

    // A price of the wrong kind counts as a failed read here, where getPricing would answer with
    // defaults. The caller gets false, and the reason goes to the log under the entry's id.
    void failedPricingReadWritesNoFee()
    {
        ts::waitFor(m_db.doc(QStringLiteral("clinic_settings/pricing")).set({{QStringLiteral("visitPrice"), QStringLiteral("cheap")}}));
        // Has to exist before the fee is recorded, or the line would be missed.
        testing_support::LogCapture log;
        QVERIFY(!record(finishedEntry(std::nullopt)));
        QVERIFY(fee().isEmpty());
        QVERIFY(log.contains(QStringLiteral("[visitFee] not recorded for q1: ")));
    }

    void lastChargedVisitAndFeeIds()
    {
        QCOMPARE(VisitFeeService::paymentIdFor(QStringLiteral("p1"), QStringLiteral("2024-05-01")),
                 QStringLiteral("visitfee_p1_2024-05-01"));
        // A slash would split the document path, so it becomes an underscore in the id.
        QCOMPARE(VisitFeeService::paymentIdFor(QStringLiteral("a/b"), kFeeDay), QStringLiteral("visitfee_a_b_2026-03-10"));
        // Of these four just v1 counts as a charged visit: v2 has an amount of 0, v3 was a free
        // revisit and v4 has no readable day. The answer is therefore 1 March although v2 and v3
        // are later; if they counted, a free visit could start a new free period.
        df::putPayment(m_db, QStringLiteral("v1"), QStringLiteral("p1"), QStringLiteral("visit"), QStringLiteral("2026-03-01"), 100);
        df::putPayment(m_db, QStringLiteral("v2"), QStringLiteral("p1"), QStringLiteral("visit"), QStringLiteral("2026-03-05"), 0);
        df::putPayment(m_db, QStringLiteral("v3"), QStringLiteral("p1"), QStringLiteral("revisit_free"), QStringLiteral("2026-03-08"), 0);
        df::putPayment(m_db, QStringLiteral("v4"), QStringLiteral("p1"), QStringLiteral("visit"), QStringLiteral("not a day"), 100);
        const std::optional<QDateTime> last = ts::waitFor(VisitFeeService(m_db).lastChargedVisit(QStringLiteral("p1")));
        QCOMPARE(*last, df::at(QStringLiteral("2026-03-01"), 0));
        // An empty patient id gives no visit, not an error.
        QVERIFY(!ts::waitFor(VisitFeeService(m_db).lastChargedVisit(QString())));
    }
};

ORVANE_TEST(MoneyStoreTest)
#include "money_store_test.moc"
