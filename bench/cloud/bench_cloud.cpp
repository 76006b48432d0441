// Figures of the cloud backends at 10k and 100k documents: point read, prefix query, equality with
// ordering, a batch of 450 writes, and the delay from a write in one process to the snapshot in another.
// The embedded backend always runs; the PostgreSQL backend runs as a second column when a database
// address is given. See bench/README.md.
//   bench_cloud [--database-url postgresql://...] [sizes...]     (default sizes: 10000 100000)
// On the server it also measures its floor: a bare NOTIFY in one process heard by LISTEN in another, with the
// writer's pause between notices (pg_raw_notify_p50_ms / _p99_ms), and the same with a write: a transaction of
// one INSERT into a plain table and the NOTIFY (pg_raw_write_notify_p99_ms). The write's way is also given in
// its two legs: the writer's commit, and from its return to the snapshot in the other process.
// ORVANE_BENCH_DATABASE_URL gives the address too. The projects the run creates there are removed at
// the end. Ends with one line "bench cloud name=value ...": <backend>_<size>_<operation>_p50_ms / _p99_ms.

#include "support/bench_support.h"

#include "platform/cloud/cloud_app.h"
#include "platform/cloud/postgres/pg_connection.h"
#include "platform/cloud/transaction.h"
#include "platform/storage/app_folders.h"
#include "support/task_wait.h"

#include <QCoreApplication>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <libpq-fe.h>
#include <optional>
#include <poll.h>
#include <vector>

using namespace cloud;
using cloudtest::waitTask;
using Clock = bench::SteadyClock;

