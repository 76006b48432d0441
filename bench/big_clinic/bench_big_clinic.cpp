// A busy clinic after a year, on the embedded backend and on a PostgreSQL server, offscreen at 1280x800: 100,000
// patients, a year of 60 queue entries a day with their visits, payments, procedures and lab tests (the reports' seed),
// and one patient with 420 visits, 320 procedures and 240 payments. For each action a person takes, the longest time
// the window's thread was held (the stall probe: a 5 ms ticker's longest gap), so that a figure over 100 ms
// is a window that stopped painting and answering clicks (<action>_longest_hold_ms), and beside it the longest
// of those turns' own processor time of the window's thread (<action>_longest_turn_cpu_ms): a hold made by
// waiting for a busy processor is the machine's, a hold made by the window's own work is the program's.
//   desk_first_open: the reception desk opened the first time, in Arabic, until its queue shows;
//   record_first_open: the 420-visit record opened the first time until its history shows and, in the dental
//     edition, its chart and plan are read; and
//     record_open_medical: the same in the medical edition;
//   history_show_all: "Show all" on the 420-visit record until painted (first_paint_ms), then scrolled to
//     its end (longest hold over both); history_drag: the same record opened again, "Show all", and its
//     scrollbar dragged to the end in eight moves;
//   money_open: the money page opened until painted; money_year: switched to this year until painted;
//     money_year_follows_payment: a payment written while the year is shown, until the page shows it without
//     being asked; money_leave: the page left with the year's lists;
//   reports_year: each report kind over the year until painted (the worst kind named); reports_expired: the
//     money report again once the payments kept for the year have expired; reports_leave: the page left;
//   print_money_year: the year's money summary printed (to a print host that keeps only the size), with the
//     resident memory at its highest while printing and a second after it. The summary is written by the print
//     helper beside this program; --print-in-process writes it in this process instead (as without a helper).
// The same clinic is seeded and the same actions taken on both backends, one after the other: the server is
// the clinic database at --database-url (or ORVANE_BENCH_DATABASE_URL; the administrator's address, as for
// bench_cloud), else a throw-away cluster of its own; --embedded-only skips it.
//   QT_QPA_PLATFORM=offscreen bench_big_clinic [--patients N] [--days D] [--per-day V] [--print-in-process]
//       [--database-url URL] [--embedded-only] [--busy]
// --busy keeps every core busy with a loop of its own while the actions run (as scripts/test --stress does).
// Ends with one line "bench big_clinic name=value ...": the server's figures carry the prefix pg_, and load1
// is the machine's load average at the end.

#include "branding/app_vertical.h"
#include "l10n/locale_provider.h"
#include "models/app_user.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/system/local_time_zone.h"
#include "platform/system/small_block_freeing.h"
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
#include "theme/app_fonts.h"
#include "utils/clock.h"
#include "widgets/teeth/tooth_chart_panel.h"
#include "widgets/treatments/treatment_plan_panel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <atomic>
#include <cstdio>
#include <malloc.h>
#include <memory>
#include <thread>
#include <vector>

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
    if (!widget)
        return;
    bench::PaintWatch watch;
    // The page may make the widget again meanwhile (the record's history after a read that changed it).
    const QPointer<QWidget> alive(widget);
    widget->installEventFilter(&watch);
    widget->update();
    waitUntil([&] { return watch.painted || !alive; }, 60000);
    if (alive)
        widget->removeEventFilter(&watch);
}

// Each action's holds by its name, in the order taken.
using Figures = QList<std::pair<QString, bench::Holds>>;

void put(Figures& figures, const char* action, const bench::Holds& holds)
{
    figures.append({ QLatin1String(action), holds });
}

// Turns of the window's thread until the events that the action left behind (deferred deletes, the lists
// handed to a worker) have been handled.
void settle()
{
    for (int i = 0; i < 40; ++i)
        bench::waitForEvents(5);
}

// The record opened at 1280x800 until its history shows.
std::unique_ptr<screens::PatientDetailScreen> openRecord(
    const models::Patient& patient, const models::AppUser& doctor, const l10n::LocaleProvider& locale)
{
    using State = screens::PatientDetailScreen::LoadState;
    auto record = std::make_unique<screens::PatientDetailScreen>(patient, doctor, locale);
    record->resize(1280, 800);
    record->show();
    // The medical edition without procedures reads no procedures into the history.
    waitUntil([&] {
        return record->visitsState() == State::loaded
            && (record->treatmentsState() == State::loaded || !Vertical::isDental()) && record->timelineView();
    });
    return record;
}

