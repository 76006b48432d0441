#include "pg_test_connections.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/database.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/document_snapshot.h"
#include "platform/cloud/internal/value_codec.h"
#include "platform/cloud/query.h"
#include "platform/cloud/query_snapshot.h"
#include "platform/cloud/transaction.h"
#include "platform/cloud/postgres/pg_connection.h"
#include "platform/cloud/postgres/postgres_directory_backend.h"
#include "support/cloud_fixture.h"
#include "support/test_registry.h"

#include <QTest>

using namespace cloud;
using cloudtest::await;
using cloudtest::errorCode;

namespace {

const QString kAdminEmail = QStringLiteral("tester@orvane.test");
const QString kAdminPassword = QStringLiteral("tester-password");

// Sessions opened before their account's record named no role: such an account signs in no more, but a
// session it had open stays, and may still try what a raw connection can.
QHash<QString, std::shared_ptr<PgConnection>>& openedBefore()
{
    static QHash<QString, std::shared_ptr<PgConnection>> sessions;
    return sessions;
}

// A raw connection as a staff member of the project, as psql with their own sign-in would be.
std::shared_ptr<PgConnection> rawAs(const QString& projectId, const QString& email, const QString& password)
{
    const QString role = pgtest::accountRole(projectId, email);
    if (const auto kept = openedBefore().value(role))
        return kept;
    return pgtest::connectionAs(role, password);
}

QByteArray encoded(const ValueMap& data)
{
    return ValueCodec::encodeDocument(data);
}

// One clinic of the role table: its staff (role name to e-mail; no role: an account without a users
// document) and the documents every case acts on.
struct Clinic {
    QString project;
    QHash<QString, QString> emails;
};

const QString kStaffPassword = QStringLiteral("secret1");

// An account made by the clinic's administrator as the staff screen makes it, with a users document
// naming the role; a null role leaves it without one.
QString addAccount(CloudApp& admin, const QString& email, const QString& role)
{
    CloudApp& creator = cloudtest::freshSignedOutApp(QStringLiteral("account_creator"), admin.options().projectId);
    const User user = await(creator.directory().createUserWithEmailAndPassword(email, kStaffPassword));
    CloudApp::deleteApp(QStringLiteral("account_creator"));
    static const QStringList working { "admin", "doctor", "receptionist", "lab" };
    if (!role.isNull() && !working.contains(role)) {
        const QString roleName = pgtest::accountRole(admin.options().projectId, email);
        openedBefore().insert(roleName, pgtest::connectionAs(roleName, kStaffPassword));
    }
    if (!role.isNull())
        await(admin.database().doc(QStringLiteral("users/") + user.uid).set({{"email", email}, {"role", role}}));
    return user.uid;
}

// The documents of the table's collections, one of each.
const QStringList kTablePaths {"patients/p1", "patients/p1/visits/v1", "patients/p1/lab_tests/t1", "queue/q1",
    "payments/m1", "sales/s1", "expenses/e1", "users/someone", "clinic_settings/config", "clinic_settings/pricing"};

void fillClinic(CloudApp& admin, bool fullAccess)
{
    for (const QString& path : kTablePaths)
        await(admin.database().doc(path).set({{"n", 1}}, SetOptions::merge()));
    await(
        admin.database().doc("clinic_settings/config").set({{"receptionFullAccess", fullAccess}}, SetOptions::merge()));
}

} // namespace

// What the server lets a signed-in account do behind the application's back, through a connection of its
// own: its rules decide, from the stored documents alone.
class CloudPostgresAccessTest : public QObject {
    Q_OBJECT

