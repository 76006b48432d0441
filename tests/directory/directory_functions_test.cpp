/*
 * Runs the clinic directory inside the test process on a loopback port and checks, through the
 * client calls the program itself makes, how it handles a first administrator, a staff password
 * change and a password reset. initTestCase() sets up two clinics and their staff once. A test
 * then starts a directory of its own and names a clinic by the tenant code in the preferences;
 * cleanup() ends the directory and signs both clinics out. Accounts and passwords last from test
 * to test, so the order of the slots matters: setStaffPassword() signs the doctor in with
 * kPassword, which the reset mail test changes later.
 */
#include "directory_server.h"
#include "fake_smtp_relay.h"
#include "first_administrator_function.h"

#include "l10n/app_strings.h"
#include "password_reset_mail.h"
#include "platform/cloud/postgres/pg_connection.h"
#include "platform/net/http_client.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/memory_secret_store.h"
#include "platform/storage/preference_store.h"
#include "screens/auth/reset_password_dialog.h"
#include "services/auth_service.h"
#include "services/server_first_admin.h"
#include "support/clinic_config_file.h"
#include "support/served_projects.h"
#include "support/staff_accounts.h"
#include "support/test_registry.h"
#include "support/wait_for.h"
#include "widgets/text_field.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using services::AuthService;
namespace ts = testing_support;
using testing_support::addStaff;

