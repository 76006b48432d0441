/*
 * Runs the treatment service against a test database and checks what it does to a patient's
 * account and instalment plan. The account sums and the ordering are checked on treatments built
 * from short spec strings, while the other cases write records and read them back through the
 * service. Cases share one database handle but draw new patient ids, so the clinic-wide queries
 * have to be filtered down to a case's own patients. The clock, the vertical and the procedures
 * switch are process-wide, so cleanup puts them back after each case.
 */
#include "branding/app_vertical.h"
#include "config/clinic_features.h"
#include "models/dental_account.h"
#include "models/installment_plan.h"
#include "models/payment.h"
#include "money_fixture.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/document_snapshot.h"
#include "services/money/pricing_service.h"
#include "services/state_error.h"
#include "services/treatments/treatment_service.h"
#include "support/cloud_fixture.h"
#include "support/test_registry.h"
#include "utils/clock.h"

#include <QTest>

using models::DentalAccount;
using models::InstallmentPlan;
using models::Treatment;
using services::TreatmentService;
using cloudtest::await;

namespace {

// Splits on single spaces, so "100 0 40 planned" gives price 100, discount 0, paid 40 and status
// planned. The first four words are required because they are read with at(), which must not go
// past the end. The whole spec becomes the id, so two equal specs in one list would share an id.
Treatment treatmentOf(const QString& spec)
{
    // "price discount paid status [day]"
    const QStringList p = spec.split(' ');
    Treatment t;
    t.id = spec;
    t.price = p.at(0).toDouble();
    t.discount = p.at(1).toDouble();
    t.paidAmount = p.at(2).toDouble();
    t.status = models::treatmentStatusFromString(p.at(3));
    // The day is optional and counts from 1 January 2026 at 08:00: a fifth word of 5 means 6
    // January, none means 1 January. completedAt stays unset even for completed specs, which the
    // ordering case relies on.
    t.plannedAt = QDateTime(QDate(2026, 1, 1), QTime(8, 0)).addDays(p.value(4, "0").toInt());
    return t;
}

} // namespace

class MoneyAccountTest : public QObject {
    Q_OBJECT
    cloud::Database m_db;

    // Each call gets a new service object, so what one step leaves for the next travels through
    // the database or static state, not through a member of the service.
    TreatmentService service() const { return TreatmentService(m_db); }

private slots:
    void initTestCase() { m_db = moneytest::clinicApp(cloud::CloudApp::defaultName()).database(); }
    void cleanup()
    {
        // QtTest calls cleanup after each test function and data row, also after a failed one. A
        // clock or vertical set by one case therefore cannot reach the next.
        utils::Clock::setForTesting({});
        Vertical::setCurrent(AppVertical::medical);
        ClinicFeatures::proceduresEnabled = false;
    }

    void accountFromTreatments_data()
    {
        QTest::addColumn<QStringList>("treatments");
        QTest::addColumn<double>("planTotal");
        QTest::addColumn<double>("completedTotal");
        QTest::addColumn<double>("paid");
        QTest::addColumn<double>("balance");
        QTest::newRow("none") << QStringList{} << 0.0 << 0.0 << 0.0 << 0.0;
        // Both the 100 and the 50 already paid on the cancelled entry drop out, leaving 80
        // planned, 80 completed and 0 paid.
        QTest::newRow("cancelled money does not count") << QStringList{"100 0 50 cancelled", "80 0 0 completed"}
                                                        << 80.0 << 80.0 << 0.0 << 80.0;
        // The plan total takes in both entries (200), the completed total just one (100). The 40
        // paid on the planned entry still counts as paid, so the balance is 100 - 40 = 60.
        QTest::newRow("money on planned work lowers the balance")
            << QStringList{"100 0 40 planned", "100 0 0 completed"} << 200.0 << 100.0 << 40.0 << 60.0;
        // The net is 100 - 30 = 70 and 90 was paid. The balance stops at 0 instead of going to
        // -20, while the paid sum keeps the full 90.
        QTest::newRow("paid above net is no negative balance") << QStringList{"100 30 90 completed"} << 70.0 << 70.0
                                                               << 90.0 << 0.0;
        // 50 - 80 would be -30. The net is held at 0, so such an entry cannot lower the totals of
        // the others.
        QTest::newRow("discount above price nets to 0") << QStringList{"50 80 0 completed"} << 0.0 << 0.0 << 0.0 << 0.0;
    }
    void accountFromTreatments()
    {
        QFETCH(QStringList, treatments);
        QList<Treatment> list;
        for (const QString& spec : treatments)
            list.append(treatmentOf(spec));
        const DentalAccount account = TreatmentService::accountFrom(list, "USD");
        QCOMPARE(account.planTotal, FETCHED(double, planTotal));
        QCOMPARE(account.completedTotal, FETCHED(double, completedTotal));
        QCOMPARE(account.paid, FETCHED(double, paid));
        QCOMPARE(account.balance(), FETCHED(double, balance));
        QCOMPARE(account.currency, QStringLiteral("USD"));
    }

