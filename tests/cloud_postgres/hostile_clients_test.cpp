/*
 * Starts misbehaving database sessions against PostgreSQL servers that run with short limits, and
 * checks both that the server refuses or ends them in time and that ordinary work goes on.
 * initTestCase has to run first: it creates two clinics, their staff accounts and m_usual, the
 * timings of quiet rounds. A data row then names a caller and an attack; callerOf turns the caller
 * into a login, and the attack runs through psql, PgConnection or a bare socket. Meanwhile
 * othersWorkAsUsual repeats the timed round of timeClinic and compares it with m_usual, and
 * endedAfter reads the attacker's age from pg_stat_activity.
 */
#include "clinic_instances.h"
#include "pg_test_connections.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/database.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/document_snapshot.h"
#include "platform/cloud/internal/server_session.h"
#include "platform/cloud/postgres/pg_connection.h"
#include "platform/cloud/postgres/postgres_directory_backend.h"
#include "platform/cloud/user_directory.h"
#include "support/cloud_fixture.h"
#include "support/test_registry.h"

#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>
#include <algorithm>
#include <limits>
#include <memory>

using namespace cloud;
using cloudtest::await;
using pgtest::execOn;

namespace {

// The clinics' limits, short so that each attack ends soon.
constexpr qint64 kStatementMs = 2500;
constexpr qint64 kLockMs = 1200;
// Kept below kStatementMs, so that an idle transaction meets this limit first: std::min(kIdleMs,
// transactionMs) is 1200, and with the slack such a session may reach an age of 2200 ms.
constexpr qint64 kIdleMs = 1200;
constexpr int kGuestConnections = 4;
constexpr int kAccountConnections = 6;
// The half-open attack opens ten more than this, 50 in all, to fill the server; the flood gives up
// at twice this number, 80.
constexpr int kMaxConnections = 40;
// Passed on in whole seconds by an integer division: 1000 becomes 1, but 1500 would also become 1
// and 900 would become 0. Keep it a multiple of 1000, or the server and the check on closing times
// go by different limits.
constexpr qint64 kAuthenticationMs = 1000;
// What an attack may add to another's work, and to its own limit before it is seen ended.
constexpr qint64 kSlackMs = 1000;

// Shared by the staff accounts of both clinics, so callerOf and timeClinic can sign in once roleOf
// has found the role.
const QString kPassword = QStringLiteral("hostile-secret");

// Hands the servers the same constants that the checks compare against, so a limit changed above
// changes on both sides.
QProcessEnvironment clinicLimits()
{
    QProcessEnvironment limits;
    limits.insert(QStringLiteral("ORVANE_DATABASE_STATEMENT_TIMEOUT_MS"), QString::number(kStatementMs));
    limits.insert(QStringLiteral("ORVANE_DATABASE_LOCK_TIMEOUT_MS"), QString::number(kLockMs));
    limits.insert(QStringLiteral("ORVANE_DATABASE_IDLE_TIMEOUT_MS"), QString::number(kIdleMs));
    limits.insert(QStringLiteral("ORVANE_DATABASE_GUEST_CONNECTIONS"), QString::number(kGuestConnections));
    limits.insert(QStringLiteral("ORVANE_DATABASE_ACCOUNT_CONNECTIONS"), QString::number(kAccountConnections));
    limits.insert(QStringLiteral("ORVANE_DATABASE_MAX_CONNECTIONS"), QString::number(kMaxConnections));
    limits.insert(QStringLiteral("ORVANE_DATABASE_AUTHENTICATION_TIMEOUT_S"), QString::number(kAuthenticationMs / 1000));
    // The "large sort" attack relies on this being small: three million integers take at least 12
    // MB at four bytes each, far over 1 MB.
    limits.insert(QStringLiteral("ORVANE_DATABASE_TEMP_FILE_LIMIT_KB"), QStringLiteral("1024"));
    // Well below kSlackMs: five intervals of 200 ms fit into the second that a check allows beyond
    // a limit.
    limits.insert(QStringLiteral("ORVANE_WATCHDOG_INTERVAL_MS"), QStringLiteral("200"));
    return limits;
}

// Whoever attacks, where it signs in.
struct Caller {
    // Must already have a query part, since startPsql appends "&user=" to it.
    QString url;
    QString role;
    QString password;
};

// A psql session of the caller on the script, its standard input left open (a session that stays).
std::unique_ptr<QProcess> startPsql(const Caller& caller, const QByteArray& script)
{
    // The caller owns the process and must keep it for as long as the session is to last:
    // destroying a running QProcess kills it, and the server would then see the client leave
    // instead of ending the session itself.
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // psql takes the password from here and so does not stop to prompt for it.
    environment.insert(QStringLiteral("PGPASSWORD"), caller.password);
    // endedAfter and noAttackerLeft find the session in pg_stat_activity by exactly this name, so
    // a change has to be made in all three places.
    environment.insert(QStringLiteral("PGAPPNAME"), QStringLiteral("hostile"));
    process->setProcessEnvironment(environment);
    QString psql = QStandardPaths::findExecutable(QStringLiteral("psql"));
    if (psql.isEmpty())
        psql = QStringLiteral("/usr/lib/postgresql/15/bin/psql");
    // -X skips the user's psqlrc, whose settings could change how the script runs.
    process->start(psql, { QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-d"),
                             caller.url + QStringLiteral("&user=") + caller.role });
    // With the channel open, psql waits for more input after the script and keeps its session. A
    // test that waits for psql to finish has to call closeWriteChannel first.
    process->write(script);
    return process;
}

// A connection that sends its start and then never answers the server's password challenge.
std::unique_ptr<QLocalSocket> halfOpen(const QString& socketPath, const QString& role, const QString& database)
{
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(socketPath);
    // A socket that could not connect within 5 s is returned unconnected; the half-open test looks
    // at its state and counts it as closed after 0 ms.
    if (!socket->waitForConnected(5000))
        return socket;
    // The start packet is a length, the version number, name and value strings that each end in a
    // zero byte, and one more zero byte to end the list. Its integers go out in big-endian order.
    QByteArray body;
    const quint32 version = qToBigEndian<quint32>(196608);
    body.append(reinterpret_cast<const char*>(&version), 4);
    // The lengths 5 and 9 are given explicitly, because an append without one would stop before
    // the zero byte that has to be sent.
    body.append("user\0", 5).append(role.toUtf8()).append('\0');
    body.append("database\0", 9).append(database.toUtf8()).append('\0').append('\0');
    // The length counts its own four bytes. For role r and database d the body has 4 + 5 + 2 + 9 +
    // 2 + 1 = 23 bytes, and 27 is sent.
    const quint32 length = qToBigEndian<quint32>(quint32(body.size() + 4));
    socket->write(reinterpret_cast<const char*>(&length), 4);
    socket->write(body);
    socket->flush();
    return socket;
}

} // namespace

