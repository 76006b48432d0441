// The clinic day at the desk: a day of 200 queue entries in a clinic of 100k patients. Measures adding a
// patient to the queue, the first list of today's stream, and the delay from a status change in one
// process (a second window) to today's stream in this one. The embedded backend always runs; a
// PostgreSQL database runs too when its address is given.
//   bench_clinic_day [--database-url postgresql://...] [--patients N]
// ORVANE_BENCH_DATABASE_URL gives the address too. Ends with one line "bench clinic_day name=value ...".

#include "support/bench_support.h"

#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/live_stream.h"
#include "platform/cloud/write_batch.h"
#include "platform/storage/app_folders.h"
#include "services/queue/queue_service.h"
#include "support/task_wait.h"
#include "utils/clock.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using cloudtest::waitTask;
using bench::SteadyClock;

namespace {

constexpr int kEntries = 200;
// Must be the same day as the clock set in runClinic, because entries are added under this date
// but read back through today's stream.
const QString kBenchDay = QStringLiteral("2026-03-10");

// Pads to seven digits, so 331 gives p0000331. populate and the queue loop both build ids here,
// which makes the queued ids match stored patients.
QString patientId(int i)
{
    return QStringLiteral("p%1").arg(i, 7, 10, QLatin1Char('0'));
}

void populate(cloud::Database db, int patients)
{
    const auto start = SteadyClock::now();
    for (int i = 0; i < patients;) {
        cloud::WriteBatch batch = db.batch();
        // The inner loop advances i as well, so each batch carries on where the last one ended.
        // With 100000 patients that is 222 batches of 450 and a last one of 100.
        for (int j = 0; j < 450 && i < patients; ++j, ++i) {
            batch.set(db.collection(QStringLiteral("patients")).doc(patientId(i)),
                      {{QStringLiteral("fullName"), QStringLiteral("Patient %1").arg(i)},
                       {QStringLiteral("patientNumber"), QString::number(100000 + i)}});
        }
        waitTask(batch.commit());
    }
    // Some money on the books, as a clinic has: the free-revisit check reads a patient's payments.
    cloud::WriteBatch fees = db.batch();
    // Steps of 97 spread the fees over the patients: the last one, i = 449, belongs to p0043553,
    // within the default 100000.
    for (int i = 0; i < 450; ++i) {
        fees.set(db.collection(QStringLiteral("payments")).doc(QStringLiteral("fee%1").arg(i)),
                 {{QStringLiteral("patientId"), patientId(i * 97)}, {QStringLiteral("type"), QStringLiteral("visit")},
                  {QStringLiteral("amount"), 10000.0}, {QStringLiteral("date"), QStringLiteral("2026-03-01")}});
    }
    waitTask(fees.commit());
    std::printf("populated %d patients in %.1f s\n", patients, bench::millis(SteadyClock::now() - start) / 1000);
    std::fflush(stdout);
}

// Times in milliseconds. -1 stands for a figure that was not measured, since no real duration of
// an add or a first list is negative.
struct Figures {
    double addMedian = -1;
    double firstSnapshotMedian = -1;
    double statusSeenP99 = -1;
    double statusSeenMedian = -1;
};

// The second window: starts every entry of the day, one by one, spaced out.
int runWriter(const QStringList& args)
{
    // Runs in the child process with the arguments runClinic passes: the root folder, the project
    // and the address. The root is set before the clinic is opened, so both processes work under
    // the same folder.
    platform::AppFolders::overrideRoot(args.at(2));
    cloud::CloudApp& app = bench::openBenchClinic(args.at(3), args.at(4));
    const services::QueueService queue(app.database());
    const QList<models::QueueEntry> day = waitTask(queue.getQueueForDate(kBenchDay));
    for (const models::QueueEntry& e : day) {
        waitTask(queue.updateStatus(e.id, models::QueueStatus::inProgress));
        // Spacing the changes keeps them from piling up in one burst. Over 200 entries the pauses
        // alone take at least 2 seconds, well inside the parent's 120-second limit.
        QThread::msleep(10);
    }
    return 0;
}

Figures runClinic(const QString& root, const QString& project, const QString& url, int patients)
{
    Figures f;
    // main can call this function twice, so the app of the earlier run is removed before the next
    // clinic is opened.
    cloud::CloudApp::deleteAllApps();
    cloud::CloudApp& app = bench::openBenchClinic(project, url);
    cloud::Database db = app.database();
    populate(db, patients);
    utils::Clock::setForTesting([] { return QDateTime(QDate(2026, 3, 10), QTime(9, 0)); });
    const services::QueueService queue(db);

    std::vector<double> adds;
    for (int i = 0; i < kEntries; ++i) {
        services::QueueAddOptions options;
        options.dateStr = kBenchDay;
        const auto start = SteadyClock::now();
        // The factor 331 scatters the entries over the clinic instead of taking neighbouring
        // patients. With 100000 patients the last entry uses 199 * 331 = 65869, so nothing wraps
        // and no patient is queued twice.
        waitTask(queue.addToQueue(QStringLiteral("bench"), patientId(i * 331 % patients), QStringLiteral("Patient"),
                                  QString(), options));
        adds.push_back(bench::millis(SteadyClock::now() - start));
    }
    f.addMedian = bench::percentile(adds, 50, -1);

    std::vector<double> firsts;
    for (int r = 0; r < 30; ++r) {
        bool got = false;
        const auto start = SteadyClock::now();
        // Each round makes a new subscription, and the old one is destroyed at the end of the loop
        // body, so a first delivery is timed every time. got is declared before sub because the
        // callback writes to it by reference.
        const std::unique_ptr<cloud::Subscription> sub = queue.getTodayQueueStream({.syncPublicCounts = false})
                                                             .listen([&got](const QList<models::QueueEntry>&) { got = true; });
        while (!got)
            bench::waitForEvents(5);
        firsts.push_back(bench::millis(SteadyClock::now() - start));
    }
    f.firstSnapshotMedian = bench::percentile(firsts, 50, -1);

    std::vector<double> seen;
    // A delivery carries a list of entries, not just the one that changed, so an entry already in
    // progress turns up again. The set lets only its first sighting count. Both containers are
    // declared before the subscription, so they outlive the callback that refers to them.
    QSet<QString> started;
    const std::unique_ptr<cloud::Subscription> sub
        = queue.getTodayQueueStream({.syncPublicCounts = false}).listen([&](const QList<models::QueueEntry>& list) {
              // Read once per delivery, so entries first seen in the same list share one arrival
              // time. The difference is in microseconds: 12500 becomes 12.5 ms.
              const qint64 now = cloud::Timestamp::now().micros;
              for (const models::QueueEntry& e : list) {
                  if (e.isInProgress() && e.startedAt && !started.contains(e.id)) {
                      started.insert(e.id);
                      seen.push_back(double(now - cloud::Timestamp::fromDateTime(*e.startedAt).micros) / 1000.0);
                  }
              }
          });
    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedChannels);
    writer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--writer"), root, project, url});
    const auto deadline = SteadyClock::now() + std::chrono::seconds(120);
    // Waits for both the writer's exit and all 200 entries, as the last changes may arrive after
    // the writer has ended. If the writer fails to start, the loop runs to the deadline, and the
    // count of changes printed below shows how many were seen.
    while ((writer.state() != QProcess::NotRunning || started.size() < kEntries) && SteadyClock::now() < deadline)
        bench::waitForEvents(20);
    f.statusSeenP99 = bench::percentile(seen, 99, -1);
    f.statusSeenMedian = bench::percentile(seen, 50, -1);
    std::printf("%s: add %.2f ms median, first snapshot %.2f ms median, status seen %.2f ms median / %.2f ms p99 "
                "(%d changes seen)\n",
                url.isEmpty() ? "embedded" : "PostgreSQL", f.addMedian, f.firstSnapshotMedian, f.statusSeenMedian,
                f.statusSeenP99, int(seen.size()));
    std::fflush(stdout);
    utils::Clock::setForTesting({});
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    // An empty address for the embedded backend still counts as an argument, so the size is 5 for
    // both backends. This comes before the temporary folder is made, because the child must use
    // its parent's.
    if (args.size() == 5 && args.at(1) == QLatin1String("--writer"))
        return runWriter(args);

