/*
 * Exercises the ways money is taken: a session payment over several procedures, a single collect,
 * and a quick checkout that mixes old debts with new lines. Cases seed procedures, collect through
 * the service, then read treatments, payments and the plan back from the database, because the
 * caller's lists still hold the values from before. Many cases end with a ledger check over the
 * patient's stored data. Retries depend on ids drawn beforehand, and passing the same ids again
 * must not store the money twice.
 */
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
#include "utils/clock.h"

#include <QTest>

using models::Payment;
using models::Treatment;
using services::TreatmentService;
using cloudtest::await;

// Lets a list of doubles serve as a test-data column, which QtTest stores through the meta-type
// system. It has to stand at global scope, ahead of its use.
Q_DECLARE_METATYPE(QList<double>)

class MoneyCollectTest : public QObject {
    Q_OBJECT
    cloud::Database m_db;
    // The signed-in user's id. Payments and plans are compared with it to show that the names
    // passed in by the caller are not what gets stored.
    QString m_uid;

    TreatmentService service() const { return TreatmentService(m_db); }

    // The query sets no order, so callers take first() just where a single recorded payment is
    // expected.
    QList<Payment> paymentsOf(const QString& patientId)
    {
        const cloud::QuerySnapshot snapshot = await(
            m_db.collection("payments").where("patientId", cloud::Op::Eq, patientId).get());
        QList<Payment> list;
        // Money seeded with the procedures has no collector: only what the services recorded counts.
        for (const cloud::DocumentSnapshot& doc : snapshot.docs()) {
            const Payment p = Payment::fromFirestore(doc.id(), doc.data());
            if (!p.createdBy.isEmpty())
                list.append(p);
        }
        return list;
    }
    // Returns the treatments in the order of the specs, so an index into the specs also fits the
    // result and the expected values.
    QList<Treatment> put(const QString& patientId, const QStringList& specs)
    {
        QList<Treatment> list;
        for (const QString& spec : specs)
            list.append(moneytest::putTreatment(m_db, patientId, spec));
        return list;
    }
    // Reads the plan document directly instead of through getPlan, so a closed or odd plan is seen
    // as it is stored.
    models::InstallmentPlan planOf(const QString& patientId)
    {
        return models::InstallmentPlan::fromDoc(await(service()._plan(patientId).get()));
    }
    // Passes a caller and a doctor that differ from the signed-in user and from any doctor on the
    // procedures, so the cases can tell which source a stored name came from. Returns the amount
    // actually taken.
    double collectAll(const QString& patientId, const QList<Treatment>& list, double amount,
                      TreatmentService::SessionOptions options = {})
    {
        return await(service().collectSession("caller-id", "Caller", "IQD", QString("dr-given"), QString("Dr Given"),
                                              amount, patientId, "Patient", list, options));
    }

private slots:
    void initTestCase()
    {
        cloud::CloudApp& app = moneytest::clinicApp(cloud::CloudApp::defaultName());
        m_db = app.database();
        m_uid = app.directory().currentUser()->uid;
    }
    void cleanup() { utils::Clock::setForTesting({}); }

