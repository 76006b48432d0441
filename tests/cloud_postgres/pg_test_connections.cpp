/*
 * Opens PostgreSQL connections for the tests and runs SQL, psql scripts and the cluster script.
 * The connection helpers rest on connectionAs, and it and execOn wait through cloudtest::await, so
 * callers get finished results. Default addresses and the directory's password come from
 * environment variables, which have to be set beforehand. otherClient and addStaff work through
 * whole apps instead.
 */
#include "pg_test_connections.h"

#include "platform/cloud/cloud_app.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/user_directory.h"
#include "support/cloud_fixture.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <libpq-fe.h>

namespace pgtest {

std::shared_ptr<cloud::PgConnection> connectionAs(const QString& role, const QString& password, const QString& url)
{
    // A given url wins. Without one, an empty role selects the administrator's address and a named
    // role the ordinary one.
    const QString address = !url.isEmpty() ? url
                          : qEnvironmentVariable(role.isEmpty() ? "ORVANE_TEST_ADMIN_DATABASE_URL" : "ORVANE_TEST_DATABASE_URL");
    return cloudtest::await(cloud::PgConnection::open(address, role, password));
}

cloud::ServerLogin guestLogin()
{
    return cloud::ServerSession::guestLogin(qEnvironmentVariable("ORVANE_TEST_DATABASE_URL"));
}

bool signsIn(const cloud::ServerLogin& login, const QString& url)
{
    try {
        // Nobody keeps the returned pointer, so the connection is let go at once. Any CloudError
        // counts as no sign-in.
        connectionAs(login.role, login.password, url);
        return true;
    } catch (const cloud::CloudError&) {
        return false;
    }
}

std::shared_ptr<cloud::PgConnection> directory()
{
    return connectionAs(QStringLiteral("orvane_directory"), qEnvironmentVariable("ORVANE_TEST_SERVICE_PASSWORD"));
}

QString accountRole(const QString& projectId, const QString& email, const QString& url)
{
    // As the set-up administrator of that database, who reads the accounts.
    const QString admin = qEnvironmentVariable("ORVANE_TEST_ADMIN_DATABASE_URL");
    // Takes everything from "user=" to the end, so the administrator's address must have that
    // parameter. "user=setup" is then joined to url with "&" if it already has a "?", and with "?"
    // if not.
    const QString user = admin.mid(admin.indexOf(QLatin1String("user=")));
    const QString address = url.isEmpty() ? admin : url + (url.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + user;
    const cloud::PgResult r = execOn(connectionAs({}, {}, address),
        "SELECT role_name FROM orvane.accounts WHERE project = $1 AND email_key = $2",
        cloud::pgParams(cloud::PgParam::text(projectId), cloud::PgParam::text(email.trimmed().toLower())));
    // No match, or more than one, gives an empty name.
    return r.rows() == 1 ? r.text(0, 0) : QString();
}

cloud::PgResult execOn(const std::shared_ptr<cloud::PgConnection>& db, const QByteArray& sql, QList<cloud::PgParam> params)
{
    // Held until the function returns, so the statement runs and is answered under the lease.
    cloud::PgConnection::Lease lease = cloudtest::await(db->lease());
    return cloudtest::await(db->exec(sql, params));
}

QStringList heardOn(const std::shared_ptr<cloud::PgConnection>& db)
{
    // Notifications reach a listener in the order of their commits: once the connection hears the mark it sends
    // itself now, it has heard everything committed before.
    const QByteArray mark = "orvane_test_heard";
    // LISTEN has to come before NOTIFY, or the connection would miss its own mark and the wait
    // would run out.
    execOn(db, "LISTEN " + mark);
    execOn(db, "NOTIFY " + mark);
    QStringList heard;
    bool marked = false;
    const auto read = [&db, &heard, &marked, &mark] {
        // PQconsumeInput takes in what has arrived without waiting for more; the loop then empties
        // the queue, going on past the mark if other notices follow it.
        PQconsumeInput(db->handle());
        while (PGnotify* n = PQnotifies(db->handle())) {
            if (mark == n->relname)
                marked = true;
            else
                heard.append(QString::fromUtf8(n->extra));
            // libpq hands over ownership of each notice, so it is freed here.
            PQfreemem(n);
        }
        return marked;
    };
    const bool complete = QTest::qWaitFor(read, 30000);
    execOn(db, "UNLISTEN " + mark);
    if (!complete)
        qWarning() << "the connection did not hear its own mark within 30 s";
    // After a time-out the list may be incomplete, and the warning above is the sign of it.
    return heard;
}

bool writeUntilHeard(const std::function<void(int)>& write, const std::function<bool()>& heard)
{
    QElapsedTimer clock;
    clock.start();
    // Nothing is written if heard() already holds. Otherwise each write gets up to a second to be
    // heard before the next, and no new one starts after a minute.
    for (int n = 1; !heard() && clock.elapsed() < 60000; ++n) {
        write(n);
        (void)QTest::qWaitFor(heard, 1000); // else written again: this write may have gone before it listened
    }
    return heard();
}

bool clusterDoes(const QString& action)
{
    QProcess p;
    p.start(QStringLiteral(POSTGRES_CLUSTER_SCRIPT), {action, qEnvironmentVariable("ORVANE_TEST_CLUSTER_DIR")});
    // A script that runs over a minute, crashes or exits with a code other than 0 gives false.
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

int runPsql(const QString& url, const QByteArray& script)
{
    QString psql = QStandardPaths::findExecutable(QStringLiteral("psql"));
    if (psql.isEmpty())
        psql = QStringLiteral("/usr/lib/postgresql/15/bin/psql");
    QProcess process;
    // ON_ERROR_STOP makes psql stop at the first failing statement and exit with 3; without it the
    // script would go on and could still end with 0.
    process.start(psql, {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                         QStringLiteral("-d"), url});
    process.write(script);
    process.closeWriteChannel();
    process.waitForFinished(60000);
    if (process.exitCode() != 0)
        qWarning("%s", process.readAllStandardError().constData());
    return process.exitCode();
}

cloud::CloudApp& otherClient(const QString& projectId, const QString& name)
{
    cloud::CloudOptions options = cloudtest::optionsFor(projectId);
    // Joined with "&", so the address from optionsFor must already have a query part.
    options.databaseUrl += QStringLiteral("&application_name=") + name + QStringLiteral("-client");
    // Removes an app left under this name by an earlier call, so that the name is free again.
    cloud::CloudApp::deleteApp(name);
    cloud::CloudApp& app = cloud::CloudApp::initializeApp(options, name);
    cloudtest::signInTester(app);
    return app;
}

QString addStaff(cloud::CloudApp& admin, const QString& email, const QString& password, const QString& role)
{
    // The helper app makes the account, and the administrator's app writes the users document,
    // which needs the new uid and so comes second.
    cloud::CloudApp& creator = cloudtest::freshSignedOutApp(QStringLiteral("account_creator"), admin.options().projectId);
    const cloud::User user = cloudtest::await(creator.directory().createUserWithEmailAndPassword(email, password));
    cloud::CloudApp::deleteApp(QStringLiteral("account_creator"));
    const cloud::ValueMap record{{QStringLiteral("email"), email}, {QStringLiteral("role"), role}};
    cloudtest::await(admin.database().doc(QStringLiteral("users/") + user.uid).set(record));
    return user.uid;
}

} // namespace pgtest
