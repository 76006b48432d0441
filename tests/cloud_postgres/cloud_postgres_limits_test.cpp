#include "pg_test_connections.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/database.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/postgres/pg_connection.h"
#include "platform/cloud/postgres/postgres_directory_backend.h"
#include "platform/cloud/user_directory.h"
#include "support/cloud_fixture.h"
#include "support/test_registry.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>
#include <algorithm>
#include <libpq-fe.h>

using namespace cloud;
using cloudtest::await;
using cloudtest::errorCode;
using pgtest::connectionAs;
using pgtest::execOn;

namespace {

const QString kLimitsPassword = QStringLiteral("secret1");

// The first text column of every row.
QStringList column(const PgResult& r)
{
    QStringList values;
    for (int i = 0; i < r.rows(); ++i)
        values << (r.isNull(i, 0) ? QStringLiteral("null") : r.text(i, 0));
    return values;
}

std::shared_ptr<PgConnection> signedIn(const QString& project, const QString& email)
{
    return connectionAs(pgtest::accountRole(project, email), kLimitsPassword);
}

std::shared_ptr<PgConnection> owner()
{
    return connectionAs({}, {});
}

// The server's limits for client roles, changed for one test and put back after it.
class LimitsFor {
public:
    explicit LimitsFor(const QByteArray& assignments)
    {
        execOn(owner(), "UPDATE orvane.client_limits SET " + assignments);
        execOn(owner(), "SELECT orvane.apply_client_limits()");
    }
    ~LimitsFor()
    {
        execOn(owner(),
            "UPDATE orvane.client_limits SET statement_ms = DEFAULT, lock_ms = DEFAULT, idle_ms = DEFAULT, "
            "guest_connections = DEFAULT");
        execOn(owner(), "SELECT orvane.apply_client_limits()");
    }
    LimitsFor(const LimitsFor&) = delete;
    LimitsFor& operator=(const LimitsFor&) = delete;
};

struct Spread {
    double median = 0;
    double quartileRange = 0;
};

Spread spreadOf(QList<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) { return samples.at(qsizetype(q * double(samples.size() - 1))); };
    return { at(0.5), at(0.75) - at(0.25) };
}

} // namespace

// What no account can do to a server that several clinics share: hold a table or another's work past its
// time-outs, fill the server with sessions or requests, or go on signing in after its access ended.
class CloudPostgresLimitsTest : public QObject {
    Q_OBJECT

    QString m_project;
    QString m_labUid;
    QString m_doctorUid;

private slots:
    void initTestCase()
    {
        CloudApp& admin = cloudtest::freshApp(QStringLiteral("limits clinic"));
        m_project = admin.options().projectId;
        await(admin.database().doc("patients/p1").set({ { "fullName", "Rawa Aziz" }, { "phoneBare", "7501234567" } }));
        await(admin.database().doc("lab_tests/t1").set({ { "patientId", "p1" }, { "status", "pending" } }));
        m_labUid
            = pgtest::addStaff(admin, QStringLiteral("lab@clinic.example"), kLimitsPassword, QStringLiteral("lab"));
        m_doctorUid = pgtest::addStaff(admin, QStringLiteral("doctor@clinic.example"), kLimitsPassword);
        // Set-up is over, as the first administrator's set-up leaves it (the marker names her).
        await(admin.database()
                  .doc("clinic_settings/admin_bootstrap")
                  .set({ { "uid", admin.directory().currentUser()->uid } }));
    }

