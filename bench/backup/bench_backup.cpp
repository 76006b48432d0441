// A clinic's backup and its restore into an empty clinic, signed in as the administrator: a clinic of
// 100,000 patients and a year of 60 visits a day, each visit with two items, a payment, a queue entry and a
// procedure.
//   backup_100k_s: one export of the whole clinic to a file;
//   restore_100k_s: the restore of that file into an empty clinic (reading and checking it included);
//   restore_longest_hold_ms: the longest the event loop went without turning while the restore ran.
// With a database address (ORVANE_BENCH_DATABASE_URL or --database-url) the same again on that server, as
// pg_ figures. Ends with one line "bench backup name=value ...".
//   bench_backup [patients] [visits a day] [--database-url URL]      (defaults 100000 60)

#include "platform/cloud/cloud_app.h"
#include "platform/storage/app_folders.h"
#include "services/backup/backup_service.h"
#include "services/backup/restore_service.h"
#include "support/batch_writer.h"
#include "support/bench_support.h"
#include "support/task_wait.h"
#include "utils/clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>

namespace {

struct Figures {
    qint64 documents = 0;
    double backupS = 0;
    double restoreS = 0;
    double longestHoldMs = 0;
    bool ok = false;
};

qint64 populate(const cloud::Database& db, int patients, int perDay)
{
    bench::BatchWriter writer(db);
    bench::YearOfVisits clinic;
    clinic.patients = patients;
    clinic.perDay = perDay;
    clinic.patientFields = [](int i) {
        return cloud::ValueMap { { QStringLiteral("fullName"), QStringLiteral("سارة Hassan %1").arg(i) } };
    };
    clinic.visitFields = { { QStringLiteral("diagnosis"), QStringLiteral("التهاب") } };
    bench::writeYearOfVisits(writer, clinic);
    writer.finish();
    return writer.documents();
}

Figures measure(const QString& url, int patients, int perDay, const QString& label, const QString& folder)
{
    Figures figures;
    const QString project = QStringLiteral("benchbackup%1%2").arg(QCoreApplication::applicationPid()).arg(label);
    cloud::CloudApp& source = bench::openBenchClinic(project, url);
    if (url.isEmpty())
        bench::signInBenchUser(source);
    std::printf("%s: writing %d patients and a year of %d visits a day...\n", qPrintable(label), patients, perDay);
    std::fflush(stdout);
    figures.documents = populate(source.database(), patients, perDay);

    QElapsedTimer timer;
    timer.start();
    const services::BackupResult backup
        = cloudtest::waitTask(services::BackupService(source.database()).exportTo(folder));
    figures.backupS = timer.nsecsElapsed() / 1e9;
    std::printf("%s backup of %lld documents: %.1f s\n", qPrintable(label), qlonglong(backup.documentCount),
                figures.backupS);
    std::fflush(stdout);
    cloud::CloudApp::deleteAllApps();

    cloud::CloudApp& target = bench::openBenchClinic(project + QStringLiteral("to"), url);
    if (url.isEmpty())
        bench::signInBenchUser(target);
    const services::RestoreService restore(target.database());
    std::optional<services::RestoreResult> result;
    timer.restart();
    figures.longestHoldMs = bench::longestHoldDuring([&] {
        result = cloudtest::waitTask(restore.restore(backup.path, services::RestoreMode::IntoEmpty, folder));
    });
    figures.restoreS = timer.nsecsElapsed() / 1e9;
    figures.ok = result && result->added + result->alreadyThere == backup.documentCount;
    std::printf("%s restore: %.1f s (%lld added, %lld already there), longest hold of the event loop %.1f ms\n",
                qPrintable(label), figures.restoreS, qlonglong(result ? result->added : -1),
                qlonglong(result ? result->alreadyThere : -1), figures.longestHoldMs);
    std::fflush(stdout);
    cloud::CloudApp::deleteAllApps();
    return figures;
}

QString line(const Figures& f, const char* prefix)
{
    return QString::asprintf("%sdocuments=%lld %sbackup_100k_s=%.1f %srestore_100k_s=%.1f %srestore_longest_hold_ms=%.1f",
                             prefix, qlonglong(f.documents), prefix, f.backupS, prefix, f.restoreS, prefix,
                             f.longestHoldMs);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QString url = qEnvironmentVariable("ORVANE_BENCH_DATABASE_URL");
    QList<int> sizes;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--database-url") && i + 1 < args.size())
            url = args.at(++i);
        else
            sizes << args.at(i).toInt();
    }
    const int patients = sizes.value(0, 100000);
    const int perDay = sizes.value(1, 60);
    utils::Clock::setForTesting([] { return QDateTime(QDate(2026, 3, 10), QTime(10, 0)); });
    QTemporaryDir root;
    platform::AppFolders::overrideRoot(root.path());
    QTemporaryDir folder;

    const Figures embedded = measure({}, patients, perDay, QStringLiteral("embedded"), folder.path());
    std::optional<Figures> server;
    if (!url.isEmpty())
        server = measure(url, patients, perDay, QStringLiteral("pg"), folder.path());
    QString text = QStringLiteral("bench backup patients=%1 visits_a_day=%2 ").arg(patients).arg(perDay)
                   + line(embedded, "");
    if (server)
        text += QLatin1Char(' ') + line(*server, "pg_");
    std::printf("%s\n", qPrintable(text));
    return embedded.ok && (!server || server->ok) ? 0 : 1;
}