namespace {

// The password the staff of both clinics start with. Checks after a refused change sign in with it
// again, so a test that changes an account's password must come after those that still need this
// one.
const QString kPassword = QStringLiteral("secret1");

// A failed write shows up as a failed check of the running test. QVERIFY returns from this helper,
// not from the caller.
void writeClinic(const QString& folder, const QString& code, const QString& projectId)
{
    QVERIFY(testing_support::writeClinicConfig(folder, code, testing_support::clinicOptions(projectId)));
}

// The message of the failure the task ends with; "" when it succeeds.
QString failureOf(QCoro::Task<void> task)
{
    // The whole message comes back, with the status number in it, so callers compare its beginning
    // and not the full text.
    try {
        ts::waitFor(std::move(task));
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

// The code of the cloud failure the task ends with; "" when it succeeds.
QString cloudFailureOf(QCoro::Task<void> task)
{
    // Only a CloudError is turned into a code. Another kind of exception leaves the helper and
    // fails the test, so an empty result cannot hide a failure of a different sort.
    try {
        ts::waitFor(std::move(task));
    } catch (const cloud::CloudError& error) {
        return error.code();
    }
    return QString();
}

// Tries the password for real on the app's own directory. A successful try is signed out again at
// once, so it also ends the sign-in of whoever was using the app before the check.
bool canSignIn(cloud::CloudApp& app, const QString& email, const QString& password)
{
    cloud::UserDirectory directory = app.directory();
    try {
        ts::waitFor(directory.signInWithEmailAndPassword(email, password));
    } catch (const cloud::CloudError&) {
        return false;
    }
    ts::waitFor(directory.signOut());
    return true;
}

} // namespace

// Two clinics on the embedded backend, each with its own client app, and the clinic directory on loopback.
class DirectoryFunctionsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_configs;
    // The two pointers refer to apps that CloudApp keeps. They hold from initTestCase() until
    // deleteAllApps() in cleanupTestCase().
    cloud::CloudApp* m_clinicA = nullptr;
    cloud::CloudApp* m_clinicB = nullptr;
    // Account id of the receptionist rita in clinic A, whose password the rows of
    // setStaffPassword() try to change.
    QString m_targetUid;
    // Made by startDirectory() and ended in cleanup(), so no test talks to the directory of the
    // test before it.
    std::unique_ptr<DirectoryServer> m_server;

    // Starts the directory over the clinic files in m_configs. The given function settings are
    // copied first, then the data folder and the database password are written over them, so a
    // test passes only what is special to it, such as a mail relay.
    void startDirectory(const FunctionSettings& functions)
    {
        DirectorySettings settings;
        // Port 0 lets the system choose a free port; the one it chose is read back from the server
        // below.
        settings.medicalPort = 0;
        settings.dentalPort = -1;
        settings.folder = m_configs.path();
        settings.functions = functions;
        settings.functions.dataFolder = platform::AppFolders::overriddenRoot();
        settings.functions.databaseServicePassword = qEnvironmentVariable("ORVANE_TEST_SERVICE_PASSWORD");
        m_server = std::make_unique<DirectoryServer>(settings);
        QVERIFY(m_server->start());
        // The client side takes the directory's address from this variable. It can be set only
        // after start(), when the port is known, and has to be set again for each server because
        // the port may differ.
        qputenv("ORVANE_DIRECTORY_BASE",
                QStringLiteral("http://127.0.0.1:%1").arg(m_server->port(AppVertical::medical)).toUtf8());
    }

    // The directory with a mail relay, and this computer connected to clinic A.
    void startClinicAWithRelay(const FakeSmtpRelay& relay)
    {
        FunctionSettings functions;
        // A directory started without a relay answers a reset request with 503, as
        // passwordResetWithoutMailRelayFailsClearly() shows, so the reset tests that expect mail
        // start it through this helper.
        functions.smtpUrl = QStringLiteral("smtp://127.0.0.1:%1").arg(relay.port());
        functions.mailFrom = QStringLiteral("directory@clinic.test");
        startDirectory(functions);
        // The saved code decides which clinic a request is about. It stays in the preferences
        // after the test, so each test that asks the directory sets the code it needs.
        platform::PreferenceStore::instance().setString(QStringLiteral("tenant_code_pref"), QStringLiteral("CLINICA"));
    }

    // Any name other than "A" gives clinic B.
    cloud::CloudApp& clinic(const QString& name) { return name == QLatin1String("A") ? *m_clinicA : *m_clinicB; }

private slots:
    void initTestCase()
    {
        // Fresh projects: a database server outlives one run of this test.
        const QString projectA = testing_support::freshProjectId();
        const QString projectB = testing_support::freshProjectId();
        // The directory goes from a code to a project through these files, so each must carry the
        // same project id as the client app made for that clinic below.
        writeClinic(m_configs.path(), QStringLiteral("CLINICA"), projectA);
        writeClinic(m_configs.path(), QStringLiteral("CLINICB"), projectB);
        // Apps left in the process go first: clinic A takes the unnamed place, and clinic B needs
        // a name to live beside it.
        cloud::CloudApp::deleteAllApps();
        m_clinicA = &cloud::CloudApp::initializeApp(testing_support::clinicOptions(projectA));
        m_clinicB = &cloud::CloudApp::initializeApp(testing_support::clinicOptions(projectB), QStringLiteral("clinic B client"));
        addStaff(*m_clinicA, QStringLiteral("ada@a.test"), kPassword, QStringLiteral("admin"));
        addStaff(*m_clinicA, QStringLiteral("doc@a.test"), kPassword, QStringLiteral("doctor"));
        m_targetUid = addStaff(*m_clinicA, QStringLiteral("rita@a.test"), kPassword, QStringLiteral("receptionist"));
        // This account serves passwordResetGoesToTheStoredAddressOnly(), which needs an address
        // beginning with the letter k.
        addStaff(*m_clinicA, QStringLiteral("kate@a.test"), kPassword, QStringLiteral("receptionist"));
        addStaff(*m_clinicB, QStringLiteral("bob@b.test"), kPassword, QStringLiteral("admin"));
        // Set before the first AuthService is made, since the tests pass SecretStore::instance()
        // to it.
        platform::SecretStore::setInstance(std::make_shared<platform::MemorySecretStore>());
    }
    void cleanup()
    {
        // Runs after each test and each data row, also when a check failed, so the next one starts
        // without a server and with nobody signed in.
        m_server.reset();
        ts::waitFor(m_clinicA->directory().signOut());
        ts::waitFor(m_clinicB->directory().signOut());
    }
    void cleanupTestCase()
    {
        qunsetenv("ORVANE_DIRECTORY_BASE");
        cloud::CloudApp::deleteAllApps();
    }

    // Before anyone of a server clinic signs in, its program has no database login of its own: whether set-up is
    // open, and the first administrator's account, come through the directory, which refuses as the database
    // would. The program has no login of its own on the database meanwhile.
    void aServerClinicsFirstAdministratorComesThroughTheDirectory()
    {
        // An empty databaseUrl means the tests run on the embedded backend, where the directory is
        // not asked for a first administrator.
        if (testing_support::clinicOptions(QStringLiteral("any")).databaseUrl.isEmpty())
            QSKIP("only a clinic on a database server asks the directory for its first administrator");
        // Set-up is open only while a clinic has no administrator yet, and clinics A and B got
        // theirs in initTestCase(), so this test needs a project of its own.
        const QString project = testing_support::freshProjectId();
        testing_support::serveProjectOnTestServer(project);
        writeClinic(m_configs.path(), QStringLiteral("CLINICC"), project);
        startDirectory({});
        platform::PreferenceStore::instance().setString(QStringLiteral("tenant_code_pref"), QStringLiteral("CLINICC"));
        cloud::CloudApp& app = cloud::CloudApp::initializeApp(testing_support::clinicOptions(project), QStringLiteral("clinic C client"));
        // Deletes the app on each way out, a failed check included. Being declared before auth and
        // the listener, the guard runs after both of them are gone.
        const auto dropApp = qScopeGuard([] { cloud::CloudApp::deleteApp(QStringLiteral("clinic C client")); });
        const AuthService auth(app.directory(), app.database(), platform::SecretStore::instance());
        QVERIFY(ts::waitFor(auth.isFirstAdminOpen()));
        // Stays empty until the stream reports something, which tells "no answer yet" apart from
        // an answer of false.
        std::optional<bool> followed;
        const auto follow = auth.watchFirstAdminOpen().listen([&followed](bool open) { followed = open; });
        QVERIFY(QTest::qWaitFor([&followed] { return followed.has_value(); }, 10000));
        QCOMPARE(*followed, true);

        // Five characters are too few. The refused ask still counts toward the limit per caller at
        // the end of this test.
        QCOMPARE(cloudFailureOf(services::createServerFirstAdmin(QStringLiteral("short@c.test"), QStringLiteral("12345"))),
                 QStringLiteral("weak-password"));
        // The first of these two asks makes the account. The second differs in one capital letter
        // and is taken for the same address.
        QCOMPARE(cloudFailureOf(services::createServerFirstAdmin(QStringLiteral("twice@c.test"), kPassword)), QString());
        QCOMPARE(cloudFailureOf(services::createServerFirstAdmin(QStringLiteral("Twice@c.test"), kPassword)),
                 QStringLiteral("email-already-in-use"));

        // An account was made just above, yet set-up is still open; it is closed once this
        // registration has gone through. This is the fourth ask of the directory, and the refused
        // one below is the fifth.
        const std::optional<models::AppUser> admin = ts::waitFor(auth.registerFirstAdmin(QStringLiteral("Ada"), QStringLiteral("ada@c.test"), kPassword));
        QVERIFY(admin.has_value());
        QVERIFY(!ts::waitFor(auth.isFirstAdminOpen()));
        QCOMPARE(cloudFailureOf(services::createServerFirstAdmin(QStringLiteral("late@c.test"), kPassword)),
                 QStringLiteral("permission-denied"));
        QVERIFY(canSignIn(app, QStringLiteral("ada@c.test"), kPassword));

        // One caller's address asks only so often (five asks above), and is then told so, not the database's answer.
        for (int asked = 5; asked < FirstAdministratorFunction::kRequestsPerClient; ++asked)
            QCOMPARE(cloudFailureOf(services::createServerFirstAdmin(QStringLiteral("late@c.test"), kPassword)),
                     QStringLiteral("permission-denied"));
        // The limit is recognised by the 429 in the message, so this check reads the text through
        // failureOf() and not a cloud failure code.
        const QString capped = failureOf(services::createServerFirstAdmin(QStringLiteral("late@c.test"), kPassword));
        QVERIFY2(capped.startsWith(QStringLiteral("First administrator not made (429: ")), qPrintable(capped));
    }

    // Rows run in order: the one that changes the password comes last.
    void setStaffPassword_data()
    {
        // The last column holds the start of the expected message. An empty one means the change
        // has to succeed.
        QTest::addColumn<QString>("callerClinic");
        QTest::addColumn<QString>("callerEmail");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("existingTarget");
        QTest::addColumn<QString>("failure");
        QTest::newRow("a doctor of the clinic") << "A" << "doc@a.test" << "CLINICA" << true
                                                << "Password change failed (403: ";
        // The caller is an administrator, but signed in at clinic B while naming clinic A, which
        // does not accept that sign-in: 401 and not 403.
        QTest::newRow("another clinic's administrator") << "B" << "bob@b.test" << "CLINICA" << true
                                                        << "Password change failed (401: ";
        // With his own clinic's code the caller is accepted, but the target's id belongs to clinic
        // A and is not found in B, hence 404.
        QTest::newRow("another clinic's administrator, own code") << "B" << "bob@b.test" << "CLINICB" << true
                                                                  << "Password change failed (404: ";
        QTest::newRow("unknown clinic code") << "A" << "ada@a.test" << "NOPE" << true
                                             << "Password change failed (404: unknown clinic code";
        QTest::newRow("the administrator, no such account") << "A" << "ada@a.test" << "CLINICA" << false
                                                            << "Password change failed (404: no such account";
        QTest::newRow("the clinic's administrator") << "A" << "ada@a.test" << "CLINICA" << true << "";
    }
    void setStaffPassword()
    {
        QFETCH(QString, callerClinic);
        QFETCH(QString, callerEmail);
        QFETCH(QString, code);
        QFETCH(bool, existingTarget);
        QFETCH(QString, failure);
        startDirectory({});
        platform::PreferenceStore::instance().setString(QStringLiteral("tenant_code_pref"), code);
        cloud::CloudApp& callerApp = clinic(callerClinic);
        const AuthService auth(callerApp.directory(), callerApp.database(), platform::SecretStore::instance());
        // The callers are ada, doc and bob, and the target is rita, so no row changes the password
        // that a later row signs its caller in with.
        ts::waitFor(callerApp.directory().signInWithEmailAndPassword(callerEmail, kPassword));

        // The row's first four characters go into the password: "the clinic's administrator" gives
        // "changed-the ", with the blank at the end being part of it.
        const QString newPassword = QStringLiteral("changed-") + QString::fromLatin1(QTest::currentDataTag()).left(4);
        const QString outcome =
            failureOf(auth.setStaffPassword(newPassword, existingTarget ? m_targetUid : QStringLiteral("nobody")));
        if (failure.isEmpty()) {
            QCOMPARE(outcome, QString());
            // Both directions count: the new password must open the account and the old one must
            // no longer do so.
            QVERIFY(canSignIn(*m_clinicA, QStringLiteral("rita@a.test"), newPassword));
            QVERIFY(!canSignIn(*m_clinicA, QStringLiteral("rita@a.test"), kPassword));
        } else {
            QVERIFY2(outcome.startsWith(failure), qPrintable(outcome));
            // Checked on clinic A whichever clinic the caller came from, because the target
            // account lives there.
            QVERIFY(canSignIn(*m_clinicA, QStringLiteral("rita@a.test"), kPassword));
        }
    }

    void passwordResetWithoutMailRelayFailsClearly()
    {
        startDirectory({});
        platform::PreferenceStore::instance().setString(QStringLiteral("tenant_code_pref"), QStringLiteral("CLINICA"));
        const QString outcome = failureOf(AuthService().sendPasswordResetEmail(QStringLiteral("doc@a.test")));
        // The address belongs to a real account, so the refusal is about the relay and not about
        // the person.
        QVERIFY2(outcome.startsWith(QStringLiteral("Password reset failed (503: ")), qPrintable(outcome));
        QVERIFY2(outcome.contains(QStringLiteral("no mail relay")), qPrintable(outcome));
    }

    void passwordResetMailLetsThePersonSetANewPassword()
    {
        FakeSmtpRelay relay;
        startClinicAWithRelay(relay);

        // An address nobody has: the same answer, and no mail.
        ts::waitFor(AuthService().sendPasswordResetEmail(QStringLiteral("stranger@a.test")));
        // A refusal would have been thrown by waitFor(), so getting here already shows that an
        // unknown address is answered like a known one.
        QVERIFY(relay.mails().isEmpty());

        // Mail and page come in the language the program asked in, right to left for Arabic.
        const l10n::AppStringsAr ar;
        // The blanks around the address have to be gone in the To line. The mail is counted right
        // after the answer, without a wait, so the relay must have it before the directory
        // answers.
        ts::waitFor(AuthService().sendPasswordResetEmail(QStringLiteral(" doc@a.test "), QStringLiteral("ar")));
        QCOMPARE(relay.mails().size(), 1);
        const QByteArray mail = relay.mails().first();
        QVERIFY(mail.contains("To: doc@a.test"));
        // Text outside ASCII travels in a header as a MIME encoded word: the character set, B for
        // Base64, then the encoded bytes.
        QVERIFY(mail.contains("Subject: =?UTF-8?B?" + ar.resetMailSubject().toUtf8().toBase64() + "?="));
        // The body starts four bytes after the position of the first empty line. Line breaks
        // within the Base64 text do not matter, as fromBase64() skips characters outside its
        // alphabet.
        const QString text = QString::fromUtf8(QByteArray::fromBase64(mail.mid(mail.indexOf("\r\n\r\n") + 4)));
        // The expected opening comes from the catalogue: the body is built with "{" as its first
        // value and cut at that sign, which leaves the words before the first value.
        QVERIFY2(text.startsWith(
                     ar.resetMailBody(QStringLiteral("{"), QString(), QString()).section(QLatin1Char('{'), 0, 0)),
            qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("(doc@a.test)")) && text.contains(QStringLiteral(" 60 ")), qPrintable(text));
        // Group 1 is the whole link. Group 2 runs from "token=" to the next white space, so
        // further query fields in the link would go along into the form sent below.
        const QRegularExpressionMatch link = QRegularExpression(QStringLiteral("(http://\\S+/resetPassword\\?token=(\\S+))")).match(text);
        QVERIFY2(link.hasMatch(), qPrintable(text));

        platform::HttpClient& http = platform::HttpClient::shared();
        const platform::HttpResponse form = ts::waitFor(http.get(platform::HttpRequest(QUrl(link.captured(1)), std::chrono::seconds(10))));
        // Opening the page does not use the link up: the same token is still accepted by the post
        // that follows.
        QCOMPARE(form.status(), 200);
        QVERIFY(form.text().contains(QStringLiteral("name=\"password\"")));
        QVERIFY(form.text().contains(QStringLiteral("dir=\"rtl\"")));
        QVERIFY(form.text().contains(ar.resetPageTitle()));

        const QUrl submit(QStringLiteral("http://127.0.0.1:%1/resetPassword").arg(m_server->port(AppVertical::medical)));
        // In form encoding %2B is a plus sign and a bare + is a blank, so the password sent is
        // "new+pass 1". The sign-in below fails if either one is decoded wrongly.
        const QByteArray fields = "token=" + link.captured(2).toUtf8() + "&password=new%2Bpass+1&confirm=new%2Bpass+1";
        const platform::HttpResponse done = ts::waitFor(http.post(platform::HttpRequest(submit, std::chrono::seconds(10)), fields,
                                                              "application/x-www-form-urlencoded"));
        QCOMPARE(done.status(), 200);
        QVERIFY(canSignIn(*m_clinicA, QStringLiteral("doc@a.test"), QStringLiteral("new+pass 1")));

        // The link works once.
        const platform::HttpResponse again = ts::waitFor(http.post(platform::HttpRequest(submit, std::chrono::seconds(10)),
                                                               fields, "application/x-www-form-urlencoded"));
        QCOMPARE(again.status(), 400);
        QVERIFY(again.text().contains(ar.resetLinkInvalid()));

        // A language the catalogue does not have reads as English.
        const QUrl unknown(QStringLiteral("http://127.0.0.1:%1/resetPassword?token=x&lang=xx").arg(m_server->port(AppVertical::medical)));
        // The token is not one the directory gave out, so the page shows the invalid-link text,
        // and that text reveals the language chosen.
        const platform::HttpResponse english = ts::waitFor(http.get(platform::HttpRequest(unknown, std::chrono::seconds(10))));
        QVERIFY(english.text().contains(QStringLiteral("dir=\"ltr\"")));
        QVERIFY(english.text().contains(l10n::AppStringsEn().resetLinkInvalid()));
    }

