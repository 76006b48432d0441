#include "clinic_directory.h"
#include "l10n/app_strings.h"
#include "pg_test_connections.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/internal/password_hasher.h"
#include "platform/cloud/internal/server_session.h"
#include "platform/cloud/postgres/pg_connection.h"
#include "platform/cloud/postgres/postgres_directory_backend.h"
#include "platform/storage/memory_secret_store.h"
#include "services/auth_service.h"
#include "services/failure_text.h"
#include "services/patients/patient_account_service.h"
#include "support/cloud_fixture.h"
#include "support/new_account.h"
#include "support/test_registry.h"
#include "pg_test_connections.h"

#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTest>

using namespace cloud;
using cloudtest::await;
using cloudtest::errorCode;

namespace {

const QString kTester = QStringLiteral("tester@orvane.test");
const QString kTesterPassword = QStringLiteral("tester-password");

// One statement as the role (none: the set-up administrator) on a connection of its own.
PgResult runAs(const QString& role, const QString& password, const QByteArray& sql, QList<PgParam> params = {})
{
    const QString url = qEnvironmentVariable(role.isEmpty() ? "ORVANE_TEST_ADMIN_DATABASE_URL" : "ORVANE_TEST_DATABASE_URL");
    const std::shared_ptr<PgConnection> db = await(PgConnection::open(url, role, password));
    PgConnection::Lease lease = await(db->lease());
    return await(db->exec(sql, params));
}

// The clinic's portal mail domain on the server, as the set-up script records it.
void servePortalDomain(const QString& project, const QString& domain)
{
    pgtest::execOn(pgtest::connectionAs(QString(), QString()),
        "UPDATE orvane.projects SET portal_mail_domain = $2 WHERE project = $1",
        pgParams(PgParam::text(project), PgParam::text(domain)));
}

} // namespace

// Staff accounts on the database server: documents only for signed-in staff whose users document
// exists, and no secret readable by anyone who signs in.
class CloudPostgresAccountsTest : public QObject {
    Q_OBJECT
private slots:
    void refusedWithoutAccess_data()
    {
        // A program nobody is signed in on has no login on the server at all; an account without a users
        // document signs in but reads nothing.
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("never signed in") << "signed out" << "unauthenticated";
        QTest::newRow("wrong password") << "wrong password" << "unauthenticated";
        QTest::newRow("signed out after working") << "signed out again" << "unauthenticated";
        QTest::newRow("users document removed") << "removed" << "permission-denied";
        QTest::newRow("account deleted") << "deleted" << "unauthenticated";
    }
    void refusedWithoutAccess()
    {
        QFETCH(QString, state);
        QFETCH(QString, refusal);
        CloudApp& admin = cloudtest::freshApp();
        await(admin.database().doc("queue/a").set({{"day", "2026-12-14"}}));
        const QString staffUid = pgtest::addStaff(admin, QStringLiteral("doc@clinic.example"), QStringLiteral("secret1"));

        CloudApp& client = cloudtest::freshSignedOutApp(QStringLiteral("client"), admin.options().projectId);
        UserDirectory directory = client.directory();
        Database db = client.database();
        if (state == "wrong password") {
            QCOMPARE(errorCode([&] { await(directory.signInWithEmailAndPassword("doc@clinic.example", "wrong-pw")); }),
                     QStringLiteral("invalid-credential"));
        } else if (state != "signed out") {
            await(directory.signInWithEmailAndPassword("doc@clinic.example", "secret1"));
            QVERIFY(await(db.doc("queue/a").get()).exists()); // works while access lasts
            if (state == "signed out again")
                await(directory.signOut());
            else if (state == "removed")
                await(admin.database().doc(QStringLiteral("users/") + staffUid).remove());
            else
                await(directory.deleteCurrentUser());
        }

        QCOMPARE(errorCode([&] { await(db.doc("queue/a").get()); }), refusal);
        QCOMPARE(errorCode([&] { await(db.collection("queue").get()); }), refusal);
        QCOMPARE(errorCode([&] { await(db.collection("queue").where("day", Op::Eq, "2026-12-14").get()); }), refusal);
        QCOMPARE(errorCode([&] { await(db.collection("queue").count()); }), refusal);
        QCOMPARE(errorCode([&] { await(db.doc("queue/b").set({{"n", 1}})); }), refusal);
        QCOMPARE(errorCode([&] { await(db.doc("queue/a").remove()); }), refusal);
        QVERIFY(await(admin.database().doc("queue/a").get()).exists());
        QVERIFY(!await(admin.database().doc("queue/b").get()).exists());
    }

