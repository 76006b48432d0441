/*
 * Lets several desks, each with its own app on one shared project, change the same patient's
 * procedures and payments at once, then checks that the money still adds up. The tests seed a new
 * patient, start overlapping service calls through noting and wait for them to end. The wrapper
 * drops refusals that a lost race explains, so the known totals and the ledger check have to catch
 * what the failure list leaves out.
 */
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

#include <QRandomGenerator>
#include <QTest>
#include <vector>

using models::Payment;
using models::Treatment;
using services::TreatmentService;
using cloudtest::await;

namespace {

// Refusals a desk may meet when another desk changed the same procedures first; anything else (above
// all a transaction that gave up, "aborted") is a failure of the run.
const QStringList kExpectedRefusals{"Procedure payment changed during revision", "Procedure no longer exists",
                                    "treatment_not_found", "payment_not_found"};

QList<Treatment> owing(const QList<Treatment>& list)
{
    QList<Treatment> result;
    for (const Treatment& t : list) {
        if (t.status == models::TreatmentStatus::completed && t.outstanding() > 0)
            result.append(t);
    }
    return result;
}

// Runs the task to its end and notes how it ended: "" for success or an expected refusal.
QCoro::Task<void> noting(QCoro::Task<void> task, QStringList* failures)
{
    // An exception inside a coroutine is kept in its task and thrown again at co_await, so the
    // wait has to stand inside the try block. Refusal messages are compared whole, while a
    // CloudError is noted whatever its code.
    try {
        co_await std::move(task);
    } catch (const services::StateError& e) {
        if (!kExpectedRefusals.contains(e.message()))
            failures->append(e.message());
    } catch (const cloud::CloudError& e) {
        failures->append(e.code() + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        failures->append(QString::fromUtf8(e.what()));
    }
}

// GCC 12 cannot keep string literals across the suspension points of these coroutines.
const QString kNobody = QStringLiteral("x");
const QString kCurrency = QStringLiteral("IQD");
const QString kPatient = QStringLiteral("Patient");

// The service and the patient id are taken by value because the coroutine outlives the statement
// that starts it, and a reference to the caller's temporary would dangle. C++17 evaluates the
// right side of += before reading the total, so an amount another desk added during the wait is
// kept.
QCoro::Task<void> collectOver(TreatmentService service, QString patientId, double amount, double* taken)
{
    const QList<Treatment> list = co_await service.getTreatments(patientId);
    *taken += co_await service.collectSession(kNobody, kNobody, kCurrency, std::nullopt, std::nullopt, amount, patientId,
                                              kPatient, list);
}

// One random step of a desk on the patient.
QCoro::Task<void> randomStep(TreatmentService service, QString patientId, quint32 choice, quint32 amount)
{
    const QList<Treatment> list = co_await service.getTreatments(patientId);
    // Points into the list above, which lives in the coroutine frame until the step ends. With 4
    // procedures an amount of 10 picks index 2; with none left, cases 2, 4 and 5 do nothing.
    const Treatment* some = list.isEmpty() ? nullptr : &list.at(amount % list.size());
    // The remainder runs from 0 to 6, so 6 is what reaches default: a choice of 13 reprices a
    // payment.
    switch (choice % 7) {
    case 0: {
        Treatment t;
        t.patientId = patientId;
        t.procedureCode = t.procedureName = QStringLiteral("filling");
        t.price = 50 + amount % 250;
        t.plannedAt = QDateTime::currentDateTime();
        co_await service.addTreatment(t);
        break;
    }
    case 1: {
        services::CollectSessionOptions options;
        // 400 is divisible by 5, so the write-off is asked for exactly when the collected sum is a
        // multiple of 5: an amount of 1003 collects 203 without it, 1005 collects 205 with it.
        options.writeOffRemainder = amount % 5 == 0;
        const QList<Treatment> due = owing(list);
        co_await service.collectSession(kNobody, kNobody, kCurrency, std::nullopt, std::nullopt, amount % 400, patientId,
                                        kPatient, due, options);
        break;
    }
    case 2:
        if (some)
            co_await service.collect(*some, kNobody, kNobody, kCurrency, kPatient, amount % 150);
        break;
    case 3: {
        Treatment line;
        line.patientId = patientId;
        line.procedureCode = line.procedureName = QStringLiteral("xray");
        line.price = 40;
        const QList<Treatment> lines{line};
        const QList<Treatment> due = owing(list);
        co_await service.recordQuickCheckout(kNobody, kNobody, kCurrency, lines, due, amount % 300, patientId, kPatient);
        break;
    }
    case 4:
        if (some) {
            Treatment corrected = *some;
            corrected.price = 60 + amount % 200;
            corrected.discount = 0;
            co_await service.reviseTreatmentAndResetPayments(corrected, kCurrency);
        }
        break;
    case 5:
        if (some)
            co_await service.deleteTreatment(patientId, some->id);
        break;
    default: {
        const cloud::QuerySnapshot payments = co_await service.database()
                                                  .collection(QStringLiteral("payments"))
                                                  .where(QStringLiteral("patientId"), cloud::Op::Eq, patientId)
                                                  .get();
        if (!payments.empty())
            co_await service.repriceTreatmentPayment(payments.docs().at(amount % payments.size()).id(),
                                                     amount % 120, kCurrency);
        break;
    }
    }
}

} // namespace

class MoneyConcurrencyTest : public QObject {
    Q_OBJECT
    QString m_project;
    // Both handles are set once in initTestCase and lead to the same project. All tests share it,
    // so the new patient id is what keeps one test's books apart from another's.
    cloud::Database m_first;
    cloud::Database m_second;

private slots:
    void initTestCase()
    {
        cloud::CloudApp& first = moneytest::clinicApp(cloud::CloudApp::defaultName());
        // The second app has to be given this id. Left out, it would get a project of its own, and
        // the two desks would never touch the same documents.
        m_project = first.options().projectId;
        m_first = first.database();
        m_second = moneytest::clinicApp(QStringLiteral("second desk"), m_project).database();
    }

