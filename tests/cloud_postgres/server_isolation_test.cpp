#include "clinic_instances.h"
#include "pg_test_connections.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/database.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/postgres/pg_connection.h"
#include "platform/cloud/postgres/postgres_directory_backend.h"
#include "platform/cloud/query.h"
#include "platform/cloud/query_snapshot.h"
#include "platform/cloud/user_directory.h"
#include "support/cloud_fixture.h"
#include "support/test_registry.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>

using namespace cloud;
using cloudtest::await;
using pgtest::execOn;

namespace {

const QString kIsolationPassword = QStringLiteral("isolation-secret");

// The set-up administrator's address of another database of the test server.
QString adminUrlOf(const QString& database)
{
    QString url = qEnvironmentVariable("ORVANE_TEST_ADMIN_DATABASE_URL");
    url.replace(
        QRegularExpression(QStringLiteral("^(postgres(ql)?://[^/?]*/)[^?]*")), QStringLiteral("\\1") + database);
    return url;
}

// A client's address (no user) of another database of the clinic's server.
QString otherDatabaseOf(const QString& url, const QString& database)
{
    QString other = url;
    return other.replace(
        QRegularExpression(QStringLiteral("^(postgres(ql)?://[^/?]*/)[^?]*")), QStringLiteral("\\1") + database);
}

// A staff member made by the clinic's signed-in administrator, as the staff screen does.
void addStaff(CloudApp& admin, const QString& email, const QString& role)
{
    CloudApp& creator
        = clinicAppAt(QStringLiteral("isolation creator"), admin.options().projectId, admin.options().databaseUrl);
    const User user = await(creator.directory().createUserWithEmailAndPassword(email, kIsolationPassword));
    CloudApp::deleteApp(QStringLiteral("isolation creator"));
    await(admin.database().doc(QStringLiteral("users/") + user.uid).set({ { "email", email }, { "role", role } }));
}

std::shared_ptr<PgConnection> staffAt(const QString& url, const QString& project, const QString& email)
{
    return await(PgConnection::open(url, pgtest::accountRole(project, email, url), kIsolationPassword));
}

// What a probe answers: its error code, or its rows as text. Plans are asked without timings, so the same
// answer twice is the same text; the session prefers the indexes, as one looking for single rows would.
QString answerOf(const std::function<std::shared_ptr<PgConnection>()>& connect, const QByteArray& sql)
{
    std::shared_ptr<PgConnection> db;
    try {
        db = connect();
    } catch (const CloudError& e) {
        return QStringLiteral("no connection: ") + e.code();
    }
    try {
        execOn(db, "SET enable_seqscan = off");
        const PgResult r = execOn(db, sql);
        QStringList rows;
        for (int i = 0; i < r.rows(); ++i)
            rows << (r.isNull(i, 0) ? QStringLiteral("null") : r.text(i, 0));
        return rows.join(QLatin1Char('\n'));
    } catch (const CloudError& e) {
        return QStringLiteral("error: ") + e.code();
    }
}

double medianOf(QList<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples.at(samples.size() / 2);
}

double quartileRangeOf(QList<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples.at(samples.size() * 3 / 4) - samples.at(samples.size() / 4);
}

} // namespace

// Two clinics set up by the set-up script, each on a server instance of its own: nothing clinic B's accounts or
// its limited sign-in role can ask, plan or time tells them what clinic A stores. And a server whose clinics
// shared a database moves them into instances of their own without losing a document or a sign-in.
class ServerIsolationTest : public QObject {
    Q_OBJECT

    QMap<QString, QString> m_address;
    std::unique_ptr<ClinicInstances> m_instances;
    const QString m_run = QString::number(QRandomGenerator::global()->bounded(1000000));
    const QString m_a = QStringLiteral("isoa") + m_run;
    const QString m_b = QStringLiteral("isob") + m_run;

