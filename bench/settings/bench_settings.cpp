// The settings page and the clinic backup, embedded backend, signed in as the administrator, on a clinic of
// about 300,000 documents: 100,000 patients and a year of 60 visits a day, each visit with four items, a
// payment, a queue entry and a procedure, and 15,000 bookings.
//   screen_first_paint_ms: from creating the settings page until its groups are painted (median of the runs);
//   backup_s: one export of the whole clinic to a file;
//   backup_peak_mb: resident memory the export added at its peak;
//   verify_s: reading the written file back whole (its own check).
// Ends with one line "bench settings name=value ...".
//   bench_settings [patients] [visits a day] [runs]      (defaults 100000 60 11)

#include "l10n/locale_provider.h"
#include "models/app_user.h"
#include "platform/cloud/cloud_app.h"
#include "screens/settings/settings_screen.h"
#include "services/backup/backup_service.h"
#include "support/batch_writer.h"
#include "support/bench_support.h"
#include "support/bench_ui.h"
#include "support/task_wait.h"
#include "utils/clock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

namespace {

// Resident memory in kB: now, and at its peak since the last reset.
qint64 statusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int patients = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    const int perDay = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 60;
    const int runs = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 11;
    utils::Clock::setForTesting([] { return QDateTime(QDate(2026, 3, 10), QTime(10, 0)); });

    bench::UiBench ui(QStringLiteral("bench-settings"));
    cloud::Database db = ui.database();
    const models::AppUser admin
        = ui.addStaff(QStringLiteral("admin@bench.test"), QStringLiteral("Admin"), models::Roles::admin);

    std::printf("writing %d patients and a year of %d visits a day...\n", patients, perDay);
    std::fflush(stdout);
    bench::BatchWriter writer(db);
    bench::YearOfVisits clinic;
    clinic.patients = patients;
    clinic.perDay = perDay;
    clinic.itemsPerVisit = 4;
    clinic.patientFields = [](int i) {
        return cloud::ValueMap { { QStringLiteral("fullName"), QStringLiteral("Patient %1 Hassan").arg(i) },
            { QStringLiteral("allergies"), cloud::ValueList { QStringLiteral("Penicillin") } } };
    };
    clinic.visitFields = { { QStringLiteral("diagnosis"), QStringLiteral("Upper respiratory infection") },
        { QStringLiteral("vitals"),
            cloud::ValueMap { { QStringLiteral("temperature"), 37.2 }, { QStringLiteral("pulse"), 80 } } } };
    bench::writeYearOfVisits(writer, clinic);
    for (int i = 0; i < 15000; ++i)
        writer.set(QStringLiteral("bookings/b%1").arg(i),
            { { QStringLiteral("title"), QStringLiteral("Booking") },
                { QStringLiteral("date"), QStringLiteral("2026-04-01") } });
    writer.finish();
    // The administrator's own record is in the backup too.
    const qint64 documents = writer.documents() + 1;
    ui.signIn(admin);

    l10n::LocaleProvider locale;
    locale.setLocale(QStringLiteral("en"));
    std::vector<double> firstPaint;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        auto* page = new screens::SettingsScreen(false, admin, locale, db);
        page->resize(1280, 800);
        page->show();
        while (page->isLoading())
            bench::waitForEvents(1);
        bench::PaintWatch watch;
        page->window()->installEventFilter(&watch);
        page->update();
        while (!watch.painted)
            bench::waitForEvents(1);
        firstPaint.push_back(timer.nsecsElapsed() / 1e6);
        delete page;
        QCoreApplication::processEvents();
    }

    QTemporaryDir out;
    const qint64 before = statusKb("VmRSS:");
    resetPeak();
    QElapsedTimer timer;
    timer.start();
    const services::BackupResult result = cloudtest::waitTask(services::BackupService(db).exportTo(out.path()));
    const double backupS = timer.nsecsElapsed() / 1e9;
    const qint64 peak = statusKb("VmHWM:");
    timer.restart();
    const qint64 checked = services::BackupService::verifyFile(result.path);
    const double verifyS = timer.nsecsElapsed() / 1e9;
    if (checked != result.documentCount || result.documentCount != documents)
        std::printf("the backup holds %lld documents, %lld were written\n", qlonglong(result.documentCount),
                    qlonglong(documents));
    std::printf("bench settings documents=%lld file_mb=%.1f screen_first_paint_ms=%.1f backup_s=%.2f "
                "backup_peak_mb=%.1f verify_s=%.2f\n",
                qlonglong(result.documentCount), QFileInfo(result.path).size() / 1048576.0,
                bench::percentile(firstPaint, 50), backupS, (peak - before) / 1024.0, verifyS);
    return 0;
}