    // An address is compared with only its ASCII letters folded: a look-alike letter of another script (the
    // Kelvin sign for "k") is another address, and the link goes only to the address the clinic holds.
    void passwordResetGoesToTheStoredAddressOnly()
    {
        FakeSmtpRelay relay;
        startClinicAWithRelay(relay);
        // Full Unicode lower-casing turns U+212A into a plain k and would find kate's account.
        // With only ASCII folded nothing matches, so no mail may go out.
        ts::waitFor(AuthService().sendPasswordResetEmail(QStringLiteral("\u212Aate@a.test")));
        QVERIFY(relay.mails().isEmpty());

        // ASCII capitals do match the account, but the To line has to carry the stored spelling
        // and not the one typed.
        ts::waitFor(AuthService().sendPasswordResetEmail(QStringLiteral("KATE@A.test")));
        QCOMPARE(relay.mails().size(), 1);
        const QByteArray mail = relay.mails().first();
        QVERIFY2(mail.contains("To: kate@a.test\r\n"), mail.constData());
        QVERIFY(!mail.contains("KATE"));
    }

    // A few requests per address and per sending computer; the refusal reaches the sign-in screen in its
    // own words, and nothing is mailed.
    void passwordResetRequestsAreLimited()
    {
        FakeSmtpRelay relay;
        startClinicAWithRelay(relay);
        const l10n::AppStringsAr ar;
        // Sends through the real dialog and returns its error text: empty once it was sent, "(no
        // answer)" if neither result came within ten seconds. Each call makes a new dialog, so no
        // earlier error is left in the field.
        const auto dialogFailure = [&ar](const QString& email) {
            screens::ResetPasswordDialog dialog(ar, email);
            dialog.send();
            if (!QTest::qWaitFor([&dialog] { return dialog.wasSent() || dialog.field()->hasError(); }, 10000))
                return QStringLiteral("(no answer)");
            return dialog.field()->errorText();
        };

        for (int i = 0; i < PasswordResetMail::kRequestsPerEmail; ++i)
            QCOMPARE(dialogFailure(QStringLiteral("doc@a.test")), QString());
        // Earlier tests asked for this address too. The full number is free here because counting
        // starts over with the directory started above.
        QCOMPARE(relay.mails().size(), PasswordResetMail::kRequestsPerEmail);
        // The same address written otherwise is the same address.
        QCOMPARE(dialogFailure(QStringLiteral("DOC@a.test")), ar.resetTooManyRequests());
        QCOMPARE(relay.mails().size(), PasswordResetMail::kRequestsPerEmail);

        // Other addresses from this computer, known or not, until the computer's own limit.
        for (int i = PasswordResetMail::kRequestsPerEmail; i < PasswordResetMail::kRequestsPerClient; ++i)
            QCOMPARE(dialogFailure(QStringLiteral("nobody%1@a.test").arg(i)), QString());
        // The accepted requests now add up to kRequestsPerClient: kRequestsPerEmail for the
        // doctor, the rest for addresses nobody has. The refused one in capitals took no place.
        // This address was not asked for before in this test, so the refusal comes from the
        // computer's limit.
        QCOMPARE(dialogFailure(QStringLiteral("rita@a.test")), ar.resetTooManyRequests());
        QCOMPARE(relay.mails().size(), PasswordResetMail::kRequestsPerEmail);
    }
};

ORVANE_TEST(DirectoryFunctionsTest)
#include "directory_functions_test.moc"