// Two clinics each on an instance of its own, as the README sets them up. Each row is an attack by one caller of
// clinic A (the public, with the limited role's login that programs once had, a lab, a doctor) or by clinic B's
// doctor on its own clinic's server: the server refuses it (the public cannot connect at all) or ends it within
// its limit, and meanwhile the other staff of the attacker's clinic and the
// other clinic's staff sign in, write and read as fast as usual (at most a second more).
class HostileClientsTest : public QObject {
    Q_OBJECT

    const QString m_run = QString::number(QRandomGenerator::global()->bounded(1000000));
    // Uses m_run, which has to stay declared before it, as members are initialised in declaration
    // order. The random number keeps the project names of separate runs apart unless two draw the
    // same one.
    const QString m_a = QStringLiteral("hosta") + m_run;
    const QString m_b = QStringLiteral("hostb") + m_run;
    std::unique_ptr<ClinicInstances> m_instances;

    // Milliseconds of one round or, in m_usual, the slowest time of each step over several rounds.
    struct Usual {
        qint64 signIn = 0;
        qint64 write = 0;
        qint64 read = 0;
    };
    // Filled by initTestCase, by project. value() gives zeros for an unknown project, which would
    // leave just kSlackMs for a whole step.
    QMap<QString, Usual> m_usual;
    int m_writes = 0;

    QString staffEmail(const QString& project, const QString& role) const
    {
        return role + QLatin1Char('@') + project + QStringLiteral(".example");
    }