    void oldestFirstUsesCompletionElsePlannedTime()
    {
        // Planned on 2 January but completed on the 12th, so it has to sort last; ordering by
        // planned time alone would put it first. "early" has no completion time and falls back to
        // 3 January, "planned" counts as 6 January, and the cancelled entry is left out of the
        // result.
        Treatment late = treatmentOf("1 0 0 completed 1");
        late.completedAt = late.plannedAt.addDays(10);
        const Treatment planned = treatmentOf("1 0 0 planned 5");
        const Treatment cancelled = treatmentOf("1 0 0 cancelled 0");
        const Treatment early = treatmentOf("1 0 0 completed 2");
        QStringList order;
        for (const Treatment& t : TreatmentService::sortedOldestFirst({late, planned, cancelled, early}))
            order.append(t.id);
        QCOMPARE(order, (QStringList{early.id, planned.id, late.id}));
    }

    void procedureLifecycleKeepsTheAccount()
    {
        const QString patientId = moneytest::newPatientId();
        // No treatments, no account yet: zeros in "IQD".
        DentalAccount account = await(service().refreshAccount(patientId));
        QCOMPARE(account.currency, QStringLiteral("IQD"));
        QCOMPARE(account.planTotal, 0.0);

        const QDateTime now(QDate(2026, 5, 4), QTime(10, 30));
        // With the clock fixed, the completion time can be compared for equality instead of within
        // a tolerance.
        utils::Clock::setForTesting([now] { return now; });
        Treatment planned;
        planned.patientId = patientId;
        planned.procedureCode = planned.procedureName = QStringLiteral("crown");
        planned.price = 300;
        planned.currency = QStringLiteral("USD");
        planned.plannedAt = now.addDays(-3);
        // The planned date lies three days back and no status is set here, yet the stored
        // procedure comes back completed at the clock's time, and the account already counts its
        // 300.
        const Treatment added = await(service().addTreatment(planned));
        QCOMPARE(added.status, models::TreatmentStatus::completed);
        QCOMPARE(added.completedAt, std::optional<QDateTime>(now));
        QCOMPARE(await(service().getAccount(patientId)).completedTotal, 300.0);
        QCOMPARE(await(service().getAccount(patientId)).currency, QStringLiteral("USD"));

        // Completing again (the session closed twice) keeps the first completion time.
        utils::Clock::setForTesting([now] { return now.addDays(2); });
        await(service().completeTreatment(added, QString("dr"), std::nullopt, QString("visit-1")));
        Treatment stored = moneytest::readTreatment(m_db, patientId, added.id);
        QCOMPARE(stored.completedAt, std::optional<QDateTime>(now));
        QCOMPARE(stored.visitId, std::optional<QString>("visit-1"));
        QCOMPARE(stored.doctorId, std::optional<QString>("dr"));
        QCOMPARE(await(service().getTreatmentsForVisit(patientId, "visit-1")).size(), 1);

        // The account follows the stored currency when none is given.
        stored.price = 250;
        // The update returns the recalculated account, so the new price of 250 shows without a
        // separate refresh.
        account = await(service().updateTreatment(stored));
        QCOMPARE(account.completedTotal, 250.0);
        QCOMPARE(account.currency, QStringLiteral("USD"));
        VERIFY_LEDGER(m_db, patientId);

        await(service().deleteTreatment(patientId, added.id));
        QCOMPARE(await(service().getAccount(patientId)).planTotal, 0.0);
        VERIFY_LEDGER(m_db, patientId);
    }

