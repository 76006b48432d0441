// A server clinic's client through a cut: the day's queue of 200 entries answered from the offline copy,
// a write acknowledged while the server is stopped, and 1,000 kept writes sent when it is back (each
// an increment of one counter, so a lost or doubled one shows in its value), timed from the moment the
// client finds the server again until its queue is empty. During the cut, a name-prefix search (the patient
// search's query, first asked then) over 100,000 patients kept in the offline copy. Beside the server, a busy
// clinic's year of reads kept in an offline copy of its own (a simulated clock moving a day at a time, the
// file opened each morning): the size of the file at the end. Starts its own throw-away PostgreSQL cluster
// (scripts/test-postgres-cluster) in a temporary folder and stops it at the end.
//   bench_offline
// Ends with one line "bench offline cache_day_queue_ms=... queued_write_ms=... replay_1000_s=... lost=N
// duplicated=N offline_search_ms=... cache_file_mb_after_year=...".

#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/internal/database_core.h"
#include "platform/cloud/internal/offline_store.h"
#include "platform/cloud/internal/query_spec.h"
#include "platform/cloud/listener.h"
#include "platform/cloud/query.h"
#include "platform/cloud/write_batch.h"
#include "platform/storage/app_folders.h"
#include "support/bench_support.h"
#include "support/task_wait.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>

using namespace cloud;
using cloudtest::waitTask;