namespace {

constexpr int daysOfData = 365;

struct Figures {
    double median = 0;
    double p99 = 0;
};

Figures summarise(const std::vector<double>& samples)
{
    return {bench::percentile(samples, 50), bench::percentile(samples, 99)};
}

// One line of the table: an operation's figures on each backend that ran.
struct Row {
    QString what;
    std::optional<Figures> embedded;
    std::optional<Figures> server;
    QString embeddedTarget;
    QString serverTarget;
};

QString cell(const std::optional<Figures>& f)
{
    if (!f)
        return QStringLiteral("-");
    return QStringLiteral("%1 / %2").arg(f->median / 1000, 0, 'f', 3).arg(f->p99 / 1000, 0, 'f', 3);
}

// A row's name in the closing line: its letters and digits before any comma or parenthesis, the runs
// joined by "_".
QString keyOf(const QString& what)
{
    const QString words = what.section(QLatin1Char(','), 0, 0).section(QStringLiteral(" ("), 0, 0).toLower();
    QStringList parts;
    QString part;
    for (const QChar c : words + QLatin1Char(' ')) {
        if (c.isLetterOrNumber()) {
            part += c;
        } else if (!part.isEmpty()) {
            parts << part;
            part.clear();
        }
    }
    return parts.join(QLatin1Char('_'));
}

// The figures of one size as name=value pairs, e.g. "pg_100000_point_read_p50_ms=0.141".
QStringList lineFigures(int size, const QList<Row>& rows)
{
    QStringList out;
    const auto add = [&](const char* backend, const QString& key, const std::optional<Figures>& f) {
        if (!f)
            return;
        const QString prefix = QStringLiteral("%1_%2_%3_").arg(QLatin1String(backend)).arg(size).arg(key);
        out << prefix + QStringLiteral("p50_ms=") + QString::number(f->median / 1000, 'f', 3)
            << prefix + QStringLiteral("p99_ms=") + QString::number(f->p99 / 1000, 'f', 3);
    };
    for (const Row& r : rows) {
        add("embedded", keyOf(r.what), r.embedded);
        add("pg", keyOf(r.what), r.server);
    }
    return out;
}

void printTable(int size, const QList<Row>& rows, bool withServer)
{
    std::printf("\n%d documents (median / p99, ms)\n", size);
    std::printf("%-46s %-19s %-18s", "operation", "embedded", "target");
    if (withServer)
        std::printf(" %-19s %-18s", "PostgreSQL", "target");
    std::printf("\n");
    for (const Row& r : rows) {
        std::printf("%-46s %-19s %-18s", qPrintable(r.what), qPrintable(cell(r.embedded)),
                    qPrintable(r.embeddedTarget));
        if (withServer)
            std::printf(" %-19s %-18s", qPrintable(cell(r.server)), qPrintable(r.serverTarget));
        std::printf("\n");
    }
    std::fflush(stdout);
}

QString nameOf(int i)
{
    static const char* first[] = {"ahmad", "bana", "chiya", "dara", "evin", "farhad", "gulan", "hemin",
                                  "ivan", "jwan", "karwan", "lana", "media", "nawzad", "omed", "payam"};
    QRandomGenerator rng(quint32(i) * 2654435761u);
    return QStringLiteral("%1 %2 %3")
        .arg(QLatin1String(first[rng.bounded(16)]), QLatin1String(first[rng.bounded(16)]))
        .arg(rng.bounded(100000));
}

ValueMap patient(int i)
{
    const QString name = nameOf(i);
    ValueList prefixes;
    const QStringList words = name.split(QLatin1Char(' '));
    for (int w = 1; w < words.size(); ++w) {
        for (int n = 1; n <= std::min<int>(6, int(words.at(w).size())); ++n)
            prefixes << words.at(w).left(n);
    }
    return {
        {"fullName", name},
        {"fullNameLower", name.toLower()},
        {"phoneBare", QStringLiteral("750%1").arg(i, 7, 10, QLatin1Char('0'))},
        {"nameWordPrefixes", prefixes},
        {"date", QStringLiteral("2026-%1").arg(i % daysOfData, 3, 10, QLatin1Char('0'))},
        {"position", i / daysOfData},
        {"status", i % 7 == 0 ? "completed" : "waiting"},
        {"createdAt", Timestamp{1'700'000'000'000'000 + i}},
        {"notes", QStringLiteral("Some free text of the kind a record carries, number %1.").arg(i)},
    };
}

void populate(Database& db, int count, const char* backend)
{
    const auto start = Clock::now();
    for (int i = 0; i < count;) {
        WriteBatch batch = db.batch();
        for (int j = 0; j < 450 && i < count; ++j, ++i)
            batch.set(db.collection("patients").doc(QStringLiteral("p%1").arg(i, 7, 10, QLatin1Char('0'))), patient(i));
        waitTask(batch.commit());
    }
    std::printf("%s: populated %d documents in %.1f s\n", backend, count, bench::micros(Clock::now() - start) / 1e6);
    std::fflush(stdout);
}

template <class F>
Figures measure(int rounds, F body)
{
    std::vector<double> samples;
    samples.reserve(size_t(rounds));
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        body(r);
        samples.push_back(bench::micros(Clock::now() - start));
    }
    return summarise(samples);
}

// A write's way from one process to a snapshot in another, whole and in its two legs: the writer's commit
// (from the call to its return: the write transaction on the server, with its change record and notice),
// and the rest (the notice reaching the listener, its read of the named document, the snapshot's delivery).
struct CrossFigures {
    Figures whole;
    Figures commit;
    Figures afterCommit;
};

CrossFigures crossProcess(Database db, const QString& root, const QString& project, const QString& url, int writes)
{
    std::vector<double> samples;
    QHash<qint64, double> wholeBySeq;
    int seen = 0;
    auto listener = db.doc("latency/probe").listen([&](const DocumentSnapshot& s) {
        if (!s.exists() || !s.get("sentAt"))
            return;
        ++seen;
        const double whole = double(Timestamp::now().micros - s.get("sentAt")->toTimestamp().micros);
        samples.push_back(whole);
        wholeBySeq.insert(s.get("seq").value_or(Value(-1)).toInteger(), whole);
    });
    QProcess writer;
    // The writer tells its commits' times on its output, one "commit SEQ MICROS" line each.
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    writer.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--writer"), root, project, QString::number(writes), url});
    while (writer.state() != QProcess::NotRunning || seen < writes) {
        bench::waitForEvents(50);
        if (writer.state() == QProcess::NotRunning && seen < writes) {
            // Let the last notices arrive, then stop waiting.
            QTimer::singleShot(500, [&] { seen = writes; });
            while (seen < writes)
                bench::waitForEvents(50);
        }
    }
    if (int(samples.size()) < writes)
        std::printf("cross-process: %d of %d writes seen as separate snapshots\n", int(samples.size()), writes);
    std::vector<double> commits;
    std::vector<double> rests;
    for (const QByteArray& line : writer.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() != 3 || parts.at(0) != "commit")
            continue;
        const double commit = parts.at(2).toDouble();
        commits.push_back(commit);
        const auto whole = wholeBySeq.constFind(parts.at(1).toLongLong());
        if (whole != wholeBySeq.constEnd())
            rests.push_back(std::max(0.0, *whole - commit));
    }
    return { summarise(samples), summarise(commits), summarise(rests) };
}

int runWriter(const QStringList& args)
{
    platform::AppFolders::overrideRoot(args.at(2));
    CloudOptions options;
    options.projectId = args.at(3);
    options.databaseUrl = args.at(5);
    CloudApp& app = CloudApp::initializeApp(options);
    if (!options.databaseUrl.isEmpty())
        bench::signInBenchUser(app);
    Database db = app.database();
    const int writes = args.at(4).toInt();
    // A window's first write opens its connection and prepares its statements; that start-up cost is not a
    // write's latency.
    waitTask(db.doc("latency/warmup").set({{"at", Timestamp::now()}}));
    QThread::msleep(10);
    std::vector<qint64> commits;
    commits.reserve(size_t(writes));
    for (int i = 0; i < writes; ++i) {
        const Timestamp sent = Timestamp::now();
        waitTask(db.doc("latency/probe").set({ { "seq", i }, { "sentAt", sent } }));
        commits.push_back(Timestamp::now().micros - sent.micros);
        // Spaced out so that each write is its own snapshot.
        QThread::msleep(10);
    }
    // Told once the writes are done: writing to the pipe while they run would be part of their time.
    for (int i = 0; i < writes; ++i)
        std::printf("commit %d %lld\n", i, static_cast<long long>(commits[size_t(i)]));
    std::fflush(stdout);
    return 0;
}

// The floor under a write's way from one process to a snapshot in another on this machine: two bare libpq
// processes, one sending NOTIFY with the writer's pause between notices, the other listening, each notice
// carrying its sending time. With withWrite, each notice is sent by a transaction that also inserts a row
// into a plain table (what the least write costs the server).
Figures rawNotify(const QString& url, int notices, bool withWrite)
{
    PGconn* listen = PQconnectdb(url.toUtf8().constData());
    std::vector<double> samples;
    if (PQstatus(listen) == CONNECTION_OK) {
        const QByteArray channel = "bench_raw_" + QByteArray::number(QCoreApplication::applicationPid());
        PQclear(PQexec(listen, ("LISTEN " + channel).constData()));
        QProcess notifier;
        notifier.setProcessChannelMode(QProcess::ForwardedChannels);
        notifier.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--raw-notifier"), url, QString::fromLatin1(channel), QString::number(notices),
                withWrite ? QStringLiteral("write") : QStringLiteral("bare") });
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (int(samples.size()) < notices && Clock::now() < deadline) {
            pollfd ready { PQsocket(listen), POLLIN, 0 };
            poll(&ready, 1, 100);
            PQconsumeInput(listen);
            while (PGnotify* n = PQnotifies(listen)) {
                samples.push_back(double(Timestamp::now().micros - QByteArray(n->extra).toLongLong()));
                PQfreemem(n);
            }
        }
        notifier.waitForFinished(10000);
    }
    if (int(samples.size()) < notices)
        std::printf("raw notify: %d of %d notices heard\n", int(samples.size()), notices);
    PQfinish(listen);
    return summarise(samples);
}