    void clinicWideQueries()
    {
        const QString a = moneytest::newPatientId();
        const QString b = moneytest::newPatientId();
        moneytest::putTreatment(m_db, a, "owing 100 0 0 completed 0");
        moneytest::putTreatment(m_db, b, "settled 100 0 100 completed 0");
        moneytest::putTreatment(m_db, b, "nextday 100 0 0 completed 1");
        moneytest::putTreatment(m_db, b, "planned 100 0 0 planned 0");
        // Both ends of the range are the same moment, 23:00, and the two procedures of day 0 are
        // still expected. The range is meant in whole days, and "nextday" falls outside it.
        const QDateTime day(QDate(2026, 1, 1), QTime(23, 0));
        const QList<Treatment> ofDay = await(service().getCompletedTreatmentsForRange(day, day));
        QStringList codes;
        for (const Treatment& t : ofDay) {
            // The query covers the whole clinic, so it can also return records that other cases
            // left in the database.
            if (t.patientId == a || t.patientId == b)
                codes.append(t.procedureCode);
        }
        codes.sort();
        QCOMPARE(codes, (QStringList{"owing", "settled"}));
        int unpaidOfThese = 0;
        for (const Treatment& t : await(service().getOutstandingTreatments()))
            unpaidOfThese += (t.patientId == a || t.patientId == b) ? 1 : 0;
        // "owing" and "nextday" count. "settled" is paid in full, and "planned" is not completed,
        // so its 100 is not owed yet.
        QCOMPARE(unpaidOfThese, 2);
    }

