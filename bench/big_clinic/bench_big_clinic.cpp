// A busy clinic after a year, on the embedded backend, offscreen at 1280x800: 100,000 patients, a year of 60
// queue entries a day with their visits, payments, procedures and lab tests (the reports' seed), and one
// patient with 420 visits, 320 procedures and 240 payments. For each action a person takes, the longest time
// the window's thread was held (the stall probe: a 5 ms ticker's longest gap), so that a figure over 100 ms
// is a window that stopped painting and answering clicks:
//   desk_first_open: the reception desk opened the first time, in Arabic, until its queue shows;
//   history_show_all: "Show all" on the 420-visit record until painted (first_paint_ms), then scrolled to
//     its end (longest hold over both);
//   money_year: the money page switched to this year until painted;
//   reports_year: each report kind over the year until painted (the worst kind named);
//   print_money_year: the year's money summary printed (to a print host that keeps only the size), with the
//     resident memory at its highest while printing and a second after it. The summary is written by the print
//     helper beside this program; --print-in-process writes it in this process instead (as without a helper).
//   QT_QPA_PLATFORM=offscreen bench_big_clinic [--patients N] [--days D] [--per-day V] [--print-in-process]
// Ends with one line "bench big_clinic name=value ...".

#include "branding/app_vertical.h"
#include "l10n/locale_provider.h"
#include "models/app_user.h"
#include "platform/cloud/cloud_app.h"
#include "platform/system/local_time_zone.h"
#include "report_seed.h"
#include "screens/money/purchases_screen.h"
#include "screens/patient_record/patient_detail_screen.h"
#include "screens/patient_record/visit_timeline.h"
#include "screens/queue/queue_screen.h"
#include "screens/queue/reception_desk_controller.h"
#include "screens/reports/reports_screen.h"
#include "services/pdf/pdf_helper_process.h"
#include "services/reports/report_periods.h"
#include "services/share/share_service.h"
#include "support/bench_support.h"
#include "support/bench_ui.h"
#include "support/task_wait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <atomic>
#include <cstdio>
#include <malloc.h>
#include <thread>