namespace {

constexpr int dayEntries = 200;
constexpr int keptWrites = 1000;
constexpr int keptPatients = 100000;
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

const QStringList firstNames { "aram", "ari", "aras", "bana", "chro", "dilan", "hawre", "karwan", "zana", "شیلان",
    "ژیلا", "ئاراس", "کاروان", "محمد", "محمود", "علي", "حسن", "فاطمة", "şêxo", "bêrîvan", "şêrîn", "jiyan", "rêbîn" };
const QStringList lastNames { "ali", "hama", "kamal", "nuri", "رشید", "عمر", "ئەحمەد", "مصطفى", "xalid", "sîdîq" };

// A patient as the registry writes it: the name, its lower-case form and the search fields.
ValueMap patientData(QRandomGenerator& random, int n)
{
    const QString first = firstNames.at(random.bounded(int(firstNames.size())));
    const QString last = lastNames.at(random.bounded(int(lastNames.size())));
    const QString name = first + QLatin1Char(' ') + last + QLatin1Char(' ') + QString::number(n);
    ValueList prefixes;
    for (qsizetype i = 1; i <= qMin<qsizetype>(6, last.size()); ++i)
        prefixes.append(last.left(i));
    return { { "fullName", name }, { "fullNameLower", name.toLower() },
        { "phone", QStringLiteral("07%1").arg(500000000 + n) },
        { "phoneBare", QStringLiteral("7%1").arg(500000000 + n) }, { "nameWordPrefixes", prefixes },
        { "gender", n % 2 ? "female" : "male" },
        { "createdAt", Timestamp { 1'700'000'000'000'000 + qint64(n) * 1'000'000 } },
        { "notes", QString(120, QLatin1Char('x')) } };
}

Query namePrefix(Database db, const QString& prefix, int limit)
{
    return db.collection(QStringLiteral("patients"))
        .where(QStringLiteral("fullNameLower"), Op::Ge, prefix)
        .where(QStringLiteral("fullNameLower"), Op::Lt, prefix + QString::fromUcs4(U"\U0010FFFF"))
        .limit(limit);
}

StoredDocument keptDocument(const QString& path, ValueMap data, qint64 version)
{
    StoredDocument d;
    d.path = path;
    d.data = std::move(data);
    d.createTime = d.updateTime = Timestamp { version };
    d.version = version;
    return d;
}

QuerySpec collectionSpec(const QString& collection, const QString& equalityField, const Value& equals)
{
    QuerySpec spec;
    spec.parent = ResourcePath::parse(collection);
    if (!equalityField.isEmpty())
        spec.filters.append({ FieldPath::fromDotted(equalityField), Op::Eq, equals });
    return spec;
}

// A busy clinic's year of reads kept by one computer: every morning the file is opened (which drops what
// was not needed for a month); every day 150 visits, their queue entries, payments and patients (30 of them
// new) are read, the day's queue and visits are listened to, and patients are searched. Answers the file's
// size at the end, in MB.
double cacheFileMbAfterYear(const QString& project)
{
    constexpr qint64 microsPerDay = 86'400'000'000;
    constexpr int days = 365;
    constexpr int visitsPerDay = 150;
    constexpr int newPatientsPerDay = 30;
    QRandomGenerator random(7);
    const QString file = OfflineStore::fileFor(project + QStringLiteral("year"), QStringLiteral("uid"));
    Timestamp now = Timestamp::now();
    qint64 version = 1;
    int patients = 0;
    for (int day = 0; day < days; ++day) {
        const std::shared_ptr<OfflineStore> store = OfflineStore::open(file);
        store->setClockForTesting([&now] { return now; });
        store->forgetUnused();
        const QString date = QStringLiteral("day-%1").arg(day);
        QList<StoredDocument> queue;
        QList<StoredDocument> visits;
        QList<StoredDocument> payments;
        QList<StoredDocument> seenPatients;
        for (int n = 0; n < newPatientsPerDay; ++n, ++patients)
            seenPatients.append(
                keptDocument(QStringLiteral("patients/p%1").arg(patients), patientData(random, patients), ++version));
        for (int v = 0; v < visitsPerDay; ++v) {
            const QString id = QStringLiteral("%1-%2").arg(day).arg(v);
            const int patient = v < newPatientsPerDay ? patients - 1 - v : random.bounded(patients);
            const QString patientId = QStringLiteral("p%1").arg(patient);
            queue.append(keptDocument(QStringLiteral("queue/q") + id,
                { { "day", date }, { "position", v }, { "patientId", patientId }, { "status", "done" },
                    { "doctorId", "d1" }, { "fee", 25000 } },
                ++version));
            visits.append(keptDocument(QStringLiteral("visits/v") + id,
                { { "day", date }, { "patientId", patientId }, { "items", ValueList { "a", "b", "c" } },
                    { "note", QString(600, QLatin1Char('n')) }, { "fee", 25000 } },
                ++version));
            payments.append(keptDocument(QStringLiteral("payments/m") + id,
                { { "day", date }, { "patientId", patientId }, { "amount", 25000 } }, ++version));
            if (v >= newPatientsPerDay)
                seenPatients.append(
                    keptDocument(QStringLiteral("patients/") + patientId, patientData(random, patient), ++version));
        }
        store->remember(seenPatients);
        store->rememberResult(collectionSpec(QStringLiteral("queue"), QStringLiteral("day"), date), queue);
        store->rememberResult(collectionSpec(QStringLiteral("visits"), QStringLiteral("day"), date), visits);
        store->rememberResult(collectionSpec(QStringLiteral("payments"), QStringLiteral("day"), date), payments);
        now.micros += microsPerDay;
    }
    return double(QFileInfo(file).size() + QFileInfo(file + QStringLiteral("-wal")).size()) / (1024.0 * 1024.0);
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
    // What a clinic reads of its patients when it opens: one page of the search (the collection is empty here;
    // the patients are kept below, during the cut, as a year of reads would have kept them).
    waitTask(namePrefix(db, QStringLiteral("a"), 1).get());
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
    const std::shared_ptr<OfflineStore> kept
        = OfflineStore::open(OfflineStore::fileFor(project, clinic.directory().currentUser()->uid));
    {
        QRandomGenerator random(11);
        QList<StoredDocument> batch;
        for (int n = 0; n < keptPatients; ++n) {
            batch.append(keptDocument(QStringLiteral("patients/p%1").arg(n), patientData(random, n), n + 1));
            if (batch.size() == 1000) {
                kept->remember(batch);
                batch.clear();
            }
        }
    }
    std::vector<double> searches;
    QRandomGenerator random(13);
    for (int i = 0; i < 50; ++i) {
        const QString first = firstNames.at(random.bounded(int(firstNames.size())));
        const QString typed = first.left(2 + i % 2);
        qsizetype size = 0;
        searches.push_back(bench::timeMs([&] { size = waitTask(namePrefix(db, typed, 20).get()).size(); }));
        if (size != 20)
            qFatal("the search for %s from cache has %lld patients", qPrintable(typed), qlonglong(size));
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
    const double searchMs = bench::percentile(searches, 50);
    std::printf("day's queue of %d from cache      p50 %.3f ms  p99 %.3f ms  (target <= 5)\n", dayEntries, cacheMs,
                bench::percentile(cacheReads, 99));
    std::printf("write acknowledged while offline  p50 %.3f ms  p99 %.3f ms  (target <= 5)\n", writeMs,
                bench::percentile(writes, 99));
    std::printf("server found again after          %.2f s\n", reconnectSeconds);
    std::printf("%d kept writes landed after      %.2f s (from then; target <= 2)\n", keptWrites, replaySeconds);
    std::printf("counter on the server             %lld (expected %d)\n", qlonglong(n), keptWrites);
    std::printf("name search over %d kept        p50 %.3f ms  p99 %.3f ms  (target <= 5)\n", keptPatients, searchMs,
        bench::percentile(searches, 99));

    probe.reset();
    CloudApp::deleteAllApps();
    clusterScript({QStringLiteral("stop"), cluster});
    const double yearMb = cacheFileMbAfterYear(project);
    std::printf("offline copy after a busy year    %.1f MB\n", yearMb);
    std::printf(
        "bench offline cache_day_queue_ms=%.3f queued_write_ms=%.3f replay_1000_s=%.2f lost=%lld duplicated=%lld "
        "offline_search_ms=%.3f cache_file_mb_after_year=%.1f\n",
        cacheMs, writeMs, replaySeconds, qlonglong(std::max<qint64>(0, keptWrites - n)),
        qlonglong(std::max<qint64>(0, n - keptWrites)), searchMs, yearMb);
    return 0;
}