    QString url = qEnvironmentVariable("ORVANE_BENCH_DATABASE_URL");
    int patients = 100000;
    // Stops one short of the end, so an option without a value after it is ignored. An address
    // given here replaces the one from the environment, and a repeated option takes its last
    // value.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--database-url"))
            url = args.at(i + 1);
        else if (args.at(i) == QLatin1String("--patients"))
            patients = args.at(i + 1).toInt();
    }
    QTemporaryDir root;
    platform::AppFolders::overrideRoot(root.path());
    // The process id keeps the project names of separate runs apart, and the final e or s
    // separates the two backends within one run, as in benchday4242e.
    const QString stamp = QString::number(QCoreApplication::applicationPid());
    const Figures embedded = runClinic(root.path(), QStringLiteral("benchday") + stamp + QStringLiteral("e"), {}, patients);
    QString line = QStringLiteral("bench clinic_day patients=%1 entries=%2 add_median_ms=%3 first_snapshot_ms=%4 "
                                  "status_seen_median_ms=%5 status_seen_p99_ms=%6")
                       .arg(patients)
                       .arg(kEntries)
                       .arg(embedded.addMedian, 0, 'f', 2)
                       .arg(embedded.firstSnapshotMedian, 0, 'f', 2)
                       .arg(embedded.statusSeenMedian, 0, 'f', 2)
                       .arg(embedded.statusSeenP99, 0, 'f', 2);
    // The server's figures are appended with a pg_ prefix, so the embedded names stay the same
    // whether or not an address was given.
    if (!url.isEmpty()) {
        const Figures server = runClinic(root.path(), QStringLiteral("benchday") + stamp + QStringLiteral("s"), url, patients);
        line += QStringLiteral(" pg_add_median_ms=%1 pg_first_snapshot_ms=%2 pg_status_seen_median_ms=%3 "
                               "pg_status_seen_p99_ms=%4")
                    .arg(server.addMedian, 0, 'f', 2)
                    .arg(server.firstSnapshotMedian, 0, 'f', 2)
                    .arg(server.statusSeenMedian, 0, 'f', 2)
                    .arg(server.statusSeenP99, 0, 'f', 2);
    }
    // Done while root still exists, since QTemporaryDir deletes the folder when main returns.
    cloud::CloudApp::deleteAllApps();
    std::printf("%s\n", qPrintable(line));
    return 0;
}
