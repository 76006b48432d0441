// A server clinic's client through a cut: the day's queue of 200 entries answered from the offline copy,
// a write acknowledged while the server is stopped, and 1,000 kept writes sent when it is back (each
// an increment of one counter, so a lost or doubled one shows in its value), timed from the moment the
// client finds the server again until its queue is empty. Starts its own throw-away
// PostgreSQL cluster (scripts/test-postgres-cluster) in a temporary folder and stops it at the end.
//   bench_offline
// Ends with one line "bench offline cache_day_queue_ms=... queued_write_ms=... replay_1000_s=... lost=N
// duplicated=N".

#include "support/bench_support.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/internal/database_core.h"
#include "platform/cloud/internal/offline_store.h"
#include "platform/cloud/listener.h"
#include "platform/cloud/query.h"
#include "platform/cloud/write_batch.h"
#include "platform/storage/app_folders.h"
#include "support/task_wait.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

using namespace cloud;
using cloudtest::waitTask;

namespace {

constexpr int dayEntries = 200;
constexpr int keptWrites = 1000;
const QString kDay = QStringLiteral("2026-12-14");

QString clusterScript(const QStringList& arguments)
{
    QProcess p;
    p.start(QStringLiteral(POSTGRES_CLUSTER_SCRIPT), arguments);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        qFatal("test-postgres-cluster %s failed: %s", qPrintable(arguments.join(QLatin1Char(' '))),
               p.readAllStandardError().constData());
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

void waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    const bench::SteadyClock::time_point end = bench::SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done() && bench::SteadyClock::now() < end)
        bench::waitForEvents(5);
}

qint64 counterOn(Database db)
{
    const DocumentSnapshot d = waitTask(db.doc(QStringLiteral("counters/fees")).get());
    return d.exists() ? d.data().value(QStringLiteral("n")).toInteger() : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    platform::AppFolders::overrideRoot(root.path());
    const QString cluster = QStringLiteral("/tmp/orvane-bench-offline-%1").arg(QCoreApplication::applicationPid());
    clusterScript({QStringLiteral("start"), cluster});
    const QString url = clusterScript({QStringLiteral("url"), cluster});
    const QString project = QStringLiteral("benchoffline%1").arg(QCoreApplication::applicationPid());

    CloudApp& clinic = bench::openBenchClinic(project, url);
    Database db = clinic.database();
    WriteBatch day = db.batch();
    for (int i = 0; i < dayEntries; ++i) {
        day.set(db.doc(QStringLiteral("queue/e%1").arg(i, 3, 10, QLatin1Char('0'))),
                {{"day", kDay}, {"position", i}, {"status", "waiting"}});
    }
    waitTask(day.commit());
    waitTask(db.doc(QStringLiteral("counters/fees")).set({{"n", 0}}));
    const Query dayQueue = db.collection(QStringLiteral("queue")).where(QStringLiteral("day"), Op::Eq, kDay).orderBy(QStringLiteral("position"));
    waitTask(dayQueue.get());
    counterOn(db);
    bool offline = false;
    auto probe = db.doc(QStringLiteral("clinic_settings/connectivity_probe"))
                     .listen([&](const DocumentSnapshot& s) { offline = s.metadata().isFromCache; }, {}, true);

    clusterScript({QStringLiteral("halt"), cluster});
    waitUntil([&] { return offline; }, 20000);

    std::vector<double> cacheReads;
    for (int i = 0; i < 30; ++i) {
        qsizetype size = 0;
        cacheReads.push_back(bench::timeMs([&] { size = waitTask(dayQueue.get()).size(); }));
        if (size != dayEntries)
            qFatal("the day's queue from cache has %lld entries", qlonglong(size));
    }
    std::vector<double> writes;
    for (int i = 0; i < keptWrites; ++i) {
        writes.push_back(bench::timeMs([&] {
            waitTask(db.doc(QStringLiteral("counters/fees")).update({{"n", FieldValue::increment(1)}}));
        }));
    }

    // The moment the client finds the server again (within its reconnect delay): the sending starts there.
    DatabaseBackend& backend = db.core()->backend();
    std::optional<bench::SteadyClock::time_point> back;
    QObject::connect(&backend, &DatabaseBackend::servingChanged, &backend, [&] {
        if (!backend.servesFromCache() && !back)
            back = bench::SteadyClock::now();
    });
    const std::shared_ptr<OfflineStore> kept
        = OfflineStore::open(OfflineStore::fileFor(project, clinic.directory().currentUser()->uid));
    clusterScript({QStringLiteral("resume"), cluster});
    const bench::SteadyClock::time_point started = bench::SteadyClock::now();
    waitUntil([&] { return back.has_value(); }, 30000);
    waitUntil([&] { return !kept->hasPending(); }, 60000);
    const bench::SteadyClock::time_point sent = bench::SteadyClock::now();
    const double reconnectSeconds = bench::millis(back.value_or(started) - started) / 1000;
    const double replaySeconds = bench::millis(sent - back.value_or(sent)) / 1000;
    CloudOptions readerOptions = clinic.options();
    CloudApp& reader = CloudApp::initializeApp(readerOptions, QStringLiteral("reader"));
    reader.database().setPersistenceEnabled(false);
    bench::signInBenchUser(reader);
    const qint64 n = counterOn(reader.database());

    const double cacheMs = bench::percentile(cacheReads, 50);
    const double writeMs = bench::percentile(writes, 50);
    std::printf("day's queue of %d from cache      p50 %.3f ms  p99 %.3f ms  (target <= 5)\n", dayEntries, cacheMs,
                bench::percentile(cacheReads, 99));
    std::printf("write acknowledged while offline  p50 %.3f ms  p99 %.3f ms  (target <= 5)\n", writeMs,
                bench::percentile(writes, 99));
    std::printf("server found again after          %.2f s\n", reconnectSeconds);
    std::printf("%d kept writes landed after      %.2f s (from then; target <= 2)\n", keptWrites, replaySeconds);
    std::printf("counter on the server             %lld (expected %d)\n", qlonglong(n), keptWrites);

    probe.reset();
    CloudApp::deleteAllApps();
    clusterScript({QStringLiteral("stop"), cluster});
    std::printf("bench offline cache_day_queue_ms=%.3f queued_write_ms=%.3f replay_1000_s=%.2f lost=%lld duplicated=%lld\n",
                cacheMs, writeMs, replaySeconds, qlonglong(std::max<qint64>(0, keptWrites - n)),
                qlonglong(std::max<qint64>(0, n - keptWrites)));
    return 0;
}
