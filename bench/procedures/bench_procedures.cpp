// Figures of the procedure pages on the embedded backend, offscreen: the procedures desk over 10,000
// procedures of 3,000 patients (500 of them in its live list) until first painted, a collection written by a
// second app on the same clinic file until the desk shows it, a full-pay quick checkout of 5 new lines and 10
// old ones, and a keystroke in the catalogue search over 300 entries until repainted.
//   QT_QPA_PLATFORM=offscreen bench_procedures
// Ends with one line "bench procedures name=value ...".

#include "l10n/locale_provider.h"
#include "models/app_user.h"
#include "models/dental_procedure.h"
#include "models/patient.h"
#include "models/treatment.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/write_batch.h"
#include "platform/system/local_time_zone.h"
#include "screens/procedures/checkout_success_dialog.h"
#include "screens/procedures/procedures_screen.h"
#include "screens/procedures/quick_procedure_screen.h"
#include "services/treatments/treatment_service.h"
#include "support/bench_support.h"
#include "support/bench_ui.h"
#include "support/task_wait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Calls make with 0 to count - 1 for a collection path and the data, and stores each under a new
// document id. A batch is waited for before the next is built, so everything is stored when this
// returns.
void fill(cloud::Database db, int count, const std::function<std::pair<QString, cloud::ValueMap>(int)>& make)
{
    // The inner bound trims the last batch: 3000 documents go as six batches of 450 and one of
    // 300.
    for (int start = 0; start < count; start += 450) {
        cloud::WriteBatch batch = db.batch();
        for (int i = start; i < std::min(count, start + 450); ++i) {
            const auto [path, data] = make(i);
            batch.set(db.collection(path).doc(), data);
        }
        cloudtest::waitTask(batch.commit());
    }
}

// Builds a completed procedure without setting a paid amount; a caller that wants it paid sets
// that itself. The index picks one of 80 codes and a day 1 to 700 days back, so 0 and 700 both
// fall on yesterday.
models::Treatment unpaid(const QString& patientId, int i, double price)
{
    models::Treatment t;
    t.patientId = patientId;
    t.procedureCode = QStringLiteral("p%1").arg(i % 80);
    t.procedureName = QStringLiteral("Procedure %1").arg(i % 80);
    t.price = price;
    t.status = models::TreatmentStatus::completed;
    t.plannedAt = QDateTime::currentDateTime().addDays(-1 - i % 700);
    t.completedAt = t.plannedAt;
    return t;
}

// Closes the checkout's success dialog as soon as it shows.
void closeSuccessSoon()
{
    // Each zero timer looks once and arms the next, so the search runs inside whatever event loop
    // is active while the caller waits. The return after the click leaves the whole lambda, which
    // ends the chain.
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<screens::CheckoutSuccessDialog*>(w); d && d->isVisible()) {
                d->closeButton()->click();
                return;
            }
        closeSuccessSoon();
    });
}

} // namespace