    std::function<std::shared_ptr<PgConnection>()> callerOfB(const QString& caller, const QString& url) const
    {
        if (caller == QLatin1String("guest")) {
            const ServerLogin guest = ServerSession::guestLogin(m_address.value(m_b));
            return [=] { return await(PgConnection::open(url, guest.role, guest.password)); };
        }
        const QString project = m_b;
        return [=] { return staffAt(url, project, caller + QStringLiteral("@b.example")); };
    }

    static void dropRunDatabases()
    {
        const PgResult left = execOn(
            pgtest::connectionAs({}, {}), "SELECT datname::text FROM pg_database WHERE datname LIKE 'orvane\\_iso%'");
        QByteArray drop = "SELECT 1;\n";
        for (int i = 0; i < left.rows(); ++i)
            drop += "DROP DATABASE IF EXISTS \"" + left.text(i, 0).toUtf8() + "\" WITH (FORCE);\n";
        QCOMPARE(pgtest::runPsql(adminUrlOf(QStringLiteral("postgres")), drop), 0);
    }

private slots:
    void initTestCase()
    {
        // What an earlier run on the same server left (its accounts' roles stay, under other clinic names).
        dropRunDatabases();
        m_instances = std::make_unique<ClinicInstances>(QStringLiteral("isolation"));
        for (const QString& project : { m_a, m_b })
            m_address.insert(project, m_instances->add(project));
        for (const QString& project : { m_a, m_b }) {
            CloudApp& admin = clinicAppAt(QStringLiteral("isolation ") + project, project, m_address.value(project));
            const QString uid = cloudtest::signInTester(admin);
            const QString domain = project == m_a ? QStringLiteral("a.example") : QStringLiteral("b.example");
            for (const QString& role : { QStringLiteral("admin"), QStringLiteral("doctor"), QStringLiteral("lab") })
                addStaff(admin, role + QLatin1Char('@') + domain, role);
            await(admin.database().doc("clinic_settings/admin_bootstrap").set({ { "uid", uid } }));
        }
        // Clinic A's patient, whom B's staff try to find.
        CloudApp& a = *CloudApp::find(QStringLiteral("isolation ") + m_a);
        await(
            a.database()
                .doc("patients/stored1")
                .set({ { "fullName", "Rawa Aziz" }, { "fullNameLower", "rawa aziz" }, { "phoneBare", "7501234567" } }));
    }

