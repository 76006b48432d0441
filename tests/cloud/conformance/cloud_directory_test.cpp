/*
 * Checks accounts and sign-in through each app's user directory: creating accounts, signing in and
 * out, error codes, identity tokens, password changes and reset requests. Accounts belong to the
 * project and are seen by each app opened on it, while the signed-in user belongs to one app.
 * Tests that need an existing account first create it, which also signs it in, and sign out again
 * where the case calls for nobody being signed in. A service app on the same project plays the
 * side that verifies tokens and sets passwords.
 */
#include "platform/cloud/cloud_app.h"
#include "support/cloud_fixture.h"
#include "support/new_account.h"
#include "support/test_registry.h"

#include <QTest>

using namespace cloud;
using cloudtest::await;
using cloudtest::errorCode;
using testing_support::createAccount;

// The user directory: accounts, sign-in per app, identity tokens.
class CloudDirectoryTest : public QObject {
    Q_OBJECT
private slots:
    void createSignsInAndSignInWorksAfterSignOut()
    {
        CloudApp& app = cloudtest::freshSignedOutApp();
        UserDirectory directory = app.directory();
        QVERIFY(!directory.currentUser());
        // Creating an account also signs it in on this app, so currentUser() equals the returned
        // user with no separate sign-in.
        const User created = createAccount(app, "admin@clinic.example", "secret1");
        QVERIFY(!created.uid.isEmpty());
        QCOMPARE(created.email, QStringLiteral("admin@clinic.example"));
        QCOMPARE(directory.currentUser(), std::optional<User>(created));

        await(directory.signOut());
        QVERIFY(!directory.currentUser());
        // Letter case in the e-mail does not matter at sign-in: the differently written address
        // leads to the same uid.
        const User again = await(directory.signInWithEmailAndPassword("Admin@Clinic.example", "secret1"));
        QCOMPARE(again.uid, created.uid);
        QCOMPARE(directory.currentUser()->uid, created.uid);
    }