    // The limits are the role's own, whoever signs in with it, and a session that lowered them no further
    // than they are works as before.
    void everyClientRoleHasItsLimits()
    {
        const QStringList roles { pgtest::guestLogin().role, QStringLiteral("orvane_directory"),
            pgtest::accountRole(m_project, QStringLiteral("tester@orvane.test")),
            pgtest::accountRole(m_project, QStringLiteral("lab@clinic.example")) };
        const PgResult settings = execOn(owner(),
            "SELECT r.rolname::text, array_to_string(s.setconfig, ' ') FROM pg_roles r "
            "LEFT JOIN pg_db_role_setting s ON s.setrole = r.oid AND s.setdatabase = 0 WHERE r.rolname = ANY ($1)",
            pgParams(PgParam::textArray(roles)));
        QCOMPARE(settings.rows(), int(roles.size()));
        for (int i = 0; i < settings.rows(); ++i) {
            const QString config = settings.isNull(i, 1) ? QString() : settings.text(i, 1);
            for (const char* name : { "statement_timeout=", "lock_timeout=", "idle_in_transaction_session_timeout=" })
                QVERIFY2(config.contains(QLatin1String(name)), qPrintable(settings.text(i, 0) + ": " + config));
        }
        const auto lab = signedIn(m_project, QStringLiteral("lab@clinic.example"));
        QCOMPARE(column(execOn(lab, "SHOW lock_timeout")), QStringList { QStringLiteral("10s") });
        execOn(lab, "SET lock_timeout = '2s'");
        QCOMPARE(column(execOn(lab, "SELECT path FROM orvane.read_documents($1, ARRAY['lab_tests/t1'])",
                     pgParams(PgParam::text(m_project)))),
            QStringList { QStringLiteral("lab_tests/t1") });
        const PgResult guests = execOn(owner(),
            "SELECT rolconnlimit::int8, current_setting('max_connections')::int8 "
            "FROM pg_roles WHERE rolname = $1",
            pgParams(PgParam::text(pgtest::guestLogin().role)));
        QVERIFY(guests.int64(0, 0) > 0);
        QVERIFY(guests.int64(0, 0) <= guests.int64(0, 1) / 2);
    }

    // A session that lifts its own time-outs (any session may) reaches none of the clinic's documents.
    void liftedTimeoutsReachNothing_data()
    {
        QTest::addColumn<QByteArray>("lift");
        QTest::newRow("no statement time-out") << QByteArray("SET statement_timeout = 0");
        QTest::newRow("a longer statement time-out") << QByteArray("SET statement_timeout = '1h'");
        QTest::newRow("no lock time-out") << QByteArray("SET lock_timeout = 0");
        QTest::newRow("no idle time-out") << QByteArray("SET idle_in_transaction_session_timeout = 0");
    }
    void liftedTimeoutsReachNothing()
    {
        QFETCH(QByteArray, lift);
        const PgParam project = PgParam::text(m_project);
        const auto admin = signedIn(m_project, QStringLiteral("doctor@clinic.example"));
        const auto lab = signedIn(m_project, QStringLiteral("lab@clinic.example"));
        execOn(admin, lift);
        execOn(lab, lift);
        QCOMPARE(errorCode([&] {
            execOn(admin, "SELECT count(*)::int8 FROM orvane.documents WHERE project = $1", pgParams(project));
        }),
            QStringLiteral("permission-denied"));
        QCOMPARE(errorCode([&] {
            execOn(lab, "SELECT path FROM orvane.lock_documents($1, ARRAY['lab_tests/t1'])", pgParams(project));
        }),
            QStringLiteral("permission-denied"));
        execOn(admin, "RESET ALL");
        QCOMPARE(column(execOn(admin,
                     "SELECT count(*)::text FROM orvane.documents WHERE project = $1 AND path = 'patients/p1'",
                     pgParams(project))),
            QStringList { QStringLiteral("1") });
    }