    void collectSessionPaysOldestFirst_data()
    {
        QTest::addColumn<QStringList>("treatments"); // listed newest first, as the desk holds them
        QTest::addColumn<double>("amount");
        QTest::addColumn<bool>("writeOff");
        QTest::addColumn<double>("result");
        QTest::addColumn<QList<double>>("paid");
        QTest::addColumn<QList<double>>("discount");
        QTest::addColumn<int>("allocations"); // -1: no payment written

        // "b" is the newer one but listed first, and the expected lists follow this order. With
        // 150, "a" from day 1 is paid in full and "b" gets the other 50, hence {50, 100}.
        const QStringList ab{"b 100 0 0 completed 5", "a 100 0 0 completed 1"};
        QTest::newRow("150 over two of 100") << ab << 150.0 << false << 150.0 << QList<double>{50, 100}
                                             << QList<double>{0, 0} << 2;
        // The 50 still owed on "b" becomes its discount. The result stays 150, since a write-off
        // is not money taken.
        QTest::newRow("write-off of the rest") << ab << 150.0 << true << 150.0 << QList<double>{50, 100}
                                               << QList<double>{50, 0} << 2;
        // Both debts of 100 turn into discounts. With no money taken, no payment is written,
        // although the treatments change.
        QTest::newRow("nothing paid, all written off") << ab << 0.0 << true << 0.0 << QList<double>{0, 0}
                                                       << QList<double>{100, 100} << -1;
        QTest::newRow("more than owed takes only what is owed") << ab << 500.0 << false << 200.0
                                                                << QList<double>{100, 100} << QList<double>{0, 0} << 2;
        // "a" still owes 40 of its 100, so it takes 40 and the remaining 60 goes to "b". The list
        // holds the paid totals afterwards, not the shares of this payment.
        QTest::newRow("partly paid before") << QStringList{"b 100 0 0 completed 5", "a 100 0 60 completed 1"} << 100.0
                                            << false << 100.0 << QList<double>{60, 100} << QList<double>{0, 0} << 2;
        // "a" nets to 80 and has 80 paid, so it gets no share. The payment then has one allocation
        // and can name its treatment directly.
        QTest::newRow("one owing, one settled") << QStringList{"b 100 0 0 completed 5", "a 100 20 80 completed 1"}
                                                << 30.0 << false << 30.0 << QList<double>{30, 80}
                                                << QList<double>{0, 20} << 1;
        QTest::newRow("only cancelled") << QStringList{"a 100 0 0 cancelled 1"} << 100.0 << false << 0.0
                                        << QList<double>{0} << QList<double>{0} << -1;
    }
    void collectSessionPaysOldestFirst()
    {
        QFETCH(QStringList, treatments);
        QFETCH(double, amount);
        QFETCH(bool, writeOff);
        const QString patientId = moneytest::newPatientId();
        const QList<Treatment> list = put(patientId, treatments);
        QCOMPARE(collectAll(patientId, list, amount, {.writeOffRemainder = writeOff}), FETCHED(double, result));

        QFETCH(QList<double>, paid);
        QFETCH(QList<double>, discount);
        for (qsizetype i = 0; i < list.size(); ++i) {
            // Read back from the database, because the entries in the list keep the amounts from
            // before the payment.
            const Treatment stored = moneytest::readTreatment(m_db, patientId, list.at(i).id);
            QCOMPARE(stored.paidAmount, paid.at(i));
            QCOMPARE(stored.discount, discount.at(i));
        }
        const QList<Payment> payments = paymentsOf(patientId);
        QFETCH(int, allocations);
        QCOMPARE(payments.size(), allocations < 0 ? 0 : 1);
        // -1 stands for no payment at all, and first() on the empty list would be invalid.
        if (allocations > 0) {
            const Payment& p = payments.first();
            QCOMPARE(p.allocations.size(), allocations);
            QCOMPARE(p.amount, FETCHED(double, result));
            QCOMPARE(p.type, QStringLiteral("treatment"));
            // A payment names a treatment of its own just when it covers a single one; otherwise
            // the allocations carry the ids.
            QCOMPARE(p.treatmentId.has_value(), allocations == 1);
            // The seeded procedures have no doctor, so the one given by the caller fills in.
            QCOMPARE(p.allocations.first().doctorId, std::optional<QString>("dr-given"));
        }
        VERIFY_LEDGER(m_db, patientId);
    }

    void paymentNamesADoctorOnlyWhenAllocationsAgree()
    {
        const QString patientId = moneytest::newPatientId();
        QList<Treatment> list = put(patientId, {"a 100 0 0 completed 1", "b 100 0 0 completed 2"});
        Treatment own = list.at(1);
        own.doctorId = QStringLiteral("dr-own");
        own.doctorName = QStringLiteral("Dr Own");
        await(service().updateTreatment(own));
        // The caller's copy gets the doctor too, so the list handed over agrees with the stored
        // record.
        list[1] = own;
        // 200 pays both procedures: "a" falls back to the given doctor while "b" keeps its own.
        // The two allocations disagree, so the payment itself names no doctor.
        collectAll(patientId, list, 200);
        const Payment mixed = paymentsOf(patientId).first();
        QCOMPARE(mixed.doctorId, std::nullopt);
        QCOMPARE(mixed.allocations.at(1).doctorId, std::optional<QString>("dr-own"));
        // The collector is whoever is signed in, not who the caller says.
        QCOMPARE(mixed.createdBy, m_uid);
        QVERIFY(mixed.collectorName != std::optional<QString>("Caller"));

        const QString second = moneytest::newPatientId();
        // Both procedures fall back to the given doctor here, so the payment can name that doctor
        // even though 150 is split over two allocations.
        collectAll(second, put(second, {"a 100", "b 100 0 0 completed 3"}), 150);
        QCOMPARE(paymentsOf(second).first().doctorId, std::optional<QString>("dr-given"));
        VERIFY_LEDGER(m_db, patientId);
    }