    void failureCodes_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("code");
        // The password in this row is long enough, so only the address can be at fault. It differs
        // from the stored one in letter case alone and still counts as taken.
        QTest::newRow("e-mail in use, other letter case") << "create" << "DOC@clinic.example" << "another1" << "email-already-in-use";
        QTest::newRow("badly formed e-mail") << "create" << "not-an-email" << "secret1" << "invalid-email";
        QTest::newRow("e-mail without domain dot") << "create" << "a@b" << "secret1" << "invalid-email";
        // Five characters are too few, while the seven of secret1 are accepted in other tests.
        QTest::newRow("five characters") << "create" << "new@clinic.example" << "12345" << "weak-password";
        QTest::newRow("wrong password") << "signIn" << "doc@clinic.example" << "wrong-pw" << "invalid-credential";
        // An unknown address gives the same code as a wrong password, so the answer does not tell
        // whether an account exists.
        QTest::newRow("unknown e-mail") << "signIn" << "nobody@clinic.example" << "secret1" << "invalid-credential";
        QTest::newRow("empty password") << "signIn" << "doc@clinic.example" << "" << "invalid-credential";
        QTest::newRow("reset of a bad e-mail") << "reset" << "x" << "" << "invalid-email";
    }
    void failureCodes()
    {
        QFETCH(QString, action);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, code);
        CloudApp& app = cloudtest::freshSignedOutApp();
        UserDirectory directory = app.directory();
        createAccount(app, "doc@clinic.example", "secret1");
        // Signing out first gives the last check its meaning: a failed action must not leave
        // anybody signed in.
        await(directory.signOut());
        // Any action other than create and signIn runs the reset, so a new kind of row needs its
        // own branch here.
        QCOMPARE(errorCode([&] {
                     if (action == "create")
                         createAccount(app, email, password);
                     else if (action == "signIn")
                         await(directory.signInWithEmailAndPassword(email, password));
                     else
                         await(directory.sendPasswordResetEmail(email));
                 }),
                 code);
        QVERIFY(!directory.currentUser());
    }

    void signInIsPerApp()
    {
        CloudApp& main = cloudtest::freshSignedOutApp();
        // The second app shares the project id, and so the accounts, but has a sign-in of its own.
        CloudApp& creator = cloudtest::freshSignedOutApp(QStringLiteral("account_creator"), main.options().projectId);
        const User admin = createAccount(main, "admin@clinic.example", "secret1");
        // Creating an account signs the new user in on the app used for it. Doing it on the second
        // app leaves the administrator signed in on the first.
        const User staff =
            await(creator.directory().createUserWithEmailAndPassword("staff@clinic.example", "secret2"));
        QCOMPARE(main.directory().currentUser()->uid, admin.uid);
        QCOMPARE(creator.directory().currentUser()->uid, staff.uid);
        await(creator.directory().signOut());
        QCOMPARE(main.directory().currentUser()->uid, admin.uid);
        // The account exists for every app of the project.
        QCOMPARE(await(main.directory().signInWithEmailAndPassword("staff@clinic.example", "secret2")).uid, staff.uid);
    }

    void tokens()
    {
        CloudApp& app = cloudtest::freshSignedOutApp();
        UserDirectory directory = app.directory();
        QCOMPARE(errorCode([&] { await(directory.getIdToken()); }), QStringLiteral("unauthenticated"));
        const User user = createAccount(app, "doc@clinic.example", "secret1");
        const QString token = await(directory.getIdToken());
        QVERIFY(token.size() >= 32);
        QCOMPARE(await(directory.getIdToken()), token); // kept while valid
        // Passing true asks for a new token even though the current one is still valid.
        const QString fresh = await(directory.getIdToken(true));
        QVERIFY(fresh != token);

        // The directory service side, on another app of the project.
        UserDirectory service = cloudtest::serviceApp(app.options().projectId).directory();
        // This is the older token: getting a fresh one does not end it.
        QCOMPARE(await(service.verifyIdToken(token)).uid, user.uid);
        QCOMPARE(errorCode([&] { await(service.verifyIdToken(token + "x")); }), QStringLiteral("unauthenticated"));
        QCOMPARE(errorCode([&] { await(service.verifyIdToken(QString())); }), QStringLiteral("unauthenticated"));

        // The service sets the password by uid, without the old one. From then on only the new
        // password signs in.
        await(service.setPassword(user.uid, "changed1"));
        await(directory.signOut());
        QCOMPARE(errorCode([&] { await(directory.signInWithEmailAndPassword("doc@clinic.example", "secret1")); }),
                 QStringLiteral("invalid-credential"));
        await(directory.signInWithEmailAndPassword("doc@clinic.example", "changed1"));
        QCOMPARE(errorCode([&] { await(service.setPassword(user.uid, "short")); }), QStringLiteral("weak-password"));
        // The password is long enough here, so the unknown uid is what fails.
        QCOMPARE(errorCode([&] { await(service.setPassword("nobody", "longenough")); }), QStringLiteral("not-found"));

        // Deleting the account signs the user out on this app. Afterwards the token issued earlier
        // no longer verifies, and the password that worked a moment ago is refused.
        await(directory.deleteCurrentUser());
        QVERIFY(!directory.currentUser());
        QCOMPARE(errorCode([&] { await(service.verifyIdToken(fresh)); }), QStringLiteral("unauthenticated"));
        QCOMPARE(errorCode([&] { await(directory.signInWithEmailAndPassword("doc@clinic.example", "changed1")); }),
                 QStringLiteral("invalid-credential"));
        // The e-mail is free again.
        createAccount(app, "doc@clinic.example", "secret1");
    }

    // A reset request is only noted here (the mail, its link to the stored address and the link's single use
    // are the clinic directory's, tested with it): it answers alike for an address nobody has, so it tells
    // nothing about the accounts, and it signs nobody in or out and leaves the password as it was.
    void passwordResetRequestChangesNoAccount()
    {
        CloudApp& app = cloudtest::freshSignedOutApp();
        UserDirectory directory = app.directory();
        const User doc = createAccount(app, "doc@clinic.example", "secret1");
        // An empty expected code means that the call went through without an error.
        QCOMPARE(errorCode([&] { await(directory.sendPasswordResetEmail("nobody@clinic.example")); }), QString());
        QCOMPARE(errorCode([&] { await(directory.sendPasswordResetEmail("DOC@clinic.example")); }), QString());
        QCOMPARE(directory.currentUser()->uid, doc.uid);

        await(directory.signOut());
        // A program nobody is signed in on has no login on a database server: it asks the clinic directory.
        QCOMPARE(errorCode([&] { await(directory.sendPasswordResetEmail("doc@clinic.example")); }),
                 cloudtest::backendName() == QLatin1String("postgres") ? QStringLiteral("unauthenticated") : QString());
        QVERIFY(!directory.currentUser());
        // The old password still signs in to the same account, so the requests changed nothing.
        QCOMPARE(await(directory.signInWithEmailAndPassword("doc@clinic.example", "secret1")).uid, doc.uid);
    }

    void signInDoesNotSurviveARestart()
    {
        // The id is kept so that both apps open the same project. With a new project the last
        // check would pass without proving anything, as no account would exist there.
        const QString project = cloudtest::freshProjectId();
        createAccount(cloudtest::freshSignedOutApp(CloudApp::defaultName(), project), "doc@clinic.example", "secret1");
        CloudApp::deleteAllApps(); // what a new window process starts from
        QVERIFY(!cloudtest::freshSignedOutApp(CloudApp::defaultName(), project).directory().currentUser());
    }
};

ORVANE_TEST(CloudDirectoryTest)
#include "cloud_directory_test.moc"