    void treatmentsBehindPayments()
    {
        const QString patientId = moneytest::newPatientId();
        const Treatment stored = moneytest::putTreatment(m_db, patientId, "crown 100 0 0 completed 0");
        models::Payment bare;
        bare.patientId = patientId;
        bare.type = models::PaymentTypes::treatment;
        // The blanks around the id have to be trimmed before the lookup, or this payment would
        // find nothing.
        bare.treatmentId = QStringLiteral(" ") + stored.id + QStringLiteral(" ");
        models::Payment named = bare;
        named.treatmentId.reset();
        models::PaymentAllocation allocation;
        allocation.treatmentId = QStringLiteral("not-read");
        allocation.procedureName = QStringLiteral("Crown");
        named.allocations = {allocation};
        models::Payment missing = bare;
        missing.treatmentId = QStringLiteral("gone");
        // Three payments give one entry, keyed by patient and treatment id: the two that concern
        // the same patient's crown do not produce a second one, and the unknown id "gone" is
        // skipped instead of failing the call.
        const auto found = await(service().getTreatmentsForPayments({bare, named, missing}, {}));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.value({patientId, stored.id}).procedureCode, QStringLiteral("crown"));
    }

    void printExtrasFollowTheEditionAndSwitch()
    {
        const QString patientId = moneytest::newPatientId();
        Treatment t = moneytest::putTreatment(m_db, patientId, "filling 100 0 0 completed 0");
        t.visitId = QStringLiteral("v1");
        await(service().updateTreatment(t));
        // The visit already has a linked procedure, but with the switch off and no dental vertical
        // both optionals stay empty. The currency is filled in all the same.
        services::PrintExtras extras = await(service().printExtrasOn(patientId, "v1"));
        QVERIFY(!extras.treatments && !extras.chart);
        QCOMPARE(extras.currency, QStringLiteral("IQD"));

        // The switch alone brings the procedures; the chart also needs the dental vertical set
        // further down.
        ClinicFeatures::proceduresEnabled = true;
        extras = await(service().printExtrasOn(patientId, "v1"));
        QCOMPARE(extras.treatments->size(), 1);
        QVERIFY(!extras.chart);

        Vertical::setCurrent(AppVertical::dental);
        await(m_db.doc("clinic_settings/pricing").set({{"currency", "USD"}}));
        // Written behind the pricing service's back, as another computer would: seen once the window's copy goes.
        services::PricingService::resetProcessState();
        extras = await(service().printExtrasOn(patientId, "v1"));
        QVERIFY(extras.chart.has_value());
        QCOMPARE(extras.currency, QStringLiteral("USD"));
    }

    void planCounting_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<double>("remaining");
        QTest::addColumn<int>("monthsUsed");
        QTest::addColumn<bool>("closed");
        // Six months, none used, 600 owed before the payment.
        QTest::newRow("one instalment") << 100.0 << 500.0 << 1 << false;
        // One month's share is 600 / 6 = 100. 250 covers two and a half shares and counts as 2
        // months, rounded down, while 50 covers half a share and still counts as 1.
        QTest::newRow("two and a half") << 250.0 << 350.0 << 2 << false;
        QTest::newRow("less than one") << 50.0 << 550.0 << 1 << false;
        QTest::newRow("everything") << 600.0 << 0.0 << 6 << true;
        // Nothing remaining closes the plan even without a payment, but no month is used and no
        // payment time is set.
        QTest::newRow("nothing paid, nothing owed") << 0.0 << 0.0 << 0 << true;
    }
    void planCounting()
    {
        QFETCH(double, amount);
        const QString patientId = moneytest::newPatientId();
        // The last argument is the balance that the six months are spread over, so the table's
        // amounts must be read against 600.
        const std::optional<InstallmentPlan> set = await(service().setPlanMonths(patientId, "IQD", 6, "x", 600));
        QVERIFY(set);
        await(service().recordPlanPayment(patientId, amount, FETCHED(double, remaining)));
        const InstallmentPlan plan = *await(service().getPlan(patientId));
        QCOMPARE(plan.monthsUsed, FETCHED(int, monthsUsed));
        QCOMPARE(plan.closedAt.has_value(), FETCHED(bool, closed));
        QCOMPARE(plan.lastPaymentAt.has_value(), amount > 0);
    }

    void settingAPlan()
    {
        const QString patientId = moneytest::newPatientId();
        // The number of months is held between 2 and 12: a request for 1 is stored as 2, and one
        // for 24 as 12.
        QCOMPARE(await(service().setPlanMonths(patientId, "IQD", 1, "x", 100))->months, 2);
        QCOMPARE(await(service().setPlanMonths(patientId, "IQD", 24, "x", 100))->months, 12);
        const InstallmentPlan first = *await(service().getPlan(patientId));
        await(service().recordPlanPayment(patientId, 100, 0));
        QVERIFY(await(service().getPlan(patientId))->closedAt);
        // Setting it again reopens it and keeps the first start and creator.
        const InstallmentPlan again = *await(service().setPlanMonths(patientId, "IQD", 3, "someone-else", 90));
        QVERIFY(!again.closedAt);
        QCOMPARE(again.startedAt, first.startedAt);
        QCOMPARE(again.createdBy, first.createdBy);
        // A closed plan is neither advanced nor synchronised.
        await(service().recordPlanPayment(patientId, 90, 0));
        // The 90 paid with nothing remaining has just closed the plan again, so the balance of 500
        // must be ignored and the last balance stays 0.
        await(service()._syncPlanBalance(patientId, 500));
        QCOMPARE(await(service().getPlan(patientId))->lastBalance, 0.0);
        // Setting a plan over a balance of 0 returns no plan and also removes the stored document,
        // so no empty plan is left behind.
        QVERIFY(!await(service().setPlanMonths(patientId, "IQD", 3, "x", 0)));
        QVERIFY(!await(service()._plan(patientId).get()).exists());
        // Written directly to the document, since setPlanMonths would raise the count to 2. A
        // stored plan of 0 months reads as no plan at all.
        await(service()._plan(patientId).set({{"months", 0}}));
        QVERIFY(!await(service().getPlan(patientId)));
    }
};

// The class is declared in a source file, so its generated .moc has to be included below it, or
// the meta-object that Q_OBJECT promises would not be defined.
ORVANE_TEST(MoneyAccountTest)
#include "money_account_test.moc"