namespace {

constexpr int kHeavyVisits = 420;
constexpr int kHeavyProcedures = 320;
constexpr int kHeavyPayments = 240;

// Prints what it is given, keeping only its size: the document is built, handed over and let go.
class SizeOnlyPrintHost final : public services::PrintHost {
public:
    qint64 bytes = 0;
    int jobs = 0;
    QCoro::Task<std::optional<services::PrintChoice>> choose(QString, pdf::PdfPageFormat initial) override
    {
        co_return services::PrintChoice { initial, QStringLiteral("bench"), QString(), 1 };
    }
    QCoro::Task<void> print(QByteArray pdf, services::PrintChoice, QString) override
    {
        bytes = pdf.size();
        ++jobs;
        co_return;
    }
};

// The patient of many years: visits with written notes, procedures (some of them visits' own), payments.
QString writeHeavyPatient(const cloud::Database& db, const report_seed::Seed& seed)
{
    const QString patientId = QStringLiteral("heavy");
    models::Patient patient;
    patient.id = patientId;
    patient.fullName = QStringLiteral("سارا علي حسن");
    patient.phone = QStringLiteral("07501234567");
    patient.patientNumber = QStringLiteral("100001");
    report_seed::Writer w(db);
    w.set(QStringLiteral("patients/") + patientId, patient.toMap());
    const QDateTime newest = QDateTime(QDate::currentDate().addDays(-1), QTime(10, 30));
    const report_seed::Doctor& doctor = seed.doctors.first();
    for (int i = 0; i < kHeavyVisits; ++i) {
        models::Visit v;
        v.id = QStringLiteral("hv%1").arg(i, 4, 10, QLatin1Char('0'));
        v.patientId = patientId;
        v.doctorId = doctor.id;
        v.date = newest.addDays(-3 * i);
        v.diagnosis = i % 2
            ? QStringLiteral("التهاب اللثة المزمن مع نزف خفيف عند التنظيف")
            : QStringLiteral("Chronic periodontitis, lower left quadrant, with mild bleeding on probing");
        v.prescription = QStringLiteral("Chlorhexidine mouthwash 0.12%, twice a day for two weeks; ibuprofen 400 mg "
                                        "when needed, not more than three a day.");
        if (i % 3 == 0)
            v.generalNotes = QStringLiteral("Patient asked to come back in three months for a check and cleaning; "
                                            "explained brushing and flossing again.");
        w.set(QStringLiteral("patients/%1/visits/%2").arg(patientId, v.id), v.toMap());
    }
    for (int i = 0; i < kHeavyProcedures; ++i) {
        models::Treatment t;
        t.id = QStringLiteral("ht%1").arg(i, 4, 10, QLatin1Char('0'));
        t.patientId = patientId;
        t.procedureName = i % 2 ? QStringLiteral("Composite filling") : QStringLiteral("تنظيف الأسنان");
        t.toothNumbers = { 11 + i % 8 };
        t.price = 50000;
        t.discount = i % 5 == 0 ? 5000 : 0;
        t.paidAmount = i < kHeavyPayments ? t.price - t.discount : 0;
        t.status = models::TreatmentStatus::completed;
        t.plannedAt = newest.addDays(-4 * i);
        t.completedAt = t.plannedAt;
        t.doctorId = doctor.id;
        t.doctorName = doctor.name;
        // One in two belongs to a visit; the rest make procedure days of their own.
        if (i % 2 == 0 && i / 2 < kHeavyVisits)
            t.visitId = QStringLiteral("hv%1").arg(i / 2, 4, 10, QLatin1Char('0'));
        w.set(QStringLiteral("patients/%1/treatments/%2").arg(patientId, t.id), t.toMap());
    }
    for (int i = 0; i < kHeavyPayments; ++i) {
        models::Payment p;
        p.id = QStringLiteral("hp%1").arg(i, 4, 10, QLatin1Char('0'));
        p.patientId = patientId;
        p.patientName = patient.fullName;
        p.amount = 45000;
        p.type = models::PaymentTypes::treatment;
        p.date = utils::storedDay(QDate::currentDate().addDays(-i));
        p.createdAt = QDateTime(QDate::currentDate().addDays(-i), QTime(11, 0));
        p.doctorId = doctor.id;
        p.doctorName = doctor.name;
        w.set(QStringLiteral("payments/") + p.id, p.toMap());
    }
    w.flush();
    return patientId;
}

void waitUntil(const std::function<bool()>& done, int limitMs = 600000)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < limitMs)
        bench::waitForEvents(2);
}

// Waits until the widget has painted once more.
void untilPainted(QWidget* widget)
{
    bench::PaintWatch watch;
    widget->installEventFilter(&watch);
    widget->update();
    waitUntil([&] { return watch.painted; }, 60000);
    widget->removeEventFilter(&watch);
}

struct HistoryFigures {
    double firstPaintMs = 0;
    double longestHoldMs = 0;
};

HistoryFigures showWholeHistory(
    const models::Patient& patient, const models::AppUser& doctor, const l10n::LocaleProvider& locale)
{
    using State = screens::PatientDetailScreen::LoadState;
    screens::PatientDetailScreen record(patient, doctor, locale);
    record.resize(1280, 800);
    record.show();
    waitUntil([&] {
        return record.visitsState() == State::loaded && record.treatmentsState() == State::loaded
            && record.timelineView();
    });
    for (int i = 0; i < 20; ++i)
        bench::waitForEvents(5);
    HistoryFigures figures;
    figures.longestHoldMs = bench::longestHoldDuring([&] {
        QElapsedTimer clicked;
        clicked.start();
        record.timelineView()->showAllButton()->click();
        untilPainted(record.timelineView());
        figures.firstPaintMs = double(clicked.nsecsElapsed()) / 1e6;
        QScrollArea* scroll = record.findChild<QScrollArea*>(QStringLiteral("recordScroll"));
        QScrollBar* bar = scroll->verticalScrollBar();
        // A wheel's pace: 120 px a turn, the page followed to its end.
        while (bar->value() < bar->maximum()) {
            bar->setValue(bar->value() + 120);
            bench::waitForEvents(1);
        }
    });
    std::printf("  history: show all painted in %.0f ms, longest hold %.0f ms (cards alive at the end: %d)\n",
        figures.firstPaintMs, figures.longestHoldMs, record.timelineView()->cardCount());
    std::fflush(stdout);
    return figures;
}