    // A lock on a whole table stops every clinic's reads: no client role may take one above reading.
    void noClientLocksATable_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<QByteArray>("mode");
        for (const char* email : { "tester@orvane.test", "doctor@clinic.example", "lab@clinic.example" }) {
            for (const char* table : { "documents", "field_index", "pair_index" }) {
                for (const char* mode : { "ACCESS EXCLUSIVE", "EXCLUSIVE", "SHARE" })
                    QTest::addRow("%s, %s, %s", email, table, mode)
                        << QString::fromLatin1(email) << QByteArray(table) << QByteArray(mode);
            }
        }
    }
    void noClientLocksATable()
    {
        QFETCH(QString, email);
        QFETCH(QByteArray, table);
        QFETCH(QByteArray, mode);
        const auto db = email == QLatin1String("tester@orvane.test")
            ? connectionAs(pgtest::accountRole(m_project, email), QStringLiteral("tester-password"))
            : signedIn(m_project, email);
        execOn(db, "BEGIN");
        const QString code
            = errorCode([&] { execOn(db, "LOCK TABLE orvane." + table + " IN " + mode + " MODE NOWAIT"); });
        execOn(db, "ROLLBACK");
        QCOMPARE(code, QStringLiteral("permission-denied"));
    }

    // A lab's commit locks the rows it may write, and only those: its own staff record, which only the
    // administrator writes, stays free for her to remove.
    void aLabLocksOnlyWhatItWrites()
    {
        const PgParam project = PgParam::text(m_project);
        const auto lab = signedIn(m_project, QStringLiteral("lab@clinic.example"));
        const QString own = QStringLiteral("users/") + m_labUid;
        execOn(lab, "BEGIN");
        const PgResult locked = execOn(lab, "SELECT path FROM orvane.lock_documents($1, $2) ORDER BY path",
            pgParams(project, PgParam::textArray({ QStringLiteral("lab_tests/t1"), own })));
        QCOMPARE(column(locked), (QStringList { QStringLiteral("lab_tests/t1"), own }));
        const auto tryLock = [&](const QString& path) {
            const auto db = owner();
            execOn(db, "BEGIN");
            const QString code = errorCode([&] {
                execOn(db, "SELECT path FROM orvane.documents WHERE project = $1 AND path = $2 FOR UPDATE NOWAIT",
                    pgParams(project, PgParam::text(path)));
            });
            execOn(db, "ROLLBACK");
            return code;
        };
        QCOMPARE(tryLock(own), QString());
        QVERIFY(!tryLock(QStringLiteral("lab_tests/t1")).isEmpty());
        execOn(lab, "ROLLBACK");
        QCOMPARE(errorCode([&] { execOn(lab, "SELECT orvane.ensure_index_pair('status', 'position')"); }),
            QStringLiteral("permission-denied"));
    }

    // A session that holds a row is ended by its role's time-outs, whether it then idles in the transaction or
    // runs a statement past the statement time-out (the transaction stays open, aborted, and idles then):
    // whoever waits for the row goes on, and another clinic's work never waited at all.
    void aStallEndsWithinTheRolesTimeout_data()
    {
        QTest::addColumn<QByteArray>("limits");
        QTest::addColumn<QByteArray>("afterTheLock");
        QTest::newRow("idle in the transaction") << QByteArray("idle_ms = 5000") << QByteArray();
        QTest::newRow("a statement that does not end")
            << QByteArray("statement_ms = 3000, idle_ms = 3000") << QByteArray("SELECT pg_sleep(600)");
    }
    void aStallEndsWithinTheRolesTimeout()
    {
        QFETCH(QByteArray, limits);
        QFETCH(QByteArray, afterTheLock);
        CloudApp& other = cloudtest::freshApp(QStringLiteral("limits other clinic"));
        const LimitsFor limitsNow(limits);
        const PgParam project = PgParam::text(m_project);
        const auto doctor = signedIn(m_project, QStringLiteral("doctor@clinic.example"));
        const qint64 pid = execOn(doctor, "SELECT pg_backend_pid()::int8").int64(0, 0);
        execOn(doctor, "BEGIN");
        QCOMPARE(
            execOn(doctor, "SELECT path FROM orvane.lock_documents($1, ARRAY['patients/p1'])", pgParams(project))
                .rows(),
            1);
        // Sent and left running: nobody reads its answer.
        if (!afterTheLock.isEmpty())
            QVERIFY(PQsendQuery(doctor->handle(), afterTheLock.constData()) == 1);
        await(other.database().doc("patients/p1").set({ { "fullName", "Another" } }));
        QVERIFY(await(other.database().doc("patients/p1").get()).exists());
        const auto stillHeld = [&] {
            return execOn(owner(), "SELECT count(*)::int8 FROM pg_stat_activity WHERE pid = $1",
                       pgParams(PgParam::number(pid)))
                       .int64(0, 0)
                == 1;
        };
        QVERIFY2(stillHeld(), "the other clinic's work waited for the stalled session");
        CloudApp& clinic = *CloudApp::find(QStringLiteral("limits clinic"));
        await(clinic.database().doc("patients/p1").update({ { "fullName", "Rawa A. Aziz" } }));
        // The ended session leaves the server's activity just after it let the row go.
        QTRY_VERIFY_WITH_TIMEOUT(!stillHeld(), 10000);
        if (afterTheLock.isEmpty())
            QVERIFY(!errorCode([&] { execOn(doctor, "SELECT 1"); }).isEmpty());
        CloudApp::deleteApp(QStringLiteral("limits other clinic"));
    }

    // A statement the role's time-outs end reaches the program as a time-out, not as a fault of its own.
    void timeOutsReachTheProgramAsSuch()
    {
        const LimitsFor limits("lock_ms = 1000, statement_ms = 3000");
        const auto doctor = signedIn(m_project, QStringLiteral("doctor@clinic.example"));
        QCOMPARE(errorCode([&] { execOn(doctor, "SELECT pg_sleep(10)"); }), QStringLiteral("deadline-exceeded"));
        execOn(doctor, "BEGIN");
        execOn(doctor, "SELECT path FROM orvane.lock_documents($1, ARRAY['patients/p1'])", pgParams(PgParam::text(m_project)));
        CloudApp& late = cloudtest::freshApp(QStringLiteral("limits late"), m_project);
        QCOMPARE(errorCode([&] { await(late.database().doc("patients/p1").update({ { "fullName", "Rawa Aziz" } })); }),
            QStringLiteral("deadline-exceeded"));
        execOn(doctor, "ROLLBACK");
        CloudApp::deleteApp(QStringLiteral("limits late"));
    }

    // As a signed-in person asks (before sign-in the clinic directory asks for the person, within its own caps).
    void passwordResetRequestsAreBounded()
    {
        const QString lab = QStringLiteral("lab@clinic.example");
        const auto caller = signedIn(m_project, lab);
        const QByteArray request = "SELECT orvane.request_password_reset($1, $2, $2)";
        const PgParam project = PgParam::text(m_project);
        const auto kept = [&](const QString& email) {
            return execOn(owner(),
                "SELECT count(*)::int8 FROM orvane.password_resets WHERE project = $1 AND email_key LIKE $2",
                pgParams(project, PgParam::text(email)))
                .int64(0, 0);
        };
        QVERIFY(!errorCode([&] {
            execOn(caller, request, pgParams(project, PgParam::text(QString(1024 * 1024, QLatin1Char('a')))));
        }).isEmpty());
        QCOMPARE(errorCode([&] {
            execOn(caller, request, pgParams(PgParam::text("not-served"), PgParam::text("a@clinic.example")));
        }),
            QStringLiteral("permission-denied"));
        // One connection: a few requests, whatever the addresses.
        for (int i = 0; i < 20; ++i)
            execOn(caller, request, pgParams(project, PgParam::text(QStringLiteral("many%1@clinic.example").arg(i))));
        QCOMPARE(kept(QStringLiteral("many%@clinic.example")), qint64(5));
        // One address: a few an hour, whatever the connections.
        for (int i = 0; i < 4; ++i) {
            const auto fresh = signedIn(m_project, lab);
            execOn(fresh, request, pgParams(project, PgParam::text("one@clinic.example")));
        }
        QCOMPARE(kept(QStringLiteral("one@clinic.example")), qint64(3));
        // Old requests go.
        execOn(owner(),
            "INSERT INTO orvane.password_resets (project, email, email_key, requested_at) "
            "VALUES ($1, 'old@clinic.example', 'old@clinic.example', now() - interval '8 days')",
            pgParams(project));
        execOn(signedIn(m_project, lab), request, pgParams(project, PgParam::text("later@clinic.example")));
        QCOMPARE(kept(QStringLiteral("old@clinic.example")), qint64(0));
    }

    // What a client does against the clinic's own work: each attack is refused, or what it aims at goes on.
    // Meanwhile an administrator's write of the patient a doctor would hold, the doctor's sign-in, the setting of
    // her password (which ends her sign-in tokens) and a password-reset request of an address nobody asked for
    // all finish. $1 the clinic, $2 the doctor's uid.
    void attacksLeaveTheClinicWorking_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QByteArray>("attack");
        QTest::addColumn<bool>("refused");
        // The key every index write of the clinic took, and any other key a role may name.
        QTest::newRow("a lab holds the writers' advisory lock")
            << QStringLiteral("lab") << QByteArray("SELECT pg_advisory_lock(741852964, hashtext($1))") << true;
        QTest::newRow("a lab holds an advisory lock of its own")
            << QStringLiteral("lab") << QByteArray("SELECT pg_advisory_lock(1) WHERE $1::text IS NOT NULL") << true;
        QTest::newRow("a doctor changes a patient behind the functions")
            << QStringLiteral("doctor")
            << QByteArray("UPDATE orvane.documents SET version = version WHERE project = $1 AND path = 'patients/p1'")
            << true;
        QTest::newRow("a doctor locks a patient's row herself")
            << QStringLiteral("doctor")
            << QByteArray("SELECT path FROM orvane.documents WHERE project = $1 AND path = 'patients/p1' FOR UPDATE")
            << true;
        // As an earlier version did from another clinic's sign-in: the role of one of her tokens dropped.
        QTest::newRow("a sign-in token's role is gone")
            << QStringLiteral("owner")
            << QByteArray("SELECT format('DROP ROLE %I', s.role_name) FROM orvane.sign_in_roles s "
                          "JOIN orvane.accounts a ON a.uid = s.uid WHERE a.project = $1")
            << false;
        // A thousand requests of other callers within the hour (the owner's statement stands for them).
        QTest::newRow("the clinic's password-reset requests run out")
            << QStringLiteral("owner")
            << QByteArray("INSERT INTO orvane.password_resets (project, email, email_key) SELECT $1, a, a "
                          "FROM (SELECT 'flood' || g || '@clinic.example' AS a FROM generate_series(1, 1000) g) x")
            << false;
    }
    void attacksLeaveTheClinicWorking()
    {
        QFETCH(QString, caller);
        QFETCH(QByteArray, attack);
        QFETCH(bool, refused);
        const LimitsFor limits("lock_ms = 2000");
        const PgParam project = PgParam::text(m_project);
        const QString doctorEmail = QStringLiteral("doctor@clinic.example");
        // The doctor holds a sign-in token, as a computer that keeps her signed in does.
        const auto doctor = signedIn(m_project, doctorEmail);
        execOn(doctor, "SELECT orvane.issue_sign_in_token($1, 3600)",
            pgParams(PgParam::text(doctor->scramVerifier(QStringLiteral("orvane_t"), QStringLiteral("token-secret")))));
        std::shared_ptr<PgConnection> attacker = caller == QLatin1String("lab") ? signedIn(m_project, QStringLiteral("lab@clinic.example"))
            : caller == QLatin1String("doctor")                                   ? doctor
                                                                                  : owner();
        const auto cleanUp = qScopeGuard([&] {
            execOn(owner(), "DELETE FROM orvane.password_resets WHERE project = $1 AND email_key LIKE 'flood%'",
                pgParams(project));
        });
        // The owner's statements are done at once; a client's attack is held in its open transaction.
        QString code;
        if (caller == QLatin1String("owner")) {
            const PgResult done = execOn(attacker, attack, pgParams(project));
            for (const QString& statement : column(done).filter(QStringLiteral("DROP ROLE")))
                execOn(attacker, statement.toUtf8());
        } else {
            execOn(attacker, "BEGIN");
            code = errorCode([&] { execOn(attacker, attack, pgParams(project)); });
        }
        if (refused)
            QCOMPARE(code, QStringLiteral("permission-denied"));

        CloudApp& clinic = *CloudApp::find(QStringLiteral("limits clinic"));
        QCOMPARE(errorCode([&] { await(clinic.database().doc("patients/p1").update({ { "fullName", "Rawa Aziz" } })); }),
            QString());
        CloudApp& desk = cloudtest::freshSignedOutApp(QStringLiteral("limits desk"), m_project);
        QCOMPARE(await(desk.directory().signInWithEmailAndPassword(doctorEmail, kLimitsPassword)).uid, m_doctorUid);
        CloudApp::deleteApp(QStringLiteral("limits desk"));
        const auto directory = pgtest::directory();
        QCOMPARE(errorCode([&] {
            execOn(directory, "SELECT orvane.set_account_password($1, $2, $3)",
                pgParams(project, PgParam::text(m_doctorUid),
                    PgParam::text(directory->scramVerifier(QStringLiteral("orvane_u"), kLimitsPassword))));
        }),
            QString());
        static int asked = 0;
        const QString address = QStringLiteral("asked%1@clinic.example").arg(++asked);
        execOn(signedIn(m_project, QStringLiteral("lab@clinic.example")), "SELECT orvane.request_password_reset($1, $2, $2)",
            pgParams(project, PgParam::text(address)));
        QCOMPARE(execOn(owner(), "SELECT count(*)::int8 FROM orvane.password_resets WHERE project = $1 AND email_key = $2",
                     pgParams(project, PgParam::text(address)))
                     .int64(0, 0),
            qint64(1));
    }

    // An account whose access ended signs in nowhere: not with its password, not with a sign-in token, and
    // a session it opened before makes no new token. Its access given back, it signs in again.
    void endedAccessEndsSignIn_data()
    {
        QTest::addColumn<bool>("removed");
        QTest::newRow("access removed") << true;
        QTest::newRow("role none") << false;
    }
    void endedAccessEndsSignIn()
    {
        QFETCH(bool, removed);
        CloudApp& admin = *CloudApp::find(QStringLiteral("limits clinic"));
        const QString email
            = removed ? QStringLiteral("removed@clinic.example") : QStringLiteral("none@clinic.example");
        const QString uid = pgtest::addStaff(admin, email, kLimitsPassword, QStringLiteral("receptionist"));
        CloudApp& app = cloudtest::freshSignedOutApp(QStringLiteral("limits ended"), m_project);
        await(app.directory().signInWithEmailAndPassword(email, kLimitsPassword));
        const QString token = await(app.directory().issueSignInToken());
        const auto before = signedIn(m_project, email);
        const DocumentRef record = admin.database().doc(QStringLiteral("users/") + uid);
        if (removed)
            await(record.remove());
        else
            await(record.update({ { "role", "none" } }));

        CloudApp& again = cloudtest::freshSignedOutApp(QStringLiteral("limits ended again"), m_project);
        QCOMPARE(errorCode([&] { await(again.directory().signInWithEmailAndPassword(email, kLimitsPassword)); }),
            QStringLiteral("user-disabled"));
        QCOMPARE(
            errorCode([&] { await(again.directory().signInWithSignInToken(token)); }), QStringLiteral("user-disabled"));
        QCOMPARE(errorCode([&] { signedIn(m_project, email); }), QStringLiteral("user-disabled"));
        QCOMPARE(
            errorCode([&] { execOn(before, "SELECT orvane.issue_sign_in_token('SCRAM-SHA-256$4096:x', 315360000)"); }),
            QStringLiteral("permission-denied"));
        QCOMPARE(errorCode([&] { execOn(before, "SELECT orvane.issue_token('\\x00'::bytea, 315360000)"); }),
            QStringLiteral("permission-denied"));
        // A wrong password is told as before: the account's state is told only to whoever knows it.
        QCOMPARE(errorCode([&] { await(again.directory().signInWithEmailAndPassword(email, "wrong-password")); }),
            QStringLiteral("invalid-credential"));

        await(record.set({ { "email", email }, { "role", "receptionist" } }));
        QCOMPARE(await(again.directory().signInWithEmailAndPassword(email, kLimitsPassword)).uid, uid);
        CloudApp::deleteApp(QStringLiteral("limits ended"));
        CloudApp::deleteApp(QStringLiteral("limits ended again"));
    }

    // Tokens are made for as long as the program asks, never longer.
    void tokensLastNoLongerThanTheProgramAsks()
    {
        const auto lab = signedIn(m_project, QStringLiteral("lab@clinic.example"));
        execOn(lab, "SELECT orvane.issue_sign_in_token('SCRAM-SHA-256$4096:x', 315360000)");
        const PgResult longest = execOn(owner(),
            "SELECT extract(epoch FROM max(expires_at) - now())::int8 "
            "FROM orvane.sign_in_roles WHERE uid = $1",
            pgParams(PgParam::text(m_labUid)));
        QVERIFY(longest.int64(0, 0) <= UserDirectory::signInTokenLifetimeSeconds);
    }

    // A client role sees nothing of the clinic's activity: no statistics, no sessions, no locks; the clinic
    // directory, which asks before anyone signs in, sees of the set-up marker only that it is there (it holds the
    // administrator's account id).
    void aClientSeesNoActivity_data()
    {
        QTest::addColumn<QByteArray>("sql");
        QTest::newRow("table statistics") << QByteArray("SELECT count(*)::int8 FROM pg_stat_user_tables");
        QTest::newRow("all tables") << QByteArray("SELECT count(*)::int8 FROM pg_stat_all_tables");
        QTest::newRow("sessions") << QByteArray("SELECT count(*)::int8 FROM pg_stat_activity");
        QTest::newRow("i/o statistics") << QByteArray("SELECT count(*)::int8 FROM pg_statio_user_tables");
        QTest::newRow("locks") << QByteArray("SELECT count(*)::int8 FROM pg_locks");
        QTest::newRow("row counts") << QByteArray("SELECT pg_stat_get_live_tuples('orvane.documents'::regclass)");
        QTest::newRow("session list") << QByteArray("SELECT count(*)::int8 FROM pg_stat_get_activity(NULL)");
    }
    void aClientSeesNoActivity()
    {
        QFETCH(QByteArray, sql);
        for (const auto& db : { signedIn(m_project, QStringLiteral("lab@clinic.example")), pgtest::directory() })
            QCOMPARE(errorCode([&] { execOn(db, sql); }), QStringLiteral("permission-denied"));
    }

    void theDirectoryLearnsNoAccountId()
    {
        const QByteArray marker
            = "SELECT data FROM orvane.read_documents($1, ARRAY['clinic_settings/admin_bootstrap'])";
        const PgParam project = PgParam::text(m_project);
        const QByteArray stored = execOn(owner(),
            "SELECT data FROM orvane.documents WHERE project = $1 AND "
            "path = 'clinic_settings/admin_bootstrap'",
            pgParams(project))
                                      .bytes(0, 0);
        const auto directory = pgtest::directory();
        const PgResult seen = execOn(directory, marker, pgParams(project));
        QCOMPARE(seen.rows(), 1);
        QVERIFY(stored.size() > 2);
        QCOMPARE(seen.bytes(0, 0), QByteArray("\x01\x00", 2));
        const auto lab = signedIn(m_project, QStringLiteral("lab@clinic.example"));
        QCOMPARE(execOn(lab, marker, pgParams(project)).bytes(0, 0), stored);
        // No clinic named is no clinic the caller belongs to.
        for (const auto& db : { directory, lab })
            QCOMPARE(column(execOn(db, "SELECT orvane.listen_changes(NULL)::text")),
                QStringList { QStringLiteral("false") });
    }

    // Creating an account decides a refusal from who asks before any document is looked at: while another
    // session holds the field index, the refusal comes at once instead of waiting for it.
    void accountRefusalsLookAtNoDocument_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::newRow("clinic directory") << QStringLiteral("directory");
        QTest::newRow("lab") << QStringLiteral("lab");
    }
    void accountRefusalsLookAtNoDocument()
    {
        QFETCH(QString, caller);
        const auto db = caller == QLatin1String("directory") ? pgtest::directory()
                                                         : signedIn(m_project, QStringLiteral("lab@clinic.example"));
        const auto holder = owner();
        execOn(holder, "BEGIN");
        execOn(holder, "LOCK TABLE orvane.field_index IN ACCESS EXCLUSIVE MODE");
        execOn(db, "SET lock_timeout = '3s'");
        const QString code = errorCode([&] {
            execOn(db,
                "SELECT orvane.create_account($1, '7501234567@portal.orvane.local', '7501234567@portal.orvane.local', "
                "'SCRAM-SHA-256$4096:x')",
                pgParams(PgParam::text(m_project)));
        });
        execOn(holder, "ROLLBACK");
        QCOMPARE(code, QStringLiteral("permission-denied"));
    }

    // The same, by the clock: a patient's phone and a stranger's cost the same to the limited role and the
    // lab (200 calls each, interleaved; the medians differ by no more than the calls' own spread).
    void accountCallsCostTheSameForAnyPhone_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QByteArray>("sql");
        const QByteArray create = "SELECT orvane.create_account($1, $2, $2, 'SCRAM-SHA-256$4096:x')";
        const QByteArray reset = "SELECT orvane.request_password_reset($1, $2, $2)";
        QTest::newRow("clinic directory, create account") << QStringLiteral("directory") << create;
        QTest::newRow("lab, create account") << QStringLiteral("lab") << create;
        QTest::newRow("lab, password reset") << QStringLiteral("lab") << reset;
    }
    void accountCallsCostTheSameForAnyPhone()
    {
        QFETCH(QString, caller);
        QFETCH(QByteArray, sql);
        const auto db = caller == QLatin1String("directory") ? pgtest::directory()
                                                         : signedIn(m_project, QStringLiteral("lab@clinic.example"));
        const PgParam project = PgParam::text(m_project);
        QList<double> patient;
        QList<double> stranger;
        for (int i = 0; i < 200; ++i) {
            for (const bool known : { true, false }) {
                const QString email = known ? QStringLiteral("7501234567@portal.orvane.local")
                                            : QStringLiteral("7509999999@portal.orvane.local");
                QElapsedTimer clock;
                clock.start();
                errorCode([&] { execOn(db, sql, pgParams(project, PgParam::text(email))); });
                (known ? patient : stranger).append(double(clock.nsecsElapsed()) / 1000.0);
            }
        }
        const Spread a = spreadOf(patient);
        const Spread b = spreadOf(stranger);
        QVERIFY2(std::abs(a.median - b.median) <= std::max(a.quartileRange, b.quartileRange),
            qPrintable(QStringLiteral("patient %1 us (spread %2), stranger %3 us (spread %4)")
                           .arg(a.median)
                           .arg(a.quartileRange)
                           .arg(b.median)
                           .arg(b.quartileRange)));
    }
};

ORVANE_TEST(CloudPostgresLimitsTest)
#include "cloud_postgres_limits_test.moc"
