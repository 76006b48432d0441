/*
 * Shared helpers for the benchmarks: event waiting, processor time, memory and load figures,
 * percentiles, and opening a clinic project. With a database address, opening first registers the
 * project on the server, then initializes the app, then signs the bench user in, creating its
 * account when the sign-in is refused. Without an address the app is only initialized. Server
 * set-up steps run on connections of their own, opened from the address, and each cloud call is
 * waited for before the next begins.
 */
#include "bench_support.h"

#include "platform/cloud/cloud_app.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/user_directory.h"
#include "support/task_wait.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>

namespace bench {

void waitForEvents(int ms)
{
    // The timer is what ends the wait below when no other event arrives. It is local, so an early
    // return leaves no late wake-up behind.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(std::max(ms, 0));
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

double threadCpuMs()
{
    timespec now {};
    // Counts only the calling thread, so two readings can be subtracted only if both were taken on
    // the same thread.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void reportHold(QElapsedTimer since, qint64 heldNs, double cpuMs)
{
    // Read once, on the first call; later changes to the variable have no effect. Unset gives -1,
    // which turns reporting off, while 0 reports every hold of measurable length.
    static const double overMs = qEnvironmentVariableIsSet("BENCH_HOLDS_OVER_MS")
        ? qEnvironmentVariable("BENCH_HOLDS_OVER_MS").toDouble()
        : -1;
    if (overMs < 0 || double(heldNs) / 1e6 <= overMs)
        return;
    // The timer's own start is the start of the hold, so the caller must report before restarting
    // it.
    const double startS = double(since.msecsSinceReference()) / 1e3;
    std::fprintf(stderr, "hold %.3f %.3f %.0f ms (%.0f ms own)\n", startS, startS + double(heldNs) / 1e9,
        double(heldNs) / 1e6, cpuMs);
}

double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The kernel gives this figure in kB: 204800 becomes 200 MB.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

double percentile(std::vector<double> samples, int p, double empty)
{
    if (samples.empty())
        return empty;
    std::sort(samples.begin(), samples.end());
    // Eleven samples at p = 50 give index 5, the sixth value. At p = 100 the index would be 11,
    // one past the end, so it is capped at the last sample.
    return samples[std::min(samples.size() - 1, samples.size() * size_t(p) / 100)];
}

void signInBenchUser(cloud::CloudApp& app, const QString& email)
{
    const QString password = QStringLiteral("bench-password");
    cloud::UserDirectory directory = app.directory();
    try {
        cloudtest::waitTask(directory.signInWithEmailAndPassword(email, password));
        return;
    } catch (const cloud::CloudError& e) {
        // Only a refused credential is taken to mean that the account does not exist yet; other
        // errors, such as a failed connection, go on to the caller.
        if (e.code() != QLatin1String("invalid-credential"))
            throw;
    }
    const cloud::User user = createFirstAccount(app, email, password);
    const cloud::ValueMap record { { QStringLiteral("email"), email },
        { QStringLiteral("role"), QStringLiteral("admin") } };
    // Written after the account exists because the record's path is the new user's uid.
    cloudtest::waitTask(app.database().doc(QStringLiteral("users/") + user.uid).set(record));
}

cloud::User createFirstAccount(cloud::CloudApp& app, const QString& email, const QString& password)
{
    cloud::UserDirectory directory = app.directory();
    const QString url = app.options().databaseUrl;
    if (url.isEmpty())
        return cloudtest::waitTask(directory.createUserWithEmailAndPassword(email, password));
    // This connection is used only to compute the verifier; the account itself is created over
    // another one.
    const std::shared_ptr<cloud::PgConnection> db = cloudtest::waitTask(cloud::PgConnection::open(url));
    // SCRAM's salt is random; the role name does not enter the verifier.
    const QString verifier = db->scramVerifier(QStringLiteral("orvane_u"), password);
    // The server receives the verifier, not the password, and the e-mail both as given and trimmed
    // in lower case.
    execAsAdministrator(url, "SELECT orvane.create_account($1, $2, $3, $4)",
        { cloud::PgParam::text(app.options().projectId), cloud::PgParam::text(email),
            cloud::PgParam::text(email.trimmed().toLower()), cloud::PgParam::text(verifier) });
    // The statement above ran outside the app's own session, so the app still has to sign in.
    return cloudtest::waitTask(directory.signInWithEmailAndPassword(email, password));
}

int execAsAdministrator(const QString& url, const QByteArray& sql, const QList<cloud::PgParam>& params)
{
    const std::shared_ptr<cloud::PgConnection> db = cloudtest::waitTask(cloud::PgConnection::open(url));
    // The lambda captures nothing and takes its arguments by value: the coroutine's frame then
    // owns them across each suspension.
    auto run = [](std::shared_ptr<cloud::PgConnection> c, QByteArray statement,
                   QList<cloud::PgParam> values) -> QCoro::Task<int> {
        // The lease is held in a local until the coroutine ends, so it covers the whole statement.
        cloud::PgConnection::Lease lease = co_await c->lease();
        const cloud::PgResult r = co_await c->exec(statement, values);
        co_return int(r.affectedRows());
    };
    return cloudtest::waitTask(run(db, sql, params));
}

void serveBenchProject(const QString& url, const QString& projectId)
{
    // An existing project is left as it is, so repeated runs can use the same name.
    execAsAdministrator(url, "INSERT INTO orvane.projects (project) VALUES ($1) ON CONFLICT DO NOTHING",
        { cloud::PgParam::text(projectId) });
}

double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // The first field of the line is the one-minute average.
    return file.readLine().split(' ').value(0).toDouble();
}

int runTestCluster(const QString& action, const QString& dir)
{
    // Blocks until the script ends; a script that cannot be started gives -2 and a crash -1.
    return QProcess::execute(QStringLiteral(POSTGRES_CLUSTER_SCRIPT), { action, dir });
}

QString testClusterAdminUrl(const QString& dir)
{
    // The host is a directory, which makes libpq connect through the Unix socket in it.
    return QStringLiteral("postgresql:///orvane_test?host=%1/socket&user=orvane_admin").arg(dir);
}

QString testClusterClientUrl(const QString& dir)
{
    return QStringLiteral("postgresql:///orvane_test?host=%1/socket").arg(dir);
}

cloud::CloudApp& openBenchClinic(const QString& project, const QString& url)
{
    cloud::CloudOptions options;
    options.projectId = project;
    options.apiKey = options.appId = QStringLiteral("bench");
    options.databaseUrl = url;
    // The project has to be on the server before the sign-in below, which may create an account in
    // it.
    if (!url.isEmpty())
        serveBenchProject(url, project);
    cloud::CloudApp& app = cloud::CloudApp::initializeApp(options);
    if (!url.isEmpty())
        signInBenchUser(app);
    return app;
}

} // namespace bench
