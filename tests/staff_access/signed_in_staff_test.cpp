/*
 * Checks who gets through the role checks of SignedInStaff, and what acting() and current() answer
 * for the same user. One cloud app with a fresh project serves the whole run: it is filled with an
 * account per role and one without a staff record. Each row of the table then signs in as one of
 * them, sets the reception switch and compares every check with the row's list of passes. Refusals
 * are turned into short strings, so a pass and the different kinds of failure can be compared in
 * the same way.
 */
#include "services/signed_in_staff.h"

#include "config/clinic_features.h"
#include "services/state_error.h"
#include "support/staff_accounts.h"
#include "support/test_registry.h"
#include "support/wait_for.h"

#include <QTest>
#include <functional>
#include <utility>

namespace ts = testing_support;
using services::SignedInStaff;

namespace {

const QString kStaffAccessPassword = QStringLiteral("staff-access-1");
const QString kStaffAccessApp = QStringLiteral("staffAccess");

QString staffAccessEmail(const QString& account)
{
    return account + QStringLiteral("@access.test");
}

// "" when the check lets the signed-in user through, else the code of the refusal ("other" for any other
// failure).
template <class T>
QString staffAccessRefusal(QCoro::Task<T> task)
{
    try {
        ts::waitFor(std::move(task));
    } catch (const cloud::CloudError& error) {
        return error.code();
    } catch (const services::StateError& error) {
        // A StateError is told by its message rather than a code: this is where "not_signed_in"
        // comes from when acting() refuses.
        return error.message();
    } catch (...) {
        return QStringLiteral("other");
    }
    return QString();
}

} // namespace

class SignedInStaffTest : public QObject {
    Q_OBJECT
    cloud::CloudApp* m_app = nullptr;

    // Signs out first, so that an empty account really leaves nobody signed in instead of keeping
    // the user of the row before.
    void signInAs(const QString& account)
    {
        cloud::UserDirectory directory = m_app->directory();
        ts::waitFor(directory.signOut());
        if (!account.isEmpty())
            ts::waitFor(directory.signInWithEmailAndPassword(staffAccessEmail(account), kStaffAccessPassword));
    }

private slots:
    void initTestCase()
    {
        // An app left under this name is removed before a new one is made, and the fresh project
        // id keeps accounts of other runs out of the table.
        cloud::CloudApp::deleteApp(kStaffAccessApp);
        m_app = &cloud::CloudApp::initializeApp(ts::clinicOptions(ts::freshProjectId()), kStaffAccessApp);
        for (const QString& role : {models::Roles::admin, models::Roles::doctor, models::Roles::receptionist,
                                    models::Roles::lab})
            ts::addStaff(*m_app, staffAccessEmail(role), kStaffAccessPassword, role);
        // An account of the directory the clinic keeps no staff record of.
        ts::addStaff(*m_app, staffAccessEmail(QStringLiteral("unrecorded")), kStaffAccessPassword, std::nullopt);
    }
    // The switch is static and runs across rows. It is reset here rather than at the end of the
    // test because a failed comparison leaves the test function early.
    void cleanup() { ClinicFeatures::receptionFullAccess = false; }
    void cleanupTestCase() { cloud::CloudApp::deleteApp(kStaffAccessApp); }

    void everyCheckFollowsTheRecordedRole_data()
    {
        QTest::addColumn<QString>("account"); // "" = nobody signed in
        QTest::addColumn<bool>("fullAccess");
        QTest::addColumn<QStringList>("passes");
        QTest::addColumn<QString>("actingRole"); // the role acting() answers; "not_signed_in" when it refuses

        const QStringList everything{"staff", "clinicStaff", "doctor", "admin", "owner"};
        QTest::newRow("nobody") << QString() << false << QStringList() << QStringLiteral("not_signed_in");
        // Full access is on to show that it does not help an account without a record: every check
        // refuses, yet acting() still answers a user, with an empty role.
        QTest::newRow("no staff record") << "unrecorded" << true << QStringList() << QString();
        QTest::newRow("lab") << "lab" << true << QStringList{"staff"} << "lab";
        QTest::newRow("receptionist") << "receptionist" << false << QStringList{"staff", "clinicStaff"}
                                      << "receptionist";
        // Full access adds the admin check for a receptionist, but neither doctor nor owner. The
        // lab and doctor rows have it on too and gain nothing from it.
        QTest::newRow("receptionist, full access")
            << "receptionist" << true << QStringList{"staff", "clinicStaff", "admin"} << "receptionist";
        QTest::newRow("doctor, full access") << "doctor" << true << QStringList{"staff", "clinicStaff", "doctor"}
                                             << "doctor";
        QTest::newRow("administrator") << "admin" << false << everything << "admin";
    }
    void everyCheckFollowsTheRecordedRole()
    {
        QFETCH(QString, account);
        QFETCH(bool, fullAccess);
        QFETCH(QStringList, passes);
        QFETCH(QString, actingRole);
        signInAs(account);
        ClinicFeatures::receptionFullAccess = fullAccess;
        const SignedInStaff staff(m_app->database());
        const QString reason = QStringLiteral("test");
        // Held as functions so that each task is made only when its turn comes in the loop. They
        // capture staff and reason by reference, and both outlive the loop.
        const QList<std::pair<QString, std::function<QCoro::Task<models::AppUser>()>>> checks{
            {"staff", [&] { return staff.requireStaff(reason); }},
            {"clinicStaff", [&] { return staff.requireClinicStaff(reason); }},
            {"doctor", [&] { return staff.requireDoctor(reason); }},
            {"admin", [&] { return staff.requireAdmin(reason); }},
            {"owner", [&] { return staff.requireOwner(reason); }},
        };
        for (const auto& [name, check] : checks) {
            const QString refusal = staffAccessRefusal(check());
            // For the lab row "staff" must give an empty refusal and "doctor" must give
            // "permission-denied". With nobody signed in the checks are expected to answer
            // "permission-denied" as well; only acting() says "not_signed_in".
            QVERIFY2(refusal == (passes.contains(name) ? QString() : QStringLiteral("permission-denied")),
                     qPrintable(name + QStringLiteral(": ") + refusal));
        }

        // The row ends here because the comparisons below read the current user's uid, and nobody
        // is signed in.
        if (actingRole == QLatin1String("not_signed_in")) {
            QCOMPARE(staffAccessRefusal(staff.acting()), actingRole);
            QVERIFY(!ts::waitFor(staff.current()));
            return;
        }
        const models::AppUser acting = ts::waitFor(staff.acting());
        QCOMPARE(acting.role, actingRole);
        QCOMPARE(acting.id, m_app->directory().currentUser()->uid);
        QCOMPARE(acting.email, staffAccessEmail(account)); // the account's e-mail when no record names one
        // An empty role stands for the account without a record: current() has no value for it
        // although acting() has just answered.
        QCOMPARE(ts::waitFor(staff.current()).has_value(), !actingRole.isEmpty());
    }
};

ORVANE_TEST(SignedInStaffTest)
#include "signed_in_staff_test.moc"