bench::Holds openRecordFirstTime(const models::Patient& patient, const models::AppUser& doctor,
    const l10n::LocaleProvider& locale, const char* what)
{
    std::unique_ptr<screens::PatientDetailScreen> record;
    const bench::Holds holds = bench::holdsDuring([&] {
        record = openRecord(patient, doctor, locale);
        untilPainted(record.get());
        // The dental record's chart and plan are made after its page: their turns count too.
        if (Vertical::isDental()) {
            waitUntil([&] {
                const auto* chart = record->findChild<widgets::ToothChartPanel*>();
                const auto* plan = record->findChild<widgets::TreatmentPlanPanel*>();
                return chart && plan && !chart->loading() && !plan->loading();
            });
        }
    });
    record.reset();
    settle();
    std::printf("  record opened (%s): longest hold %.0f ms, %.0f ms own\n", what, holds.longestMs,
        holds.longestTurnCpuMs);
    std::fflush(stdout);
    return holds;
}

// Said beside a figure when the record made its history again while the bench looked at it.
const char* madeAgainNote(const QPointer<screens::record::VisitTimelineView>& history)
{
    return history ? "" : " - the history shown was made again meanwhile";
}

// A person who drags the scrollbar: the whole history shown, then its end reached in a few large moves.
bench::Holds dragHistoryToEnd(
    const models::Patient& patient, const models::AppUser& doctor, const l10n::LocaleProvider& locale)
{
    const std::unique_ptr<screens::PatientDetailScreen> opened = openRecord(patient, doctor, locale);
    screens::PatientDetailScreen& record = *opened;
    const QPointer<screens::record::VisitTimelineView> history(record.timelineView());
    if (history)
        history->showAllButton()->click();
    untilPainted(history);
    for (int i = 0; i < 20; ++i)
        bench::waitForEvents(5);
    QScrollBar* bar = record.findChild<QScrollArea*>(QStringLiteral("recordScroll"))->verticalScrollBar();
    const bench::Holds holds = bench::holdsDuring([&] {
        constexpr int moves = 8;
        for (int move = 1; move <= moves; ++move) {
            bar->setValue(bar->maximum() * move / moves);
            bench::waitForEvents(1);
        }
        untilPainted(history);
        // And back to the top, as a hand on the scrollbar does.
        for (int move = moves - 1; move >= 0; --move) {
            bar->setValue(bar->maximum() * move / moves);
            bench::waitForEvents(1);
        }
        untilPainted(history);
    });
    std::printf("  history: scrollbar dragged to the end and back, longest hold %.0f ms, %.0f ms own%s\n",
        holds.longestMs, holds.longestTurnCpuMs, madeAgainNote(history));
    std::fflush(stdout);
    return holds;
}

void showWholeHistory(const models::Patient& patient, const models::AppUser& doctor,
    const l10n::LocaleProvider& locale, Figures& figures, double& firstPaintMs)
{
    const std::unique_ptr<screens::PatientDetailScreen> opened = openRecord(patient, doctor, locale);
    screens::PatientDetailScreen& record = *opened;
    for (int i = 0; i < 20; ++i)
        bench::waitForEvents(5);
    // The record may make its history again meanwhile: that is said, and the bench goes on.
    const QPointer<screens::record::VisitTimelineView> history(record.timelineView());
    const bench::Holds holds = bench::holdsDuring([&] {
        QElapsedTimer clicked;
        clicked.start();
        if (history)
            history->showAllButton()->click();
        untilPainted(history);
        firstPaintMs = double(clicked.nsecsElapsed()) / 1e6;
        QScrollArea* scroll = record.findChild<QScrollArea*>(QStringLiteral("recordScroll"));
        QScrollBar* bar = scroll->verticalScrollBar();
        // A wheel's pace: 120 px a turn, the page followed to its end.
        while (bar->value() < bar->maximum()) {
            bar->setValue(bar->value() + 120);
            bench::waitForEvents(1);
        }
    });
    std::printf("  history: show all painted in %.0f ms, longest hold %.0f ms, %.0f ms own (cards alive at the end: "
                "%d)%s\n",
        firstPaintMs, holds.longestMs, holds.longestTurnCpuMs, history ? history->cardCount() : 0,
        madeAgainNote(history));
    std::fflush(stdout);
    put(figures, "history_show_all", holds);
    put(figures, "history_drag", dragHistoryToEnd(patient, doctor, locale));
}