    // The probes of a clinic's stored names and ids, as whoever of clinic B runs them wherever clinic A's
    // database is: the answer for a value A stores is the answer for one it does not.
    void probesOfAnotherClinicTellNothing_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QByteArray>("probe");
        const QList<QPair<const char*, QByteArray>> probes {
            { "name, plan with row counts",
                "EXPLAIN (ANALYZE, COSTS OFF, TIMING OFF, SUMMARY OFF) SELECT 1 FROM orvane.field_index WHERE "
                "project = '%A' AND field = 'fullNameLower' AND key >= '\\x50'::bytea || convert_to('%V', 'UTF8') "
                "AND key < '\\x50'::bytea || convert_to('%V', 'UTF8') || '\\xff'::bytea" },
            { "name, plan",
                "EXPLAIN (COSTS OFF) SELECT 1 FROM orvane.field_index WHERE project = '%A' AND "
                "field = 'fullNameLower' AND key = '\\x50'::bytea || convert_to('%V', 'UTF8')" },
            { "path, plan with row counts",
                "EXPLAIN (ANALYZE, COSTS OFF, TIMING OFF, SUMMARY OFF) SELECT 1 FROM "
                "orvane.documents WHERE project = '%A' AND path = 'patients/%I'" },
            { "path, count", "SELECT count(*) FROM orvane.documents WHERE project = '%A' AND path = 'patients/%I'" },
            { "path, through the read function", "SELECT path FROM orvane.read_documents('%A', ARRAY['patients/%I'])" },
            { "phone, exists",
                "SELECT EXISTS (SELECT 1 FROM orvane.field_index WHERE project = '%A' AND "
                "field = 'phoneBare' AND key = '\\x50'::bytea || convert_to('%P', 'UTF8'))" },
        };
        for (const char* caller : { "admin", "doctor", "lab" }) {
            for (const auto& [name, probe] : probes)
                QTest::addRow("%s, %s", caller, name) << QString::fromLatin1(caller) << probe;
        }
    }
    void probesOfAnotherClinicTellNothing()
    {
        QFETCH(QString, caller);
        QFETCH(QByteArray, probe);
        const auto connect = callerOfB(caller, m_address.value(m_a));
        const auto filled = [&](const QByteArray& id, const QByteArray& name, const QByteArray& phone) {
            return QByteArray(probe)
                .replace("%A", m_a.toUtf8())
                .replace("%I", id)
                .replace("%V", name)
                .replace("%P", phone);
        };
        // The probed values themselves show in a plan's text: they are left out of the comparison.
        const QString stored = answerOf(connect, filled("stored1", "rawa aziz", "7501234567"))
                                   .replace(QLatin1String("stored1"), QLatin1String("%I"))
                                   .replace(QLatin1String("rawa aziz"), QLatin1String("%V"))
                                   .replace(QLatin1String("7501234567"), QLatin1String("%P"));
        const QString absent = answerOf(connect, filled("absent1", "sara omar", "7509876543"))
                                   .replace(QLatin1String("absent1"), QLatin1String("%I"))
                                   .replace(QLatin1String("sara omar"), QLatin1String("%V"))
                                   .replace(QLatin1String("7509876543"), QLatin1String("%P"));
        QCOMPARE(stored, absent);
    }

    // Best of all: none of clinic B's roles reaches clinic A's database, and B's own still works. The login
    // that programs once used before sign-in reaches neither.
    void anotherClinicsDatabaseIsClosed_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QString>("atHome");
        for (const char* caller : { "admin", "doctor", "lab" })
            QTest::newRow(caller) << QString::fromLatin1(caller) << QStringLiteral("in");
        QTest::newRow("guest") << QStringLiteral("guest") << QStringLiteral("no connection");
    }
    void anotherClinicsDatabaseIsClosed()
    {
        QFETCH(QString, caller);
        QFETCH(QString, atHome);
        QVERIFY(answerOf(callerOfB(caller, m_address.value(m_a)), "SELECT 'in'")
                    .startsWith(QLatin1String("no connection")));
        QVERIFY(answerOf(callerOfB(caller, m_address.value(m_b)), "SELECT 'in'").startsWith(atHome));
    }

    // The server's own lists and maintenance databases: no role of clinic B reads which databases (named after
    // the clinics' project ids) the server holds, nor connects where PostgreSQL shows the whole server.
    void theServersListsAreClosed_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QByteArray>("probe");
        QTest::addColumn<QString>("refusal");
        for (const char* caller : { "admin", "lab" }) {
            QTest::addRow("%s, the list of databases", caller)
                << QString::fromLatin1(caller) << QString() << QByteArray("SELECT count(*)::text FROM pg_database")
                << QStringLiteral("error");
            for (const char* maintenance : { "postgres", "template1" })
                QTest::addRow("%s, %s", caller, maintenance)
                    << QString::fromLatin1(caller) << QString::fromLatin1(maintenance) << QByteArray("SELECT 'in'")
                    << QStringLiteral("no connection");
        }
    }
    void theServersListsAreClosed()
    {
        QFETCH(QString, caller);
        QFETCH(QString, database);
        QFETCH(QByteArray, probe);
        QFETCH(QString, refusal);
        const QString url = database.isEmpty() ? m_address.value(m_b) : otherDatabaseOf(m_address.value(m_b), database);
        const QString answer = answerOf(callerOfB(caller, url), probe);
        QVERIFY2(answer.startsWith(refusal), qPrintable(answer));
    }

    // Every role that may sign in to a clinic's database (its accounts, their sign-in tokens, the directory's) carries the time-outs on the role itself, none longer than the clinic's limits.
    void everyRoleThatConnectsHasTheTimeOuts()
    {
        // A sign-in token, as a window that keeps its staff member signed in holds one.
        await(CloudApp::find(QStringLiteral("isolation ") + m_b)->directory().issueSignInToken());
        const QString adminOfB = m_address.value(m_b) + QStringLiteral("&user=orvane_admin");
        const PgResult unlimited = execOn(pgtest::connectionAs({}, {}, adminOfB),
            "SELECT r.rolname::text FROM pg_roles r, orvane.client_limits l "
            "WHERE r.rolcanlogin AND NOT r.rolsuper AND has_database_privilege(r.oid, current_database(), 'CONNECT') "
            "AND (SELECT count(*) FROM pg_db_role_setting s, unnest(s.setconfig) c "
            "      WHERE s.setrole = r.oid AND s.setdatabase = 0 AND split_part(c, '=', 2) ~ '^[0-9]+$' "
            "        AND ((split_part(c, '=', 1) = 'statement_timeout' "
            "              AND split_part(c, '=', 2)::int8 BETWEEN 1 AND l.statement_ms) "
            "          OR (split_part(c, '=', 1) = 'lock_timeout' AND split_part(c, '=', 2)::int8 BETWEEN 1 AND "
            "l.lock_ms) "
            "          OR (split_part(c, '=', 1) = 'idle_in_transaction_session_timeout' "
            "              AND split_part(c, '=', 2)::int8 BETWEEN 1 AND l.idle_ms))) < 3");
        QStringList names;
        for (int i = 0; i < unlimited.rows(); ++i)
            names << unlimited.text(i, 0);
        QCOMPARE(names, QStringList());
        const PgResult signInRoles
            = execOn(pgtest::connectionAs({}, {}, adminOfB), "SELECT count(*)::int8 FROM orvane.sign_in_roles");
        QVERIFY(signInRoles.int64(0, 0) > 0);
    }

    // An account whose staff record was removed before records decided sign-in still signed in; the upgrade
    // ends that, and leaves the clinic's other accounts, patients' portal logins among them, as they were.
    void accountsRemovedEarlierLoseSignInOnUpgrade()
    {
        const QString project = QStringLiteral("old") + m_run;
        const QString url = m_instances->add(project);
        const QString adminUrl = m_instances->adminUrl(project);
        CloudApp& admin = clinicAppAt(QStringLiteral("old clinic"), project, url);
        const QString adminUid = cloudtest::signInTester(admin);
        const PgResult domain = execOn(pgtest::connectionAs({}, {}, adminUrl),
            "SELECT portal_mail_domain FROM orvane.projects WHERE project = $1", pgParams(PgParam::text(project)));
        const QString portalDomain = domain.text(0, 0);
        const QString linkedLogin = QStringLiteral("7503334444@earlier-portal.example");
        struct Account {
            QString email;
            bool staff;
            bool signsIn;
        };
        const QList<Account> accounts {
            { QStringLiteral("removed@old.example"), true, false },
            { QStringLiteral("kept@old.example"), true, true },
            // A portal login the administrator made: not flagged, at the portal's domain.
            { QStringLiteral("7501112222@") + portalDomain, false, true },
            // A portal login at a domain the clinic no longer uses, which a patient still names.
            { linkedLogin, false, true },
        };
        for (const Account& account : accounts) {
            if (account.staff) {
                addStaff(admin, account.email, QStringLiteral("doctor"));
            } else {
                CloudApp& creator = clinicAppAt(QStringLiteral("isolation creator"), project, url);
                await(creator.directory().createUserWithEmailAndPassword(account.email, kIsolationPassword));
                CloudApp::deleteApp(QStringLiteral("isolation creator"));
            }
        }
        await(admin.database()
                  .doc("patients/linked")
                  .set({ { "fullName", "Dara Ali" }, { "portalEmail", linkedLogin } }));
        await(admin.database().doc("clinic_settings/admin_bootstrap").set({ { "uid", adminUid } }));
        // As a removal left it before: the record gone, the account's role still signing in.
        const PgResult removed = execOn(pgtest::connectionAs({}, {}, adminUrl),
            "SELECT uid FROM orvane.accounts WHERE email_key = 'removed@old.example'");
        await(admin.database().doc(QStringLiteral("users/") + removed.text(0, 0)).remove());
        QCOMPARE(pgtest::runPsql(adminUrl,
                     "SELECT format('ALTER ROLE %I LOGIN', role_name) FROM orvane.accounts "
                     "WHERE email_key = 'removed@old.example' \\gexec\n"
                     "UPDATE orvane.schema_version SET version = 21;\n"),
            0);
        QCOMPARE(answerOf([&] { return staffAt(url, project, QStringLiteral("removed@old.example")); }, "SELECT 'in'"),
            QStringLiteral("in"));

        m_instances->add(project);
        for (const Account& account : accounts) {
            const QString answer = answerOf([&] { return staffAt(url, project, account.email); }, "SELECT 'in'");
            QVERIFY2((answer == QLatin1String("in")) == account.signsIn, qPrintable(account.email + ": " + answer));
        }
        CloudApp::deleteApp(QStringLiteral("old clinic"));
    }

    // By the clock: clinic B's doctor looking up a path clinic A stores and one it does not (200 lookups each,
    // interleaved) sees no difference beyond the lookups' own spread.
    void lookupTimingsTellNothing()
    {
        std::shared_ptr<PgConnection> db;
        try {
            db = callerOfB(QStringLiteral("doctor"), m_address.value(m_a))();
        } catch (const CloudError&) {
            return; // the database is closed to B: nothing to time
        }
        const QByteArray sql = "SELECT count(*) FROM orvane.documents WHERE project = $1 AND path = $2";
        QList<double> stored;
        QList<double> absent;
        for (int i = 0; i < 400; ++i) {
            const QString path = i % 2 ? QStringLiteral("patients/stored1") : QStringLiteral("patients/absent1");
            QElapsedTimer clock;
            clock.start();
            execOn(db, sql, pgParams(PgParam::text(m_a), PgParam::text(path)));
            (i % 2 ? stored : absent).append(double(clock.nsecsElapsed()) / 1000.0);
        }
        const double spread = std::max(quartileRangeOf(stored), quartileRangeOf(absent));
        QVERIFY2(std::abs(medianOf(stored) - medianOf(absent)) <= spread,
            qPrintable(QStringLiteral("stored %1 us, absent %2 us, spread %3 us")
                           .arg(medianOf(stored))
                           .arg(medianOf(absent))
                           .arg(spread)));
    }

    // A server made by an earlier version, its clinics in one database: the set-up script moves each into its
    // own, with every document, index entry, account and sign-in, and the old database keeps none of them.
    void sharedDatabaseMovesWithoutLoss()
    {
        const QString shared = adminUrlOf(QStringLiteral("orvane_isomove"));
        const QString one = QStringLiteral("moveone") + m_run;
        const QString two = QStringLiteral("movetwo") + m_run;
        // As an earlier version of the set-up script left a server: both clinics in one database.
        QCOMPARE(pgtest::runPsql(adminUrlOf(QStringLiteral("postgres")),
                     "CREATE DATABASE orvane_isomove TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C';\n"),
            0);
        QFile schema(QStringLiteral(ORVANE_CLINIC_SCHEMA));
        QVERIFY(schema.open(QIODevice::ReadOnly));
        QCOMPARE(pgtest::runPsql(shared, schema.readAll()), 0);
        QCOMPARE(pgtest::runPsql(shared,
                     "SELECT orvane.database_role('g') AS guest \\gset\n"
                     "ALTER ROLE :\"guest\" LOGIN PASSWORD 'orvane_guest';\n"),
            0);
        QString sharedPlain = shared;
        sharedPlain.remove(QRegularExpression(QStringLiteral("[?&]user=[^&]*")));
        QCOMPARE(pgtest::runPsql(shared,
                     QStringLiteral("INSERT INTO orvane.projects (project) VALUES ('%1'), ('%2');\n")
                         .arg(one, two)
                         .toUtf8()),
            0);
        for (const QString& project : { one, two }) {
            CloudApp& admin = clinicAppAt(QStringLiteral("move ") + project, project, sharedPlain);
            cloudtest::signInTester(admin);
            addStaff(admin, QStringLiteral("doctor@") + project + QStringLiteral(".example"), QStringLiteral("doctor"));
            for (int i = 0; i < 30; ++i) {
                await(admin.database()
                          .doc(QStringLiteral("patients/p%1").arg(i))
                          .set({ { "fullNameLower", QStringLiteral("patient %1").arg(i) }, { "visitDay", i % 3 } }));
            }
            await(admin.database().doc("patients/p7").remove());
        }
        const QString before = answerOf([&] { return pgtest::connectionAs({}, {}, shared); },
            "SELECT string_agg(project || ' ' || path || ' ' || md5(data) || ' ' || version, "
            "',' ORDER BY project, path) FROM orvane.documents");

        QMap<QString, QString> moved;
        for (const QString& project : { one, two })
            moved.insert(project, m_instances->add(project, shared));
        QVERIFY(moved.value(one) != moved.value(two));
        QString after;
        for (const QString& project : { one, two }) {
            const QString adminOwn = m_instances->adminUrl(project);
            after += answerOf([&] { return pgtest::connectionAs({}, {}, adminOwn); },
                         "SELECT string_agg(project || ' ' || path || ' ' || md5(data) || ' ' || version, "
                         "',' ORDER BY project, path) FROM orvane.documents")
                + (project == one ? QStringLiteral(",") : QString());
            // The clinic's staff sign in where it is now, find its patients through the index and write on.
            CloudApp& app = clinicAppAt(QStringLiteral("moved ") + project, project, moved.value(project));
            cloudtest::signInTester(app);
            const QuerySnapshot found = await(app.database().collection("patients").where("visitDay", Op::Eq, 1).get());
            QCOMPARE(found.size(), 9); // p7 was removed
            await(app.database().doc("patients/p30").set({ { "fullNameLower", "patient 30" }, { "visitDay", 1 } }));
            QCOMPARE(await(app.database().collection("patients").where("visitDay", Op::Eq, 1).get()).size(), 10);
            const QString doctor = QStringLiteral("doctor@") + project + QStringLiteral(".example");
            QCOMPARE(answerOf([&] { return staffAt(moved.value(project), project, doctor); }, "SELECT 'in'"),
                QStringLiteral("in"));
            // Nor the old database nor the other clinic's is open to it any more.
            QVERIFY(answerOf([&] { return staffAt(sharedPlain, project, doctor); }, "SELECT 'in'")
                        .startsWith("no connection"));
            const QString other = project == one ? two : one;
            QVERIFY(answerOf([&] { return staffAt(moved.value(other), project, doctor); }, "SELECT 'in'")
                        .startsWith("no connection"));
            // The limited role came with the clinic, and has no login where it is now.
            QVERIFY(!pgtest::signsIn(ServerSession::guestLogin(moved.value(project)), moved.value(project)));
        }
        QCOMPARE(after, before);
        QCOMPARE(answerOf([&] { return pgtest::connectionAs({}, {}, shared); },
                     "SELECT count(*)::text FROM orvane.documents"),
            QStringLiteral("0"));
    }

    // The run's databases go: the clinic databases left on the server share its guest connections.
    void cleanupTestCase()
    {
        CloudApp::deleteAllApps();
        m_instances.reset();
        dropRunDatabases();
    }
};

ORVANE_TEST(ServerIsolationTest)
#include "server_isolation_test.moc"
