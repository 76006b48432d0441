#include "platform/cloud/cloud_app.h"
#include "platform/cloud/document_ref.h"
#include "support/cloud_fixture.h"
#include "support/new_account.h"
#include "support/test_registry.h"

#include <QTest>

using namespace cloud;
using cloudtest::await;
using cloudtest::errorCode;

// Sign-in tokens, what a computer keeps instead of the password: each signs in once and is replaced, and
// signing out or a new password ends them.
class CloudSignInTokensTest : public QObject {
    Q_OBJECT
private slots:
    void tokenSignsInOnceAndEnds_data()
    {
        QTest::addColumn<QString>("ending"); // what happens to the first token before it is tried again
        QTest::newRow("used once already") << "used";
        QTest::newRow("ended") << "ended";
        QTest::newRow("password changed") << "password";
        QTest::newRow("not a token") << "garbage";
    }
    void tokenSignsInOnceAndEnds()
    {
        QFETCH(QString, ending);
        CloudApp& app = cloudtest::freshSignedOutApp();
        UserDirectory directory = app.directory();
        const User user = testing_support::createAccount(app, "doc@clinic.example", "secret1");
        await(app.database().doc("users/" + user.uid).set({{"email", "doc@clinic.example"}, {"role", "doctor"}}));
        QString token = await(directory.issueSignInToken());
        const QString other = await(directory.issueSignInToken()); // another computer of the same person
        QVERIFY(!token.isEmpty() && !token.contains(QStringLiteral("secret1")) && token != other);
        await(directory.signOut());

        if (ending == "used") {
            const auto [again, renewed] = await(directory.signInWithSignInToken(token));
            QCOMPARE(again.uid, user.uid);
            QVERIFY(renewed != token);
            // The renewed token works, and the session works as the account.
            QVERIFY(await(app.database().doc("users/" + user.uid).get()).exists());
            await(directory.signOut());
            QCOMPARE(await(directory.signInWithSignInToken(renewed)).first.uid, user.uid);
            await(directory.signOut());
        } else if (ending == "ended") {
            await(directory.signInWithEmailAndPassword("doc@clinic.example", "secret1"));
            await(directory.endSignInToken(token));
            await(directory.signOut());
        } else if (ending == "password") {
            cloudtest::await(cloudtest::serviceApp(app.options().projectId).directory().setPassword(user.uid, "secret2"));
            // Every token of the account ends with the old password.
            QCOMPARE(errorCode([&] { await(directory.signInWithSignInToken(other)); }), QStringLiteral("invalid-credential"));
        } else {
            token = QStringLiteral("orvane_t_nothing:") + token;
        }
        QCOMPARE(errorCode([&] { await(directory.signInWithSignInToken(token)); }), QStringLiteral("invalid-credential"));
        QVERIFY(!directory.currentUser());
        if (ending != "password") // untouched by the others
            QCOMPARE(await(directory.signInWithSignInToken(other)).first.uid, user.uid);
    }
};

ORVANE_TEST(CloudSignInTokensTest)
#include "cloud_sign_in_tokens_test.moc"