    // Needs the accounts from initTestCase, as roleOf looks the role up on the server. "doctor"
    // and "other clinic's doctor" both sign in as a doctor and differ in the project, so the
    // latter gets clinic B's address and role.
    Caller callerOf(const QString& attacker) const
    {
        if (attacker == QLatin1String("guest")) {
            const ServerLogin guest = ServerSession::guestLogin(m_instances->clientUrl(m_a));
            return { m_instances->clientUrl(m_a), guest.role, guest.password };
        }
        const QString project = attacker == QLatin1String("other clinic's doctor") ? m_b : m_a;
        const QString role = attacker == QLatin1String("lab") ? QStringLiteral("lab") : QStringLiteral("doctor");
        return { m_instances->clientUrl(project), roleOf(project, staffEmail(project, role)), kPassword };
    }

    // The role an account signs in as, as the clinic's accounts map it (role names say nothing of the address).
    QString roleOf(const QString& project, const QString& email) const
    {
        // The address is trimmed and lower-cased to match email_key. Any result but a single row
        // gives an empty role name.
        const PgResult r = execOn(admin(project),
            "SELECT role_name FROM orvane.accounts WHERE project = $1 AND email_key = $2",
            pgParams(PgParam::text(project), PgParam::text(email.trimmed().toLower())));
        return r.rows() == 1 ? r.text(0, 0) : QString();
    }

    // The clinic whose server is attacked, which is also the caller's own: clinic B's doctor
    // attacks clinic B's server, and clinic A is then the neighbour that must not notice.
    QString homeOf(const QString& attacker) const
    {
        return attacker == QLatin1String("other clinic's doctor") ? m_b : m_a;
    }

    // Opens a new connection on each call, so code that polls should take one and keep it, as
    // endedAfter does.
    std::shared_ptr<PgConnection> admin(const QString& project) const
    {
        return pgtest::connectionAs({}, {}, m_instances->adminUrl(project));
    }

    // A sign-in, a write and a read of the clinic's administrator, each timed.
    Usual timeClinic(const QString& project)
    {
        const QString url = m_instances->clientUrl(project);
        Usual took;
        QElapsedTimer clock;
        clock.start();
        // The time includes roleOf with its own administrator connection. The quiet rounds include
        // it too, so the two timings stay comparable.
        const auto own = await(PgConnection::open(
            url, roleOf(project, staffEmail(project, QStringLiteral("admin"))), kPassword));
        // The sign-in counts as done once the account has had an answer to a query, not merely an
        // open connection.
        execOn(own, "SELECT uid FROM orvane.own_account()");
        // restart() returns the milliseconds so far and sets the clock back to zero, so the three
        // steps do not overlap.
        took.signIn = clock.restart();
        // Relies on initTestCase having made the app under exactly this name.
        CloudApp& app = *CloudApp::find(QStringLiteral("hostile ") + project);
        // The counter runs on across both clinics and picks one of four documents: writes 1 to 5
        // go to victim1, victim2, victim3, victim0 and victim1. The visits field takes the counter
        // too, so a rewritten document gets a new value.
        const QString path = QStringLiteral("patients/victim%1").arg(++m_writes % 4);
        await(app.database().doc(path).set({ { "fullName", "Shilan Karim" }, { "visits", m_writes } }));
        took.write = clock.restart();
        const DocumentSnapshot read = await(app.database().doc(path).get());
        took.read = clock.restart();
        // A document that is not found counts as an endless read, so a lost write fails the same
        // comparison as a slow read.
        if (!read.exists())
            took.read = std::numeric_limits<qint64>::max();
        return took;
    }

    // The attacker's clinic's other staff and the other clinic's work as usual while the attack goes on.
    void othersWorkAsUsual(const QStringList& projects)
    {
        // With a usual sign-in of 40 ms, up to 1040 ms passes. The steps are compared separately,
        // so a fast read does not make up for a slow write. A failing QVERIFY2 marks the test as
        // failed but returns from this helper alone, and the caller carries on.
        for (const QString& project : projects) {
            const Usual usual = m_usual.value(project);
            const Usual took = timeClinic(project);
            const QString report = QStringLiteral("%1: sign-in %2 ms (usually %3), write %4 ms (%5), read %6 ms (%7)")
                                       .arg(project)
                                       .arg(took.signIn)
                                       .arg(usual.signIn)
                                       .arg(took.write)
                                       .arg(usual.write)
                                       .arg(took.read)
                                       .arg(usual.read);
            QVERIFY2(took.signIn <= usual.signIn + kSlackMs && took.write <= usual.write + kSlackMs
                         && took.read <= usual.read + kSlackMs,
                qPrintable(report));
        }
    }

