// Figures of the money screens on the embedded backend, offscreen: the money page over a month of 5,000
// payments, 400 sales and 300 purchases (first paint, a period change, a search keystroke until painted), and
// a patient statement of 300 payments, 100 procedures and 20 sales until painted.
//   QT_QPA_PLATFORM=offscreen bench_money_ui
// Ends with one line "bench money_ui name=value ...".

#include "l10n/locale_provider.h"
#include "models/app_user.h"
#include "models/expense.h"
#include "models/payment.h"
#include "models/sale.h"
#include "models/treatment.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/write_batch.h"
#include "platform/system/local_time_zone.h"
#include "screens/money/purchases_screen.h"
#include "support/bench_support.h"
#include "support/bench_ui.h"
#include "support/task_wait.h"
#include "utils/date_helpers.h"
#include "widgets/money/patient_statement_sheet.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Writes count documents of a collection in batches of 450.
void fill(cloud::Database db, const QString& collection, int count, const std::function<cloud::ValueMap(int)>& make)
{
    // 5000 documents make 11 full batches and one of 50; the smaller collections fit in a single
    // batch. Each commit is awaited before the next batch is built.
    for (int start = 0; start < count; start += 450) {
        cloud::WriteBatch batch = db.batch();
        // make receives the index within the whole collection, not within the batch, so the
        // patterns built from i run on across batches.
        for (int i = start; i < std::min(count, start + 450); ++i)
            batch.set(db.collection(collection).doc(), make(i));
        cloudtest::waitTask(batch.commit());
    }
}

// Spreads the documents over the days from the first of this month up to today, never later. On
// the 10th, i = 0 gives the 1st, i = 9 the 10th and i = 10 the 1st again; on the first of a month
// they all share one day.
QString dayOfMonth(int i)
{
    const QDate today = QDate::currentDate();
    return utils::storedDay(QDate(today.year(), today.month(), 1 + i % today.day()));
}

// Lets the event loop run until the page has stopped loading, then paints at once. repaint() draws
// before it returns, where update() would only schedule it, so the drawing falls inside the
// caller's timer.
void settle(screens::PurchasesScreen& page)
{
    while (page.isLoading())
        bench::waitForEvents(2);
    page.repaint();
}

} // namespace

