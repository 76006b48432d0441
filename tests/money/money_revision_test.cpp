/*
 * Checks that changing, removing or repricing a saved procedure keeps the collected money
 * consistent with the procedures it paid. The tests put procedures into the store, collect through
 * TreatmentService, make one change and read the documents back. They share one database, and each
 * works on patients of its own, so payment counts and ledger checks are not disturbed by the
 * others. Some states are written or deleted directly in the store, because the service's own
 * calls would not leave them behind.
 */
#include "l10n/app_strings.h"
#include "models/installment_plan.h"
#include "models/payment.h"
#include "money_fixture.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/document_snapshot.h"
#include "platform/cloud/query_snapshot.h"
#include "services/state_error.h"
#include "services/treatments/treatment_service.h"
#include "support/cloud_fixture.h"
#include "support/test_registry.h"

#include <QTest>

using models::Payment;
using models::Treatment;
using services::TreatmentService;
using cloudtest::await;

class MoneyRevisionTest : public QObject {
    Q_OBJECT
    cloud::Database m_db;

    // Builds a new service for each call, so nothing held in a service object carries over and the
    // results rest on what was stored.
    TreatmentService service() const { return TreatmentService(m_db); }

    int paymentCount(const QString& patientId)
    {
        return int(await(m_db.collection("payments").where("patientId", cloud::Op::Eq, patientId).get()).size());
    }
    // Pays the listed procedures with one payment, which is what makes later changes to one of
    // them affect the others.
    double collectAll(const QString& patientId, const QList<Treatment>& list, double amount)
    {
        return await(service().collectSession("x", "X", "IQD", std::nullopt, std::nullopt, amount, patientId, "Patient", list));
    }

private slots:
    void initTestCase() { m_db = moneytest::clinicApp(cloud::CloudApp::defaultName()).database(); }

    void revisingAPaidProcedureTakesItsPaymentBack()
    {
        const QString patientId = moneytest::newPatientId();
        const Treatment a = moneytest::putTreatment(m_db, patientId, "a 100 0 0 completed 1");
        await(service().refreshAccount(patientId, QString("IQD")));
        await(service().setPlanMonths(patientId, "IQD", 2, "x", 100));
        await(service().collect(a, "x", "X", "IQD", "Patient", 100));
        // Paying the full 100 closes the plan. Without this check the later test for a reopened
        // plan could pass on a plan that was never closed.
        QVERIFY(models::InstallmentPlan::fromDoc(await(service()._plan(patientId).get())).closedAt.has_value());

        // The copy dates from before the collection and still says nothing is paid, so the
        // revision has to find the 100 in the store and not in the object it is given.
        Treatment corrected = a;
        corrected.price = 150;
        corrected.notes = QStringLiteral("   ");
        corrected.status = models::TreatmentStatus::planned; // ignored
        await(service().reviseTreatmentAndResetPayments(corrected, "IQD"));
        const Treatment stored = moneytest::readTreatment(m_db, patientId, a.id);
        QCOMPARE(stored.price, 150.0);
        QCOMPARE(stored.paidAmount, 0.0);
        // Notes made only of spaces are stored as no notes at all.
        QCOMPARE(stored.notes, std::nullopt);
        QCOMPARE(stored.status, models::TreatmentStatus::completed);
        QCOMPARE(paymentCount(patientId), 0);
        const models::InstallmentPlan plan = models::InstallmentPlan::fromDoc(await(service()._plan(patientId).get()));
        QVERIFY(!plan.closedAt);
        // With the payment taken back, the whole new price is owed: 150 - 0 = 150.
        QCOMPARE(plan.lastBalance, 150.0);
        VERIFY_LEDGER(m_db, patientId);
    }

    // The single payment of 150 is split 100 to A and 50 to B. Payments are taken back whole, so
    // revising B also sets A back to 0.
    void revisingOneShareGivesBackTheWholePayment()
    {
        const QString patientId = moneytest::newPatientId();
        const QList<Treatment> list{moneytest::putTreatment(m_db, patientId, "a 100 0 0 completed 1"),
                                    moneytest::putTreatment(m_db, patientId, "b 50 0 0 completed 2")};
        collectAll(patientId, list, 150);
        // B is passed with no field changed: the revision takes the payment back even when the
        // price stays the same.
        await(service().reviseTreatmentAndResetPayments(list.at(1), "IQD"));
        QCOMPARE(moneytest::readTreatment(m_db, patientId, list.at(0).id).paidAmount, 0.0);
        QCOMPARE(moneytest::readTreatment(m_db, patientId, list.at(1).id).paidAmount, 0.0);
        QCOMPARE(paymentCount(patientId), 0);
        VERIFY_LEDGER(m_db, patientId);
    }