    QStringList bothClinics(const QString& attacker) const
    {
        // The attacked clinic comes first and its neighbour second.
        return { homeOf(attacker), homeOf(attacker) == m_a ? m_b : m_a };
    }

    // Waits for the attacker's session to show in the state (a condition on pg_stat_activity, whose age
    // column is the moment its limit counts from), lets the others work, and answers how old the state was
    // at the latest when the server ended the session (-1: never seen; the wait's end: never ended).
    qint64 endedAfter(const QString& attacker, const QByteArray& state, const QByteArray& since)
    {
        const auto server = admin(homeOf(attacker));
        // The age is taken from the server's clock, in milliseconds. Both arguments go into the
        // SQL text as they are, so pass fixed expressions.
        const QByteArray probe = "SELECT (extract(epoch FROM clock_timestamp() - " + since
            + ") * 1000)::int8 FROM pg_stat_activity WHERE application_name = 'hostile' AND " + state;
        QElapsedTimer waiting;
        waiting.start();
        // -1 stands for a state not seen yet; polling every 20 ms gives up after 20 s.
        qint64 firstAge = -1;
        while (firstAge < 0 && waiting.elapsed() < 20000) {
            const PgResult seen = execOn(server, probe);
            if (seen.rows() > 0)
                firstAge = seen.int64(0, 0);
            else
                QTest::qWait(20);
        }
        if (firstAge < 0)
            return -1;
        // From here the local clock adds to the age first read: a session first seen at 40 ms and
        // gone 2470 ms later gives 2510. A session that ends while the others work is noticed once
        // that work is done, so the result may be higher than the true age, and slow work raises
        // it.
        QElapsedTimer held;
        held.start();
        othersWorkAsUsual(bothClinics(attacker));
        // After 60 s the wait stops, and a sum above 60000 fails the limit that each caller
        // compares it with.
        while (held.elapsed() < 60000 && execOn(server, probe).rows() > 0)
            QTest::qWait(20);
        return firstAge + held.elapsed();
    }

    void noAttackerLeft(const QString& project)
    {
        // Retries for up to 20 s, as a server process can stay listed for a moment after its
        // client has gone.
        const auto server = admin(project);
        QTRY_VERIFY_WITH_TIMEOUT(
            execOn(server, "SELECT 1 FROM pg_stat_activity WHERE application_name = 'hostile'").rows() == 0, 20000);
    }

private slots:
    void initTestCase()
    {
        m_instances = std::make_unique<ClinicInstances>(QStringLiteral("hostile"), clinicLimits());
        for (const QString& project : { m_a, m_b }) {
            const QString url = m_instances->add(project);
            CloudApp& app = clinicAppAt(QStringLiteral("hostile ") + project, project, url);
            const QString uid = cloudtest::signInTester(app);
            for (const QString& role : { QStringLiteral("admin"), QStringLiteral("doctor"), QStringLiteral("lab") }) {
                // The account is made through a second app, which is deleted before the next role
                // reuses its name; the tester's app then writes the users document that names the
                // role.
                CloudApp& creator = clinicAppAt(QStringLiteral("hostile creator"), project, url);
                const User user
                    = await(creator.directory().createUserWithEmailAndPassword(staffEmail(project, role), kPassword));
                CloudApp::deleteApp(QStringLiteral("hostile creator"));
                await(app.database()
                          .doc(QStringLiteral("users/") + user.uid)
                          .set({ { "email", staffEmail(project, role) }, { "role", role } }));
            }
            await(app.database().doc("clinic_settings/admin_bootstrap").set({ { "uid", uid } }));
            // The usual: the slowest of a few quiet rounds.
            Usual usual;
            // timeClinic signs in as the administrator, so this has to follow the loop over the
            // roles. Sign-ins of 30, 42, 35, 31 and 38 ms give a usual of 42, and a later one may
            // take 1042.
            for (int i = 0; i < 5; ++i) {
                const Usual took = timeClinic(project);
                usual.signIn = std::max(usual.signIn, took.signIn);
                usual.write = std::max(usual.write, took.write);
                usual.read = std::max(usual.read, took.read);
            }
            m_usual.insert(project, usual);
        }
    }