double openDeskFirstTime(const models::AppUser& admin, const l10n::LocaleProvider& locale, cloud::Database db)
{
    std::unique_ptr<screens::QueueScreen> desk;
    const double hold = bench::longestHoldDuring([&] {
        desk = std::make_unique<screens::QueueScreen>(admin, locale, db);
        desk->resize(1280, 800);
        desk->show();
        waitUntil(
            [&] { return desk->controller()->streamState() == screens::ReceptionDeskController::StreamState::ready; });
        untilPainted(desk.get());
    });
    std::printf("  desk first open: longest hold %.0f ms\n", hold);
    return hold;
}

double moneyYear(screens::PurchasesScreen& page)
{
    waitUntil([&] { return !page.isLoading(); });
    const double hold = bench::longestHoldDuring([&] {
        page.setPeriod(services::thisYearRange());
        waitUntil([&] { return !page.isLoading(); });
        untilPainted(&page);
    });
    std::printf("  money page, this year: longest hold %.0f ms\n", hold);
    return hold;
}

struct PrintFigures {
    double longestHoldMs = 0;
    double beforeMb = 0;
    double peakMb = 0;
    double afterMb = 0;
};

PrintFigures printMoneyYear(screens::PurchasesScreen& page, SizeOnlyPrintHost& host)
{
    PrintFigures figures;
    for (int i = 0; i < 20; ++i)
        bench::waitForEvents(5);
    figures.beforeMb = bench::residentMb();
    std::atomic<bool> sampling { true };
    std::atomic<double> peak { figures.beforeMb };
    // Sampled on a thread of its own: a timer on the window's thread would not fire while it is held.
    std::thread sampler([&sampling, &peak] {
        while (sampling.load()) {
            peak.store(std::max(peak.load(), bench::residentMb()));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const int jobs = host.jobs;
    QElapsedTimer writing;
    writing.start();
    figures.longestHoldMs = bench::longestHoldDuring([&] {
        QCoro::Task<void> printing = page.printSummary();
        waitUntil([&] { return host.jobs > jobs; });
        cloudtest::waitTask(std::move(printing));
    });
    const qint64 writtenMs = writing.elapsed();
    sampling.store(false);
    sampler.join();
    figures.peakMb = peak.load();
    const QElapsedTimer since = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    while (since.elapsed() < 1000)
        bench::waitForEvents(20);
    figures.afterMb = bench::residentMb();
    std::printf("  money summary of the year: %.1f MB of PDF in %.1f s, longest hold %.0f ms, resident %.0f MB before, "
                "%.0f MB at most, %.0f MB a second after\n",
        host.bytes / 1048576.0, writtenMs / 1000.0, figures.longestHoldMs, figures.beforeMb, figures.peakMb,
        figures.afterMb);
    return figures;
}

std::pair<double, QString> reportsYear(const models::AppUser& admin, const l10n::LocaleProvider& locale,
    cloud::Database db, const services::DateRange& year)
{
    screens::ReportsScreen page(admin, locale, db);
    page.resize(1280, 800);
    page.show();
    waitUntil([&] { return page.report() && !page.isLoading() && page.bodyContent(); });
    page.setRange(year);
    waitUntil([&] { return !page.isLoading() && page.bodyContent(); });
    double worst = 0;
    QString worstKind;
    for (services::reports::ReportType kind : screens::ReportsScreen::offeredKinds(false)) {
        const double hold = bench::longestHoldDuring([&] {
            page.chooseReport(kind);
            waitUntil([&] { return !page.isLoading() && page.bodyContent(); });
            untilPainted(page.bodyContent());
        });
        const QString name = services::reports::reportTypeName(kind);
        std::printf("  report %s over the year: longest hold %.0f ms\n", qPrintable(name), hold);
        std::fflush(stdout);
        if (hold > worst) {
            worst = hold;
            worstKind = name;
        }
    }
    return { worst, worstKind };
}

} // namespace

int main(int argc, char** argv)
{
    platform::pinLocalTimeZone(); // as the application does
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    report_seed::Options options;
    options.days = 365;
    options.visitsPerDay = 60;
    options.patients = 100000;
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--patients"))
            options.patients = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--days"))
            options.days = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--per-day"))
            options.visitsPerDay = args.at(i + 1).toInt();
    }
    if (args.contains(QLatin1String("--print-in-process")))
        services::PdfHelperProgram::setPath(QString());
    options.firstDay = QDate::currentDate().addDays(-(options.days - 1));
    Vertical::setCurrent(AppVertical::dental);

    bench::UiBench ui(QStringLiteral("bench-big-clinic"));
    cloud::Database db = ui.database();
    std::printf("seeding %d patients, %d days of %d visits and the patient of 420 visits...\n", options.patients,
        options.days, options.visitsPerDay);
    std::fflush(stdout);
    QElapsedTimer seeding;
    seeding.start();
    QString heavyId;
    int paymentsSeeded = 0;
    {
        const report_seed::Seed seed = report_seed::build(options);
        report_seed::write(db, seed);
        heavyId = writeHeavyPatient(db, seed);
        paymentsSeeded = int(seed.payments.size()) + kHeavyPayments;
    }
    std::printf("  seeded in %.0f s (%d payments)\n", seeding.elapsed() / 1000.0, paymentsSeeded);
    std::fflush(stdout);

    const models::AppUser doctor
        = ui.addStaff(QStringLiteral("dr@big.test"), QStringLiteral("Dr Amal"), models::Roles::doctor);
    const models::AppUser admin
        = ui.addStaff(QStringLiteral("admin@big.test"), QStringLiteral("Admin"), models::Roles::admin);
    ui.signIn(admin);
    auto host = std::make_shared<SizeOnlyPrintHost>();
    services::ShareService::setDefaultPrintHost(host);

    l10n::LocaleProvider arabic;
    arabic.setLocale(QStringLiteral("ar"));
    l10n::LocaleProvider english;
    english.setLocale(QStringLiteral("en"));

    const double deskHold = openDeskFirstTime(admin, arabic, db);

    ui.signIn(doctor);
    models::Patient heavy;
    heavy.id = heavyId;
    heavy.fullName = QStringLiteral("سارا علي حسن");
    const HistoryFigures history = showWholeHistory(heavy, doctor, english);
    ui.signIn(admin);

    double moneyHold = 0;
    PrintFigures print;
    {
        screens::PurchasesScreen money(admin, arabic, db);
        money.resize(1280, 800);
        money.show();
        moneyHold = moneyYear(money);
        print = printMoneyYear(money, *host);
    }

    const services::DateRange year { options.firstDay.startOfDay(), QDate::currentDate().startOfDay() };
    const auto [reportsHold, reportsKind] = reportsYear(admin, english, db, year);

    std::printf("bench big_clinic backend=embedded patients=%d days=%d per_day=%d payments=%d "
                "history_show_all_first_paint_ms=%.0f history_show_all_longest_hold_ms=%.0f "
                "money_year_longest_hold_ms=%.0f reports_year_longest_hold_ms=%.0f reports_year_worst_kind=%s "
                "print_money_year_longest_hold_ms=%.0f print_money_year_peak_mb=%.0f rss_before_print_mb=%.0f "
                "rss_after_print_mb=%.0f desk_first_open_longest_hold_ms=%.0f\n",
        options.patients, options.days, options.visitsPerDay, paymentsSeeded, history.firstPaintMs,
        history.longestHoldMs, moneyHold, reportsHold, qPrintable(reportsKind), print.longestHoldMs, print.peakMb,
        print.beforeMb, print.afterMb, deskHold);
    services::ShareService::setDefaultPrintHost(nullptr);
    cloud::CloudApp::deleteAllApps();
    return 0;
}
