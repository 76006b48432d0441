// Figures of the reports page over a seeded year (the clinic-day tests' seed: a year of 60 queue entries a
// day with their visits, payments, procedures and lab tests, beside the clinic's patients), offscreen:
// the page opened on today's visits until painted, every kind over the year from the choice to the painted
// body (the slowest named), and the resident memory the clinical year adds while it loads.
//   QT_QPA_PLATFORM=offscreen bench_reports [--patients N] [--days D] [--per-day V] [--database-url postgresql://...]
// ORVANE_BENCH_DATABASE_URL gives the address too. Ends with one line "bench reports name=value ...".

#include "l10n/locale_provider.h"
#include "platform/cloud/cloud_app.h"
#include "platform/storage/app_folders.h"
#include "platform/system/local_time_zone.h"
#include "report_seed.h"
#include "screens/reports/reports_screen.h"
#include "support/bench_support.h"
#include "theme/app_theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <malloc.h>
#include <thread>

using screens::ReportsScreen;
using services::reports::ReportType;

namespace {

// Waits until the page has loaded and painted its new body; the milliseconds since `started`.
double untilPainted(ReportsScreen& page, const QElapsedTimer& started)
{
    while ((page.isLoading() || !page.bodyContent()) && started.elapsed() < 600000)
        bench::waitForEvents(2);
    bench::PaintWatch watch;
    QWidget* body = page.bodyContent();
    body->installEventFilter(&watch);
    while (!watch.painted && started.elapsed() < 600000)
        bench::waitForEvents(2);
    body->removeEventFilter(&watch);
    return double(started.nsecsElapsed()) / 1e6;
}

struct Figures {
    double firstPaint = 0;
    double slowest = 0;
    QString slowestKind;
    double clinicalMb = 0;
    double seedSeconds = 0;
};

Figures run(bool server, const QString& url, const report_seed::Options& options, int round,
            const l10n::LocaleProvider& locale)
{
    cloud::CloudApp::deleteAllApps();
    cloud::CloudOptions cloudOptions;
    cloudOptions.projectId = QStringLiteral("benchreports%1x%2").arg(QCoreApplication::applicationPid()).arg(round);
    cloudOptions.databaseUrl = server ? url : QString();
    if (server)
        bench::serveBenchProject(url, cloudOptions.projectId);
    cloud::CloudApp& app = cloud::CloudApp::initializeApp(cloudOptions);
    bench::signInBenchUser(app, QStringLiteral("bench@reports.test"));
    const cloud::Database db = app.database();

    Figures figures;
    QElapsedTimer seeding;
    seeding.start();
    {
        const report_seed::Seed seed = report_seed::build(options);
        report_seed::write(db, seed);
    }
    figures.seedSeconds = seeding.elapsed() / 1000.0;
    std::printf("  seeded in %.1f s\n", figures.seedSeconds);
    std::fflush(stdout);

    models::AppUser admin;
    admin.id = app.directory().currentUser()->uid;
    admin.role = QStringLiteral("admin");
    QElapsedTimer opened;
    opened.start();
    ReportsScreen page(admin, locale, db);
    page.resize(1400, 900);
    page.show();
    while (!page.report())
        bench::waitForEvents(1);
    figures.firstPaint = untilPainted(page, opened);
    // The first read of today's queue has the server build the clinic's index of the queue by stage and day
    // (once per clinic, on the connection every read shares): it ends before anything is timed, else the
    // first kind timed waits for it. Today's collections read no queue and queue behind it.
    page.chooseReport(ReportType::collections);
    untilPainted(page, opened);

    const services::DateRange year{QDate::currentDate().addDays(-(options.days - 1)).startOfDay(),
                                   QDate::currentDate().startOfDay()};
    // The clinical year first, alone, for its memory: the first year any kind loads (a year loaded before
    // would leave its freed memory in the heap and hide what this one adds), from a heap handed back to the
    // system.
    page.chooseReport(ReportType::clinical);
    untilPainted(page, opened);
    ::malloc_trim(0);
    // Sampled on a thread of its own: the embedded database answers on the window's thread, so a timer
    // there would not fire while the memory is at its highest.
    const double before = bench::residentMb();
    std::atomic<bool> sampling{true};
    double peak = before;
    std::thread sampler([&sampling, &peak] {
        while (sampling.load()) {
            peak = std::max(peak, bench::residentMb());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    QElapsedTimer clinical;
    clinical.start();
    page.setRange(year);
    const double clinicalMs = untilPainted(page, clinical);
    sampling.store(false);
    sampler.join();
    figures.clinicalMb = peak - before;
    figures.slowest = clinicalMs;
    figures.slowestKind = QStringLiteral("clinical");
    std::printf("  clinical: %.0f ms\n", clinicalMs);
    // The year's first read of the queue also builds what the embedded database indexes it by (kept on
    // disk, once per clinic): that is not part of choosing a kind, so it happens before the kinds are timed.
    page.chooseReport(ReportType::overview);
    untilPainted(page, opened);

    const QStringList only = qEnvironmentVariable("ORVANE_BENCH_REPORT_KINDS").split(u',', Qt::SkipEmptyParts);
    for (ReportType kind : ReportsScreen::offeredKinds(false)) {
        if (kind == ReportType::clinical)
            continue;
        if (!only.isEmpty() && !only.contains(services::reports::reportTypeName(kind)))
            continue;
        QElapsedTimer chosen;
        chosen.start();
        page.chooseReport(kind);
        const double ms = untilPainted(page, chosen);
        std::printf("  %s: %.0f ms\n", qPrintable(services::reports::reportTypeName(kind)), ms);
        if (ms > figures.slowest) {
            figures.slowest = ms;
            figures.slowestKind = services::reports::reportTypeName(kind);
        }
    }
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    platform::pinLocalTimeZone(); // as the application does
    QApplication app(argc, argv);
    QStringList args = app.arguments();
    QString url = qEnvironmentVariable("ORVANE_BENCH_DATABASE_URL");
    report_seed::Options options;
    options.days = 365;
    options.visitsPerDay = 60;
    options.patients = 100000;
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--database-url"))
            url = args.at(i + 1);
        else if (args.at(i) == QLatin1String("--patients"))
            options.patients = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--days"))
            options.days = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--per-day"))
            options.visitsPerDay = args.at(i + 1).toInt();
    }
    options.firstDay = QDate::currentDate().addDays(-(options.days - 1));
    QTemporaryDir root;
    platform::AppFolders::overrideRoot(root.path());
    l10n::LocaleProvider locale;
    locale.setLocale(QStringLiteral("en"));

    const Figures embedded = run(false, {}, options, 1, locale);
    std::printf("embedded, %d patients, %d days of %d (seeded in %.0f s): first paint %.0f ms (target 250), "
                "slowest year %.0f ms %s (target 700), clinical year +%.0f MB (target 150)\n",
                options.patients, options.days, options.visitsPerDay, embedded.seedSeconds, embedded.firstPaint,
                embedded.slowest, qPrintable(embedded.slowestKind), embedded.clinicalMb);
    QString line = QStringLiteral("bench reports patients=%1 days=%2 per_day=%3 today_first_paint_ms=%4 "
                                  "year_slowest_ms=%5 year_slowest_kind=%6 clinical_year_peak_mb=%7")
                       .arg(options.patients)
                       .arg(options.days)
                       .arg(options.visitsPerDay)
                       .arg(embedded.firstPaint, 0, 'f', 0)
                       .arg(embedded.slowest, 0, 'f', 0)
                       .arg(embedded.slowestKind)
                       .arg(embedded.clinicalMb, 0, 'f', 1);
    if (!url.isEmpty()) {
        const Figures server = run(true, url, options, 2, locale);
        std::printf("PostgreSQL: slowest year %.0f ms %s (target 1500)\n", server.slowest,
                    qPrintable(server.slowestKind));
        line += QStringLiteral(" pg_year_slowest_ms=%1 pg_year_slowest_kind=%2")
                    .arg(server.slowest, 0, 'f', 0)
                    .arg(server.slowestKind);
    }
    std::printf("%s\n", qPrintable(line));
    return 0;
}