    // The open check, the first administrator and staff accounts go through the service as the screens
    // use it (the first two through the clinic directory); a program nobody is signed in on creates no
    // account itself.
    void firstAdministratorAndStaff()
    {
        CloudApp& app = cloudtest::freshSignedOutApp();
        const pgtest::ClinicDirectory clinicDirectory(app.options());
        QVERIFY(clinicDirectory.started());
        const services::AuthService auth(app.directory(), app.database(),
                                         std::make_shared<platform::MemorySecretStore>());
        QVERIFY(await(auth.isFirstAdminOpen()));
        const auto admin = await(auth.registerFirstAdmin("Ada", "ada@clinic.example", "secret1"));
        QVERIFY(admin);
        QVERIFY(!app.directory().currentUser());
        QVERIFY(!await(auth.isFirstAdminOpen()));

        CloudApp& stranger = cloudtest::freshSignedOutApp(QStringLiteral("stranger"), app.options().projectId);
        QCOMPARE(errorCode([&] {
                     await(stranger.directory().createUserWithEmailAndPassword("mallory@clinic.example", "secret1"));
                 }),
                 QStringLiteral("unauthenticated"));

        QCOMPARE(await(auth.signIn("ada@clinic.example", "secret1"))->id, admin->id);
        const auto staff = await(auth.createUser("Doc", "doc@clinic.example", "secret2", "doctor"));
        QVERIFY(staff);
        QCOMPARE(app.directory().currentUser()->uid, admin->id);
        await(auth.removeUserAccess(staff->id));
        await(auth.signOut());
        // The server takes the removed account's sign-in away: it is told so, not that the password is wrong.
        QCOMPARE(
            errorCode([&] { await(auth.signIn("doc@clinic.example", "secret2")); }), QStringLiteral("user-disabled"));
    }

    // An account whose role shares its name's share with another clinic's account of the same password: that
    // one's role (tried first) is passed over, and the account made and signed in to is this clinic's own. The
    // other clinic is served by this database, or by another database of the server (which refuses its roles
    // here), and its account may have lost its access (its role signs in to nothing).
    void sharedRoleOfAnotherClinicIsPassedOver_data()
    {
        QTest::addColumn<bool>("sameDatabase");
        QTest::addColumn<QByteArray>("login");
        QTest::newRow("another clinic of this database") << true << QByteArray();
        QTest::newRow("another database of the server") << false << QByteArray("LOGIN");
        QTest::newRow("another database's account without access") << false << QByteArray("NOLOGIN");
    }
    void sharedRoleOfAnotherClinicIsPassedOver()
    {
        QFETCH(bool, sameDatabase);
        QFETCH(QByteArray, login);
        const QString run = QString::number(QRandomGenerator::global()->bounded(1000000000));
        const QString email = QStringLiteral("share%1@clinic.example").arg(run);
        const QString password = QStringLiteral("the-same-password");
        const QString project = QStringLiteral("share-b-%1").arg(run);
        const QString firstPlace = PostgresDirectoryBackend::roleName(project, email, 1);
        const std::shared_ptr<PgConnection> owner = pgtest::connectionAs(QString(), QString());
        QString otherUid;
        if (sameDatabase) {
            // A clinic whose account of that address falls into the same share.
            QString other;
            for (int i = 0; other.isEmpty() || PostgresDirectoryBackend::roleName(other, email, 1) != firstPlace; ++i)
                other = QStringLiteral("share-a-%1-%2").arg(run).arg(i);
            CloudApp& first = cloudtest::freshSignedOutApp(QStringLiteral("other clinic"), other);
            otherUid = testing_support::createAccount(first, email, password).uid;
            QCOMPARE(pgtest::accountRole(other, email), firstPlace);
        } else {
            // As another database's account: a role of the server that may not connect here.
            const PgResult create = pgtest::execOn(owner,
                "SELECT format('CREATE ROLE %I " + login + " PASSWORD %L', $1::text, $2::text)",
                pgParams(PgParam::text(firstPlace), PgParam::text(password)));
            pgtest::execOn(owner, create.text(0, 0).toUtf8());
        }
        const auto dropRole = qScopeGuard([&] {
            if (!sameDatabase)
                pgtest::execOn(owner, "DROP ROLE IF EXISTS \"" + firstPlace.toUtf8() + '"');
        });

        CloudApp& app = cloudtest::freshSignedOutApp(QStringLiteral("this clinic"), project);
        const QString uid = testing_support::createAccount(app, email, password).uid;
        QVERIFY(!uid.isEmpty());
        QVERIFY(uid != otherUid);
        QCOMPARE(pgtest::accountRole(project, email), PostgresDirectoryBackend::roleName(project, email, 2));
        await(app.directory().signOut());
        QCOMPARE(await(app.directory().signInWithEmailAndPassword(email, password)).uid, uid);
        // The first administrator's own record, written as this clinic's account.
        await(app.database().doc(QStringLiteral("users/") + uid).set({ { "email", email }, { "role", "admin" } }));
    }