    void refusalsWriteNothing()
    {
        const QString patientId = moneytest::newPatientId();
        // An empty list returns 0 before the amount is looked at, so the negative amount does not
        // throw here. The same -5 with a procedure does.
        QCOMPARE(collectAll(patientId, {}, -5), 0.0);
        const QList<Treatment> list = put(patientId, {"a 100"});
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, collectAll(patientId, list, -5));
        QVERIFY(paymentsOf(patientId).isEmpty());
        QCOMPARE(moneytest::readTreatment(m_db, patientId, list.first().id).paidAmount, 0.0);
    }

    void sessionMovesThePlanFromTheAccountBalance()
    {
        // Three procedures owe 300 on a plan; the session pays two of them (200) and writes off nothing:
        // the plan keeps going with the balance the account shows, not what the caller's list owed.
        const QString patientId = moneytest::newPatientId();
        const QList<Treatment> list = put(patientId, {"a 100 0 0 completed 1", "b 100 0 0 completed 2", "c 100 0 0 completed 3"});
        // Stores the account before the plan is set, so the plan starts from books that already
        // show the 300 owed.
        await(service().refreshAccount(patientId, QString("IQD")));
        await(service().setPlanMonths(patientId, "IQD", 3, "someone", 300));
        collectAll(patientId, list.mid(0, 2), 200);
        models::InstallmentPlan plan = planOf(patientId);
        QVERIFY(!plan.closedAt);
        QCOMPARE(plan.lastBalance, 100.0);
        // One month's share is 300 / 3 = 100, so a payment of 200 uses two months and leaves 100.
        QCOMPARE(plan.monthsUsed, 2);
        QCOMPARE(plan.createdBy, m_uid);

        // A write-off that leaves nothing owed closes the plan rather than showing it due.
        collectAll(patientId, list.mid(2), 0, {.writeOffRemainder = true});
        plan = planOf(patientId);
        QVERIFY(plan.closedAt.has_value());
        QCOMPARE(plan.lastBalance, 0.0);
        VERIFY_LEDGER(m_db, patientId);
    }

    void doctorScopeLeavesThePlanAlone()
    {
        const QString patientId = moneytest::newPatientId();
        const QList<Treatment> list = put(patientId, {"a 100 0 0 completed 1"});
        await(service().refreshAccount(patientId, QString("IQD")));
        await(service().setPlanMonths(patientId, "IQD", 2, "someone", 100));
        // The 100 settles all that is owed, which would close the plan in an ordinary session.
        // With doctorScope set the plan is not touched: no month is used and it stays open.
        collectAll(patientId, list, 100, {.doctorScope = true});
        const models::InstallmentPlan plan = planOf(patientId);
        QVERIFY(!plan.closedAt);
        QCOMPARE(plan.monthsUsed, 0);
        VERIFY_LEDGER(m_db, patientId);
    }

    void collectRecordsWhatItTook()
    {
        const QString patientId = moneytest::newPatientId();
        const Treatment a = put(patientId, {"a 100 10 0 completed 1"}).first();
        // The procedure owes 100 - 10 = 90. Of the 150 offered only 90 is taken, and both the
        // outcome and the payment show 90.
        services::CollectOutcome outcome = await(service().collect(a, "x", "X", "IQD", "Patient", 150));
        QCOMPARE(outcome.recorded, 90.0);
        QCOMPARE(outcome.treatment.paidAmount, 90.0);
        QList<Payment> payments = paymentsOf(patientId);
        QCOMPARE(payments.size(), 1);
        QCOMPARE(payments.first().amount, 90.0);
        QCOMPARE(payments.first().treatmentId, std::optional<QString>(a.id));
        QCOMPARE(payments.first().createdBy, m_uid);

        // Settled: nothing more is written.
        outcome = await(service().collect(outcome.treatment, "x", "X", "IQD", "Patient", 50));
        QCOMPARE(outcome.recorded, 0.0);
        QCOMPARE(paymentsOf(patientId).size(), 1);
        // "a" is the copy from before the first collect and still looks unpaid. An amount of 0
        // records nothing.
        QCOMPARE(await(service().collect(a, "x", "X", "IQD", "Patient", 0)).recorded, 0.0);
        VERIFY_LEDGER(m_db, patientId);

        // The caller still holds a copy that looks owing, but the service has to notice that the
        // stored procedure is gone and refuse.
        await(m_db.doc("patients/" + patientId + "/treatments/" + a.id).remove());
        try {
            await(service().collect(a, "x", "X", "IQD", "Patient", 10));
            QFAIL("collected on a deleted procedure");
        } catch (const services::StateError& e) {
            QCOMPARE(e.message(), QStringLiteral("treatment_not_found"));
        }
    }

    void aRetryWithTheSamePaymentIdStoresOnce()
    {
        const QString patientId = moneytest::newPatientId();
        const QList<Treatment> list = put(patientId, {"a 100 0 0 completed 1", "b 100 0 0 completed 2"});
        const QString id = service().newPaymentId();
        QCOMPARE(collectAll(patientId, list, 120, {.paymentId = id}), 120.0);
        // The list still shows both as unpaid. Without the id, this call would take the 80 left on
        // "b"; with it, the call reports the first result of 120 again.
        QCOMPARE(collectAll(patientId, list, 120, {.paymentId = id}), 120.0);
        QCOMPARE(paymentsOf(patientId).size(), 1);
        QCOMPARE(moneytest::readTreatment(m_db, patientId, list.at(1).id).paidAmount, 20.0);

        const QString single = service().newPaymentId();
        // The copy of "b" says nothing is paid, while 20 is stored. The 30 is added to the stored
        // amount, giving 50, and the repeat with the same id reports 30 without adding it again.
        await(service().collect(list.at(1), "x", "X", "IQD", "Patient", 30, single));
        const services::CollectOutcome again = await(service().collect(list.at(1), "x", "X", "IQD", "Patient", 30, single));
        QCOMPARE(again.recorded, 30.0);
        QCOMPARE(moneytest::readTreatment(m_db, patientId, list.at(1).id).paidAmount, 50.0);
        QCOMPARE(paymentsOf(patientId).size(), 2);
        VERIFY_LEDGER(m_db, patientId);
    }

    void quickCheckoutPaysOldDebtsFirst_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<double>("paid");
        QTest::addColumn<double>("oldShare");
        QTest::addColumn<double>("lineShare");
        QTest::newRow("150: the old debt, then the line") << 150.0 << 150.0 << 100.0 << 50.0;
        QTest::newRow("nothing paid") << 0.0 << 0.0 << 0.0 << 0.0;
        QTest::newRow("more than due") << 1000.0 << 280.0 << 100.0 << 180.0;
    }
    void quickCheckoutPaysOldDebtsFirst()
    {
        QFETCH(double, amount);
        QFETCH(double, paid);
        const QString patientId = moneytest::newPatientId();
        const Treatment old = put(patientId, {"old 100 0 0 completed 1"}).first();
        Treatment line;
        line.patientId = patientId;
        line.procedureCode = line.procedureName = QStringLiteral("crown");
        line.price = 200;
        line.discount = 20;
        line.paidAmount = 999; // the cart's own values are replaced
        line.status = models::TreatmentStatus::planned;
        line.plannedAt = QDateTime::currentDateTime();
        const services::QuickCheckoutResult result =
            await(service().recordQuickCheckout("x", "X", "IQD", {line}, {old}, amount, patientId, "Patient"));
        QCOMPARE(result.paid, paid);
        QCOMPARE(result.totalDue, 280.0);
        QCOMPARE(result.remaining(), 280.0 - paid);
        QCOMPARE(result.oldTreatmentIds, QSet<QString>{old.id});
        QCOMPARE(result.treatments.size(), 2);
        // The old treatments come first in the result, so index 1 is the new line under its stored
        // id. It is stored as completed although the cart said planned.
        const Treatment storedLine = moneytest::readTreatment(m_db, patientId, result.treatments.at(1).id);
        QCOMPARE(storedLine.status, models::TreatmentStatus::completed);
        QCOMPARE(storedLine.paidAmount, FETCHED(double, lineShare));
        QCOMPARE(moneytest::readTreatment(m_db, patientId, old.id).paidAmount, FETCHED(double, oldShare));
        const QList<Payment> payments = paymentsOf(patientId);
        QCOMPARE(payments.size(), paid > 0 ? 1 : 0);
        if (paid > 0) {
            QCOMPARE(payments.first().amount, paid);
            // At 150 and 1000 the money is split over the old debt and the line, so the payment
            // carries no single treatment id.
            QCOMPARE(payments.first().treatmentId.has_value(), result.allocations.size() == 1);
        }
        VERIFY_LEDGER(m_db, patientId);
    }

    void quickCheckoutLeavesOutWhatNoLongerOwes()
    {
        const QString patientId = moneytest::newPatientId();
        const QList<Treatment> old = put(patientId, {"planned 100 0 0 planned 1", "settled 100 0 100 completed 2",
                                                     "gone 100 0 0 completed 3", "owing 100 0 0 completed 4"});
        // Removed after the list was built, so the caller still passes it. The planned and the
        // settled entries do not owe either, which leaves "owing" to take the whole 60.
        await(m_db.doc("patients/" + patientId + "/treatments/" + old.at(2).id).remove());
        const services::QuickCheckoutResult result =
            await(service().recordQuickCheckout("x", "X", "IQD", {}, old, 60, patientId, "Patient"));
        QCOMPARE(result.oldTreatmentIds, QSet<QString>{old.at(3).id});
        QCOMPARE(result.treatments.size(), 1);
        QCOMPARE(result.allocations.value(old.at(3).id), 60.0);
        const QList<Payment> payments = paymentsOf(patientId);
        QCOMPARE(payments.first().treatmentId, std::optional<QString>(old.at(3).id));
    }

    void quickCheckoutRefusals()
    {
        const QString patientId = moneytest::newPatientId();
        Treatment stranger;
        stranger.patientId = QStringLiteral("someone-else");
        stranger.price = 50;
        // Returns the exception's text, or an empty string if the checkout went through, so a
        // missing refusal fails the comparison.
        const auto message = [&](QList<Treatment> lines, double amount) {
            try {
                await(service().recordQuickCheckout("x", "X", "IQD", lines, {}, amount, patientId, "Patient"));
            } catch (const std::invalid_argument& e) {
                return QString::fromUtf8(e.what());
            }
            return QString();
        };
        QCOMPARE(message({}, 10), QStringLiteral("Checkout must contain old or new procedures"));
        // This call breaks two rules at once, a negative amount and a line of another patient.
        // Getting "amount" back shows that the amount is checked first.
        QCOMPARE(message({stranger}, -1), QStringLiteral("amount"));
        QCOMPARE(message({stranger}, 10), QStringLiteral("Every checkout line must belong to the patient"));
        QCOMPARE(await(service().getTreatments(patientId)).size(), 0);
    }

    void quickCheckoutRetryWithTheSameIdsStoresOnce()
    {
        const QString patientId = moneytest::newPatientId();
        Treatment line;
        line.patientId = patientId;
        line.procedureCode = line.procedureName = QStringLiteral("xray");
        line.price = 80;
        // Draws ids for the two new lines and the payment before the first attempt. The count has
        // to match the number of lines, and a retry must pass the same ids again.
        const services::QuickCheckoutIds ids = service().drawQuickCheckoutIds(patientId, 2);
        const services::QuickCheckoutResult first =
            await(service().recordQuickCheckout("x", "X", "IQD", {line, line}, {}, 100, patientId, "Patient", ids));
        const services::QuickCheckoutResult retry =
            await(service().recordQuickCheckout("x", "X", "IQD", {line, line}, {}, 100, patientId, "Patient", ids));
        QVERIFY(!first.alreadyRecorded);
        QVERIFY(retry.alreadyRecorded);
        // The retry reports the 100 of the first attempt, out of 160 due, and is marked as already
        // recorded. There are still two treatments and one payment, not twice as many.
        QCOMPARE(retry.paid, 100.0);
        QCOMPARE(await(service().getTreatments(patientId)).size(), 2);
        QCOMPARE(paymentsOf(patientId).size(), 1);
        VERIFY_LEDGER(m_db, patientId);
    }
};

ORVANE_TEST(MoneyCollectTest)
#include "money_collect_test.moc"