    QList<Clinic> m_clinics;

private slots:
    // A doctor tries every route that once let a staff member make herself the clinic's administrator.
    // (The clinic's set-up marker is not written, so even the first administrator's way stays open.)
    void staffCannotMakeThemselvesAdministrator_data()
    {
        QTest::addColumn<QByteArray>("sql");
        // $1 project, $2 the doctor's uid, $3 the administrator's uid, $4 a users document naming "admin"
        QTest::newRow("index row of her role")
            << QByteArray("INSERT INTO orvane.field_index (project, parent, grp, field, mode, key, path) "
                          "VALUES ($1, 'users', 'users', 'role', 0, '\\x5061646d696e', 'users/' || $2)");
        QTest::newRow("index row under another parent")
            << QByteArray("INSERT INTO orvane.field_index (project, parent, grp, field, mode, key, path) "
                          "VALUES ($1, 'x', 'x', 'role', 0, '\\x5061646d696e', 'users/' || $2)");
        QTest::newRow("own record moved to another parent")
            << QByteArray("UPDATE orvane.documents SET parent = 'x' WHERE project = $1 AND path = 'users/' || $2");
        QTest::newRow("own record moved to another path") << QByteArray(
            "UPDATE orvane.documents SET path = 'notes/' || $2 WHERE project = $1 AND path = 'users/' || $2");
        QTest::newRow("own record rewritten")
            << QByteArray("UPDATE orvane.documents SET data = $4 WHERE project = $1 AND path = 'users/' || $2");
        QTest::newRow("own record rewritten with its index")
            << QByteArray("UPDATE orvane.documents SET data = $4, index_fields = '{role}', index_modes = '{0}', "
                          "index_keys = '{\"\\\\x5061646d696e\"}' WHERE project = $1 AND path = 'users/' || $2");
        QTest::newRow("the administrator's record rewritten")
            << QByteArray("UPDATE orvane.documents SET data = $4 WHERE project = $1 AND path = 'users/' || $3");
        QTest::newRow("a second record of hers inserted")
            << QByteArray("INSERT INTO orvane.documents (project, path, data, create_time, update_time, version) "
                          "VALUES ($1, 'users/' || $2 || 'x', $4, 0, 0, 1)");
        QTest::newRow("a record inserted with a parent of her choice")
            << QByteArray("INSERT INTO orvane.documents (project, path, parent, grp, data, create_time, update_time, "
                          "version) VALUES ($1, 'notes/' || $2, 'users', 'users', $4, 0, 0, 1)");
        QTest::newRow("the administrator's record removed")
            << QByteArray("SELECT orvane.delete_documents($1, ARRAY['users/' || $3])");
        QTest::newRow("index rows of the administrator removed")
            << QByteArray("DELETE FROM orvane.field_index WHERE project = $1 AND path = 'users/' || $3");
        QTest::newRow("paired index row")
            << QByteArray("INSERT INTO orvane.pair_index (project, parent, eq_field, eq_mode, eq_key, ord_field, "
                          "ord_key, path) VALUES ($1, 'users', 'role', 0, '\\x50', 'role', '\\x50', 'users/' || $2)");
    }
    void staffCannotMakeThemselvesAdministrator()
    {
        QFETCH(QByteArray, sql);
        CloudApp& admin = cloudtest::freshApp();
        const QString project = admin.options().projectId;
        const QString adminUid = admin.directory().currentUser()->uid;
        const QString doctorUid
            = pgtest::addStaff(admin, QStringLiteral("doc@clinic.example"), QStringLiteral("secret1"));
        const auto doctor = rawAs(project, QStringLiteral("doc@clinic.example"), QStringLiteral("secret1"));
        const QByteArray adminRecord = encoded({{"email", "doc@clinic.example"}, {"role", "admin"}});

        const QString code = errorCode([&] {
            pgtest::execOn(doctor, sql,
                pgParams(PgParam::text(project), PgParam::text(doctorUid), PgParam::text(adminUid),
                    PgParam::bytes(adminRecord)));
        });
        QVERIFY2(!code.isEmpty(), "the statement was let through");

        // Nothing she could use: her record says doctor, the administrator's record and password stand, and
        // what only an administrator may do stays closed to her.
        QCOMPARE(
            await(admin.database().doc("users/" + doctorUid).get()).get("role"), std::optional<Value>(Value("doctor")));
        QCOMPARE(
            await(admin.database().doc("users/" + adminUid).get()).get("role"), std::optional<Value>(Value("admin")));
        const PgResult staff = pgtest::execOn(doctor,
            "SELECT count(*)::int8 FROM orvane.documents WHERE project = $1 "
            "AND parent = 'users'",
            pgParams(PgParam::text(project)));
        QCOMPARE(staff.int64(0, 0), qint64(2)); // her own work goes on
        QCOMPARE(errorCode([&] {
            pgtest::execOn(doctor, "UPDATE orvane.documents SET data = $2 WHERE project = $1 AND path = 'users/' || $3",
                pgParams(PgParam::text(project), PgParam::bytes(adminRecord), PgParam::text(doctorUid)));
        }),
            QStringLiteral("permission-denied"));
        CloudApp& again = cloudtest::freshSignedOutApp(QStringLiteral("again"), project);
        QCOMPARE(await(again.directory().signInWithEmailAndPassword(kAdminEmail, kAdminPassword)).uid, adminUid);
        CloudApp::deleteApp(QStringLiteral("again"));
    }