int runRawNotifier(const QStringList& args)
{
    PGconn* db = PQconnectdb(args.at(2).toUtf8().constData());
    if (PQstatus(db) != CONNECTION_OK)
        return 1;
    const QByteArray channel = args.at(3).toUtf8();
    const int notices = args.at(4).toInt();
    const bool withWrite = args.at(5) == QLatin1String("write");
    const QByteArray table = "public.bench_raw_writes_" + QByteArray::number(QCoreApplication::applicationPid());
    if (withWrite)
        PQclear(PQexec(db, "CREATE TABLE " + table + " (n integer, sent bigint)"));
    // The connection's start-up is no part of a notice's way, as for the writer.
    PQclear(PQexec(db, "SELECT 1"));
    QThread::msleep(10);
    for (int i = 0; i < notices; ++i) {
        const QByteArray sent = QByteArray::number(Timestamp::now().micros);
        if (withWrite) {
            // One round trip, as the program sends a commit's statements.
            const QByteArray sql = "BEGIN; INSERT INTO " + table + " VALUES (" + QByteArray::number(i) + ", " + sent
                + "); SELECT pg_notify('" + channel + "', '" + sent + "'); COMMIT";
            PQclear(PQexec(db, sql.constData()));
        } else {
            const char* values[2] = { channel.constData(), sent.constData() };
            PQclear(PQexecParams(db, "SELECT pg_notify($1, $2)", 2, nullptr, values, nullptr, nullptr, 0));
        }
        QThread::msleep(10);
    }
    if (withWrite)
        PQclear(PQexec(db, "DROP TABLE " + table));
    PQfinish(db);
    return 0;
}