int main(int argc, char** argv)
{
    platform::pinLocalTimeZone(); // as the application does
    QApplication app(argc, argv);
    bench::UiBench ui(QStringLiteral("bench-procedures"), QStringLiteral("ar"));
    l10n::LocaleProvider& locale = ui.locale();
    cloud::CloudApp& clinic = ui.clinic();
    bench::signInBenchUser(clinic);
    cloud::Database db = clinic.database();

    std::printf("populating...\n");
    std::fflush(stdout);
    fill(db, 3000, [](int i) {
        return std::make_pair(QStringLiteral("patients"),
                              cloud::ValueMap{{QStringLiteral("fullName"), QStringLiteral("Patient %1").arg(i)},
                                              {QStringLiteral("phone"), QStringLiteral("750%1").arg(i, 7, 10, QLatin1Char('0'))}});
    });
    // Patients p0 to p999 get four procedures and the others three. Since 3000 is a multiple of 4,
    // all procedures of one patient share the same paid state: p4 (4, 3004, 6004, 9004) is fully
    // paid, while p1 owes 40000.
    fill(db, 10000, [](int i) {
        const QString patientId = QStringLiteral("p%1").arg(i % 3000);
        models::Treatment t = unpaid(patientId, i, 10000);
        t.paidAmount = i % 4 == 0 ? 10000 : 0;
        return std::make_pair(QStringLiteral("patients/") + patientId + QStringLiteral("/treatments"), t.toMap());
    });

    std::printf("populated\n");
    std::fflush(stdout);
    // The id is taken from the signed-in account, so sign-in has to come before this.
    const models::AppUser admin = bench::benchUser(QStringLiteral("admin"), clinic.directory().currentUser()->uid);

    // The desk until its first painted list.
    std::vector<double> firstPaint;
    // Each run builds a new desk, and the timer starts before its constructor, so construction
    // counts. The desk is destroyed after the figure is taken.
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        screens::ProceduresScreen desk(admin, locale, db);
        desk.resize(1280, 800);
        desk.show();
        desk.selectWorkspace(screens::ProceduresScreen::allRemaining);
        while (desk.isWaiting())
            bench::waitForEvents(2);
        // Paints synchronously, so the figure includes the drawing of the list and not just its
        // arrival.
        desk.repaint();
        firstPaint.push_back(double(timer.nsecsElapsed()) / 1e6);
    }

    std::printf("%s done\n", "first paint");
    std::fflush(stdout);
    // Collections by a second app on the clinic's file until the desk's row shows them.
    screens::ProceduresScreen desk(admin, locale, db);
    desk.resize(1280, 800);
    desk.show();
    desk.selectWorkspace(screens::ProceduresScreen::allRemaining);
    // Unlike the runs above, this also waits for the patients, so that their late arrival does not
    // overlap the first timed collection.
    while (desk.isWaiting() || desk.patientsPending())
        bench::waitForEvents(2);
    cloud::CloudOptions second = clinic.options();
    // The same options lead to the same clinic, but the app needs a name of its own to exist
    // beside the first one. It also signs in separately before it writes.
    cloud::CloudApp& other = cloud::CloudApp::initializeApp(second, QStringLiteral("second-window"));
    bench::signInBenchUser(other);
    const services::TreatmentService otherService(other.database());
    std::vector<double> changes;
    std::vector<double> afterCommit; // from the end of the write until shown
    for (int run = 0; run < 20; ++run) {
        // Rows are read anew in each run because earlier collections change them. The modulo wraps
        // when there are fewer than 20 rows, and needs at least one.
        const QList<screens::ProceduresScreen::DeskRow> rows = desk.rows();
        const screens::ProceduresScreen::DeskRow row = rows.at(run % rows.size());
        const double before = row.owed;
        // The row's own procedures (the newest 500 of the clinic): a payment on older ones would not show here.
        const QList<models::Treatment> treatments = row.treatments;
        QElapsedTimer timer;
        timer.start();
        cloudtest::waitTask(otherService.collectSession(admin.id, "Bench", "IQD", std::nullopt, std::nullopt, 1000,
                                                        row.patientId, row.patientId, treatments));
        // Splits the time at the end of the write: 12 ms in all with 9 ms here leaves 3 ms for the
        // desk to show it.
        const qint64 written = timer.nsecsElapsed();
        // A smaller debt counts as seen, and so does a row that is no longer in the list. The
        // balance from before the write is the reference, so it must be read first.
        auto seen = [&] {
            for (const screens::ProceduresScreen::DeskRow& r : desk.rows())
                if (r.id == row.id)
                    return r.owed < before;
            return true;
        };
        // The limit keeps a change that never shows from hanging the run; it then enters the
        // figures as about 10000 ms.
        while (!seen() && timer.elapsed() < 10000)
            bench::waitForEvents(1);
        desk.repaint();
        changes.push_back(double(timer.nsecsElapsed()) / 1e6);
        afterCommit.push_back(double(timer.nsecsElapsed() - written) / 1e6);
    }

    std::printf("%s done\n", "change seen");
    std::fflush(stdout);
    // Full-pay checkouts of 5 new lines and 10 old unpaid procedures.
    std::vector<double> checkouts;
    screens::QuickProcedureScreen quick(admin, locale, db);
    quick.resize(1280, 800);
    quick.show();
    while (quick.isLoading() || !quick.doctorsLoaded())
        bench::waitForEvents(2);
    for (int run = 0; run < 7; ++run) {
        models::Patient patient;
        // A new patient per run keeps the old lines at exactly ten, whatever earlier checkouts
        // did. They are stored before the patient is selected, so that the selection can find
        // them.
        patient.id = QStringLiteral("checkout-%1").arg(run);
        patient.fullName = patient.id;
        fill(db, 10, [&patient](int i) {
            return std::make_pair(QStringLiteral("patients/") + patient.id + QStringLiteral("/treatments"),
                                  unpaid(patient.id, i, 5000).toMap());
        });
        cloudtest::waitTask(quick.selectPatient(patient));
        // Five lines at 2000 join ten at 5000, listed at 60000 together. Adding them stays outside
        // the timed part.
        for (int i = 0; i < 5; ++i) {
            models::DentalProcedure p;
            p.code = QStringLiteral("new%1").arg(i);
            p.name = p.code;
            p.defaultPrice = 2000;
            quick.addProcedure(p);
        }
        // Armed before the payment starts, because nothing else here closes the dialog while
        // payFull is being waited for.
        closeSuccessSoon();
        QElapsedTimer timer;
        timer.start();
        cloudtest::waitTask(quick.payFull());
        checkouts.push_back(double(timer.nsecsElapsed()) / 1e6);
    }

    std::printf("%s done\n", "checkout");
    std::fflush(stdout);
    // Keystrokes in the catalogue search over 300 entries.
    QList<models::DentalProcedure> entries;
    for (int i = 0; i < 300; ++i) {
        models::DentalProcedure p;
        p.code = QStringLiteral("entry_%1").arg(i);
        p.name = QStringLiteral("Entry %1").arg(i);
        p.nameAr = QStringLiteral("إجراء %1").arg(i);
        p.defaultPrice = 1000 + i;
        entries << p;
    }
    cloudtest::waitTask(services::TreatmentService(db).saveCatalog(entries));
    // The cache is static and outlives the earlier screen. Clearing it after the save and before
    // the next screen is built makes that screen read the 300 new entries.
    services::TreatmentService::clearCatalogCache();
    screens::QuickProcedureScreen catalogue(admin, locale, db);
    catalogue.resize(1280, 800);
    catalogue.show();
    while (catalogue.isLoading())
        bench::waitForEvents(2);
    models::Patient someone;
    someone.id = QStringLiteral("search-patient");
    cloudtest::waitTask(catalogue.selectPatient(someone));
    std::vector<double> keystrokes;
    // Narrows step by step in Latin and then in Arabic script, with an empty query after each to
    // time the return to the full list. Eleven queries in three rounds give 33 samples.
    const QStringList queries{"e", "en", "ent", "entr", "entry 1", "entry 12", "", "إ", "إج", "إجراء 2", ""};
    for (int round = 0; round < 3; ++round)
        for (const QString& q : queries) {
            QElapsedTimer timer;
            timer.start();
            catalogue.setSearch(q);
            // Forces the drawing into the measured time instead of leaving it to a later paint
            // event.
            catalogue.repaint();
            keystrokes.push_back(double(timer.nsecsElapsed()) / 1e6);
        }

    const double first = bench::percentile(firstPaint, 50);
    const double change = bench::percentile(changes, 99);
    const double shown = bench::percentile(afterCommit, 99);
    const double checkout = bench::percentile(checkouts, 50);
    const double key = bench::percentile(keystrokes, 99);
    std::printf("desk first paint median %.1f ms; change seen p99 %.1f ms (write included; %.1f ms after it); "
                "checkout median %.1f ms; catalogue keystroke p99 %.2f ms\n",
                first, change, shown, checkout, key);
    // Takes the values in another order than the line above: the time after the write is third
    // there and last here.
    std::printf("bench procedures desk_first_paint_ms=%.1f desk_change_seen_p99_ms=%.1f checkout_ms=%.1f "
                "catalog_search_keystroke_ms=%.2f desk_change_after_write_p99_ms=%.1f\n",
                first, change, checkout, key, shown);
    return 0;
}
