/*
 * Runs the same session payment under three roles and checks that the service itself decides
 * whether money may be taken. Each data row signs in as a role, sets the reception switch, seeds
 * one procedure owing 100 and tries to collect 60 while writing off the rest. The row then checks
 * both the reported outcome and the stored records, so a refusal that had already written
 * something would show. The switch is process-wide and cleanup turns it off again.
 */
#include "config/clinic_features.h"
#include "models/app_user.h"
#include "models/payment.h"
#include "money_fixture.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/query.h"
#include "platform/cloud/query_snapshot.h"
#include "services/treatments/treatment_service.h"
#include "support/cloud_fixture.h"
#include "support/test_registry.h"

#include <QTest>

using models::Treatment;
using services::TreatmentService;
using cloudtest::await;

// Who may take the money as a session closes, decided by the service from the signed-in user whatever the
// screen offered. Role sign-ins need the embedded backend's accounts (a database server has one tester).
class MoneyCollectRuleTest : public QObject {
    Q_OBJECT
    cloud::CloudApp* m_app = nullptr;

    // Leaves out payments without a creator, since the seeded data may contain such ones; what
    // remains are the payments the service recorded.
    int recordedPaymentsOf(const QString& patientId)
    {
        const cloud::QuerySnapshot snapshot = await(
            m_app->database().collection("payments").where("patientId", cloud::Op::Eq, patientId).get());
        int count = 0;
        for (const cloud::DocumentSnapshot& doc : snapshot.docs())
            count += models::Payment::fromFirestore(doc.id(), doc.data()).createdBy.isEmpty() ? 0 : 1;
        return count;
    }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips the whole class, so no case runs with m_app still null.
        if (cloudtest::backendName() != QLatin1String("sqlite"))
            QSKIP("signs in as each role, which only the embedded backend's accounts allow");
        // Uses an app under its own name because the cases change who is signed in, while the
        // other money tests work with the default app.
        m_app = &moneytest::clinicApp(QStringLiteral("collectRule"));
    }
    void cleanup() { ClinicFeatures::receptionCollectsOnly = false; }

    void sessionEndCollectingFollowsTheReceptionSwitch_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("receptionOnly");
        QTest::addColumn<bool>("endOfSession");
        QTest::addColumn<bool>("allowed");

        for (const QString& role : {models::Roles::receptionist, models::Roles::doctor, models::Roles::admin}) {
            const bool receptionist = role == QLatin1String("receptionist");
            QTest::addRow("%s, switch off", qPrintable(role)) << role << false << true << true;
            // The one refused combination is switch on, end of session, and a role other than
            // receptionist.
            QTest::addRow("%s, switch on", qPrintable(role)) << role << true << true << receptionist;
            // Collecting outside the end of a session (the collect sheet, the desk's collect) is not covered.
            QTest::addRow("%s, switch on, not closing", qPrintable(role)) << role << true << false << true;
        }
    }
    void sessionEndCollectingFollowsTheReceptionSwitch()
    {
        QFETCH(QString, role);
        QFETCH(bool, receptionOnly);
        QFETCH(bool, endOfSession);
        QFETCH(bool, allowed);
        // The sign-in is what counts: the "caller" id and name passed to collectSession below are
        // the same in each row and must not affect the outcome.
        moneytest::signInAs(*m_app, role);
        ClinicFeatures::receptionCollectsOnly = receptionOnly;
        const cloud::Database db = m_app->database();
        const QString patientId = moneytest::newPatientId();
        const Treatment owed = moneytest::putTreatment(db, patientId, "crown 100");
        const TreatmentService service(db);
        await(service.refreshAccount(patientId, "IQD")); // books that hold before, so a refusal must keep them

        TreatmentService::SessionOptions options;
        options.endOfSession = endOfSession;
        options.writeOffRemainder = true; // a refusal must not write off either
        // Stays empty when the call succeeds, so one comparison covers both an unexpected refusal
        // and a missing one.
        QString refusal;
        try {
            const double taken = await(service.collectSession("caller", "Caller", "IQD", QString("dr"), QString("Dr"),
                                                              60, patientId, "Patient", {owed}, options));
            QCOMPARE(taken, 60.0);
        } catch (const cloud::CloudError& error) {
            refusal = error.code();
        }
        QCOMPARE(refusal, allowed ? QString() : QStringLiteral("permission-denied"));
        const Treatment stored = moneytest::readTreatment(db, patientId, owed.id);
        // When allowed, 60 is paid and the other 40 becomes a discount, which settles the 100.
        // When refused, both stay at 0 and no payment exists.
        QCOMPARE(stored.paidAmount, allowed ? 60.0 : 0.0);
        QCOMPARE(stored.discount, allowed ? 40.0 : 0.0);
        QCOMPARE(recordedPaymentsOf(patientId), allowed ? 1 : 0);
        VERIFY_LEDGER(db, patientId);
    }
};

ORVANE_TEST(MoneyCollectRuleTest)
#include "money_collect_rule_test.moc"
