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
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/write_batch.h"
#include "screens/settings/settings_screen.h"
#include "services/backup/backup_service.h"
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
    cloud::WriteBatch batch = db.batch();
    int pending = 0;
    qint64 documents = 1;
    const auto add = [&](const QString& path, const cloud::ValueMap& fields) {
        batch.set(db.doc(path), fields);
        ++documents;
        if (++pending == 450) {
            cloudtest::waitTask(batch.commit());
            batch = db.batch();
            pending = 0;
        }
    };
    const cloud::Timestamp start = cloud::Timestamp::fromDateTime(QDateTime(QDate(2025, 3, 10), QTime(9, 0)));
    for (int i = 0; i < patients; ++i) {
        add(QStringLiteral("patients/p%1").arg(i),
            {{QStringLiteral("fullName"), QStringLiteral("Patient %1 Hassan").arg(i)},
             {QStringLiteral("phone"), QStringLiteral("0770%1").arg(1000000 + i)},
             {QStringLiteral("allergies"), cloud::ValueList{QStringLiteral("Penicillin")}},
             {QStringLiteral("createdAt"), cloud::Timestamp{start.micros + qint64(i) * 1000000}}});
    }
    for (int day = 0; day < 365; ++day) {
        for (int n = 0; n < perDay; ++n) {
            const int visit = day * perDay + n;
            const QString patient = QStringLiteral("patients/p%1").arg(visit % qMax(1, patients));
            const cloud::Timestamp at{start.micros + qint64(day) * 86400000000 + qint64(n) * 600000000};
            const QString visitPath = patient + QStringLiteral("/visits/v%1").arg(visit);
            add(visitPath, {{QStringLiteral("date"), at},
                            {QStringLiteral("diagnosis"), QStringLiteral("Upper respiratory infection")},
                            {QStringLiteral("vitals"), cloud::ValueMap{{QStringLiteral("temperature"), 37.2},
                                                                       {QStringLiteral("pulse"), 80}}}});
            for (int item = 0; item < 4; ++item)
                add(visitPath + QStringLiteral("/items/i%1").arg(item),
                    {{QStringLiteral("order"), item}, {QStringLiteral("text"), QStringLiteral("Amoxicillin 500 mg")}});
            add(QStringLiteral("payments/pay%1").arg(visit),
                {{QStringLiteral("amount"), 15000.0}, {QStringLiteral("createdAt"), at}, {QStringLiteral("type"), QStringLiteral("visit")}});
            add(QStringLiteral("queue/q%1").arg(visit), {{QStringLiteral("position"), n}, {QStringLiteral("status"), QStringLiteral("completed")}});
            add(patient + QStringLiteral("/treatments/t%1").arg(visit),
                {{QStringLiteral("price"), 25000.0}, {QStringLiteral("completedAt"), at}});
        }
    }
    for (int i = 0; i < 15000; ++i)
        add(QStringLiteral("bookings/b%1").arg(i), {{QStringLiteral("title"), QStringLiteral("Booking")}, {QStringLiteral("date"), QStringLiteral("2026-04-01")}});
    if (pending)
        cloudtest::waitTask(batch.commit());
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