    // Role x collection x operation, each tried on a raw connection with the account's own sign-in, in a
    // transaction that is rolled back. Allowed: the statement reads or writes the one row; refused: it
    // fails, or reaches nothing.
    void rolesReachWhatTheirWorkNeeds_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("allowed");
        // Who may: a admin, d doctor, r receptionist, f receptionist with full access, l lab.
        struct Rule {
            const char* path;
            const char* read;
            const char* create;
            const char* change;
            const char* remove;
        };
        const QList<Rule> rules {
            {"patients/p1", "adrf", "adrf", "adrf", "adrf"},
            {"patients/p1/visits/v1", "adrf", "adrf", "adrf", "adrf"},
            {"queue/q1", "adrf", "adrf", "adrf", "adrf"},
            {"patients/p1/lab_tests/t1", "adrfl", "ad", "adrfl", "ad"},
            {"payments/m1", "adrf", "adrf", "adrf", "adrf"},
            {"sales/s1", "adrf", "arf", "arf", "arf"},
            {"expenses/e1", "adrf", "arf", "arf", "arf"},
            {"users/someone", "adrfl", "a", "a", "a"},
            // A configuration made where there was none holds no full access yet.
            {"clinic_settings/config", "adrfl", "ad", "adf", "a"},
            {"clinic_settings/pricing", "adrf", "af", "af", "a"},
        };
        const QList<QPair<QString, char>> roles {{"admin", 'a'}, {"doctor", 'd'}, {"receptionist", 'r'},
            {"receptionist with full access", 'f'}, {"lab", 'l'}, {"role none", '-'}, {"role unknown", '-'},
            {"no users document", '-'}, {"another clinic's staff", '-'}};
        for (const Rule& rule : rules) {
            const QList<QPair<QString, const char*>> operations {
                {"read", rule.read}, {"create", rule.create}, {"change", rule.change}, {"delete", rule.remove}};
            for (const auto& [role, letter] : roles) {
                for (const auto& [operation, who] : operations) {
                    QTest::addRow("%s, %s, %s", qPrintable(role), rule.path, qPrintable(operation))
                        << role << QString::fromLatin1(rule.path) << operation << (strchr(who, letter) != nullptr);
                }
            }
        }
    }
    void rolesReachWhatTheirWorkNeeds()
    {
        QFETCH(QString, role);
        QFETCH(QString, path);
        QFETCH(QString, operation);
        QFETCH(bool, allowed);
        if (m_clinics.isEmpty()) {
            // Two clinics: the second has reception full access switched on, and its administrator is the
            // stranger to the first.
            CloudApp& first = cloudtest::freshApp(QStringLiteral("first"));
            CloudApp& second = cloudtest::freshApp(QStringLiteral("second"));
            fillClinic(first, false);
            fillClinic(second, true);
            Clinic a {first.options().projectId, {{"admin", kAdminEmail}}};
            Clinic b {second.options().projectId, {{"admin", kAdminEmail}}};
            const QList<QPair<QString, QString>> staff {{"doctor", "doctor"}, {"receptionist", "receptionist"},
                {"lab", "lab"}, {"role none", "none"}, {"role unknown", "Admin"}, {"no users document", QString()}};
            for (const auto& [name, stored] : staff) {
                const QString email = QString(name).replace(' ', '.') + QStringLiteral("@clinic.example");
                addAccount(first, email, stored);
                a.emails.insert(name, email);
            }
            addAccount(second, QStringLiteral("front@clinic.example"), QStringLiteral("receptionist"));
            b.emails.insert(QStringLiteral("receptionist"), QStringLiteral("front@clinic.example"));
            m_clinics << a << b;
        }
        // Whose sign-in, and on which clinic's documents.
        const Clinic& target
            = role == QLatin1String("receptionist with full access") ? m_clinics.at(1) : m_clinics.at(0);
        const Clinic& home
            = role == QLatin1String("another clinic's staff") || role == QLatin1String("receptionist with full access")
            ? m_clinics.at(1)
            : m_clinics.at(0);
        const QString account = role == QLatin1String("another clinic's staff") ? QStringLiteral("admin")
            : role == QLatin1String("receptionist with full access")            ? QStringLiteral("receptionist")
                                                                                : role;
        const QString email = home.emails.value(account);
        const QString password = email == kAdminEmail ? kAdminPassword : kStaffPassword;
        const auto db = rawAs(home.project, email, password);
        const auto owner = pgtest::connectionAs({}, {});
        const PgParam project = PgParam::text(target.project);
        const PgParam at = PgParam::text(path);
        // A document is created where none is: the fixture's own is set aside meanwhile.
        if (operation == QLatin1String("create"))
            pgtest::execOn(owner, "UPDATE orvane.documents SET path = path || '~' WHERE project = $1 AND path = $2",
                pgParams(project, at));

        // Every login writes as its client does, through the server's functions (a change or removal reaches
        // what the lock found): none writes the tables itself.
        pgtest::execOn(db, "BEGIN");
        qint64 reached = -1;
        const QString code = errorCode([&] {
            // A change of the configuration leaves reception's full access as it is: that is the owner's.
            ValueMap written {{"n", 2}};
            if (operation == QLatin1String("change") && path == QLatin1String("clinic_settings/config"))
                written.insert("receptionFullAccess", &target == &m_clinics.at(1));
            const QByteArray data = encoded(written);
            PgResult r;
            // A read as the client makes it: refused aloud from the path alone.
            if (operation == QLatin1String("read"))
                r = pgtest::execOn(db, "SELECT path FROM orvane.read_documents($1, ARRAY[$2])", pgParams(project, at));
            else {
                const qint64 locked
                    = pgtest::execOn(db, "SELECT path FROM orvane.lock_documents($1, ARRAY[$2])", pgParams(project, at))
                          .rows();
                // $1 project, $2 path, $3 data, $4 whether the document is new.
                const QByteArray write = operation == QLatin1String("delete")
                    ? "SELECT orvane.write_documents($1, 0, 1, ARRAY[$2], '{}', '{}', '{}', '{}', '{}', '{}', '{}', "
                      "'{}') WHERE $3::bytea IS NOT NULL AND $4::boolean IS NOT NULL"
                    : "SELECT orvane.write_documents($1, 0, 1, '{}', ARRAY[$2], ARRAY[$3::bytea], ARRAY[$4::boolean], "
                      "'{1}', '{0}', '{}', '{}', '{}')";
                const QString fresh = operation == QLatin1String("create") ? QStringLiteral("t") : QStringLiteral("f");
                pgtest::execOn(db, write, pgParams(project, at, PgParam::bytes(data), PgParam::text(fresh)));
                reached = operation == QLatin1String("create") ? 1 : locked;
                return;
            }
            reached = r.rows();
        });
        pgtest::execOn(db, "ROLLBACK");
        if (operation == QLatin1String("create"))
            pgtest::execOn(owner, "UPDATE orvane.documents SET path = $2 WHERE project = $1 AND path = $2 || '~'",
                pgParams(project, at));

        if (allowed) {
            QCOMPARE(code, QString());
            QCOMPARE(reached, qint64(1));
        } else {
            QVERIFY2(reached <= 0, "the statement reached the document");
            // A refusal within one's own clinic says so, where the account may read the document; a document
            // it may not read (or another clinic's) is merely not there for a change or a removal, which an
            // error would give away.
            const bool unseen = role == QLatin1String("another clinic's staff") || !cloudtest::errorCode([&] {
                pgtest::execOn(db, "SELECT path FROM orvane.read_documents($1, ARRAY[$2])", pgParams(project, at));
            }).isEmpty();
            if (!unseen || operation == QLatin1String("create") || operation == QLatin1String("read"))
                QCOMPARE(code, QStringLiteral("permission-denied"));
        }
    }

    // Some fields of a document have rules of their own: the front desk changes the clinic's follow-up
    // values, which live in its configuration, and nothing else of it; whether reception counts as an
    // administrator only an administrator changes. Raw writes of the whole document,
    // as a client sends them, from the configuration as stored.
    void configFieldsByRole_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("write");
        QTest::addColumn<bool>("allowed");
        // Who may: a admin, d doctor, r receptionist, f receptionist with full access, l lab.
        const QList<QPair<const char*, const char*>> writes {{"follow-ups", "adrf"},
            {"follow-ups and opening time", "adf"}, {"opening time", "adf"}, {"nothing changed", "adrf"},
            {"follow-ups removed", "adrf"}, {"created with follow-ups", "adrf"},
            {"created with follow-ups and opening time", "ad"}, {"removed", "a"}, {"unreadable", "a"},
            {"reception full access", "a"}, {"reception full access and follow-ups", "a"}};
        const QList<QPair<QString, char>> roles {{"admin", 'a'}, {"doctor", 'd'}, {"receptionist", 'r'},
            {"receptionist with full access", 'f'}, {"lab", 'l'}};
        for (const auto& [write, who] : writes) {
            for (const auto& [role, letter] : roles)
                QTest::addRow("%s, %s", qPrintable(role), write)
                    << role << QString::fromLatin1(write) << (strchr(who, letter) != nullptr);
        }
    }
    void configFieldsByRole()
    {
        QFETCH(QString, role);
        QFETCH(QString, write);
        QFETCH(bool, allowed);
        static QString project;
        static QHash<QString, QString> emails;
        CloudApp* admin = CloudApp::find(QStringLiteral("fields"));
        if (!admin) {
            admin = &cloudtest::freshApp(QStringLiteral("fields"));
            project = admin->options().projectId;
            emails = {{"admin", kAdminEmail}};
            for (const char* staff : {"doctor", "receptionist", "lab"}) {
                emails.insert(staff, staff + QStringLiteral("@fields.example"));
                addAccount(*admin, emails.value(staff), staff);
            }
        }
        const bool fullAccess = role == QLatin1String("receptionist with full access");
        const ValueMap followUp {{"enabled", true}, {"dayPresets", ValueList {7, 14}}};
        const ValueMap stored {{"openingTime", "08:00"}, {"followUp", followUp}, {"receptionFullAccess", fullAccess}};
        await(admin->database().doc("clinic_settings/config").set(stored));

        ValueMap changedFollowUp = followUp;
        changedFollowUp.insert("enabled", false);
        ValueMap data = stored;
        if (write.contains(QLatin1String("follow-ups")) && write != QLatin1String("follow-ups removed"))
            data.insert("followUp", changedFollowUp);
        if (write.startsWith(QLatin1String("reception full access")))
            data.insert("receptionFullAccess", !fullAccess);
        if (write.contains(QLatin1String("opening time")))
            data.insert("openingTime", "09:00");
        if (write == QLatin1String("follow-ups removed"))
            data.remove("followUp");
        if (write.startsWith(QLatin1String("created with"))) {
            data.remove("receptionFullAccess");
            data.remove("openingTime");
            if (write.contains(QLatin1String("opening time")))
                data.insert("openingTime", "09:00");
        }
        QByteArray bytes = encoded(data);
        if (write == QLatin1String("unreadable"))
            bytes.chop(1);

        const auto db = rawAs(project, emails.value(fullAccess ? QStringLiteral("receptionist") : role),
            role == QLatin1String("admin") ? kAdminPassword : kStaffPassword);
        const auto owner = pgtest::connectionAs({}, {});
        const PgParam at = PgParam::text(QStringLiteral("clinic_settings/config"));
        const bool create = write.startsWith(QLatin1String("created with"));
        if (create)
            pgtest::execOn(owner, "DELETE FROM orvane.documents WHERE project = $1 AND path = $2",
                pgParams(PgParam::text(project), at));
        pgtest::execOn(db, "BEGIN");
        qint64 reached = -1;
        const QString code = errorCode([&] {
            if (write == QLatin1String("removed")) {
                const PgResult r = pgtest::execOn(
                    db, "SELECT orvane.delete_documents($1, ARRAY[$2])::int8", pgParams(PgParam::text(project), at));
                reached = r.int64(0, 0);
                return;
            }
            // As the client writes: through the server's function, which the rules' checks run under.
            pgtest::execOn(db,
                "SELECT orvane.commit_documents($1, 0, '{}', '{}', '{}', '{}', ARRAY[$2], ARRAY[$3::bytea], "
                "ARRAY[$4], '{}', '{}', '{}', '{}')",
                pgParams(PgParam::text(project), at, PgParam::bytes(bytes),
                    PgParam::text(create ? QStringLiteral("i") : QStringLiteral("u"))));
            reached = 1;
        });
        pgtest::execOn(db, "ROLLBACK");
        if (allowed) {
            QCOMPARE(code, QString());
            QCOMPARE(reached, qint64(1));
        } else {
            QCOMPARE(code, QStringLiteral("permission-denied"));
            const DocumentSnapshot now = await(admin->database().doc("clinic_settings/config").get());
            QCOMPARE(now.exists(), !create);
            if (!create)
                QCOMPARE(now.data(), stored);
        }
    }

    // A receptionist whose role is taken away while her window runs: what her window follows fails
    // within seconds instead of going on with changes, and her next read is refused.
    void aDemotedAccountIsShutOut()
    {
        CloudApp& admin = cloudtest::freshApp();
        const QString project = admin.options().projectId;
        await(admin.database().doc("queue/q1").set({{"n", 0}}));
        const QString uid = addAccount(admin, QStringLiteral("front@clinic.example"), QStringLiteral("receptionist"));
        CloudApp& desk = cloudtest::freshSignedOutApp(QStringLiteral("desk"), project);
        await(desk.directory().signInWithEmailAndPassword(QStringLiteral("front@clinic.example"), kStaffPassword));

        QList<qint64> seen;
        QStringList failures;
        auto listener
            = desk.database()
                  .doc("queue/q1")
                  .listen([&](const DocumentSnapshot& s) { seen << s.get("n").value_or(Value()).toInteger(); },
                      [&](const CloudError& e) { failures << e.code(); });
        QTRY_COMPARE(seen.size(), 1);
        // Her feed listens once a write reaches her through a notification.
        QVERIFY(pgtest::writeUntilHeard(
            [&](int n) {
                await(admin.database().doc("queue/q1").set({ { "n", n } }));
            },
            [&] { return seen.size() >= 2; }));

        await(admin.database().doc("users/" + uid).set({{"role", "none"}}, SetOptions::merge()));
        QTRY_COMPARE_WITH_TIMEOUT(failures, QStringList {QStringLiteral("permission-denied")}, 10000);
        // The failure ended it: nothing reaches it any more, not even the change the next write brings.
        QVERIFY(!listener->isActive());
        const qint64 last = seen.last();
        QList<qint64> adminSeen;
        auto adminListener = admin.database().doc("queue/q1").listen(
            [&](const DocumentSnapshot& s) { adminSeen << s.get("n").value_or(Value()).toInteger(); });
        QTRY_COMPARE(adminSeen.size(), 1);
        await(admin.database().doc("queue/q1").set({{"n", 1000}}));
        QTRY_COMPARE(adminSeen.last(), qint64(1000));
        QCOMPARE(seen.last(), last);
        QCOMPARE(failures.size(), 1);
        QCOMPARE(errorCode([&] { await(desk.database().doc("queue/q1").get()); }), QStringLiteral("permission-denied"));
        listener.reset();
        CloudApp::deleteApp(QStringLiteral("desk"));
    }

    // A lab's board reads the orders of every patient while the rest of the clinic stays closed to it. On a
    // small clinic the server may scan every row of the clinic for such a read; the rows the lab may not read
    // must not fail the read of those it may, in any of the query's shapes.
    void aLabReadsItsOrdersAmongRowsItMayNot_data()
    {
        QTest::addColumn<bool>("group");
        QTest::addColumn<bool>("ordered");
        QTest::newRow("every patient's orders, by date") << true << true;
        QTest::newRow("every patient's orders, by lab") << true << false;
        QTest::newRow("one patient's orders, by date") << false << true;
        QTest::newRow("one patient's orders, by lab") << false << false;
    }
    void aLabReadsItsOrdersAmongRowsItMayNot()
    {
        QFETCH(bool, group);
        QFETCH(bool, ordered);
        CloudApp& admin = cloudtest::freshApp();
        const QString project = admin.options().projectId;
        const QString email = QStringLiteral("bench@lab.example");
        addAccount(admin, email, QStringLiteral("lab"));
        for (const QString& path : kTablePaths)
            await(admin.database().doc(path).set({{"labId", "lab1"}, {"at", 1}}, SetOptions::merge()));
        await(admin.database().doc("patients/p1/lab_tests/t2").set({{"labId", "other"}, {"at", 2}}));
        CloudApp& lab = cloudtest::freshSignedOutApp(QStringLiteral("lab"), project);
        await(lab.directory().signInWithEmailAndPassword(email, kStaffPassword));

        const Query orders = group ? lab.database().collectionGroup(QStringLiteral("lab_tests"))
                                   : lab.database().collection(QStringLiteral("patients/p1/lab_tests"));
        const Query query = ordered ? orders.where("at", Op::Ge, 1).orderBy("at", true)
                                    : orders.where("labId", Op::Eq, QStringLiteral("lab1"));
        QStringList found;
        const QString code = errorCode([&] {
            const QuerySnapshot snapshot = await(query.get());
            for (const DocumentSnapshot& d : snapshot.docs())
                found << d.id();
        });
        QCOMPARE(code, QString());
        const QStringList expected = ordered ? QStringList {"t2", "t1"} : QStringList {"t1"};
        QCOMPARE(found, expected);
        // Its result is written on the order, plainly and in a transaction, among the same rows.
        const DocumentRef order = lab.database().doc("patients/p1/lab_tests/t1");
        QCOMPARE(errorCode([&] { await(order.update(ValueMap {{"result", "plain"}})); }), QString());
        const std::function<QCoro::Task<void>(Transaction&)> result = [&](Transaction& t) -> QCoro::Task<void> {
            const DocumentSnapshot before = co_await t.get(order);
            t.update(order, ValueMap {{"result", before.get("result").value_or(Value()).toString() + "+checked"}});
        };
        QCOMPARE(errorCode([&] { await(lab.database().runTransaction(result)); }), QString());
        QCOMPARE(await(admin.database().doc("patients/p1/lab_tests/t1").get()).get("result").value_or(Value()).toString(),
                 QStringLiteral("plain+checked"));
        // What the lab may not read is still refused aloud.
        QCOMPARE(errorCode([&] { await(lab.database().doc("patients/p1").get()); }), QStringLiteral("permission-denied"));
        // A refusal ends its read: the same connection goes on reading what the lab may read.
        QCOMPARE(errorCode([&] { await(order.get()); }), QString());
        CloudApp::deleteApp(QStringLiteral("lab"));
    }

    // The index stays the server's: a document written with index columns gets exactly those rows under
    // its own path and parent, and loses them when it changes or goes.
    void theServerKeepsTheIndex()
    {
        CloudApp& admin = cloudtest::freshApp();
        const QString project = admin.options().projectId;
        await(
            admin.database().doc("patients/p1/visits/v1").set({{"day", "2026-12-14"}, {"tags", ValueList {"a", "b"}}}));
        const auto owner = pgtest::connectionAs({}, {});
        const auto rows = [&] {
            const PgResult r = pgtest::execOn(owner,
                "SELECT parent || ' ' || grp || ' ' || field || ' ' || mode FROM "
                "orvane.field_index WHERE project = $1 AND grp = 'visits' ORDER BY 1",
                pgParams(PgParam::text(project)));
            QStringList out;
            for (int i = 0; i < r.rows(); ++i)
                out << r.text(i, 0);
            return out;
        };
        QCOMPARE(rows(),
            (QStringList {"patients/p1/visits visits day 0", "patients/p1/visits visits tags 0",
                "patients/p1/visits visits tags 1", "patients/p1/visits visits tags 1"}));
        await(admin.database().doc("patients/p1/visits/v1").set({{"tags", ValueList {"a"}}}, SetOptions::merge()));
        QCOMPARE(rows(),
            (QStringList {"patients/p1/visits visits day 0", "patients/p1/visits visits tags 0",
                "patients/p1/visits visits tags 1"}));
        await(admin.database().doc("patients/p1/visits/v1").remove());
        QCOMPARE(rows(), QStringList {});
    }
};

ORVANE_TEST(CloudPostgresAccessTest)
#include "cloud_postgres_access_test.moc"