    void refusesMoneyItCannotExplain()
    {
        const QString patientId = moneytest::newPatientId();
        // The procedure says 50 is paid, but no payment document accounts for it.
        const Treatment unexplained = moneytest::putTreatment(m_db, patientId, "a 100 0 50 completed 1", false);
        QCOMPARE(moneytest::refusal([&] { await(service().reviseTreatmentAndResetPayments(unexplained, "IQD")); }),
                 QStringLiteral("Procedure payment changed during revision"));
        // The refusal must come before any write, so the unexplained 50 is still there.
        QCOMPARE(moneytest::readTreatment(m_db, patientId, unexplained.id).paidAmount, 50.0);

        // A leftover of 0.0005 without a payment is treated as rounding noise: the revision goes
        // through and clears it, where 50 was refused.
        const Treatment crumbs = moneytest::putTreatment(m_db, patientId, "b 100 0 0.0005 completed 2", false);
        await(service().reviseTreatmentAndResetPayments(crumbs, "IQD"));
        QCOMPARE(moneytest::readTreatment(m_db, patientId, crumbs.id).paidAmount, 0.0);

        // A payment that also paid a procedure deleted since blocks the revision of the others.
        const QString second = moneytest::newPatientId();
        const QList<Treatment> pair{moneytest::putTreatment(m_db, second, "a 100 0 0 completed 1"),
                                    moneytest::putTreatment(m_db, second, "b 100 0 0 completed 2")};
        collectAll(second, pair, 200);
        // Deleted directly in the store, past the service, so the payment of 200 stays and still
        // names B for 100.
        await(m_db.doc("patients/" + second + "/treatments/" + pair.at(1).id).remove());
        QCOMPARE(moneytest::refusal([&] { await(service().reviseTreatmentAndResetPayments(pair.at(0), "IQD")); }),
                 QStringLiteral("Procedure payment changed during revision"));

        // Now A is gone as well while the payment remains. The answer changes to the missing
        // procedure, so that check takes precedence over the one on the payment.
        await(m_db.doc("patients/" + second + "/treatments/" + pair.at(0).id).remove());
        QCOMPARE(moneytest::refusal([&] { await(service().reviseTreatmentAndResetPayments(pair.at(0), "IQD")); }),
                 QStringLiteral("Procedure no longer exists"));
    }

    void removingAProcedure()
    {
        const QString patientId = moneytest::newPatientId();
        const QList<Treatment> list{moneytest::putTreatment(m_db, patientId, "a 100 0 0 completed 1"),
                                    moneytest::putTreatment(m_db, patientId, "b 100 10 0 completed 2"),
                                    moneytest::putTreatment(m_db, patientId, "c 100 0 0 completed 3")};
        await(service().collect(list.at(0), "x", "X", "IQD", "Patient", 60));

        // With the checks: money or a discount refuses, every reason on its own line.
        const l10n::AppStringsEn en;
        // The discount is set on this local copy only, so the second refusal reason shows that the
        // checks read the copy passed in.
        Treatment both = list.at(0);
        both.paidAmount = 60;
        both.discount = 5;
        // The paid reason comes first, then the written-off one, joined by a line break.
        QCOMPARE(moneytest::refusal([&] { await(service().deleteTreatment(patientId, both.id, both, &en)); }),
                 en.cannotRemoveProcedurePaid() + "\n" + en.cannotRemoveProcedureWrittenOff());

        // Without them, a paid procedure goes through the revision: its payment goes with it.
        await(service().deleteTreatment(patientId, list.at(0).id));
        QCOMPARE(paymentCount(patientId), 0);
        // C was never paid, so this also covers a removal with no payment to take back.
        await(service().deleteTreatmentAndResetPayments(list.at(2), "IQD"));
        const QList<Treatment> left = await(service().getTreatments(patientId));
        QCOMPARE(left.size(), 1);
        // B alone survives: A and C were removed by the two different calls.
        QCOMPARE(left.first().id, list.at(1).id);
        VERIFY_LEDGER(m_db, patientId);
    }