int main(int argc, char** argv)
{
    platform::pinLocalTimeZone(); // as the application does
    QApplication app(argc, argv);
    bench::UiBench ui(QStringLiteral("bench-money-ui"), QStringLiteral("ar"));
    l10n::LocaleProvider& locale = ui.locale();
    cloud::Database db = ui.database();

    std::printf("populating...\n");
    std::fflush(stdout);
    fill(db, QStringLiteral("payments"), 5000, [](int i) {
        models::Payment p;
        // The id and the name use the same remainder, so each of the 700 patients keeps one name
        // and has seven or eight payments.
        p.patientId = QStringLiteral("p%1").arg(i % 700);
        p.patientName = QStringLiteral("Patient %1").arg(i % 700);
        // Runs from 1000 to 25500 in steps of 500, and starts again every 50 payments.
        p.amount = 1000 + i % 50 * 500;
        p.type = i % 3 == 0 ? models::PaymentTypes::treatment : models::PaymentTypes::visit;
        p.date = dayOfMonth(i);
        return p.toMap();
    });
    fill(db, QStringLiteral("sales"), 400, [](int i) {
        models::Sale s;
        s.patientName = QStringLiteral("Customer %1").arg(i);
        // The index is padded to seven digits, so i = 12 gives 07500000012. The digit queries
        // further down are beginnings of these numbers.
        s.phone = QStringLiteral("0750%1").arg(i, 7, 10, QLatin1Char('0'));
        s.method = i % 2 ? models::SaleMethods::loan : models::SaleMethods::cash;
        models::SaleItem item;
        item.name = QStringLiteral("Item");
        item.quantity = 1 + i % 3;
        item.unitPrice = 5000;
        s.items = {item};
        s.date = dayOfMonth(i);
        return s.toMap();
    });
    fill(db, QStringLiteral("expenses"), 300, [](int i) {
        return models::Expense::fromItems({std::nullopt, "bench", "IQD", dayOfMonth(i), {}, std::nullopt,
                                           {{"Gloves", double(1 + i % 5), 3500}}, std::nullopt,
                                           std::optional<QString>("Supplier"), QStringLiteral("Order %1").arg(i)})
            .toMap();
    });
    const QString patient = QStringLiteral("statement-patient");
    // These go into the same collection as the 5000 above, so the statement has to pick its 300
    // payments out of 5300.
    fill(db, QStringLiteral("payments"), 300, [&patient](int i) {
        models::Payment p;
        p.patientId = patient;
        p.patientName = QStringLiteral("Sara Ali");
        p.amount = 2500;
        p.type = i % 2 ? models::PaymentTypes::treatment : models::PaymentTypes::visit;
        // A fixed day instead of dayOfMonth(), which keeps these payments out of the month shown
        // on the page unless the bench runs in June 2025.
        p.date = QStringLiteral("2025-06-01");
        return p.toMap();
    });
    fill(db, QStringLiteral("patients/") + patient + QStringLiteral("/treatments"), 100, [&patient](int i) {
        models::Treatment t;
        t.patientId = patient;
        t.procedureName = QStringLiteral("Procedure %1").arg(i);
        t.price = 10000;
        // Odd procedures are fully paid and even ones not at all, so 50 of them leave 500000
        // owing.
        t.paidAmount = i % 2 ? 10000 : 0;
        t.status = models::TreatmentStatus::completed;
        // One procedure a day going back from now, the oldest 99 days ago.
        t.completedAt = QDateTime::currentDateTime().addDays(-i);
        return t.toMap();
    });
    fill(db, QStringLiteral("sales"), 20, [&patient](int i) {
        models::Sale s;
        s.patientId = patient;
        s.patientName = QStringLiteral("Sara Ali");
        models::SaleItem item;
        item.name = QStringLiteral("Brush");
        item.quantity = 1;
        // Prices from 3000 to 3019, so no two of the 20 sales have the same total.
        item.unitPrice = 3000 + i;
        s.items = {item};
        s.date = QStringLiteral("2025-01-01");
        return s.toMap();
    });

    const models::AppUser admin = bench::benchUser(QStringLiteral("admin"));

    std::vector<double> firstPaint;
    // Each pass builds a new page, and the timer starts before the constructor. A sample therefore
    // covers construction, showing, loading and painting, but not the destruction at the end of
    // the pass.
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        screens::PurchasesScreen page(admin, locale, db);
        page.resize(1280, 800);
        page.show();
        page.setPeriod(services::thisMonthRange());
        settle(page);
        firstPaint.push_back(double(timer.nsecsElapsed()) / 1e6);
    }

    // One page serves the period changes, the searches and the statements. Its first load is
    // settled here, outside the timers.
    screens::PurchasesScreen page(admin, locale, db);
    page.resize(1280, 800);
    page.show();
    settle(page);
    std::vector<double> periods;
    for (int run = 0; run < 6; ++run) {
        // Even passes show the month and odd ones the week, so the median covers three changes to
        // each. The last pass leaves the page on the week, and the searches below run on that.
        const services::DateRange range = run % 2 ? services::thisWeekRange() : services::thisMonthRange();
        QElapsedTimer timer;
        timer.start();
        page.setPeriod(range);
        settle(page);
        periods.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::vector<double> keystrokes;
    // Words and numbers typed letter by letter, with empty entries that clear the search and bring
    // back the full list.
    const QStringList queries{"p", "pa", "pat", "pati", "patient 1", "patient 12", "0", "07", "075", "0750 0",
                              "", "c", "cu", "cus", "customer 3", ""};
    // The tab is switched before the timers start. 16 queries on three tabs give 48 samples.
    for (int tab = 0; tab < 3; ++tab) {
        page.setTab(tab);
        for (const QString& q : queries) {
            QElapsedTimer timer;
            timer.start();
            page.setSearch(q);
            // No events run between the new search and this paint, so a sample holds just what
            // these two calls do themselves.
            page.repaint();
            keystrokes.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }

    std::vector<double> statements;
    widgets::PatientSheetInput in;
    in.patientId = patient;
    in.patientName = QStringLiteral("Sara Ali");
    in.patientAge = 30;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        // The sheet is given the page, so the page has to outlive it. It does: the sheet ends with
        // each pass, while the page lasts until main returns.
        widgets::PatientStatementSheet sheet(&page, locale.strings(), db, in, true);
        sheet.show();
        cloudtest::waitTask(sheet.load());
        // Paints again after the load, so that the sample includes drawing the loaded rows and not
        // just the sheet as first shown.
        sheet.repaint();
        statements.push_back(double(timer.nsecsElapsed()) / 1e6);
    }

    const double first = bench::percentile(firstPaint, 50);
    const double period = bench::percentile(periods, 50);
    // With 48 samples the 99th percentile lies at about the slowest keystroke, while the other
    // figures are medians of five or six samples.
    const double key = bench::percentile(keystrokes, 99);
    const double statement = bench::percentile(statements, 50);
    std::printf("money page first paint median %.1f ms; period change median %.1f ms; keystroke p99 %.2f ms; "
                "statement median %.1f ms\n",
                first, period, key, statement);
    std::printf("bench money_ui page_first_paint_ms=%.1f period_change_ms=%.1f search_keystroke_p99_ms=%.2f "
                "statement_paint_ms=%.1f\n",
                first, period, key, statement);
    cloud::CloudApp::deleteAllApps();
    return 0;
}