bench::Holds openDeskFirstTime(const models::AppUser& admin, const l10n::LocaleProvider& locale, cloud::Database db)
{
    std::unique_ptr<screens::QueueScreen> desk;
    const bench::Holds holds = bench::holdsDuring([&] {
        desk = std::make_unique<screens::QueueScreen>(admin, locale, db);
        desk->resize(1280, 800);
        desk->show();
        waitUntil(
            [&] { return desk->controller()->streamState() == screens::ReceptionDeskController::StreamState::ready; });
        untilPainted(desk.get());
    });
    std::printf("  desk first open: longest hold %.0f ms, %.0f ms own\n", holds.longestMs, holds.longestTurnCpuMs);
    return holds;
}

bench::Holds moneyYear(screens::PurchasesScreen& page)
{
    waitUntil([&] { return !page.isLoading(); });
    const bench::Holds holds = bench::holdsDuring([&] {
        page.setPeriod(services::thisYearRange());
        waitUntil([&] { return !page.isLoading(); });
        untilPainted(&page);
    });
    std::printf("  money page, this year: longest hold %.0f ms, %.0f ms own\n", holds.longestMs,
        holds.longestTurnCpuMs);
    return holds;
}

// A payment written elsewhere while the year is shown: the page reads the year again and shows it without being
// asked; what counts is how long the window's thread is held meanwhile.
bench::Holds moneyFollowsPayment(screens::PurchasesScreen& page, cloud::Database db)
{
    waitUntil([&] { return !page.isLoading(); });
    settle();
    const double before = page.income();
    const bench::Holds holds = bench::holdsDuring([&] {
        const QString day = utils::Clock::now().date().toString(QStringLiteral("yyyy-MM-dd"));
        const cloud::ValueMap payment{{QStringLiteral("patientId"), QStringLiteral("bench-walk-in")},
                                      {QStringLiteral("patientName"), QStringLiteral("Walk-in")},
                                      {QStringLiteral("amount"), 12345.0},
                                      {QStringLiteral("type"), QStringLiteral("visit")},
                                      {QStringLiteral("date"), day}};
        cloudtest::waitTask(db.collection(QStringLiteral("payments")).doc().set(payment));
        waitUntil([&] { return page.income() == before + 12345.0; });
        untilPainted(&page);
    });
    std::printf("  money page at the year follows a payment: longest hold %.0f ms, %.0f ms own\n", holds.longestMs,
        holds.longestTurnCpuMs);
    return holds;
}