    void twoDesksCollectingForOnePatientTakeNothingTwice()
    {
        const QString patientId = moneytest::newPatientId();
        for (int i = 0; i < 5; ++i)
            moneytest::putTreatment(m_first, patientId, QStringLiteral("p%1 100 0 0 completed %1").arg(i));
        double taken = 0;
        QStringList failures;
        // A QCoro task starts running as soon as it is created, so both desks are under way before
        // the first await.
        QCoro::Task<void> a = noting(collectOver(TreatmentService(m_first), patientId, 300, &taken), &failures);
        QCoro::Task<void> b = noting(collectOver(TreatmentService(m_second), patientId, 300, &taken), &failures);
        await(std::move(a));
        await(std::move(b));
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join("; ")));
        // The desks ask for 600 together but only 500 is owed, so they may end with 300 and 200,
        // for example. A total of 600 would mean that some money was taken twice.
        QCOMPARE(taken, 500.0);
        VERIFY_LEDGER(m_first, patientId);
    }

    void revisingWhileAnotherDeskCollects()
    {
        const QString patientId = moneytest::newPatientId();
        QList<Treatment> list;
        for (int i = 0; i < 4; ++i)
            list.append(moneytest::putTreatment(m_first, patientId, QStringLiteral("p%1 100 0 0 completed %1").arg(i)));
        QStringList failures;
        double taken = 0;
        for (int round = 0; round < 8; ++round) {
            // The list is never read again, so a revision starts from the procedure as first
            // stored: round 5 takes index 1 at price 105 with nothing paid. Refusals are an
            // accepted end of a round, and taken is not compared with anything.
            Treatment corrected = list.at(round % list.size());
            corrected.price = 100 + round;
            QCoro::Task<void> a = noting(collectOver(TreatmentService(m_first), patientId, 70, &taken), &failures);
            QCoro::Task<void> b = noting(TreatmentService(m_second).reviseTreatmentAndResetPayments(corrected, "IQD"), &failures);
            await(std::move(a));
            await(std::move(b));
            VERIFY_LEDGER(m_first, patientId);
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join("; ")));
    }

    void twoCheckoutsWithTheSameIdsStoreOnce()
    {
        const QString patientId = moneytest::newPatientId();
        Treatment line;
        line.patientId = patientId;
        line.procedureCode = line.procedureName = QStringLiteral("crown");
        line.price = 300;
        // Drawn once and given to both desks, which makes the two calls one checkout sent twice.
        // The count of 1 matches the single line.
        const services::QuickCheckoutIds ids = TreatmentService(m_first).drawQuickCheckoutIds(patientId, 1);
        QStringList failures;
        // The lambda captures nothing and takes copies as parameters, which live in the coroutine
        // frame. Captures would belong to the lambda object, which is gone at the end of this
        // statement while the coroutine may still be waiting.
        QCoro::Task<void> a = noting(
            [](TreatmentService s, Treatment l, services::QuickCheckoutIds i, QString p) -> QCoro::Task<void> {
                const QList<Treatment> lines{l};
                const QList<Treatment> none;
                co_await s.recordQuickCheckout(kNobody, kNobody, kCurrency, lines, none, 200, p, kPatient, i);
            }(TreatmentService(m_first), line, ids, patientId),
            &failures);
        QCoro::Task<void> b = noting(
            [](TreatmentService s, Treatment l, services::QuickCheckoutIds i, QString p) -> QCoro::Task<void> {
                const QList<Treatment> lines{l};
                const QList<Treatment> none;
                co_await s.recordQuickCheckout(kNobody, kNobody, kCurrency, lines, none, 200, p, kPatient, i);
            }(TreatmentService(m_second), line, ids, patientId),
            &failures);
        await(std::move(a));
        await(std::move(b));
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join("; ")));
        // The ledger check alone would not notice a double store, since two crowns with a payment
        // of 200 each also balance. Hence the counts.
        QCOMPARE(await(TreatmentService(m_first).getTreatments(patientId)).size(), 1);
        QCOMPARE(await(m_first.collection("payments").where("patientId", cloud::Op::Eq, patientId).get()).size(), 1);
        VERIFY_LEDGER(m_first, patientId);
    }

    void sixDesksCollectingAtOnceAllSucceed()
    {
        const QString patientId = moneytest::newPatientId();
        for (int i = 0; i < 6; ++i)
            moneytest::putTreatment(m_first, patientId, QStringLiteral("p%1 100 0 0 completed %1").arg(i));
        QList<cloud::Database> desks{m_first, m_second};
        for (int i = 2; i < 6; ++i)
            desks.append(moneytest::clinicApp(QStringLiteral("desk %1").arg(i), m_project).database());
        double taken = 0;
        QStringList failures;
        std::vector<QCoro::Task<void>> runs;
        for (const cloud::Database& desk : desks)
            runs.push_back(noting(collectOver(TreatmentService(desk), patientId, 80, &taken), &failures));
        for (QCoro::Task<void>& run : runs)
            await(std::move(run));
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join("; ")));
        // Six times 80 is below the 600 owed, so no desk may come back short. An expected refusal
        // leaves no trace in failures, but one refused desk would show here as 400.
        QCOMPARE(taken, 480.0);
        VERIFY_LEDGER(m_first, patientId);
    }

    void randomDeskWorkKeepsTheBooks()
    {
        const QString patientId = moneytest::newPatientId();
        for (int i = 0; i < 4; ++i)
            moneytest::putTreatment(m_first, patientId, QStringLiteral("p%1 150 0 0 completed %1").arg(i));
        // A fixed seed gives the same sequence of numbers in each run, though the desks may still
        // interleave differently.
        QRandomGenerator random(20261214);
        const int steps = cloudtest::backendName() == QLatin1String("sqlite") ? 150 : 60;
        QStringList failures;
        for (int step = 0; step < steps; ++step) {
            QCoro::Task<void> a =
                noting(randomStep(TreatmentService(m_first), patientId, random.generate(), random.generate()), &failures);
            QCoro::Task<void> b =
                noting(randomStep(TreatmentService(m_second), patientId, random.generate(), random.generate()), &failures);
            await(std::move(a));
            await(std::move(b));
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join("; ")));
        VERIFY_LEDGER(m_first, patientId);
    }
};

ORVANE_TEST(MoneyConcurrencyTest)
#include "money_concurrency_test.moc"