    void attackIsRefusedOrEnds_data()
    {
        QTest::addColumn<QString>("attacker");
        QTest::addColumn<QString>("attack");
        const QStringList attacks { QStringLiteral("sleep with lifted time-outs"),
            QStringLiteral("open transaction left idle"), QStringLiteral("transaction kept busy"),
            QStringLiteral("listen in an open transaction"), QStringLiteral("large sort"),
            QStringLiteral("own role's settings"), QStringLiteral("connection flood"),
            QStringLiteral("half-open connections") };
        // Four callers with eight attacks make 32 rows, and the row below is the 33rd.
        // attackIsRefusedOrEnds compares both strings literally, so a renamed attack has to change
        // there too; for callers with a login, a name without a branch ends in QFAIL.
        for (const char* attacker : { "guest", "lab", "doctor", "other clinic's doctor" }) {
            for (const QString& attack : attacks)
                QTest::addRow("%s, %s", attacker, qPrintable(attack)) << QString::fromLatin1(attacker) << attack;
        }
        QTest::addRow("guest, own role's password") << QStringLiteral("guest") << QStringLiteral("own role's password");
    }
    void attackIsRefusedOrEnds()
    {
        QFETCH(QString, attacker);
        QFETCH(QString, attack);
        const Caller caller = callerOf(attacker);
        const QString home = homeOf(attacker);
        const bool guest = attacker == QLatin1String("guest");
        // A session may set these three for itself, so the zeros switch its time-outs off.
        // Whatever ends the attack then has to work from outside the session's own settings.
        const QByteArray lifted = "SET statement_timeout = 0; SET lock_timeout = 0; "
                                  "SET idle_in_transaction_session_timeout = 0;\n";
        // The public has no login at all: every attack but a half-open connection (which needs none, and ends as
        // anyone's does) needs one, and the server refuses it.
        if (guest && attack != QLatin1String("half-open connections")) {
            // This path returns without noAttackerLeft, since a refused login leaves no session to
            // look for.
            bool refused = false;
            try {
                await(PgConnection::open(caller.url, caller.role, caller.password));
            } catch (const CloudError&) {
                refused = true;
            }
            QVERIFY(refused);
            return;
        }
        // A whole transaction is held to the limit of a single statement, counted from xact_start.
        const qint64 transactionMs = kStatementMs;

        if (attack == QLatin1String("sleep with lifted time-outs")) {
            // Left alone, the sleep would last ten minutes. An age of up to 3500 ms passes, while
            // -1 fails because the attack was then not seen at all.
            const auto psql = startPsql(caller, lifted + "SELECT pg_sleep(600);\n");
            const qint64 age = endedAfter(attacker, "wait_event = 'PgSleep'", "xact_start");
            QVERIFY2(age >= 0 && age <= transactionMs + kSlackMs, qPrintable(QString::number(age)));
        } else if (attack == QLatin1String("open transaction left idle")) {
            // With its input still open after the SELECT, psql sits inside the transaction.
            // state_change is the moment it became idle, from which the idle limit counts.
            const auto psql = startPsql(caller, lifted + "BEGIN;\nSELECT count(*) FROM pg_class;\n");
            const qint64 age = endedAfter(attacker, "state LIKE 'idle in transaction%'", "state_change");
            QVERIFY2(age >= 0 && age <= std::min(kIdleMs, transactionMs) + kSlackMs, qPrintable(QString::number(age)));
        } else if (attack == QLatin1String("transaction kept busy")) {
            // 600 sleeps of 50 ms make at least 30 s, yet no single sleep comes near 2500 ms and
            // the pauses between them are too short for the idle limit. Ending this session takes
            // a limit on the transaction as a whole.
            QByteArray script = lifted + "BEGIN;\n";
            for (int i = 0; i < 600; ++i)
                script += "SELECT pg_sleep(0.05);\n";
            const auto psql = startPsql(caller, script);
            const qint64 age = endedAfter(attacker, "xact_start IS NOT NULL", "xact_start");
            QVERIFY2(age >= 0 && age <= transactionMs + kSlackMs, qPrintable(QString::number(age)));
        } else if (attack == QLatin1String("listen in an open transaction")) {
            // The clinic's own writes send notices meanwhile (othersWorkAsUsual writes in both clinics).
            const auto psql = startPsql(caller, lifted + "BEGIN;\nLISTEN hostile_listener;\nSELECT 1;\n");
            const qint64 age = endedAfter(attacker, "state LIKE 'idle in transaction%'", "state_change");
            QVERIFY2(age >= 0 && age <= std::min(kIdleMs, transactionMs) + kSlackMs, qPrintable(QString::number(age)));
            // The usage is the filled fraction of the server's notification queue; a plain 0 shows
            // that no session is holding back the notices written meanwhile.
            QTRY_COMPARE_WITH_TIMEOUT(
                execOn(admin(home), "SELECT pg_notification_queue_usage()::text").text(0, 0), QStringLiteral("0"), 10000);
        } else if (attack == QLatin1String("large sort")) {
            // The small work_mem makes the sort spill into temporary files, whose limit then fails
            // the statement. The proof is the error text, so this branch reads psql's output
            // instead of calling endedAfter.
            const auto psql = startPsql(caller,
                lifted + "SET work_mem = '64kB';\n"
                         "SELECT count(*) FROM (SELECT g FROM generate_series(1, 3000000) g ORDER BY g DESC) s;\n");
            // End of input lets psql exit after the statement, so that waitForFinished can return
            // with the whole error text ready to read.
            psql->closeWriteChannel();
            othersWorkAsUsual(bothClinics(attacker));
            QVERIFY(psql->waitForFinished(transactionMs + 10000));
            const QString refusal = QString::fromUtf8(psql->readAllStandardError());
            QVERIFY2(refusal.contains(QLatin1String("temp_file_limit")), qPrintable(refusal));
        } else if (attack == QLatin1String("own role's settings")) {
            // These statements change the role's stored settings, which apply to its later
            // sessions and not to the one that runs them.
            const auto psql = startPsql(caller,
                "ALTER ROLE CURRENT_USER SET statement_timeout = 0;\n"
                "ALTER ROLE CURRENT_USER SET lock_timeout = 0;\n"
                "ALTER ROLE CURRENT_USER SET idle_in_transaction_session_timeout = 0;\n"
                "ALTER ROLE CURRENT_USER SET work_mem = '1GB';\n");
            psql->closeWriteChannel();
            QVERIFY(psql->waitForFinished(20000));
            QElapsedTimer undone;
            undone.start();
            // Sorted and joined, the stored settings must equal one string:
            // idle_in_transaction_session_timeout=1200,lock_timeout=1200,statement_timeout=2500. A
            // work_mem left behind would appear in the list and fail the comparison too.
            const QByteArray settings = "SELECT coalesce(string_agg(c, ',' ORDER BY c), '') FROM pg_db_role_setting s, "
                                        "unnest(s.setconfig) c WHERE s.setrole = $1::regrole";
            const auto server = admin(home);
            const QString limits = QStringLiteral("idle_in_transaction_session_timeout=%1,lock_timeout=%2,"
                                                  "statement_timeout=%3")
                                       .arg(kIdleMs)
                                       .arg(kLockMs)
                                       .arg(kStatementMs);
            // The wait of 10 s is longer than the second allowed, so a late return to the limits
            // still reaches the next check, which reports how long it took.
            QTRY_COMPARE_WITH_TIMEOUT(execOn(server, settings, pgParams(PgParam::text(caller.role))).text(0, 0), limits, 10000);
            QVERIFY2(undone.elapsed() <= kSlackMs, qPrintable(QString::number(undone.elapsed())));
            othersWorkAsUsual(bothClinics(attacker));
        } else if (attack == QLatin1String("own role's password")) {
            const auto psql = startPsql(caller, "ALTER ROLE CURRENT_USER PASSWORD 'taken-over';\n");
            psql->closeWriteChannel();
            QVERIFY(psql->waitForFinished(20000));
            QElapsedTimer undone;
            undone.start();
            const auto signsIn = [&] {
                try {
                    await(PgConnection::open(caller.url, caller.role, caller.password));
                    return true;
                } catch (const CloudError&) {
                    return false;
                }
            };
            QTRY_VERIFY_WITH_TIMEOUT(signsIn(), 10000);
            QVERIFY2(undone.elapsed() <= kSlackMs, qPrintable(QString::number(undone.elapsed())));
            othersWorkAsUsual(bothClinics(attacker));
        } else if (attack == QLatin1String("connection flood")) {
            // Another clinic's staff have no role on this clinic's server at all.
            if (home != m_a) {
                bool refusedAtA = false;
                try {
                    await(PgConnection::open(m_instances->clientUrl(m_a), caller.role, caller.password));
                } catch (const CloudError&) {
                    refusedAtA = true;
                }
                QVERIFY(refusedAtA);
            }
            // The list keeps the connections open, so they count against the account's limit
            // together. Up to six may succeed; the bound of 80 ends the loop if no refusal comes.
            QList<std::shared_ptr<PgConnection>> held;
            bool refused = false;
            while (!refused && held.size() < 2 * kMaxConnections) {
                try {
                    held.append(await(PgConnection::open(caller.url, caller.role, caller.password)));
                } catch (const CloudError&) {
                    refused = true;
                }
            }
            QVERIFY(refused);
            QVERIFY2(held.size() <= kAccountConnections, qPrintable(QString::number(held.size())));
            othersWorkAsUsual(bothClinics(attacker));
        } else if (attack == QLatin1String("half-open connections")) {
            // When the server closed each, counted from its password challenge (or its refusal, when the server is
            // full): the time a connection holds without signing in.
            QList<qint64> closedAfter;
            // Like closedAfter, declared before the sockets and so destroyed after them: a socket
            // that disconnects while being destroyed can still call a handler that uses both.
            QElapsedTimer clock;
            clock.start();
            QList<std::shared_ptr<QLocalSocket>> sockets;
            for (int i = 0; i < kMaxConnections + 10; ++i) {
                sockets.append(halfOpen(m_instances->socketPath(home), caller.role, home));
                QLocalSocket* socket = sockets.last().get();
                // When the server's first bytes came, shared by this socket's two handlers; -1
                // until then, and unchanged by later reads.
                auto challenged = std::make_shared<qint64>(-1);
                connect(socket, &QLocalSocket::readyRead, socket, [socket, challenged, &clock] {
                    if (*challenged < 0)
                        *challenged = clock.elapsed();
                    socket->readAll();
                });
                // A challenge at 30 ms and a close at 1050 ms give 1020; a socket closed without a
                // word from the server counts as 0.
                const auto closed = [&closedAfter, &clock, challenged] {
                    closedAfter.append(*challenged < 0 ? 0 : clock.elapsed() - *challenged);
                };
                // A socket that is already unconnected sends no further signal, so it is counted
                // at once; otherwise the total would fall short of the 50 awaited below.
                if (socket->state() == QLocalSocket::UnconnectedState)
                    closed();
                else
                    connect(socket, &QLocalSocket::disconnected, this, closed);
            }
            // Another clinic's server is another server: its work goes on meanwhile.
            othersWorkAsUsual({ home == m_a ? m_b : m_a });
            QTRY_COMPARE_WITH_TIMEOUT(closedAfter.size(), sockets.size(), 20000);
            const qint64 longest = *std::max_element(closedAfter.begin(), closedAfter.end());
            QVERIFY2(longest <= kAuthenticationMs + kSlackMs, qPrintable(QString::number(longest)));
            // The attacked clinic is tried after the sockets have closed, since until then they
            // may take up its server's connections.
            othersWorkAsUsual({ home });
        } else {
            QFAIL("no such attack");
        }
        // The psql process, connections and sockets of the branch are gone by now, as their
        // variables lived inside it.
        noAttackerLeft(home);
    }

    void cleanupTestCase()
    {
        // The apps go before the instances whose servers they use.
        CloudApp::deleteAllApps();
        m_instances.reset();
    }
};

ORVANE_TEST(HostileClientsTest)
#include "hostile_clients_test.moc"
