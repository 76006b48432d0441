// A busy clinic on the PostgreSQL backend: a throw-away cluster, a clinic with a year of history, and
// desks, doctors and waiting-room displays as separate processes acting at about ten times a busy
// clinic's pace. Reports the median and p99 of every operation and of a write reaching every other
// computer's live list, then checks that nothing was lost or applied twice. The second run restarts the
// server in the middle. See bench/README.md.

#include "support/batch_writer.h"
#include "support/bench_support.h"

#include "clinic_load_client.h"
#include "clinic_load_data.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/postgres/pg_connection.h"
#include "platform/cloud/user_directory.h"
#include "platform/storage/app_folders.h"
#include "support/task_wait.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <numeric>
#include <vector>

using namespace cloud;
using namespace pgload;
using cloudtest::waitTask;

namespace {

// The defaults describe the standard load. The command line can change the sizes, pace, outage and
// choice of runs, while the 6 desks, 4 doctors and 2 displays stay fixed, giving twelve client
// processes per run. An empty clusterDir is replaced in runCoordinator by a folder named after the
// process.
struct LoadOptions {
    int seconds = 60;
    int patients = 100000;
    int days = 365;
    int perDay = 60;
    int desks = 6;
    int doctors = 4;
    int displays = 2;
    int paceMs = 500;
    int outageMs = 2000;
    bool steady = true;
    bool restart = true;
    QString clusterDir;
};

struct Percentiles {
    double p50 = 0;
    double p99 = 0;
    double max = 0;
    int count = 0;
};

Percentiles percentilesOf(const std::vector<double>& samples)
{
    // There is no largest element to read in an empty list; the zeros with count 0 let report
    // print a row for it all the same.
    if (samples.empty())
        return {};
    return {bench::percentile(samples, 50), bench::percentile(samples, 99),
            *std::max_element(samples.begin(), samples.end()), int(samples.size())};
}

// The benchmark's staff member, created as the project's first administrator.
void createLoadUser(CloudApp& app)
{
    const User user = bench::createFirstAccount(app, benchEmail, benchPassword);
    waitTask(app.database().doc(QStringLiteral("users/") + user.uid).set({{"email", benchEmail}, {"role", "admin"}}));
}

// Writes the clinic in batches of 450: patients, and for every past day its queue (all seen by a
// doctor), visits, payments and the day's counters. Answers the batch times in milliseconds.
std::vector<double> populate(Database& db, const LoadOptions& o)
{
    bench::BatchWriter writer(db);
    // A fixed seed gives the same patients, amounts and doctors in each benchmark, so figures of
    // two runs rest on the same data. The dates still follow the clock.
    QRandomGenerator rng(42);
    // Sum of the history payments by patient number. It is gathered while the history is built and
    // then stored as paidTotal, because checkStoredState later compares that field with a recount
    // of all the patient's payments, old ones included.
    std::map<int, qint64> paid;
    std::vector<std::pair<DocumentRef, ValueMap>> history;
    // History starts at day 1, which is yesterday's side of the count. Day 0 gets no entries or
    // counters here, so what checkStoredState finds for today comes from the clients.
    for (int day = 1; day <= o.days; ++day) {
        const QString key = dayKey(day);
        qint64 dayAmount = 0;
        for (int position = 1; position <= o.perDay; ++position) {
            const int patient = rng.bounded(o.patients);
            const QString entryId = QStringLiteral("h%1_%2").arg(day).arg(position);
            // bounded(180) gives 0 to 179, so amounts run from 5000 to 49,750 in steps of 250.
            const qint64 amount = 5000 + 250 * rng.bounded(180);
            const QString doctor = QStringLiteral("doctor%1").arg(rng.bounded(o.doctors));
            // Whole days back from now, with a minute between positions, turned from milliseconds
            // into microseconds by the last factor. Day 1, position 3 lies 86,400,000 - 180,000 =
            // 86,220,000 ms in the past.
            const Timestamp at{(QDateTime::currentMSecsSinceEpoch() - qint64(day) * 86'400'000 + position * 60'000) * 1000};
            const QString patientId = patientPath(patient).section('/', 1);
            history.push_back({db.collection(queueCollection).doc(entryId),
                               {{"patientId", patientId}, {"patientName", patientName(patient)}, {"date", key},
                                {"position", qint64(position)}, {"status", statusDone}, {"doctorId", doctor},
                                {"rev", qint64(3)}}});
            history.push_back({db.collection(visitsCollection).doc(QStringLiteral("v_") + entryId),
                               {{"patientId", patientId}, {"queueId", entryId}, {"date", key}, {"doctorId", doctor},
                                {"complaint", "Check-up"}, {"notes", "Examined."}, {"createdAt", at},
                                {"rev", qint64(1)}}});
            history.push_back({db.collection(paymentsCollection).doc(QStringLiteral("y_") + entryId),
                               {{"patientId", patientId}, {"date", key}, {"amount", amount}, {"method", "cash"},
                                {"rev", qint64(1)}}});
            paid[patient] += amount;
            dayAmount += amount;
        }
        // `next` holds the number of positions already given out, not the one to give next: 60
        // entries at positions 1 to 60 store 60. checkStoredState relies on this when it compares
        // the counter with the number of entries.
        history.push_back({db.doc(queueCounterPath(key)), {{"next", qint64(o.perDay)}}});
        history.push_back({db.doc(paidCounterPath(key)), {{"count", qint64(o.perDay)}, {"amount", dayAmount}}});
    }
    for (int i = 0; i < o.patients; ++i) {
        ValueMap data = patientDocument(i, patientName(i));
        // A patient without history gets an explicit 0, since a missing total would fail the later
        // check. Asking count() first keeps the lookup from adding empty entries to the map.
        data.insert(QStringLiteral("paidTotal"), paid.count(i) ? paid[i] : qint64(0));
        writer.set(db.doc(patientPath(i)), data);
    }
    for (const auto& [document, fields] : history)
        writer.set(document, fields);
    writer.finish();
    return writer.commitMs();
}

// What the clients of one run measured, merged.
struct RunResult {
    // Also the prefix of the run's figures in the machine-readable line, which keeps the steady
    // and restart runs apart there.
    QString name;
    double loadBefore = 0;
    double loadAfter = 0;
    // Samples by operation name, pooled from the clients. Percentiles are taken over the pooled
    // samples, not averaged from percentiles of single clients.
    std::map<QString, std::vector<double>> ops;
    std::map<QString, std::vector<double>> exchanges; // round trips while an operation ran
    std::map<QString, std::vector<double>> tries;     // runs of a transaction's body
    std::map<QString, int> failures;
    std::vector<double> seen;
    std::vector<double> stalls; // event-loop gaps of a client over 10 ms
    double stallsBusyMs = 0;    // of those, the time the client's thread ran
    double stallsQueuedMs = 0;  // and the time it waited for a processor
    QList<std::pair<QString, qint64>> acks;
    int lostRaces = 0;
    int staleLists = 0;
    int lists = 0;
    int fromCache = 0;
    int unrecovered = 0;
    int clientsFailed = 0;
    qint64 longestOutageMs = 0;
    // Checks against the stored state.
    int lost = 0;
    int duplicated = 0;
    int counterMismatches = 0;
};

// Starts the clients as processes of this same program, stops and restarts the server in the
// middle if asked, waits for the clients to end, and merges the JSON report each was told to
// write. The fields for lost, duplicated and mismatched data stay zero here; checkStoredState
// fills them afterwards.
RunResult runClients(const LoadOptions& o, const QString& project, const QString& url, const QString& folder,
                     const QString& name, bool restartServer)
{
    RunResult result;
    result.name = name;
    result.loadBefore = loadAverage();
    // Sign-in, first reads and one untimed action of each kind before the timed run.
    const qint64 startMs = QDateTime::currentMSecsSinceEpoch() + 6000;
    const qint64 endMs = startMs + qint64(o.seconds) * 1000;
    const qint64 checkMs = endMs + 3000;
    std::vector<std::unique_ptr<QProcess>> clients;
    QStringList outFiles;
    const auto spawn = [&](const QString& role, int count) {
        for (int i = 0; i < count; ++i) {
            // The run's name is part of the file name, as in steady-desk0.json, so the second run
            // does not overwrite or read the first one's reports. main also derives the client's
            // data folder from this name.
            const QString out = QStringLiteral("%1/%2-%3%4.json").arg(folder, name, role).arg(i);
            outFiles << out;
            // A QProcess can be neither copied nor moved, so the growing vector holds pointers.
            auto process = std::make_unique<QProcess>();
            process->setProcessChannelMode(QProcess::ForwardedChannels);
            // main reads these by position: the eleven values here plus the program name make the
            // twelve arguments it tests for. A value added or moved here must be changed there
            // too.
            process->start(QCoreApplication::applicationFilePath(),
                           {QStringLiteral("--client"), role, QString::number(i), url, project,
                            QString::number(o.patients), QString::number(startMs), QString::number(endMs),
                            QString::number(checkMs), QString::number(o.paceMs), out});
            clients.push_back(std::move(process));
        }
    };
    spawn(QStringLiteral("desk"), o.desks);
    spawn(QStringLiteral("doctor"), o.doctors);
    spawn(QStringLiteral("display"), o.displays);

    if (restartServer) {
        // A third of the way in, so a 60-second run has 20 seconds of normal work before the halt
        // and time after it to show the recovery.
        const qint64 haltAt = startMs + qint64(o.seconds) * 1000 / 3;
        while (QDateTime::currentMSecsSinceEpoch() < haltAt)
            bench::waitForEvents(50);
        std::printf("%s: stopping the server for %d ms at %.1f s\n", qPrintable(name), o.outageMs,
                    double(QDateTime::currentMSecsSinceEpoch() - startMs) / 1000);
        std::fflush(stdout);
        bench::runTestCluster(QStringLiteral("halt"), o.clusterDir);
        // Counted from the return of the halt call, so the time to stop and to start the server
        // comes on top of outageMs in what the clients see.
        const qint64 resumeAt = QDateTime::currentMSecsSinceEpoch() + o.outageMs;
        while (QDateTime::currentMSecsSinceEpoch() < resumeAt)
            bench::waitForEvents(50);
        bench::runTestCluster(QStringLiteral("resume"), o.clusterDir);
        std::printf("%s: server started again at %.1f s\n", qPrintable(name),
                    double(QDateTime::currentMSecsSinceEpoch() - startMs) / 1000);
        std::fflush(stdout);
    }
    for (auto& process : clients) {
        // One deadline for them all, 60 seconds after the check time, so several hanging clients
        // do not each add a full wait. Once it has passed, a client still gets one second: 10
        // seconds too late gives max(1000, -10000) = 1000 ms.
        const qint64 left = std::max<qint64>(1000, checkMs + 60'000 - QDateTime::currentMSecsSinceEpoch());
        if (!process->waitForFinished(int(left)) || process->exitCode() != 0) {
            ++result.clientsFailed;
            process->kill();
            process->waitForFinished(2000);
        }
    }
    result.loadAfter = loadAverage();

    // A client that failed above is still read if it left a report, so its samples and
    // acknowledged writes are not dropped from the checks.
    for (const QString& file : std::as_const(outFiles)) {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) {
            ++result.clientsFailed;
            continue;
        }
        const QJsonObject r = QJsonDocument::fromJson(in.readAll()).object();
        // Reads an object of arrays by operation name and appends to the list of the same name:
        // two desks with 3 and 4 samples of one operation leave 7.
        const auto merge = [&r](const char* key, std::map<QString, std::vector<double>>& into) {
            const QJsonObject byName = r.value(QLatin1String(key)).toObject();
            for (auto it = byName.begin(); it != byName.end(); ++it) {
                for (const QJsonValue& v : it.value().toArray())
                    into[it.key()].push_back(v.toDouble());
            }
        };
        merge("ops", result.ops);
        merge("exchanges", result.exchanges);
        merge("tries", result.tries);
        const QJsonObject failures = r.value("failures").toObject();
        for (auto it = failures.begin(); it != failures.end(); ++it)
            result.failures[it.key()] += it.value().toInt();
        for (const QJsonValue& v : r.value("seen").toArray())
            result.seen.push_back(v.toDouble());
        for (const QJsonValue& v : r.value("stalls").toArray())
            result.stalls.push_back(v.toDouble());
        for (const QJsonValue& v : r.value("stallsBusy").toArray())
            result.stallsBusyMs += v.toDouble();
        for (const QJsonValue& v : r.value("stallsQueued").toArray())
            result.stallsQueuedMs += v.toDouble();
        // Each entry is a pair of document path and revision. JSON numbers are read as doubles,
        // which hold whole numbers exactly up to 2^53, far above any revision counted up by single
        // writes.
        for (const QJsonValue& v : r.value("acks").toArray())
            result.acks.emplaceBack(v.toArray().at(0).toString(), qint64(v.toArray().at(1).toDouble()));
        result.lostRaces += r.value("lostRaces").toInt();
        result.staleLists += r.value("staleLists").toInt();
        result.lists += r.value("lists").toInt();
        result.fromCache += r.value("fromCacheSnapshots").toInt();
        result.unrecovered += r.value("unrecovered").toBool() ? 1 : 0;
        // The clients live through the same outage, so the longest view of it is kept; adding them
        // up would count it many times.
        result.longestOutageMs = std::max<qint64>(result.longestOutageMs, qint64(r.value("longestOutageMs").toDouble()));
    }
    return result;
}

// Every acknowledged write is stored (at its revision or a later one); the day's counters equal a recount;
// no position of the day's queue is taken twice; every paying patient's total equals the sum of their
// payments.
void checkStoredState(Database& db, RunResult& r)
{
    // After a restart the first call may find its connection gone; it is opened again by the next. This
    // process waited for the clients without running its event loop, so its change feed may not have
    // listened again yet and reads are answered from the offline copy: the checks wait, with the event
    // loop running, until the server answers.
    for (int attempt = 0; attempt < 80; ++attempt) {
        // At most 80 tries with 250 ms between them, about 20 seconds of pauses. An error means
        // the same as a cached answer here: the server is not back yet, so try again.
        try {
            if (!waitTask(db.doc(queueCounterPath(dayKey(0))).get()).metadata().isFromCache)
                break;
        } catch (const CloudError&) {
        }
        // A nested event loop instead of a sleep, because the connection's own events have to be
        // handled during the pause for the feed to recover.
        QEventLoop pause;
        QTimer::singleShot(250, &pause, &QEventLoop::quit);
        pause.exec();
    }
    QSet<QString> payers;
    for (const auto& [path, rev] : std::as_const(r.acks)) {
        const DocumentSnapshot d = waitTask(db.doc(path).get());
        // Another client may have written the document since, so a higher revision is fine:
        // acknowledged 2 and stored 3 passes, stored 1 counts as lost. A document without a
        // revision is read as 0, below any positive acknowledged one.
        if (!d.exists() || d.get("rev").value_or(Value(qint64(0))).toInteger() < rev) {
            ++r.lost;
            std::printf("lost: %s (acknowledged revision %lld)\n", qPrintable(path), static_cast<long long>(rev));
            continue;
        }
        // Collects patients who paid during this run. Being a set, it has a patient with several
        // payments recounted once.
        if (path.startsWith(paymentsCollection + QLatin1Char('/')))
            payers.insert(d.get("patientId")->toString());
    }
    const QString today = dayKey(0);
    const QuerySnapshot queue = waitTask(db.collection(queueCollection).where("date", Op::Eq, today).get());
    QSet<qint64> positions;
    for (const DocumentSnapshot& d : queue.docs()) {
        // Each further entry on a taken position counts: three entries at position 4 add 2.
        if (positions.contains(d.get("position")->toInteger()))
            ++r.duplicated;
        positions.insert(d.get("position")->toInteger());
    }
    const DocumentSnapshot queueCounter = waitTask(db.doc(queueCounterPath(today)).get());
    // Without a counter document the count is 0, which agrees with an empty queue. The database is
    // kept between the runs, so after the second run both the counter and the entries include
    // those of the first.
    const qint64 next = queueCounter.exists() ? queueCounter.get("next")->toInteger() : 0;
    if (next != queue.size()) {
        ++r.counterMismatches;
        std::printf("queue counter %lld, entries %lld\n", static_cast<long long>(next), static_cast<long long>(queue.size()));
    }
    const QuerySnapshot payments = waitTask(db.collection(paymentsCollection).where("date", Op::Eq, today).get());
    qint64 amount = 0;
    for (const DocumentSnapshot& d : payments.docs())
        amount += d.get("amount")->toInteger();
    const DocumentSnapshot paidCounter = waitTask(db.doc(paidCounterPath(today)).get());
    const qint64 countedAmount = paidCounter.exists() ? paidCounter.get("amount")->toInteger() : 0;
    const qint64 countedPayments = paidCounter.exists() ? paidCounter.get("count")->toInteger() : 0;
    // Both fields belong to one counter document, so a difference in either or both adds a single
    // mismatch.
    if (countedAmount != amount || countedPayments != payments.size()) {
        ++r.counterMismatches;
        std::printf("payments counter %lld/%lld, recount %lld/%lld\n", static_cast<long long>(countedPayments),
                    static_cast<long long>(countedAmount), static_cast<long long>(payments.size()),
                    static_cast<long long>(amount));
    }
    for (const QString& patient : std::as_const(payers)) {
        // Not limited to today: paidTotal began with the history sum from populate, so the recount
        // must take in the old payments. With 12,000 from history and 8,000 paid today, the stored
        // total has to be 20,000.
        const QuerySnapshot own = waitTask(db.collection(paymentsCollection).where("patientId", Op::Eq, patient).get());
        qint64 sum = 0;
        for (const DocumentSnapshot& d : own.docs())
            sum += d.get("amount")->toInteger();
        const DocumentSnapshot p = waitTask(db.collection(patientsCollection).doc(patient).get());
        // The fallback of -1 keeps a missing total from passing as a correct sum of 0.
        if (p.get("paidTotal").value_or(Value(qint64(-1))).toInteger() != sum) {
            ++r.counterMismatches;
            std::printf("patient %s: paid total differs from the sum of payments %lld\n", qPrintable(patient),
                        static_cast<long long>(sum));
        }
    }
}

// Two decimals below 10 and one from there on, so short times keep their detail: 3.14159 becomes
// 3.14 and 27.38 becomes 27.4.
QString figure(double v)
{
    return QString::number(v, 'f', v < 10 ? 2 : 1);
}

// Prints the run's table and answers its part of the machine-readable line.
QString report(const RunResult& r)
{
    std::printf("\n%s run (load average %.1f before, %.1f after; ms)\n", qPrintable(r.name), r.loadBefore, r.loadAfter);
    std::printf("%-28s %7s %9s %9s %9s\n", "operation", "count", "p50", "p99", "max");
    QStringList line{QStringLiteral("%1_load=%2-%3").arg(r.name).arg(r.loadBefore, 0, 'f', 1).arg(r.loadAfter, 0, 'f', 1)};
    // Feeds the table and the machine-readable line from the same figures. In the steady run
    // write_to_snapshot becomes steady_write_to_snapshot_p50_ms and its p99 twin; count and max go
    // to the table alone.
    auto row = [&](const QString& what, const Percentiles& p) {
        std::printf("%-28s %7d %9.2f %9.2f %9.2f\n", qPrintable(what), p.count, p.p50, p.p99, p.max);
        line << QStringLiteral("%1_%2_p50_ms=%3").arg(r.name, what, figure(p.p50))
             << QStringLiteral("%1_%2_p99_ms=%3").arg(r.name, what, figure(p.p99));
    };
    for (const auto& [name, samples] : r.ops)
        row(name, percentilesOf(samples));
    // Not an operation of one client but the time until a write shows in another computer's live
    // list. The row is printed even without samples, then as zeros.
    row(QStringLiteral("write_to_snapshot"), percentilesOf(r.seen));
    // Round trips to the server while an operation ran (this client's live lists' reads fall in too), and
    // how often a transaction ran its body (a conflict with another computer's commit runs it again).
    std::printf("%-28s %9s %9s %9s %9s\n", "operation", "trips", "max", "tries", "max");
    for (const auto& [name, trips] : r.exchanges) {
        const auto mean = [](const std::vector<double>& v) {
            return v.empty() ? 0.0 : std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
        };
        const auto most = [](const std::vector<double>& v) {
            return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
        };
        const auto tried = r.tries.find(name);
        const std::vector<double> none;
        // An operation without recorded tries shows 0 in those columns. `runs` is a reference, so
        // the empty list needs a name and must live as long as it does.
        const std::vector<double>& runs = tried == r.tries.end() ? none : tried->second;
        std::printf("%-28s %9.2f %9.0f %9.2f %9.0f\n", qPrintable(name), mean(trips), most(trips), mean(runs),
                    most(runs));
    }
    // The two parts are taken from the sum to leave the blocked time: of 120 ms in all, 70 ms
    // running and 30 ms waiting for a processor leave 20 ms blocked.
    const Percentiles stalls = percentilesOf(r.stalls);
    std::printf("clients' event loops stalled over 10 ms: %d times, longest %.1f ms, %.0f ms in all, of which the "
                "clients ran %.0f ms and waited for a processor %.0f ms (the rest: blocked, as on the disk)\n",
                stalls.count, stalls.max, std::accumulate(r.stalls.begin(), r.stalls.end(), 0.0), r.stallsBusyMs,
                r.stallsQueuedMs);
    int failed = 0;
    for (const auto& [what, count] : r.failures) {
        std::printf("  failed tries %s: %d\n", qPrintable(what), count);
        failed += count;
    }
    std::printf("acknowledged writes %d, lost %d, duplicated positions %d, counter mismatches %d, live lists %d "
                "of which stale %d, doctors' lost races %d, snapshots from cache %d, clients failed %d, "
                "clients still failing at the end %d, longest outage seen %lld ms\n",
                int(r.acks.size()), r.lost, r.duplicated, r.counterMismatches, r.lists, r.staleLists, r.lostRaces,
                r.fromCache, r.clientsFailed, r.unrecovered, static_cast<long long>(r.longestOutageMs));
    std::fflush(stdout);
    line << QStringLiteral("%1_acknowledged=%2").arg(r.name).arg(r.acks.size())
         << QStringLiteral("%1_lost=%2").arg(r.name).arg(r.lost)
         << QStringLiteral("%1_duplicated=%2").arg(r.name).arg(r.duplicated)
         << QStringLiteral("%1_counter_mismatches=%2").arg(r.name).arg(r.counterMismatches)
         << QStringLiteral("%1_stale_lists=%2").arg(r.name).arg(r.staleLists)
         << QStringLiteral("%1_failed_tries=%2").arg(r.name).arg(failed)
         << QStringLiteral("%1_clients_failed=%2").arg(r.name).arg(r.clientsFailed + r.unrecovered);
    return line.join(QLatin1Char(' '));
}

// Runs the whole benchmark in order: start the cluster, register the project, fill the clinic,
// prepare the indexes, then run and check the clients for each chosen run. The result is 1 if the
// cluster did not start, a cloud error broke off the work or a check failed, otherwise 0.
int runCoordinator(const LoadOptions& options)
{
    LoadOptions o = options;
    // The process number goes into the default folder and the project name, so two benchmarks at
    // the same time do not share either.
    const QString pid = QString::number(QCoreApplication::applicationPid());
    if (o.clusterDir.isEmpty())
        o.clusterDir = QStringLiteral("/tmp/orvane-pgload-") + pid;
    // Beside the cluster's folder, not inside it, so reports and the clients' offline copies do
    // not mix with the server's files.
    const QString folder = o.clusterDir + QStringLiteral("-reports");
    QDir().mkpath(folder);
    std::printf("starting a throw-away cluster in %s\n", qPrintable(o.clusterDir));
    std::fflush(stdout);
    if (bench::runTestCluster(QStringLiteral("start"), o.clusterDir) != 0) {
        std::fprintf(stderr, "the cluster did not start\n");
        return 1;
    }
    const QString project = QStringLiteral("load") + pid;
    const QString url = bench::testClusterClientUrl(o.clusterDir);
    QStringList line{QStringLiteral("bench pg_load"), QStringLiteral("patients=%1").arg(o.patients),
                     QStringLiteral("days=%1").arg(o.days), QStringLiteral("seconds=%1").arg(o.seconds),
                     QStringLiteral("clients=%1").arg(o.desks + o.doctors + o.displays)};
    int status = 0;
    // A cloud error ends the measuring but not the function: the clean-up after the catch still
    // stops the server, and the figures gathered so far are still printed.
    try {
        CloudOptions cloudOptions;
        cloudOptions.projectId = project;
        cloudOptions.databaseUrl = url;
        // The database serves only the projects its administrator added (the set-up script's part).
        bench::serveBenchProject(bench::testClusterAdminUrl(o.clusterDir), project);
        CloudApp& app = CloudApp::initializeApp(cloudOptions);
        createLoadUser(app);
        Database db = app.database();
        const double loadBefore = loadAverage();
        const auto start = std::chrono::steady_clock::now();
        // Two measures are taken here. The seconds cover building the documents as well as writing
        // them, while the percentiles come from the batch times that populate returns.
        const Percentiles batches = percentilesOf(populate(db, o));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("populated in %.1f s (load average %.1f-%.1f): %d batches of 450 new documents, %.1f / %.1f ms "
                    "(p50 / p99)\n", seconds, loadBefore, loadAverage(), batches.count, batches.p50, batches.p99);
        std::fflush(stdout);
        line << QStringLiteral("populate_batch450_p50_ms=%1").arg(figure(batches.p50))
             << QStringLiteral("populate_batch450_p99_ms=%1").arg(figure(batches.p99));
        // After so large a load the planner's statistics are out of date. Refreshing them and
        // vacuuming now keeps poor plans and much of the automatic upkeep out of the timed runs.
        bench::execAsAdministrator(
            bench::testClusterAdminUrl(o.clusterDir), "VACUUM ANALYZE orvane.documents, orvane.field_index");
        // The clinic has opened its day queue and a patient's visit history before: the server's paired
        // indexes of those queries exist (the first opening fills them, once, while writers wait).
        const auto pairing = std::chrono::steady_clock::now();
        // Day 1 is asked for because today's queue is still empty. Timing these first queries
        // apart keeps the cost of filling the indexes out of the clients' figures.
        waitTask(db.collection(queueCollection).where("date", Op::Eq, dayKey(1)).orderBy("position").limit(50).get());
        waitTask(db.collection(visitsCollection).where("patientId", Op::Eq, "p0000001").orderBy("createdAt", true).limit(20).get());
        const double pairingMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - pairing).count();
        std::printf("first day queue and visit history (paired indexes filled): %.0f ms\n", pairingMs);
        std::fflush(stdout);
        line << QStringLiteral("paired_index_fill_ms=%1").arg(figure(pairingMs));

        // The steady run goes first, so its figures come from a server that has not been halted.
        // Both use the same project and database, and the second finds the first one's writes
        // there.
        for (const bool restart : {false, true}) {
            if ((restart && !o.restart) || (!restart && !o.steady))
                continue;
            const QString name = restart ? QStringLiteral("restart") : QStringLiteral("steady");
            RunResult r = runClients(o, project, url, folder, name, restart);
            checkStoredState(db, r);
            line << report(r);
            // Failed tries, lost races and snapshots from the cache do not fail the benchmark: a
            // halted server and competing doctors bring them about. What counts is data lost or
            // applied twice, lists left stale, and clients that failed or did not recover.
            if (r.lost || r.duplicated || r.counterMismatches || r.staleLists || r.clientsFailed || r.unrecovered)
                status = 1;
        }
    } catch (const CloudError& e) {
        std::fprintf(stderr, "load test failed: %s\n", qPrintable(e.toString()));
        status = 1;
    }
    // The app goes before the server it is connected to, and the reports are removed last, after
    // their contents have been merged.
    CloudApp::deleteAllApps();
    bench::runTestCluster(QStringLiteral("stop"), o.clusterDir);
    QDir(folder).removeRecursively();
    std::printf("%s\n", qPrintable(line.join(QLatin1Char(' '))));
    return status;
}

} // namespace

// One program in two roles. Started by hand it parses its options and coordinates the benchmark;
// started by runClients with --client it acts as a single desk, doctor or display and returns that
// client's result as its exit code, which the coordinator checks.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Tested before the option parser is set up, because --client is not among its options and the
    // parser would end the process with an error. The positions follow the argument list in
    // runClients.
    if (args.size() == 12 && args.at(1) == QLatin1String("--client")) {
        ClientSettings s;
        s.role = args.at(2);
        s.index = args.at(3).toInt();
        s.url = args.at(4);
        s.project = args.at(5);
        s.patients = args.at(6).toInt();
        s.startMs = args.at(7).toLongLong();
        s.endMs = args.at(8).toLongLong();
        s.checkMs = args.at(9).toLongLong();
        s.paceMs = args.at(10).toInt();
        s.outFile = args.at(11);
        // Each client stands for a computer of the clinic, with its own offline copy on its own disk (one
        // shared file would make twelve computers queue for one lock no clinic has).
        const QFileInfo out(s.outFile);
        // For steady-desk0.json the folder is steady-desk0-computer beside it. The run's name in
        // it gives the restart run fresh offline copies instead of those the steady run left. It
        // is set before the client starts, so the client's storage opens in the right place.
        platform::AppFolders::overrideRoot(out.absolutePath() + QLatin1Char('/') + out.completeBaseName()
                                           + QStringLiteral("-computer"));
        return runClinicClient(s);
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Load test of a busy clinic on a throw-away PostgreSQL cluster."));
    parser.addHelpOption();
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("Length of each run."), QStringLiteral("n"), QStringLiteral("60"));
    const QCommandLineOption patients(QStringLiteral("patients"), QStringLiteral("Patients in the clinic."), QStringLiteral("n"), QStringLiteral("100000"));
    const QCommandLineOption days(QStringLiteral("days"), QStringLiteral("Days of history."), QStringLiteral("n"), QStringLiteral("365"));
    const QCommandLineOption perDay(QStringLiteral("per-day"), QStringLiteral("Queue entries (with a visit and a payment each) per past day."), QStringLiteral("n"), QStringLiteral("60"));
    const QCommandLineOption pace(QStringLiteral("pace-ms"), QStringLiteral("Mean pause between a desk's actions."), QStringLiteral("ms"), QStringLiteral("500"));
    const QCommandLineOption outage(QStringLiteral("outage-ms"), QStringLiteral("How long the server stays down in the restart run."), QStringLiteral("ms"), QStringLiteral("2000"));
    const QCommandLineOption only(QStringLiteral("only"), QStringLiteral("Run only 'steady' or only 'restart'."), QStringLiteral("run"));
    const QCommandLineOption cluster(QStringLiteral("cluster"), QStringLiteral("Folder of the throw-away cluster."), QStringLiteral("dir"));
    for (const QCommandLineOption& option : {seconds, patients, days, perDay, pace, outage, only, cluster})
        parser.addOption(option);
    // Ends the process itself after --help or on an unknown option, so the code below sees
    // accepted options.
    parser.process(app);
    LoadOptions o;
    o.seconds = parser.value(seconds).toInt();
    // Text that is not a number is read as 0, and the lower limit turns it into 1. populate draws
    // random patients below this number, which needs a range of at least one; the days, entries
    // per day and pace are held above zero in the same way.
    o.patients = std::max(1, parser.value(patients).toInt());
    o.days = std::max(1, parser.value(days).toInt());
    o.perDay = std::max(1, parser.value(perDay).toInt());
    o.paceMs = std::max(1, parser.value(pace).toInt());
    o.outageMs = parser.value(outage).toInt();
    o.clusterDir = parser.value(cluster);
    // Without --only both flags keep their default of true and both runs take place. With "--only
    // restart" steady becomes false, and runCoordinator skips that run but still fills the clinic
    // first.
    if (parser.isSet(only)) {
        o.steady = parser.value(only) == QLatin1String("steady");
        o.restart = parser.value(only) == QLatin1String("restart");
    }
    return runCoordinator(o);
}
