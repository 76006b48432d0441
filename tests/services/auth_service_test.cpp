/*
 * Drives AuthService end to end against a cloud app, a memory secret store and a loopback HTTP
 * server, checking sign-in, the remembered credentials, the cached doctor list, staff accounts and
 * the directory's web functions. The service's calls are coroutine tasks, which waitFor runs to
 * their end; failureOf turns an expected exception into text that can be compared. The service
 * keeps state for the whole process, so init must reset it and install the clock, secret store and
 * app before a test body runs. Tests then arrange data directly, call the service, and look for
 * the effects in the store, the directory or the recorded requests.
 */
#include "services/auth_service.h"
#include "services/directory_function_error.h"

#include "platform/cloud/internal/database_core.h"
#include "platform/storage/memory_secret_store.h"
#include "platform/storage/preference_store.h"
#include "services/state_error.h"
#include "support/loopback_server.h"
#include "support/staff_accounts.h"
#include "support/test_registry.h"
#include "support/wait_for.h"

#include <QTest>
#include <stdexcept>

using models::AppUser;
using services::AuthService;
namespace ts = testing_support;
using testing_support::addStaff;
using testing_support::LogCapture;

namespace {

// Seven characters, so it passes the six-character minimum that setStaffPassword enforces, and a
// test using it reaches the checks behind that one.
const QString kPassword = QStringLiteral("secret1");

QStringList namesOf(const QList<AppUser>& users)
{
    // Order is kept as received, so comparing the result with a literal list checks the sorting as
    // well as the membership.
    QStringList names;
    for (const AppUser& user : users)
        names.append(user.displayName);
    return names;
}

AppUser userWith(const QString& name, const QString& role)
{
    // The name serves as id and display name alike, which lets namesOf stand in for a list of ids
    // in practisingFrom. The e-mail is left unset.
    AppUser user;
    user.id = name;
    user.displayName = name;
    user.role = role;
    return user;
}

// The message of the exception the task ends with; "" when it succeeds.
template <class Error, class T>
QString failureOf(QCoro::Task<T> task)
{
    // Catches Error and types derived from it; an exception of another type passes through to the
    // caller. The type named in a call is therefore part of what the test asserts. T is deduced
    // from the task, and its result is dropped.
    try {
        ts::waitFor(std::move(task));
    } catch (const Error& error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

// The code of the cloud failure a token sign-in ends with; "" when it succeeds.
QString tokenSignInFailure(cloud::UserDirectory directory, const QString& token)
{
    // Returns the bare code, such as "invalid-credential", where failureOf would give the whole
    // message text.
    try {
        ts::waitFor(directory.signInWithSignInToken(token));
    } catch (const cloud::CloudError& error) {
        return error.code();
    }
    return QString();
}

} // namespace

// Qt Test runs init before and cleanup after each test slot, and calls a slot once per row when a
// slot of the same name ending in _data exists. The members below are set anew by init, so no test
// depends on the order in which the slots run.
class AuthServiceTest : public QObject {
    Q_OBJECT

    cloud::CloudApp* m_app = nullptr;
    // The same object is installed as the process-wide SecretStore, so a test can read what the
    // service saved, plant entries of its own or make the store fail.
    std::shared_ptr<platform::MemorySecretStore> m_secrets;
    // The service's idea of the present. It stands still until a test moves it, which makes the
    // cache limits exact to the second.
    QDateTime m_now;

    // Returns a handle by value, but the signed-in user belongs to the app: signing out through
    // one handle is seen by the service and by the next handle.
    cloud::UserDirectory directory() const { return m_app->directory(); }
    // Writes just the users document, with no account to sign in with, and goes round the service,
    // so a cached doctor list is not cleared. "Bea" gives the id "doc-Bea".
    QString addDoctorDocument(const QString& name, const QString& role = QStringLiteral("doctor"))
    {
        const QString id = QStringLiteral("doc-") + name;
        ts::waitFor(m_app->database().doc(QStringLiteral("users/") + id).set(userWith(name, role).toMap()));
        return id;
    }

    // Ada's role is admin, so she also appears in the doctor lists of tests that call this. By
    // default a failed QVERIFY returns from this helper alone, and the calling test carries on.
    void signInAdministrator(const AuthService& auth)
    {
        addStaff(*m_app, QStringLiteral("ada@clinic.test"), kPassword, QStringLiteral("admin"), QStringLiteral("Ada"));
        QVERIFY(ts::waitFor(auth.signIn(QStringLiteral("ada@clinic.test"), kPassword)));
    }

private slots:
    void init()
    {
        // Apps go first, so that nothing a failed or earlier test left behind is still registered
        // when the new one is made.
        cloud::CloudApp::deleteAllApps();
        // The doctor list is held per process, not per AuthService; without the reset one test's
        // list would answer the next test's query.
        AuthService::resetProcessState();
        m_now = QDateTime::currentDateTime();
        // The lambda reads m_now at the time of each call, so a later assignment to m_now takes
        // effect without installing the clock again.
        AuthService::setClockForTesting([this] { return m_now; });
        m_secrets = std::make_shared<platform::MemorySecretStore>();
        platform::SecretStore::setInstance(m_secrets);
        m_app = &cloud::CloudApp::initializeApp(testing_support::clinicOptions(testing_support::freshProjectId()));
        // The preference store is one instance for the process. A clinic code left by another test
        // would carry setStaffPassword past its "No clinic code" check.
        platform::PreferenceStore::instance().remove(QStringLiteral("tenant_code_pref"));
    }
    void cleanup()
    {
        // The installed clock holds a pointer to this object, so it has to be taken out before the
        // object goes away.
        AuthService::setClockForTesting({});
        cloud::CloudApp::deleteAllApps();
    }

    void signInRemembersTrimmedEmailAndSilentSignInUsesIt()
    {
        // The id returned here is the account's uid; comparing it with user->id shows that the
        // service found the users document of that same account.
        const QString uid = addStaff(*m_app, QStringLiteral("ann@clinic.test"), kPassword, QStringLiteral("doctor"));
        const AuthService auth;
        const std::optional<AppUser> user = ts::waitFor(auth.signIn(QStringLiteral("  ann@clinic.test "), kPassword));
        QVERIFY(user);
        QCOMPARE(user->id, uid);
        QCOMPARE(m_secrets->entries().value(QStringLiteral("saved_cred_email")), QStringLiteral("ann@clinic.test"));
        // A sign-in token, never the password.
        const QString token = m_secrets->entries().value(QStringLiteral("saved_cred_token"));
        QVERIFY(!token.isEmpty());
        QVERIFY(!token.contains(kPassword));
        QVERIFY(!m_secrets->entries().contains(QStringLiteral("saved_cred_password")));

        // A new window process: the directory has nobody signed in, the secure store still has the pair.
        ts::waitFor(directory().signOut());
        // A newly made AuthService has no memory of the earlier sign-in, so the user can come only
        // from the pair in the secret store.
        const std::optional<AppUser> silent = ts::waitFor(AuthService().trySilentSignIn());
        QVERIFY(silent);
        QCOMPARE(silent->id, uid);
        // Used once: replaced by a new token, and a copy of the old one signs nobody in.
        const QString renewed = m_secrets->entries().value(QStringLiteral("saved_cred_token"));
        QVERIFY(!renewed.isEmpty() && renewed != token);
        QCOMPARE(tokenSignInFailure(directory(), token), QStringLiteral("invalid-credential"));

        // Signing out ends the token where it is checked.
        ts::waitFor(auth.signOut());
        // Both the e-mail and the token must go; either one left over would make the map
        // non-empty.
        QVERIFY(m_secrets->entries().isEmpty());
        QVERIFY(!directory().currentUser());
        QCOMPARE(tokenSignInFailure(directory(), renewed), QStringLiteral("invalid-credential"));
    }

    void signInWithoutUsersDocumentAnswersNone()
    {
        // Without a role the account can sign in but has no users document, which is the case
        // under test.
        const QString uid = addStaff(*m_app, QStringLiteral("gone@clinic.test"), kPassword, std::nullopt);
        const AuthService auth;
        QVERIFY(!ts::waitFor(auth.signIn(QStringLiteral("gone@clinic.test"), kPassword)));
        QVERIFY(m_secrets->entries().isEmpty());
        QCOMPARE(directory().currentUser()->uid, uid); // the directory stays signed in
        // Nothing was saved, so there is no pair to sign in with, even though the directory still
        // has a current user.
        QVERIFY(!ts::waitFor(auth.trySilentSignIn()));
    }

    void silentSignInNeedsBothCredentials_data()
    {
        // QVariant columns tell "no entry at all" from "an entry holding an empty string"; a
        // QString column would merge the two.
        QTest::addColumn<QVariant>("email");
        QTest::addColumn<QVariant>("token");
        QTest::newRow("only the e-mail") << QVariant(QStringLiteral("ann@clinic.test")) << QVariant();
        QTest::newRow("only the token") << QVariant() << QVariant(QStringLiteral("some-token"));
        QTest::newRow("empty e-mail") << QVariant(QString()) << QVariant(QStringLiteral("some-token"));
        QTest::newRow("empty token") << QVariant(QStringLiteral("ann@clinic.test")) << QVariant(QString());
    }
    void silentSignInNeedsBothCredentials()
    {
        QFETCH(QVariant, email);
        QFETCH(QVariant, token);
        // A QVariant made from an empty QString is still valid, so the "empty e-mail" row does
        // write an entry, while a default QVariant skips the write.
        if (email.isValid())
            ts::waitFor(m_secrets->write(QStringLiteral("saved_cred_email"), email.toString()));
        if (token.isValid())
            ts::waitFor(m_secrets->write(QStringLiteral("saved_cred_token"), token.toString()));
        LogCapture log;
        QVERIFY(!ts::waitFor(AuthService().trySilentSignIn()));
        // A directory refusal would have been logged: nothing was asked.
        QVERIFY(!log.contains(QStringLiteral("[AuthService]")));
    }

    // A new password ends every sign-in token of the account: the remembered sign-in fails quietly.
    void silentSignInAfterPasswordChangeFailsQuietlyAndKeepsThePair()
    {
        const QString uid = addStaff(*m_app, QStringLiteral("ann@clinic.test"), kPassword, QStringLiteral("doctor"));
        QVERIFY(ts::waitFor(AuthService().signIn(QStringLiteral("ann@clinic.test"), kPassword)));
        const QString token = m_secrets->entries().value(QStringLiteral("saved_cred_token"));
        // Signs out at the directory and not through the service, because the service's signOut
        // would delete the saved pair that this test needs.
        ts::waitFor(directory().signOut());
        ts::waitFor(directory().setPassword(uid, QStringLiteral("new-secret")));
        LogCapture log;
        // The refusal comes back as an empty result, not an exception, so a start-up that tries
        // this falls through to a normal sign-in.
        QVERIFY(!ts::waitFor(AuthService().trySilentSignIn()));
        QVERIFY(log.contains(QStringLiteral("[AuthService] trySilentSignIn error: [invalid-credential]")));
        // The refused token must not turn up in the log, whichever line it might be written to.
        QVERIFY(!log.lines().join(QLatin1Char('\n')).contains(token));
        // Still the e-mail and the token: a failed silent sign-in does not clear them.
        QCOMPARE(m_secrets->entries().size(), 2);
    }

    // What an older version kept, the password itself, goes at the next sign-in and is never used.
    void passwordKeptByAnOlderVersionIsRemoved()
    {
        addStaff(*m_app, QStringLiteral("ann@clinic.test"), kPassword, QStringLiteral("doctor"));
        ts::waitFor(m_secrets->write(QStringLiteral("saved_cred_email"), QStringLiteral("ann@clinic.test")));
        ts::waitFor(m_secrets->write(QStringLiteral("saved_cred_password"), kPassword));
        // An e-mail and a password are present but no token, so the silent sign-in has no complete
        // pair and answers none, although the password is the right one.
        QVERIFY(!ts::waitFor(AuthService().trySilentSignIn()));
        QVERIFY(ts::waitFor(AuthService().signIn(QStringLiteral("ann@clinic.test"), kPassword)));
        QVERIFY(!m_secrets->entries().contains(QStringLiteral("saved_cred_password")));
    }

    void credentialStoreFailureDoesNotFailSignIn()
    {
        addStaff(*m_app, QStringLiteral("ann@clinic.test"), kPassword, QStringLiteral("doctor"));
        // From here on the store's operations fail with this text. Saving and clearing the pair
        // are secondary steps: their errors are logged, and the sign-in and sign-out around them
        // still complete.
        m_secrets->setFailure(QStringLiteral("keyring locked"));
        LogCapture log;
        QVERIFY(ts::waitFor(AuthService().signIn(QStringLiteral("ann@clinic.test"), kPassword)));
        QVERIFY(log.contains(QStringLiteral("[AuthService] storeCredentials error: keyring locked")));
        ts::waitFor(AuthService().signOut());
        QVERIFY(log.contains(QStringLiteral("[AuthService] clearCredentials error: keyring locked")));
        QVERIFY(!directory().currentUser());
    }

    void doctorListIsCachedForFiveMinutes()
    {
        addDoctorDocument(QStringLiteral("Bea"));
        // Bea is written before Abe, yet Abe is listed first, so the order comes from the name.
        // The admin role counts for this list and the lab role does not.
        addDoctorDocument(QStringLiteral("Abe"), QStringLiteral("admin"));
        addDoctorDocument(QStringLiteral("Lou"), QStringLiteral("lab"));
        const AuthService auth;
        QCOMPARE(namesOf(ts::waitFor(auth.getDoctorUsers())), (QStringList{"Abe", "Bea"}));

        addDoctorDocument(QStringLiteral("Cid"));
        // One second short of the limit: the list without Cid is still served, and to another
        // AuthService object, since the cache is shared. Passing true skips the cache and finds
        // Cid.
        m_now = m_now.addSecs(299);
        QCOMPARE(namesOf(ts::waitFor(AuthService().getDoctorUsers())), (QStringList{"Abe", "Bea"}));
        QCOMPARE(namesOf(ts::waitFor(auth.getDoctorUsers(true))), (QStringList{"Abe", "Bea", "Cid"}));

        addDoctorDocument(QStringLiteral("Dan"));
        // The last read was the forced one at 299 s, so at 599 s the list is exactly 300 s old.
        // That already counts as stale, and Dan appears.
        m_now = m_now.addSecs(300);
        QCOMPARE(namesOf(ts::waitFor(auth.getDoctorUsers())), (QStringList{"Abe", "Bea", "Cid", "Dan"}));
    }

    void doctorListAfterAFailedQuery()
    {
        addDoctorDocument(QStringLiteral("Bea"));
        const AuthService auth;
        QCOMPARE(namesOf(ts::waitFor(auth.getDoctorUsers())), QStringList{"Bea"});
        // The failure stays set for the rest of the test, so each later query of the database
        // fails.
        m_app->database().core()->simulatedFailure = QStringLiteral("unavailable");
        // Well past the five minutes, so the next call has to query. When the query fails, the old
        // list is returned in place of the error, even for a forced read.
        m_now = m_now.addSecs(600);
        QCOMPARE(namesOf(ts::waitFor(auth.getDoctorUsers())), QStringList{"Bea"});
        QCOMPARE(namesOf(ts::waitFor(auth.getDoctorUsers(true))), QStringList{"Bea"});

        // With no earlier list to fall back on, the same failure now reaches the caller as an
        // exception.
        AuthService::resetProcessState();
        QVERIFY(!failureOf<cloud::CloudError>(auth.getDoctorUsers()).isEmpty());
    }

    // A staff change clears the list while a screen's read is on its way: that read still answers, but what it
    // found is older than the change and must not be kept as fresh for the next five minutes.
    void aReadUnderWayWhenTheListIsClearedIsNotKept()
    {
        addDoctorDocument(QStringLiteral("Bea"));
        const AuthService auth;
        QCOMPARE(namesOf(ts::waitFor(auth.getDoctorUsers(true))), QStringList { "Bea" }); // the field is indexed

        // The worker may answer before the read even waits; ask again until one is really under way.
        std::optional<QCoro::Task<QList<AppUser>>> underWay;
        // A task that is already finished is awaited and thrown away; the first unfinished one is
        // kept. The limit of 100 turns an endless wait into a failed check below.
        for (int attempt = 0; attempt < 100 && !underWay; ++attempt) {
            QCoro::Task<QList<AppUser>> read = auth.getDoctorUsers(true);
            if (read.isReady())
                ts::waitFor(std::move(read));
            else
                underWay.emplace(std::move(read));
        }
        QVERIFY(underWay);
        // Clears the list between the start of the read and its answer, the exact order this test
        // is about.
        AuthService::resetProcessState();
        QCOMPARE(namesOf(ts::waitFor(std::move(*underWay))), QStringList { "Bea" });

        addDoctorDocument(QStringLiteral("Cid")); // written directly: nothing clears the list
        // Not a forced read, and the clock has not moved: had the earlier answer been cached, Cid
        // would be missing here.
        QCOMPARE(namesOf(ts::waitFor(auth.getDoctorUsers())), (QStringList { "Bea", "Cid" }));
    }

    void staffChangesRefreshTheDoctorList()
    {
        const QString bea = addDoctorDocument(QStringLiteral("Bea"));
        const AuthService auth;
        signInAdministrator(auth);
        // Fills the cache, so the two checks below can succeed only if createUser and
        // removeUserAccess each clear it; neither passes true nor moves the clock.
        QCOMPARE(namesOf(ts::waitFor(auth.getDoctorUsers())), (QStringList{"Ada", "Bea"}));

        QVERIFY(ts::waitFor(auth.createUser(QStringLiteral("Cid"), QStringLiteral("cid@clinic.test"), kPassword,
                                        QStringLiteral("doctor"))));
        QCOMPARE(namesOf(ts::waitFor(auth.getDoctorUsers())), (QStringList{"Ada", "Bea", "Cid"}));

        // Bea has a users document but no account, and removing her access still takes her off the
        // list.
        ts::waitFor(auth.removeUserAccess(bea));
        QCOMPARE(namesOf(ts::waitFor(auth.getDoctorUsers())), (QStringList{"Ada", "Cid"}));
    }

    // Staff accounts are the administrator's: the service refuses anyone else whatever the screen offers.
    void onlyTheAdministratorManagesStaff_data()
    {
        QTest::addColumn<QString>("role"); // "" = nobody signed in
        QTest::newRow("nobody signed in") << "";
        QTest::newRow("a doctor") << "doctor";
        QTest::newRow("a receptionist") << "receptionist";
    }
    void onlyTheAdministratorManagesStaff()
    {
        QFETCH(QString, role);
        // A real target for the removal, so the later getAppUser can show that the refused call
        // left her document in place.
        const QString bea = addDoctorDocument(QStringLiteral("Bea"));
        const AuthService auth;
        if (!role.isEmpty()) {
            addStaff(*m_app, QStringLiteral("sam@clinic.test"), kPassword, role);
            QVERIFY(ts::waitFor(auth.signIn(QStringLiteral("sam@clinic.test"), kPassword)));
        }
        QCOMPARE(failureOf<cloud::CloudError>(auth.createUser(QStringLiteral("Cid"), QStringLiteral("cid@clinic.test"),
                                                              kPassword, QStringLiteral("admin"))),
                 QStringLiteral("[permission-denied] Only the clinic's administrator manages staff accounts."));
        QVERIFY(!failureOf<cloud::CloudError>(auth.removeUserAccess(bea)).isEmpty());
        QVERIFY(ts::waitFor(auth.getAppUser(bea)));
        // The refused createUser leaves no app registered under the name account_creator.
        QVERIFY(!cloud::CloudApp::find(QStringLiteral("account_creator")));
    }

    void practisingFrom_data()
    {
        QTest::addColumn<QStringList>("roles");
        QTest::addColumn<QStringList>("expected");
        // Expected ids are positions in the roles list. With at least one exact "doctor", just
        // those users remain; with none, the whole list comes back. "Doctor" in capitals is no
        // match, so that row falls back to both users.
        QTest::newRow("doctors among admins") << QStringList{"admin", "doctor", "admin"} << QStringList{"u1"};
        QTest::newRow("admins only") << QStringList{"admin", "admin"} << QStringList{"u0", "u1"};
        QTest::newRow("order kept") << QStringList{"doctor", "admin", "doctor"} << QStringList{"u0", "u2"};
        QTest::newRow("role compared exactly") << QStringList{"Doctor", "admin"} << QStringList{"u0", "u1"};
        QTest::newRow("empty") << QStringList{} << QStringList{};
    }
    void practisingFrom()
    {
        QFETCH(QStringList, roles);
        QFETCH(QStringList, expected);
        QList<AppUser> users;
        for (int i = 0; i < roles.size(); ++i)
            users.append(userWith(QStringLiteral("u%1").arg(i), roles[i]));
        QCOMPARE(namesOf(AuthService::practisingFrom(users)), expected);
    }

    void listsOfLabUsersAndEveryone()
    {
        addDoctorDocument(QStringLiteral("zed"), QStringLiteral("lab"));
        addDoctorDocument(QStringLiteral("Zoe"), QStringLiteral("lab"));
        // Bea takes the default doctor role: left out of the lab list, but counted among the three
        // of getAllUsers.
        addDoctorDocument(QStringLiteral("Bea"));
        // Character codes: upper case sorts before lower case.
        QCOMPARE(namesOf(ts::waitFor(AuthService().getLabUsers())), (QStringList{"Zoe", "zed"}));
        QCOMPARE(ts::waitFor(AuthService().getAllUsers()).size(), 3);
    }

    void firstAdministratorSetUpClosesForGood()
    {
        const AuthService auth;
        // No marker document exists in the new project, which is what leaves the set-up open.
        QVERIFY(ts::waitFor(auth.isFirstAdminOpen()));
        const std::optional<AppUser> admin =
            ts::waitFor(auth.registerFirstAdmin(QStringLiteral(" Ada "), QStringLiteral(" ada@clinic.test "), kPassword));
        QVERIFY(admin);
        QCOMPARE(admin->role, QStringLiteral("admin"));
        QCOMPARE(admin->email, QStringLiteral("ada@clinic.test"));
        // The e-mail is trimmed but the display name is stored as typed, spaces included.
        QCOMPARE(admin->displayName, QStringLiteral(" Ada "));
        // Registering does not leave the new administrator signed in; a normal sign-in has to
        // follow.
        QVERIFY(!directory().currentUser());
        // This document records that the set-up was done and by whom. The checks after it show the
        // set-up closed and a second attempt refused.
        const cloud::DocumentSnapshot marker =
            ts::waitFor(m_app->database().doc(QStringLiteral("clinic_settings/admin_bootstrap")).get());
        QCOMPARE(marker.get(QStringLiteral("adminUid"))->toString(), admin->id);
        QCOMPARE(marker.get(QStringLiteral("done"))->toBool(), true);
        QVERIFY(!ts::waitFor(auth.isFirstAdminOpen()));

        QCOMPARE(failureOf<services::StateError>(auth.registerFirstAdmin(
                     QStringLiteral("Eve"), QStringLiteral("eve@clinic.test"), kPassword)),
                 QStringLiteral("first_admin_closed"));
        // Nothing was created: the address is still free.
        QVERIFY(!ts::waitFor(directory().createUserWithEmailAndPassword(QStringLiteral("eve@clinic.test"), kPassword))
                     .uid.isEmpty());
    }

    void firstAdministratorCheckFailureCountsAsClosed()
    {
        m_app->database().core()->simulatedFailure = QStringLiteral("unavailable");
        LogCapture log;
        // An unreadable state answers false, so a database outage never offers the
        // first-administrator set-up.
        QVERIFY(!ts::waitFor(AuthService().isFirstAdminOpen()));
        QVERIFY(log.contains(QStringLiteral("[AuthService] isFirstAdminOpen error: [unavailable]")));
    }

    void createUserKeepsTheAdministratorSignedIn()
    {
        const QString adminUid = addStaff(*m_app, QStringLiteral("ada@clinic.test"), kPassword, QStringLiteral("admin"));
        const AuthService auth;
        QVERIFY(ts::waitFor(auth.signIn(QStringLiteral("ada@clinic.test"), kPassword)));
        const std::optional<AppUser> user = ts::waitFor(
            auth.createUser(QStringLiteral(" Lou "), QStringLiteral(" lou@clinic.test  "), kPassword, QStringLiteral("lab")));
        QVERIFY(user);
        QCOMPARE(user->email, QStringLiteral("lou@clinic.test"));
        QCOMPARE(user->displayName, QStringLiteral(" Lou "));
        // Creating an account must not replace the current user of the main app. The app named
        // account_creator is gone again once the call has returned.
        QCOMPARE(directory().currentUser()->uid, adminUid);
        QVERIFY(!cloud::CloudApp::find(QStringLiteral("account_creator")));
        // Read back from the database, so this checks what was saved and not just the object
        // createUser returned.
        const std::optional<AppUser> stored = ts::waitFor(auth.getAppUser(user->id));
        QCOMPARE(stored->email, QStringLiteral("lou@clinic.test"));
        QCOMPARE(stored->role, QStringLiteral("lab"));
    }

    void createUserWhoseDocumentFailsLeavesNoAccount()
    {
        const AuthService auth;
        signInAdministrator(auth);
        // Fails writes alone, unlike simulatedFailure above, which makes reads fail. The document
        // cannot be saved, and the account made for it has to be undone.
        m_app->database().core()->simulatedWriteFailure = QStringLiteral("permission-denied");
        QVERIFY(!failureOf<cloud::CloudError>(auth.createUser(QStringLiteral("Lou"), QStringLiteral("lou@clinic.test"),
                                                              kPassword, QStringLiteral("lab")))
                     .isEmpty());
        QVERIFY(!cloud::CloudApp::find(QStringLiteral("account_creator")));
        // Lifts the failure so that the second attempt can write. Its success with the same
        // address shows that no account stayed behind.
        m_app->database().core()->simulatedWriteFailure.reset();
        // The e-mail is free again.
        QVERIFY(ts::waitFor(auth.createUser(QStringLiteral("Lou"), QStringLiteral("lou@clinic.test"), kPassword,
                                        QStringLiteral("lab"))));
    }

    void setStaffPasswordChecksInOrder()
    {
        testing_support::LoopbackServer directoryServer;
        directoryServer.setResponse(QStringLiteral("/setStaffPassword"), {403, {}, "denied"});
        // The trailing slash is dropped because the function paths start with one of their own.
        qputenv("ORVANE_DIRECTORY_BASE", directoryServer.url().toString(QUrl::StripTrailingSlash).toUtf8());
        // A failed QCOMPARE returns from the test at once; the guard still removes the variable,
        // which would otherwise send later tests to a server that no longer exists.
        const auto unset = qScopeGuard([] { qunsetenv("ORVANE_DIRECTORY_BASE"); });
        const AuthService auth;

        // Five characters, with nobody signed in and no clinic code: three conditions are unmet,
        // and the length is the one reported. Each step below meets one more condition and sees
        // the next message.
        QCOMPARE(failureOf<std::invalid_argument>(auth.setStaffPassword(QStringLiteral("12345"), QStringLiteral("u1"))),
                 QStringLiteral("Password must be at least 6 characters."));
        QCOMPARE(failureOf<services::StateError>(auth.setStaffPassword(kPassword, QStringLiteral("u1"))),
                 QStringLiteral("Not signed in."));
        addStaff(*m_app, QStringLiteral("ada@clinic.test"), kPassword, QStringLiteral("admin"));
        QVERIFY(ts::waitFor(auth.signIn(QStringLiteral("ada@clinic.test"), kPassword)));
        QCOMPARE(failureOf<services::StateError>(auth.setStaffPassword(kPassword, QStringLiteral("u1"))),
                 QStringLiteral("No clinic code saved on this device."));
        // None of the three refusals so far sent anything to the server.
        QVERIFY(directoryServer.requests().isEmpty());

        platform::PreferenceStore::instance().setString(QStringLiteral("tenant_code_pref"), QStringLiteral("CLINIC1"));
        // Six characters is the shortest length accepted, so the request goes out, and the
        // server's status and body both end up in the message.
        QCOMPARE(failureOf<std::runtime_error>(auth.setStaffPassword(QStringLiteral("123456"), QStringLiteral("u1"))),
                 QStringLiteral("Password change failed (403: denied)"));
        const auto sent = directoryServer.requestsTo(QStringLiteral("/setStaffPassword"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].header("Content-Type").value_or(QByteArray()), QByteArray("application/json"));
        const QString token = ts::waitFor(directory().getIdToken());
        // Compared byte for byte, so the order of the fields and the absence of spaces are part of
        // the check.
        QCOMPARE(sent[0].body, ("{\"code\":\"CLINIC1\",\"targetUid\":\"u1\",\"newPassword\":\"123456\",\"idToken\":\"" + token + "\"}")
                                   .toUtf8());

        // With status 200 the body is not looked at: text that is not JSON still counts as
        // success.
        directoryServer.setResponse(QStringLiteral("/setStaffPassword"), {200, {}, "ignored"});
        ts::waitFor(auth.setStaffPassword(QStringLiteral("123456"), QStringLiteral("u1")));
    }

    void directoryFunctionsOnlyOverSecureAddresses()
    {
        qputenv("ORVANE_DIRECTORY_BASE", "http://directory.example");
        const auto unset = qScopeGuard([] { qunsetenv("ORVANE_DIRECTORY_BASE"); });
        // Clinic code, administrator and password length are all in order here, so the address is
        // the one thing left to refuse. The reason stands where a status and body would otherwise
        // be.
        platform::PreferenceStore::instance().setString(QStringLiteral("tenant_code_pref"), QStringLiteral("CLINIC1"));
        addStaff(*m_app, QStringLiteral("ada@clinic.test"), kPassword, QStringLiteral("admin"));
        const AuthService auth;
        QVERIFY(ts::waitFor(auth.signIn(QStringLiteral("ada@clinic.test"), kPassword)));
        QCOMPARE(failureOf<std::runtime_error>(auth.setStaffPassword(QStringLiteral("123456"), QStringLiteral("u1"))),
                 QStringLiteral("Password change failed (directory address refused: not https)"));
    }

    void passwordResetGoesToTheClinicDirectory()
    {
        testing_support::LoopbackServer directoryServer;
        directoryServer.setResponse(QStringLiteral("/sendPasswordResetEmail"), {503, {}, "no mail relay"});
        qputenv("ORVANE_DIRECTORY_BASE", directoryServer.url().toString(QUrl::StripTrailingSlash).toUtf8());
        const auto unset = qScopeGuard([] { qunsetenv("ORVANE_DIRECTORY_BASE"); });
        platform::PreferenceStore::instance().setString(QStringLiteral("tenant_code_pref"), QStringLiteral("CLINIC1"));

        // Nobody is signed in, since a person who forgot the password cannot be. The request
        // carries the clinic code and the trimmed e-mail, with no idToken.
        QCOMPARE(failureOf<std::runtime_error>(AuthService().sendPasswordResetEmail(QStringLiteral(" ann@clinic.test "))),
                 QStringLiteral("Password reset failed (503: no mail relay)"));
        const auto sent = directoryServer.requestsTo(QStringLiteral("/sendPasswordResetEmail"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].body, QByteArray("{\"code\":\"CLINIC1\",\"email\":\"ann@clinic.test\"}"));

        // The language of the mail goes along when the screen names one; the refusal keeps its status.
        directoryServer.setResponse(QStringLiteral("/sendPasswordResetEmail"), {429, {}, "too many"});
        // Caught by the more specific type here, while the message keeps the same form as for the
        // 503 above.
        QCOMPARE(failureOf<services::DirectoryFunctionError>(
                     AuthService().sendPasswordResetEmail(QStringLiteral("ann@clinic.test"), QStringLiteral("ckb"))),
                 QStringLiteral("Password reset failed (429: too many)"));
        // The server has recorded two requests by now, so the latest is the one to check. The lang
        // field comes after the e-mail; in the first request, made without a language, it is
        // absent altogether.
        QCOMPARE(directoryServer.requestsTo(QStringLiteral("/sendPasswordResetEmail")).last().body,
                 QByteArray("{\"code\":\"CLINIC1\",\"email\":\"ann@clinic.test\",\"lang\":\"ckb\"}"));
    }
};

// Registers the class with the test runner. The moc include after it is needed because a class
// with Q_OBJECT is defined in this source file and not in a header.
ORVANE_TEST(AuthServiceTest)
#include "auth_service_test.moc"
