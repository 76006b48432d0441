/*
 * Prepares a clinic with a doctor and an administrator, then checks which of the two may change
 * role records and the marker. Each test starts with setUpClinic, which signs out at the end and
 * leaves both uids in the fields, and then signs in as the person under test. Refused writes run
 * inside errorCode, which turns a failure into a code to compare, and later reads look at what is
 * stored.
 */
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/write_batch.h"
#include "support/cloud_fixture.h"
#include "support/new_account.h"
#include "support/test_registry.h"

#include <QTest>

using namespace cloud;
using cloudtest::await;
using cloudtest::errorCode;

// Who may write the staff documents and the set-up marker: decided where the data lives, from the writer's
// own stored role, whatever a screen lets them try.
class CloudRolesTest : public QObject {
    Q_OBJECT

    QString m_adminUid;
    // Both uids are set anew by each setUpClinic call, so a test must call it before building a
    // path from them.
    QString m_doctorUid;

    // A clinic set up as the application does: the first administrator's record, a doctor, the marker.
    CloudApp& setUpClinic()
    {
        CloudApp& app = cloudtest::freshSignedOutApp();
        UserDirectory directory = app.directory();
        m_doctorUid = testing_support::createAccount(app, "doc@clinic.example", "secret1").uid;
        await(app.database().doc("users/" + m_doctorUid).set({{"email", "doc@clinic.example"}, {"role", "doctor"}}));
        await(directory.signOut());
        m_adminUid = testing_support::createAccount(app, "admin@clinic.example", "secret1").uid;
        await(app.database().doc("users/" + m_adminUid).set({{"email", "admin@clinic.example"}, {"role", "admin"}}));
        // The marker comes last, so the adminUid it names already has a record with the admin
        // role.
        await(app.database().doc("clinic_settings/admin_bootstrap").set({{"done", true}, {"adminUid", m_adminUid}}));
        // Signing out here makes a test act only as the account it signs in itself.
        await(directory.signOut());
        return app;
    }

private slots:
    void staffMayNotWriteRoles_data()
    {
        // The text picks the branch in staffMayNotWriteRoles. A row without a branch would write
        // nothing, leave the code empty and fail the comparison.
        QTest::addColumn<QString>("write");
        QTest::newRow("own role, merged") << "own role";
        QTest::newRow("own record, whole") << "own record";
        QTest::newRow("own role, in a batch with other writes") << "batch";
        QTest::newRow("own role, in a transaction") << "transaction";
        QTest::newRow("the administrator's record") << "admin record";
        QTest::newRow("removing the administrator") << "remove admin";
        QTest::newRow("the set-up marker") << "marker";
    }
    void staffMayNotWriteRoles()
    {
        QFETCH(QString, write);
        CloudApp& app = setUpClinic();
        await(app.directory().signInWithEmailAndPassword("doc@clinic.example", "secret1"));
        const Database db = app.database();
        const DocumentRef own = db.doc("users/" + m_doctorUid);
        const QString code = errorCode([&] {
            if (write == "own role")
                await(own.set({{"role", "admin"}}, SetOptions::merge()));
            else if (write == "own record")
                await(own.set({{"email", "doc@clinic.example"}, {"role", "admin"}}));
            else if (write == "batch")
                await(db.batch().set(db.doc("notes/n1"), {{"text", "hello"}}).update(own, ValueMap{{"role", "admin"}}).commit());
            else if (write == "transaction")
                await(db.runTransaction([own](Transaction& t) -> QCoro::Task<void> {
                    // The record is read before it is updated, so this row covers the
                    // read-then-write way of changing a role.
                    co_await t.get(own);
                    t.update(own, ValueMap{{"role", "admin"}});
                }));
            else if (write == "admin record")
                await(db.doc("users/" + m_adminUid).set({{"role", "doctor"}}, SetOptions::merge()));
            else if (write == "remove admin")
                await(db.doc("users/" + m_adminUid).remove());
            else if (write == "marker")
                await(db.doc("clinic_settings/admin_bootstrap").set({{"done", false}}));
        });
        QCOMPARE(code, QStringLiteral("permission-denied"));

        // Nothing changed, and the doctor's other work goes on.
        QCOMPARE(await(own.get()).get("role"), std::optional<Value>(Value("doctor")));
        // This matters for the row that removes the administrator: the record must still be there.
        QVERIFY(await(db.doc("users/" + m_adminUid).get()).exists());
        // Only the batch row writes n1, next to the role change. A note alone is accepted, as n2
        // shows below, so a missing n1 means the refused update took the whole batch with it.
        QVERIFY(!await(db.doc("notes/n1").get()).exists());
        await(db.doc("notes/n2").set({{"text", "still writes"}}));
        // The doctor's own settings under the record are theirs.
        await(db.doc("users/" + m_doctorUid + "/settings/workspace").set({{"layout", "compact"}}));
    }

    void theAdministratorWritesRoles()
    {
        CloudApp& app = setUpClinic();
        await(app.directory().signInWithEmailAndPassword("admin@clinic.example", "secret1"));
        const Database db = app.database();
        // The merge sends the role alone, so the email in the doctor's record is not part of the
        // write.
        await(db.doc("users/" + m_doctorUid).set({{"role", "receptionist"}}, SetOptions::merge()));
        QCOMPARE(await(db.doc("users/" + m_doctorUid).get()).get("role"), std::optional<Value>(Value("receptionist")));
        await(db.doc("users/" + m_doctorUid).remove());
        QVERIFY(!await(db.doc("users/" + m_doctorUid).get()).exists());
    }
};

ORVANE_TEST(CloudRolesTest)
#include "cloud_roles_test.moc"