    void repricingAPaymentKeepsSharesWithinTheirProcedures_data()
    {
        QTest::addColumn<double>("aPrice");
        QTest::addColumn<double>("bPrice");
        QTest::addColumn<double>("paid");
        QTest::addColumn<double>("newAmount");
        // The amount the service reports back, which is below newAmount when the procedures cannot
        // take that much.
        QTest::addColumn<double>("recorded");
        // Shares shrink in proportion to what they were. Lowering 150 to 120 gives A 120 × 100 /
        // 150 = 80 and B 120 × 50 / 150 = 40.
        QTest::addColumn<double>("aPaid");
        QTest::addColumn<double>("bPaid");
        // A (net 100) got 100 and B (net 100) got 50 of one payment of 150.
        QTest::newRow("lower") << 100.0 << 100.0 << 150.0 << 120.0 << 120.0 << 80.0 << 40.0;
        // A's share is 100 × 100 / 150 = 66.67, rounded to 67. B takes the remaining 33, so the
        // sum stays 100.
        QTest::newRow("rounding goes to the last share") << 100.0 << 100.0 << 150.0 << 100.0 << 100.0 << 67.0 << 33.0;
        // Each procedure can hold at most its net 100, so only 200 of the 300 is recorded.
        QTest::newRow("higher than the procedures can take") << 100.0 << 100.0 << 150.0 << 300.0 << 200.0 << 100.0 << 100.0;
        QTest::newRow("nothing") << 100.0 << 100.0 << 150.0 << 0.0 << 0.0 << 0.0 << 0.0;
        // Equal shares of an odd amount: each rounds up to 51 alone, so only the remainder keeps the sum.
        QTest::newRow("remainder of equal shares") << 75.0 << 75.0 << 150.0 << 101.0 << 101.0 << 51.0 << 50.0;
    }
    void repricingAPaymentKeepsSharesWithinTheirProcedures()
    {
        const QString patientId = moneytest::newPatientId();
        // arg() prints 100.0 as "100", so the text has the same form as the ones written by hand
        // in the other tests.
        const QString a = QStringLiteral("a %1 0 0 completed 1").arg(FETCHED(double, aPrice));
        const QString b = QStringLiteral("b %1 0 0 completed 2").arg(FETCHED(double, bPrice));
        const QList<Treatment> list{moneytest::putTreatment(m_db, patientId, a), moneytest::putTreatment(m_db, patientId, b)};
        // The id is chosen before collecting, so the test can name the payment afterwards without
        // searching for it.
        const QString paymentId = service().newPaymentId();
        await(service().collectSession("x", "X", "IQD", std::nullopt, std::nullopt, FETCHED(double, paid), patientId,
                                       "Patient", list, {.paymentId = paymentId}));
        // The returned amount is compared as well as the shares, since a caller learns of a capped
        // amount only from it.
        QCOMPARE(await(service().repriceTreatmentPayment(paymentId, FETCHED(double, newAmount), "IQD")),
                 FETCHED(double, recorded));
        QCOMPARE(moneytest::readTreatment(m_db, patientId, list.at(0).id).paidAmount, FETCHED(double, aPaid));
        QCOMPARE(moneytest::readTreatment(m_db, patientId, list.at(1).id).paidAmount, FETCHED(double, bPaid));
        VERIFY_LEDGER(m_db, patientId);
    }

    void storedIdsThatAreNoDocumentIdsAreSkipped()
    {
        const QString patientId = moneytest::newPatientId();
        const Treatment a = moneytest::putTreatment(m_db, patientId, "a 100 0 0 completed 1");
        // Built by hand and written straight to the store, since collecting through the service
        // would allocate to real procedures.
        Payment forged;
        forged.patientId = patientId;
        forged.type = models::PaymentTypes::treatment;
        forged.amount = 40;
        models::PaymentAllocation bad;
        // The slashes make this several path segments instead of one document id, so joined to a
        // procedure path it would point somewhere else.
        bad.treatmentId = QStringLiteral("../../clinic_settings/config");
        bad.amount = 40;
        forged.allocations = {bad};
        await(m_db.collection("payments").doc("forged").set(forged.toMap()));
        // The bad share is never read or written; its procedure counts as gone.
        QCOMPARE(await(service().repriceTreatmentPayment("forged", 10, "IQD")), 0.0);
        // The lookup skips the bad id too: it gives an empty result instead of failing for the
        // whole list of payments.
        const QHash<TreatmentService::TreatmentKey, Treatment> found =
            await(service().getTreatmentsForPayments({forged}, {}));
        QVERIFY(found.isEmpty());
        // The patient's real procedure gets none of the forged 40.
        QCOMPARE(moneytest::readTreatment(m_db, patientId, a.id).paidAmount, 0.0);
    }
};

ORVANE_TEST(MoneyRevisionTest)
#include "money_revision_test.moc"
