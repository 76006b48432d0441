// Figures of the embedded cloud backend at 10k and 100k documents: point read, prefix query, equality
// with ordering, a batch of 450 writes, and the delay from a write in one process to the snapshot in
// another. Usage: bench_cloud [sizes...] (default 10000 100000).

#include "platform/cloud/cloud_app.h"
#include "platform/storage/app_folders.h"
#include "support/task_wait.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace cloud;
using cloudtest::waitTask;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int daysOfData = 365;

double micros(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

struct Figures {
    double median = 0;
    double p99 = 0;
};

Figures summarise(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    if (samples.empty())
        return {};
    return {samples[samples.size() / 2], samples[std::min(samples.size() - 1, samples.size() * 99 / 100)]};
}

void print(const char* what, qint64 size, const Figures& f, const char* target)
{
    std::printf("%-44s %7lld docs  median %9.3f ms  p99 %9.3f ms   target %s\n", what, static_cast<long long>(size),
                f.median / 1000, f.p99 / 1000, target);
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

void populate(Database& db, int count)
{
    const auto start = Clock::now();
    for (int i = 0; i < count;) {
        WriteBatch batch = db.batch();
        for (int j = 0; j < 450 && i < count; ++j, ++i)
            batch.set(db.collection("patients").doc(QStringLiteral("p%1").arg(i, 7, 10, QLatin1Char('0'))), patient(i));
        waitTask(batch.commit());
    }
    std::printf("populated %d documents in %.1f s\n", count, micros(Clock::now() - start) / 1e6);
}

template <class F>
Figures measure(int rounds, F body)
{
    std::vector<double> samples;
    samples.reserve(size_t(rounds));
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        body(r);
        samples.push_back(micros(Clock::now() - start));
    }
    return summarise(samples);
}

Figures crossProcess(const QString& root, const QString& project, int writes)
{
    Database db = CloudApp::find()->database();
    std::vector<double> samples;
    int seen = 0;
    auto listener = db.doc("latency/probe").listen([&](const DocumentSnapshot& s) {
        if (!s.exists() || !s.get("sentAt"))
            return;
        ++seen;
        samples.push_back(double(Timestamp::now().micros - s.get("sentAt")->toTimestamp().micros));
    });
    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedChannels);
    writer.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--writer"), root, project, QString::number(writes)});
    while (writer.state() != QProcess::NotRunning || seen < writes) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (writer.state() == QProcess::NotRunning && seen < writes) {
            // Let the last notices arrive, then stop waiting.
            QTimer::singleShot(500, [&] { seen = writes; });
            while (seen < writes)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
    }
    if (int(samples.size()) < writes)
        std::printf("cross-process: %d of %d writes seen as separate snapshots\n", int(samples.size()), writes);
    return summarise(samples);
}

int runWriter(const QStringList& args)
{
    platform::AppFolders::overrideRoot(args.at(2));
    CloudOptions options;
    options.projectId = args.at(3);
    Database db = CloudApp::initializeApp(options).database();
    const int writes = args.at(4).toInt();
    // A window's first write also prepares its statements; that start-up cost is not a write's latency.
    waitTask(db.doc("latency/warmup").set({{"at", Timestamp::now()}}));
    QThread::msleep(10);
    for (int i = 0; i < writes; ++i) {
        waitTask(db.doc("latency/probe").set({{"seq", i}, {"sentAt", Timestamp::now()}}));
        // Spaced out so that each write is its own snapshot.
        QThread::msleep(10);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args.at(1) == QLatin1String("--writer"))
        return runWriter(args);

    QList<int> sizes;
    for (int i = 1; i < args.size(); ++i)
        sizes << args.at(i).toInt();
    if (sizes.isEmpty())
        sizes = {10000, 100000};

    QTemporaryDir root;
    platform::AppFolders::overrideRoot(root.path());
    int round = 0;
    for (int size : std::as_const(sizes)) {
        const QString project = QStringLiteral("bench%1").arg(++round);
        CloudApp::deleteAllApps();
        CloudOptions options;
        options.projectId = project;
        Database db = CloudApp::initializeApp(options).database();
        populate(db, size);
        CollectionRef patients = db.collection("patients");
        QRandomGenerator rng(7);

        {
            // The first query on a field enters the field's values of the whole collection in the index.
            const auto start = Clock::now();
            waitTask(patients.where("phoneBare", Op::Eq, "7500000001").get());
            std::printf("%-44s %7d docs  once     %9.3f ms\n", "first query on a field (builds its index)", size,
                        micros(Clock::now() - start) / 1000);
        }
        print("point read", size, measure(5000, [&](int) {
                  const int i = rng.bounded(size);
                  waitTask(patients.doc(QStringLiteral("p%1").arg(i, 7, 10, QLatin1Char('0'))).get());
              }), "<= 0.1 ms median");

        print("prefix query, limit 10 (fullNameLower)", size, measure(2000, [&](int) {
                  const QString prefix = nameOf(rng.bounded(size)).left(2 + rng.bounded(3));
                  const QuerySnapshot s = waitTask(patients.where("fullNameLower", Op::Ge, prefix)
                                                       .where("fullNameLower", Op::Lt, prefix + QChar(0xF8FF))
                                                       .limit(10)
                                                       .get());
                  Q_UNUSED(s);
              }), "<= 0.5 ms median");

        print("equality + orderBy, limit 50 (date, position)", size, measure(1000, [&](int) {
                  const QString day = QStringLiteral("2026-%1").arg(rng.bounded(daysOfData), 3, 10, QLatin1Char('0'));
                  waitTask(patients.where("date", Op::Eq, day).orderBy("position").limit(50).get());
              }), "<= 1 ms");

        print("array-contains, limit 10 (nameWordPrefixes)", size, measure(1000, [&](int) {
                  waitTask(patients.where("nameWordPrefixes", Op::ArrayContains, nameOf(rng.bounded(size)).split(' ').at(1).left(3))
                               .limit(10)
                               .get());
              }), "(no target)");

        print("count, equality (status)", size, measure(200, [&](int) {
                  waitTask(patients.where("status", Op::Eq, "completed").count());
              }), "(no target)");

        // The documents are made up before the clock starts: building the batch and committing it is timed.
        QList<ValueMap> fresh;
        for (int j = 0; j < 20 * 450; ++j)
            fresh << patient(size + j);
        int next = 0;
        print("batch of 450 writes (new documents)", size, measure(20, [&](int) {
                  WriteBatch batch = db.batch();
                  for (int j = 0; j < 450; ++j, ++next)
                      batch.set(patients.doc(QStringLiteral("p%1").arg(size + next, 7, 10, QLatin1Char('0'))),
                                fresh.at(next));
                  waitTask(batch.commit());
              }), "<= 50 ms");

        print("batch of 450 updates (one field each)", size, measure(20, [&](int) {
                  WriteBatch batch = db.batch();
                  for (int j = 0; j < 450; ++j) {
                      const int i = rng.bounded(size);
                      batch.update(patients.doc(QStringLiteral("p%1").arg(i, 7, 10, QLatin1Char('0'))),
                                   ValueMap{{"status", "in_progress"}});
                  }
                  waitTask(batch.commit());
              }), "(no target)");

        print("write in one process -> snapshot in another", size, crossProcess(root.path(), project, 200),
              "<= 5 ms p99");
    }
    CloudApp::deleteAllApps();
    return 0;
}