    // Registering a patient makes the patient's portal login: every role that registers patients may make
    // one on the server (the lab may not), and such a login never becomes a staff account.
    void portalLoginByRole_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("admin") << "admin" << true;
        QTest::newRow("doctor") << "doctor" << true;
        QTest::newRow("receptionist") << "receptionist" << true;
        QTest::newRow("lab") << "lab" << false;
    }
    void portalLoginByRole()
    {
        QFETCH(QString, role);
        QFETCH(bool, allowed);
        qputenv("ORVANE_PORTAL_MAIL_DOMAIN", "portal.test");
        const auto unsetDomain = qScopeGuard([] { qunsetenv("ORVANE_PORTAL_MAIL_DOMAIN"); });
        CloudApp& admin = cloudtest::freshApp();
        const QString project = admin.options().projectId;
        servePortalDomain(project, QStringLiteral("portal.test"));
        pgtest::addStaff(admin, QStringLiteral("desk@clinic.example"), QStringLiteral("secret1"), role);
        // The patient is the clinic's already (a lab account may not write patients at all).
        const QString patientId = QStringLiteral("patient1");
        await(admin.database().doc(QStringLiteral("patients/") + patientId).set({{"fullName", "Rawa"}, {"phone", "7501112222"}}));
        // Set-up is over: no longer may anyone create accounts.
        await(admin.database().doc("clinic_settings/admin_bootstrap").set({{"done", true}}));
        CloudApp::deleteAllApps(); // the administrator is not at this computer

        CloudApp& desk = cloudtest::freshSignedOutApp(CloudApp::defaultName(), project);
        await(desk.directory().signInWithEmailAndPassword("desk@clinic.example", "secret1"));
        const services::PatientAccountService accounts(desk.database());
        const QString code = errorCode([&] {
            const services::PortalAccountResult result = await(accounts.createOrLinkAccount(std::nullopt, patientId, "07501112222"));
            QVERIFY(result.created);
            QVERIFY(result.password);
        });
        QCOMPARE(code, allowed ? QString() : QStringLiteral("permission-denied"));
        if (!allowed)
            return;
        QCOMPARE(await(desk.database().doc(QStringLiteral("patients/") + patientId).get()).data().value("portalEmail"),
                 Value(QStringLiteral("7501112222@portal.test")));
        // The same phone again links to the login made before.
        QVERIFY(!await(accounts.createOrLinkAccount(std::nullopt, patientId, "7501112222")).created);

        // Not even the administrator makes such a login a staff account, whoever made it.
        const std::shared_ptr<PgConnection> owner = pgtest::connectionAs(QString(), QString());
        const PgResult found = pgtest::execOn(owner, "SELECT uid, portal::int::int8 FROM orvane.accounts WHERE project=$1 AND email=$2",
                                              pgParams(PgParam::text(project), PgParam::text("7501112222@portal.test")));
        QCOMPARE(found.rows(), 1);
        QCOMPARE(found.int64(0, 1), 1);
        CloudApp::deleteAllApps();
        CloudApp& adminAgain = cloudtest::freshApp(CloudApp::defaultName(), project);
        QCOMPARE(errorCode([&] {
                     await(adminAgain.database().doc(QStringLiteral("users/") + found.text(0, 0)).set({{"role", "doctor"}}));
                 }),
                 QStringLiteral("permission-denied"));
    }

    // Staff other than the administrator make patients' portal logins only: at the clinic's portal mail
    // domain, for the phone of a patient of their clinic. Every other address is the administrator's, who
    // is told plainly when a portal login holds the address she wants for a staff member.
    void portalLoginsOnlyForTheClinicsPatients_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("a patient's phone at the portal domain") << "7501112222@portal.test"
                                                                << "";
        QTest::newRow("in other letters") << "7501112222@Portal.Test"
                                          << "";
        QTest::newRow("a staff address") << "front2@clinic.example"
                                         << "permission-denied";
        QTest::newRow("no patient's phone") << "7509999999@portal.test"
                                            << "permission-denied";
        QTest::newRow("another domain") << "7501112222@portal.example"
                                        << "permission-denied";
        QTest::newRow("another clinic's patient") << "7504445555@portal.test"
                                                  << "permission-denied";
        // One login per patient: the phone's national form only, whichever form the record keeps.
        QTest::newRow("a phone kept with its 0") << "7503334444@portal.test"
                                                 << "";
        QTest::newRow("the same phone with its 0") << "07503334444@portal.test"
                                                   << "invalid-argument";
        QTest::newRow("the same phone with the country code") << "9647503334444@portal.test"
                                                              << "invalid-argument";
    }
    void portalLoginsOnlyForTheClinicsPatients()
    {
        QFETCH(QString, email);
        QFETCH(QString, refusal);
        CloudApp& admin = cloudtest::freshApp();
        const QString project = admin.options().projectId;
        servePortalDomain(project, QStringLiteral("portal.test"));
        pgtest::addStaff(
            admin, QStringLiteral("desk@clinic.example"), QStringLiteral("secret1"), QStringLiteral("receptionist"));
        await(admin.database().doc("patients/p1").set({ { "fullName", "Rawa" }, { "phoneBare", "7501112222" } }));
        await(admin.database().doc("patients/p2").set({ { "fullName", "Dilan" }, { "phone", "07503334444" } }));
        CloudApp& other = cloudtest::freshApp(QStringLiteral("other clinic"));
        await(other.database().doc("patients/p1").set({ { "fullName", "Shilan" }, { "phoneBare", "7504445555" } }));
        await(admin.database().doc("clinic_settings/admin_bootstrap").set({ { "done", true } }));
        CloudApp::deleteAllApps(); // the administrator is not at this computer

        CloudApp& desk = cloudtest::freshSignedOutApp(CloudApp::defaultName(), project);
        await(desk.directory().signInWithEmailAndPassword("desk@clinic.example", "secret1"));
        CloudApp& creator = cloudtest::freshSignedOutApp(QStringLiteral("portal_account_worker"), project);
        QCOMPARE(
            errorCode([&] { await(creator.directory().createUserWithEmailAndPassword(email, "secret1")); }), refusal);
        CloudApp::deleteAllApps();
        if (!refusal.isEmpty())
            return;
        // Kept as the address the server checked, whatever letters it was asked in.
        const PgResult stored = pgtest::execOn(pgtest::connectionAs({}, {}),
            "SELECT email FROM orvane.accounts WHERE project = $1 AND email_key = $2",
            pgParams(PgParam::text(project), PgParam::text(email.toLower())));
        QCOMPARE(stored.rows(), 1);
        QCOMPARE(stored.text(0, 0), email.toLower());

        // The administrator asks for a staff account at the address the portal login holds.
        CloudApp& adminAgain = cloudtest::freshApp(CloudApp::defaultName(), project);
        const services::AuthService auth(
            adminAgain.directory(), adminAgain.database(), std::make_shared<platform::MemorySecretStore>());
        std::exception_ptr failure;
        try {
            await(auth.createUser("Front", email.toLower(), "secret2", "receptionist"));
        } catch (...) {
            failure = std::current_exception();
        }
        QVERIFY(failure);
        const l10n::AppStringsEn strings;
        QCOMPARE(services::failureMessage(failure, strings), strings.portalLoginHoldsEmail());
    }

    // Nor does the administrator make a second login for a patient's phone in another form of the portal address,
    // asking the server herself: only the national digits at the domain itself are a portal login.
    void portalAddressesInTheirOneFormOnly_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("with the country code's plus") << QStringLiteral("+9647501112222@portal.test")
                                                      << QStringLiteral("invalid-argument");
        QTest::newRow("in Arabic digits") << QStringLiteral("\u0667\u0665\u0660\u0661\u0661\u0661\u0662\u0662\u0662\u0662@portal.test")
                                          << QStringLiteral("invalid-argument");
        QTest::newRow("at the domain with a trailing dot") << QStringLiteral("7501112222@portal.test.")
                                                           << QStringLiteral("invalid-argument");
        QTest::newRow("a staff address") << QStringLiteral("front4@clinic.example") << QString();
    }
    void portalAddressesInTheirOneFormOnly()
    {
        QFETCH(QString, email);
        QFETCH(QString, refusal);
        CloudApp& admin = cloudtest::freshApp();
        const QString project = admin.options().projectId;
        servePortalDomain(project, QStringLiteral("portal.test"));
        await(admin.database().doc("patients/p1").set({ { "fullName", "Rawa" }, { "phoneBare", "7501112222" } }));
        await(admin.database().doc("clinic_settings/admin_bootstrap").set({ { "done", true } }));
        const auto db = pgtest::connectionAs(
            pgtest::accountRole(project, QStringLiteral("tester@orvane.test")), QStringLiteral("tester-password"));
        QCOMPARE(errorCode([&] {
            pgtest::execOn(db, "SELECT orvane.create_account($1, $2, $2, $3)",
                pgParams(PgParam::text(project), PgParam::text(email),
                    PgParam::text(db->scramVerifier(QStringLiteral("orvane_u"), QStringLiteral("secret1")))));
        }),
            refusal);
    }

    // Staff sign in and read no secret (nobody else signs in: the public reaches the database only through the
    // clinic directory).
    void noSecretIsReadable_data()
    {
        QTest::addColumn<QByteArray>("sql");
        const QList<QPair<const char*, QByteArray>> statements{
            {"verifiers", "SELECT rolpassword FROM pg_authid"},
            {"verifiers, old view", "SELECT passwd FROM pg_shadow"},
            {"token hashes", "SELECT token_hash FROM orvane.tokens"},
            {"accounts", "SELECT * FROM orvane.accounts"},
            {"reset requests", "SELECT * FROM orvane.password_resets"},
            {"token check of the directory", "SELECT * FROM orvane.verify_token('x', '\\x00')"},
            {"password change of the directory", "SELECT orvane.set_account_password('x', 'y', 'SCRAM-SHA-256$x')"},
        };
        for (const auto& [name, sql] : statements)
            QTest::addRow("staff, %s", name) << sql;
    }
    void noSecretIsReadable()
    {
        QFETCH(QByteArray, sql);
        CloudApp& app = cloudtest::freshApp();
        await(app.directory().getIdToken()); // a token hash exists
        const QString role = pgtest::accountRole(app.options().projectId, kTester);
        QCOMPARE(errorCode([&] { runAs(role, kTesterPassword, sql); }), QStringLiteral("permission-denied"));
    }

    // What the server keeps: a SCRAM verifier per account role and a digest per identity token.
    void storedOnlyAsVerifierAndDigest()
    {
        CloudApp& app = cloudtest::freshApp();
        const QString token = await(app.directory().getIdToken());
        const QString role = pgtest::accountRole(app.options().projectId, kTester);
        const PgResult verifier = runAs({}, {}, "SELECT rolpassword FROM pg_authid WHERE rolname = $1",
                                        pgParams(PgParam::text(role)));
        QCOMPARE(verifier.rows(), 1);
        QVERIFY(verifier.text(0, 0).startsWith(QStringLiteral("SCRAM-SHA-256$")));
        QVERIFY(!verifier.text(0, 0).contains(kTesterPassword));
        const PgResult digest = runAs({}, {}, "SELECT count(*)::int8 FROM orvane.tokens WHERE token_hash = $1",
                                      pgParams(PgParam::bytes(PasswordHasher::tokenDigest(token))));
        QCOMPARE(digest.int64(0, 0), qint64(1));
    }
};

ORVANE_TEST(CloudPostgresAccountsTest)
#include "cloud_postgres_accounts_test.moc"