struct PrintFigures {
    bench::Holds holds;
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
    figures.holds = bench::holdsDuring([&] {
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
    std::printf("  money summary of the year: %.1f MB of PDF in %.1f s, longest hold %.0f ms, %.0f ms own, resident "
                "%.0f MB before, %.0f MB at most, %.0f MB a second after\n",
        host.bytes / 1048576.0, writtenMs / 1000.0, figures.holds.longestMs, figures.holds.longestTurnCpuMs,
        figures.beforeMb, figures.peakMb, figures.afterMb);
    return figures;
}

// The money page opened, switched to the year, its summary printed and left.
PrintFigures moneyPage(const models::AppUser& admin, const l10n::LocaleProvider& locale, cloud::Database db,
    SizeOnlyPrintHost& host, Figures& figures)
{
    std::unique_ptr<screens::PurchasesScreen> money;
    const bench::Holds opened = bench::holdsDuring([&] {
        money = std::make_unique<screens::PurchasesScreen>(admin, locale, db);
        money->resize(1280, 800);
        money->show();
        waitUntil([&] { return !money->isLoading(); });
        untilPainted(money.get());
    });
    std::printf("  money page opened: longest hold %.0f ms, %.0f ms own\n", opened.longestMs, opened.longestTurnCpuMs);
    put(figures, "money_open", opened);
    put(figures, "money_year", moneyYear(*money));
    put(figures, "money_year_follows_payment", moneyFollowsPayment(*money, db));
    const PrintFigures print = printMoneyYear(*money, host);
    put(figures, "print_money_year", print.holds);
    const bench::Holds left = bench::holdsDuring([&] {
        money.reset();
        settle();
    });
    std::printf("  money page left at the year: longest hold %.0f ms, %.0f ms own\n", left.longestMs,
        left.longestTurnCpuMs);
    put(figures, "money_leave", left);
    return print;
}

// Each report kind over the year; the worst kind's name.
QString reportsYear(const models::AppUser& admin, const l10n::LocaleProvider& locale, cloud::Database db,
    const services::DateRange& year, Figures& figures)
{
    auto page = std::make_unique<screens::ReportsScreen>(admin, locale, db);
    page->resize(1280, 800);
    page->show();
    waitUntil([&] { return page->report() && !page->isLoading() && page->bodyContent(); });
    page->setRange(year);
    waitUntil([&] { return !page->isLoading() && page->bodyContent(); });
    bench::Holds all;
    double worst = -1;
    QString worstKind;
    const auto choose = [&](services::reports::ReportType kind) {
        const bench::Holds holds = bench::holdsDuring([&] {
            page->chooseReport(kind);
            waitUntil([&] { return !page->isLoading() && page->bodyContent(); });
            untilPainted(page->bodyContent());
        });
        const QString name = services::reports::reportTypeName(kind);
        std::printf("  report %s over the year: longest hold %.0f ms, %.0f ms own\n", qPrintable(name),
            holds.longestMs, holds.longestTurnCpuMs);
        std::fflush(stdout);
        if (holds.longestTurnCpuMs > worst) {
            worst = holds.longestTurnCpuMs;
            worstKind = name;
        }
        return holds;
    };
    for (services::reports::ReportType kind : screens::ReportsScreen::offeredKinds(false))
        all.add(choose(kind));
    put(figures, "reports_year", all);
    // A minute later the payments kept for the year have expired: the next money report reads them again and
    // the year read before is let go.
    utils::Clock::setForTesting(
        [] { return QDateTime::currentDateTime().addSecs(services::ReportPaymentsCache::maxAgeSeconds + 1); });
    put(figures, "reports_expired", choose(services::reports::ReportType::growth));
    put(figures, "reports_expired_money", choose(services::reports::ReportType::money));
    const bench::Holds left = bench::holdsDuring([&] {
        page.reset();
        settle();
    });
    utils::Clock::setForTesting({});
    std::printf("  reports left after the year: longest hold %.0f ms, %.0f ms own\n", left.longestMs,
        left.longestTurnCpuMs);
    put(figures, "reports_leave", left);
    return worstKind;
}

struct ClinicFigures {
    int payments = 0;
    double historyFirstPaintMs = 0;
    Figures actions;
    PrintFigures print;
    QString reportsKind;
};

// The clinic seeded on the backend (embedded without an address) and every action taken on it.
ClinicFigures runClinic(const report_seed::Options& options, const QString& project, const QString& url)
{
    ClinicFigures f;
    bench::UiBench ui(project, QString(), url);
    cloud::Database db = ui.database();
    std::printf("%s: seeding %d patients, %d days of %d visits and the patient of 420 visits...\n",
        url.isEmpty() ? "embedded" : "PostgreSQL", options.patients, options.days, options.visitsPerDay);
    std::fflush(stdout);
    QElapsedTimer seeding;
    seeding.start();
    QString heavyId;
    {
        const report_seed::Seed seed = report_seed::build(options);
        report_seed::write(db, seed);
        heavyId = writeHeavyPatient(db, seed);
        f.payments = int(seed.payments.size()) + kHeavyPayments;
    }
    // As bench_cloud: the figures are of a server whose own maintenance has caught up with the bulk load.
    if (!url.isEmpty())
        bench::execAsAdministrator(url, "VACUUM ANALYZE orvane.documents, orvane.field_index");
    std::printf("  seeded in %.0f s (%d payments)\n", seeding.elapsed() / 1000.0, f.payments);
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

    put(f.actions, "desk_first_open", openDeskFirstTime(admin, arabic, db));

    ui.signIn(doctor);
    models::Patient heavy;
    heavy.id = heavyId;
    heavy.fullName = QStringLiteral("سارا علي حسن");
    put(f.actions, "record_first_open", openRecordFirstTime(heavy, doctor, english, "dental"));
    Vertical::setCurrent(AppVertical::medical);
    put(f.actions, "record_open_medical", openRecordFirstTime(heavy, doctor, english, "medical"));
    Vertical::setCurrent(AppVertical::dental);
    showWholeHistory(heavy, doctor, english, f.actions, f.historyFirstPaintMs);
    ui.signIn(admin);

    f.print = moneyPage(admin, arabic, db, *host, f.actions);

    const services::DateRange year { options.firstDay.startOfDay(), QDate::currentDate().startOfDay() };
    f.reportsKind = reportsYear(admin, english, db, year, f.actions);
    services::ShareService::setDefaultPrintHost(nullptr);
    cloud::CloudApp::deleteAllApps();
    return f;
}

QString figuresOf(const ClinicFigures& f, const QString& prefix)
{
    const auto put = [&prefix](const QString& name, double value) {
        return QStringLiteral(" %1%2=%3").arg(prefix, name).arg(value, 0, 'f', 0);
    };
    QString line = put(QStringLiteral("history_show_all_first_paint_ms"), f.historyFirstPaintMs);
    for (const auto& [action, holds] : f.actions) {
        line += put(action + QStringLiteral("_longest_hold_ms"), holds.longestMs)
            + put(action + QStringLiteral("_longest_turn_cpu_ms"), holds.longestTurnCpuMs);
    }
    double worstCpu = 0;
    for (const auto& action : f.actions)
        worstCpu = std::max(worstCpu, action.second.longestTurnCpuMs);
    return line + QStringLiteral(" %1reports_year_worst_kind=%2").arg(prefix, f.reportsKind)
        + put(QStringLiteral("print_money_year_peak_mb"), f.print.peakMb)
        + put(QStringLiteral("rss_before_print_mb"), f.print.beforeMb)
        + put(QStringLiteral("rss_after_print_mb"), f.print.afterMb)
        + put(QStringLiteral("worst_turn_cpu_ms"), worstCpu);
}

// One busy loop per core while the bench runs, as scripts/test --stress keeps the machine.
class BusyCores {
public:
    explicit BusyCores(bool busy)
    {
        if (!busy)
            return;
        for (unsigned core = 0; core < std::max(1u, std::thread::hardware_concurrency()); ++core) {
            m_loops.emplace_back([this] {
                volatile unsigned long spins = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    spins = spins + 1;
            });
        }
    }
    ~BusyCores()
    {
        m_stop.store(true);
        for (std::thread& loop : m_loops)
            loop.join();
    }

private:
    std::atomic<bool> m_stop { false };
    std::vector<std::thread> m_loops;
};

} // namespace

int main(int argc, char** argv)
{
    platform::freeSmallBlocksAtOnce(); // as the application does
    platform::pinLocalTimeZone();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    theme::AppFonts::registerAll(); // as the application does before its first window
    const QStringList args = app.arguments();
    report_seed::Options options;
    options.days = 365;
    options.visitsPerDay = 60;
    options.patients = 100000;
    QString url = qEnvironmentVariable("ORVANE_BENCH_DATABASE_URL");
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--patients"))
            options.patients = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--days"))
            options.days = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--per-day"))
            options.visitsPerDay = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--database-url"))
            url = args.at(i + 1);
    }
    const bool server = !args.contains(QLatin1String("--embedded-only"));
    const BusyCores busy(args.contains(QLatin1String("--busy")));
    if (args.contains(QLatin1String("--print-in-process")))
        services::PdfHelperProgram::setPath(QString());
    options.firstDay = QDate::currentDate().addDays(-(options.days - 1));
    Vertical::setCurrent(AppVertical::dental);
    const QString pid = QString::number(QCoreApplication::applicationPid());

