/*
 * Runs corrections and removals of a procedure under different staff roles and compares the stored
 * result with what the role may do. Each row sets up and checks its data as admin and signs in as
 * the tested role only for the one call under test, so a refusal can come from that call alone.
 * The signed-in role is shared through m_role, which becomes() keeps in step with the app. A
 * denied call must leave prices, paid amounts and payments exactly as they were.
 */
#include "models/app_user.h"
#include "models/treatment.h"
#include "money_fixture.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/document_snapshot.h"
#include "platform/cloud/query.h"
#include "platform/cloud/query_snapshot.h"
#include "services/treatments/treatment_service.h"
#include "support/cloud_fixture.h"
#include "support/test_registry.h"

#include <QTest>

using models::Treatment;
using services::TreatmentService;
using cloudtest::await;

// Who may correct or remove a saved procedure, and so take back the money collected for it, decided by the
// service from the signed-in user: on the embedded backend nothing else stands in the way. Role sign-ins need
// the embedded backend's accounts (a database server has one tester).
class MoneyRevisionRuleTest : public QObject {
    Q_OBJECT
    cloud::CloudApp* m_app = nullptr;
    // Role of the current sign-in as far as this class knows. Signing in by another way than
    // becomes() would leave it stale, and a later becomes() could then skip a sign-in it needs.
    QString m_role;

    // Signs in as that role unless already signed in so (each sign-in checks a slow password hash).
    void becomes(const QString& role)
    {
        if (m_role != role)
            moneytest::signInAs(*m_app, role);
        // Set only after the sign-in has returned, so one that throws does not leave a role
        // recorded that was never reached.
        m_role = role;
    }

    // Counts with the rights of whoever is signed in, so the callers below use it while admin is.
    int paymentCount(const QString& patientId)
    {
        return int(await(m_app->database().collection("payments").where("patientId", cloud::Op::Eq, patientId).get())
                       .size());
    }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips the whole class, so no test runs with m_app still null.
        if (cloudtest::backendName() != QLatin1String("sqlite"))
            QSKIP("signs in as each role, which only the embedded backend's accounts allow");
        m_app = &moneytest::clinicApp(QStringLiteral("revisionRule"));
        // Records the role without signing in, which relies on clinicApp leaving admin signed in.
        // The first becomes(admin) then does nothing.
        m_role = models::Roles::admin;
    }

    void correctingAndRemovingFollowTheRole_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("remove");
        QTest::addColumn<bool>("paid");
        QTest::addColumn<bool>("allowed");

        for (const QString& role :
             {models::Roles::receptionist, models::Roles::doctor, models::Roles::admin, models::Roles::lab}) {
            // Admin counts as a doctor here: these two roles may correct a procedure, while
            // removing one is open to the receptionist too. Four roles, paid or not, corrected or
            // removed, make 16 rows.
            const bool doctor = role == models::Roles::doctor || role == models::Roles::admin;
            const bool clinicStaff = role != models::Roles::lab;
            for (const bool paid : {false, true}) {
                const char* money = paid ? "paid" : "unpaid";
                QTest::addRow("%s corrects %s", qPrintable(role), money) << role << false << paid << doctor;
                QTest::addRow("%s removes %s", qPrintable(role), money) << role << true << paid << clinicStaff;
            }
        }
    }
    void correctingAndRemovingFollowTheRole()
    {
        QFETCH(QString, role);
        QFETCH(bool, remove);
        QFETCH(bool, paid);
        QFETCH(bool, allowed);
        becomes(models::Roles::admin);
        const cloud::Database db = m_app->database();
        const TreatmentService service(db);
        const QString patientId = moneytest::newPatientId();
        // A payment of 150 shared by both, so a correction of A also takes back B's share.
        const Treatment a = moneytest::putTreatment(db, patientId, "a 100", false);
        const Treatment b = moneytest::putTreatment(db, patientId, "b 50", false);
        if (paid)
            await(service.collectSession("x", "X", "IQD", std::nullopt, std::nullopt, 150, patientId, "Patient", {a, b}));
        await(service.refreshAccount(patientId, "IQD"));
        // A's share only: 100 of the payment of 150, the other 50 being B's.
        const double paidBefore = paid ? 100.0 : 0.0;
        const int paymentsBefore = paymentCount(patientId);

        becomes(role);
        // Read again because a dates from before the collection: in the paid rows the stored
        // paidAmount is now 100.
        Treatment stored = moneytest::readTreatment(db, patientId, a.id);
        QString refusal;
        try {
            if (remove) {
                await(service.deleteTreatmentAndResetPayments(stored, "IQD"));
            } else {
                stored.price = 120;
                await(service.reviseTreatmentAndResetPayments(stored, "IQD"));
            }
        } catch (const cloud::CloudError& error) {
            // Stays empty when the call succeeds. An exception of another type is not caught here
            // and fails the row.
            refusal = error.code();
        }
        QCOMPARE(refusal, allowed ? QString() : QStringLiteral("permission-denied"));

        // Admin reads the results, so the checks do not depend on what the tested role may see.
        becomes(models::Roles::admin);
        const bool gone = allowed && remove;
        const QList<Treatment> left = await(service.getTreatments(patientId));
        QCOMPARE(left.size(), gone ? 1 : 2);
        if (!gone) {
            const Treatment after = moneytest::readTreatment(db, patientId, a.id);
            QCOMPARE(after.price, allowed ? 120.0 : 100.0);
            QCOMPARE(after.paidAmount, allowed ? 0.0 : paidBefore);
        }
        // B is never touched directly. It keeps its 50 only when the call was refused; once
        // allowed, the shared payment is gone and B falls to 0 with it.
        QCOMPARE(moneytest::readTreatment(db, patientId, b.id).paidAmount, paid && !allowed ? 50.0 : 0.0);
        QCOMPARE(paymentCount(patientId), allowed ? 0 : paymentsBefore);
        VERIFY_LEDGER(db, patientId);
    }

    // The plain removal of an unpaid procedure holds the same rule.
    void plainRemovalFollowsTheRole_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("receptionist") << models::Roles::receptionist << true;
        QTest::newRow("lab") << models::Roles::lab << false;
    }
    void plainRemovalFollowsTheRole()
    {
        QFETCH(QString, role);
        QFETCH(bool, allowed);
        becomes(models::Roles::admin);
        const cloud::Database db = m_app->database();
        const TreatmentService service(db);
        const QString patientId = moneytest::newPatientId();
        const Treatment a = moneytest::putTreatment(db, patientId, "a 100", false);
        becomes(role);
        QString refusal;
        try {
            await(service.deleteTreatment(patientId, a.id));
        } catch (const cloud::CloudError& error) {
            refusal = error.code();
        }
        QCOMPARE(refusal, allowed ? QString() : QStringLiteral("permission-denied"));
        // The document itself is looked up, so a refusal that still deleted the procedure would
        // fail here.
        QCOMPARE(await(db.doc("patients/" + patientId + "/treatments/" + a.id).get()).exists(), !allowed);
    }
};

ORVANE_TEST(MoneyRevisionRuleTest)
#include "money_revision_rule_test.moc"