// Runs every operation on one backend at one size; fills that backend's column of the rows.
void runBackend(bool server, const QString& url, const QString& root, int size, int round, QList<Row>& rows)
{
    const QString project = QStringLiteral("bench%1x%2").arg(QCoreApplication::applicationPid()).arg(round);
    CloudApp::deleteAllApps();
    CloudOptions options;
    options.projectId = project;
    options.databaseUrl = server ? url : QString();
    // The project is one the clinic database serves, as the set-up script makes it.
    if (server)
        bench::serveBenchProject(url, project);
    CloudApp& app = CloudApp::initializeApp(options);
    if (server)
        bench::signInBenchUser(app);
    Database db = app.database();
    populate(db, size, server ? "PostgreSQL" : "embedded");
    // A clinic's server has vacuumed and analysed its tables; just after a bulk load both lag until the
    // server's own maintenance runs (within a minute or so), and the figures would be of plans made
    // without statistics and of index scans that still visit every row.
    if (server)
        bench::execAsAdministrator(url, "VACUUM ANALYZE orvane.documents, orvane.field_index");
    CollectionRef patients = db.collection("patients");
    QRandomGenerator rng(7);
    int row = 0;
    const auto put = [&](const char* what, const std::optional<Figures>& f, const char* embeddedTarget,
                         const char* serverTarget) {
        if (row == rows.size())
            rows.append(Row{QString::fromLatin1(what), {}, {}, QString::fromLatin1(embeddedTarget),
                            QString::fromLatin1(serverTarget)});
        (server ? rows[row].server : rows[row].embedded) = f;
        ++row;
    };

    // The first query on a field enters the field's values of the whole collection in the embedded index.
    put("first query on a field", measure(1, [&](int) {
            waitTask(patients.where("phoneBare", Op::Eq, "7500000001").get());
        }), "(once)", "(once)");
    put("point read", measure(5000, [&](int) {
            const int i = rng.bounded(size);
            waitTask(patients.doc(QStringLiteral("p%1").arg(i, 7, 10, QLatin1Char('0'))).get());
        }), "<= 0.1 median", "<= 0.5 median");
    put("prefix query, limit 10 (fullNameLower)", measure(2000, [&](int) {
            const QString prefix = nameOf(rng.bounded(size)).left(2 + rng.bounded(3));
            const QuerySnapshot s = waitTask(patients.where("fullNameLower", Op::Ge, prefix)
                                                 .where("fullNameLower", Op::Lt, prefix + QChar(0xF8FF))
                                                 .limit(10)
                                                 .get());
            Q_UNUSED(s);
        }), "<= 0.5 median", "<= 1 median");
    put("equality + orderBy, limit 50 (date, position)", measure(1000, [&](int) {
            const QString day = QStringLiteral("2026-%1").arg(rng.bounded(daysOfData), 3, 10, QLatin1Char('0'));
            waitTask(patients.where("date", Op::Eq, day).orderBy("position").limit(50).get());
        }), "<= 1", "");
    put("array-contains, limit 10 (nameWordPrefixes)", measure(1000, [&](int) {
            const QString prefix = nameOf(rng.bounded(size)).split(' ').at(1).left(3);
            waitTask(patients.where("nameWordPrefixes", Op::ArrayContains, prefix).limit(10).get());
        }), "", "");
    put("count, equality (status)", measure(200, [&](int) {
            waitTask(patients.where("status", Op::Eq, "completed").count());
        }), "", "");

    // The documents are made up before the clock starts: building the batch and committing it is timed.
    QList<ValueMap> fresh;
    for (int j = 0; j < 20 * 450; ++j)
        fresh << patient(size + j);
    int next = 0;
    std::vector<double> serverParts;
    put("batch of 450 writes (new documents)", measure(20, [&](int) {
            WriteBatch batch = db.batch();
            for (int j = 0; j < 450; ++j, ++next)
                batch.set(patients.doc(QStringLiteral("p%1").arg(size + next, 7, 10, QLatin1Char('0'))),
                          fresh.at(next));
            const qint64 waitedBefore = PgConnection::waitedForServerMicros();
            waitTask(batch.commit());
            serverParts.push_back(double(PgConnection::waitedForServerMicros() - waitedBefore));
        }), "<= 50", "<= 1.1 x server only");
    // The same batches' time from sending to the server's whole answer: the rest of the figure above is
    // the client's (checks, encoding, the offline copy).
    const std::optional<Figures> serverOnly = server ? std::optional(summarise(serverParts)) : std::nullopt;
    put("batch of 450 writes server only", serverOnly, "", "(the floor)");
    put("batch of 450 updates (one field each)", measure(20, [&](int) {
            WriteBatch batch = db.batch();
            for (int j = 0; j < 450; ++j) {
                const int i = rng.bounded(size);
                batch.update(patients.doc(QStringLiteral("p%1").arg(i, 7, 10, QLatin1Char('0'))),
                             ValueMap{{"status", "in_progress"}});
            }
            waitTask(batch.commit());
        }), "", "");
    put("single write (set one document)", measure(500, [&](int r) {
            waitTask(db.doc("latency/single").set({{"n", r}}));
        }), "", "");
    // A desk's collection: read a patient's document, write it back changed, as one transaction.
    put("transaction (read one document, update it)", measure(500, [&](int) {
            const DocumentRef doc = patients.doc(QStringLiteral("p%1").arg(rng.bounded(size), 7, 10, QLatin1Char('0')));
            const std::function<QCoro::Task<void>(Transaction&)> body = [doc](Transaction& t) -> QCoro::Task<void> {
                const DocumentSnapshot current = co_await t.get(doc);
                const qint64 position = current.get("position").value_or(Value(0)).toInteger();
                t.update(doc, ValueMap{{"position", position + 1}, {"updatedAt", FieldValue::serverTimestamp()}});
            };
            waitTask(db.runTransaction(body));
        }), "", "");
    const CrossFigures cross = crossProcess(db, root, project, options.databaseUrl, 300);
    put("write in one process -> snapshot in another", cross.whole, "<= 5 p99", "<= 2.5 x raw write + notify p99");
    put("cross-process leg: write until committed", cross.commit, "", "<= 2.5 x raw write + notify p99");
    put("cross-process leg: committed to snapshot", cross.afterCommit, "", "<= 3 x raw notify p99");
    if (server)
        put("raw notify in one process -> listen in another", rawNotify(url, 300, false), "", "(the floor)");
    if (server)
        put("raw write + notify in one process -> listen in another", rawNotify(url, 300, true), "",
            "(the write floor)");
    CloudApp::deleteAllApps();
}