    const ClinicFigures embedded = runClinic(options, QStringLiteral("bench-big-clinic"), QString());
    QString line = QStringLiteral("bench big_clinic patients=%1 days=%2 per_day=%3 payments=%4")
                       .arg(options.patients)
                       .arg(options.days)
                       .arg(options.visitsPerDay)
                       .arg(embedded.payments)
        + figuresOf(embedded, QString());
    if (server) {
        QString cluster;
        if (url.isEmpty()) {
            cluster = QStringLiteral("/tmp/orvane-bigclinic-") + pid;
            std::printf("starting a throw-away cluster in %s\n", qPrintable(cluster));
            std::fflush(stdout);
            if (bench::runTestCluster(QStringLiteral("start"), cluster) != 0) {
                std::fprintf(stderr, "the cluster did not start\n");
                return 1;
            }
            url = bench::testClusterAdminUrl(cluster);
        }
        const ClinicFigures pg = runClinic(options, QStringLiteral("bigclinic") + pid, url);
        line += figuresOf(pg, QStringLiteral("pg_"));
        if (!cluster.isEmpty())
            bench::runTestCluster(QStringLiteral("stop"), cluster);
    }
    line += QStringLiteral(" busy=%1 load1=%2")
                .arg(args.contains(QLatin1String("--busy")) ? 1 : 0)
                .arg(bench::loadAverage(), 0, 'f', 1);
    std::printf("%s\n", qPrintable(line));
    return 0;
}