// Removes the projects this run wrote to the server.
void removeServerProjects(const QString& url)
{
    const QString pattern = QStringLiteral("bench%1x%").arg(QCoreApplication::applicationPid());
    const int removed = bench::execAsAdministrator(url, "DELETE FROM orvane.documents WHERE project LIKE $1",
                                                   pgParams(PgParam::text(pattern)));
    std::printf("removed %d benchmark documents from the server\n", removed);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    if (args.size() == 6 && args.at(1) == QLatin1String("--writer"))
        return runWriter(args);
    if (args.size() == 6 && args.at(1) == QLatin1String("--raw-notifier"))
        return runRawNotifier(args);

    QString url = qEnvironmentVariable("ORVANE_BENCH_DATABASE_URL");
    const qsizetype urlAt = args.indexOf(QStringLiteral("--database-url"));
    if (urlAt > 0 && urlAt + 1 < args.size()) {
        url = args.at(urlAt + 1);
        args.remove(urlAt, 2);
    }
    QList<int> sizes;
    for (int i = 1; i < args.size(); ++i)
        sizes << args.at(i).toInt();
    if (sizes.isEmpty())
        sizes = {10000, 100000};

    QTemporaryDir root;
    platform::AppFolders::overrideRoot(root.path());
    int round = 0;
    QStringList line { QStringLiteral("bench cloud") };
    QString floor;
    for (int size : std::as_const(sizes)) {
        QList<Row> rows;
        runBackend(false, {}, root.path(), size, ++round, rows);
        if (!url.isEmpty())
            runBackend(true, url, root.path(), size, ++round, rows);
        printTable(size, rows, !url.isEmpty());
        line << lineFigures(size, rows);
        // The floor of the cross-process figures, under its short name (of the last size measured).
        if (!url.isEmpty() && rows.size() >= 4 && rows.last().server && rows.at(rows.size() - 2).server) {
            const Figures& bare = *rows.at(rows.size() - 2).server;
            const Figures& write = *rows.last().server;
            floor = QStringLiteral("pg_raw_notify_p50_ms=%1 pg_raw_notify_p99_ms=%2 pg_raw_write_notify_p99_ms=%3")
                        .arg(bare.median / 1000, 0, 'f', 3)
                        .arg(bare.p99 / 1000, 0, 'f', 3)
                        .arg(write.p99 / 1000, 0, 'f', 3);
            // Each leg of the cross-process way against its own floor of the same run (targets 2.5 and 3).
            const std::optional<Figures>& committing = rows.at(rows.size() - 4).server;
            const std::optional<Figures>& seeing = rows.at(rows.size() - 3).server;
            if (committing && seeing)
                floor += QStringLiteral(" pg_write_leg_p99_over_raw_write_notify_p99=%1"
                                        " pg_snapshot_leg_p99_over_raw_notify_p99=%2")
                             .arg(committing->p99 / write.p99, 0, 'f', 2)
                             .arg(seeing->p99 / bare.p99, 0, 'f', 2);
        }
    }
    CloudApp::deleteAllApps();
    if (!url.isEmpty())
        removeServerProjects(url);
    if (!floor.isEmpty())
        line << floor;
    std::printf("%s\n", qPrintable(line.join(QLatin1Char(' '))));
    return 0;
}
