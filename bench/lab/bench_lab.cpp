// The laboratory on a busy day, embedded backend: a lab serving three clinics with 200 orders each today.
//   board_first_paint_ms: from creating the lab board (its clinics known) until its cards are painted;
//   board_reload_ms: from the refresh button until the reloaded cards are painted;
//   clinics_load_ms: reopening the two connected clinics and the home one (directory on loopback, token sign-in),
//                    as a new window does;
//   result_save_ms: a note and one 2-megapixel photo saved through the local image host.
// Each is the median of the runs. Ends with one line "bench lab name=value ...".
//   bench_lab [runs]        (default 9)

#include "l10n/locale_provider.h"
#include "media/media_host_fixture.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/write_batch.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/memory_secret_store.h"
#include "platform/storage/preference_store.h"
#include "screens/lab/lab_board_model.h"
#include "screens/lab/lab_dashboard_screen.h"
#include "services/clinic_directory_fixture.h"
#include "services/lab/lab_clinic_service.h"
#include "services/lab/lab_result_service.h"
#include "support/bench_support.h"
#include "support/bench_ui.h"
#include "support/staff_accounts.h"
#include "support/wait_for.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QToolButton>
#include <cstdio>
#include <vector>

namespace {

// One password and one address serve all three clinics, so the staff accounts, the sign-ins and
// connect() below have to use the same pair.
const QString kPassword = QStringLiteral("secret-123");
const QString kEmail = QStringLiteral("lab@bench.test");

// Wraps clinics that are already loaded in a task, so the board's times don't include finding and
// opening the clinics.
QCoro::Task<QList<models::LabClinic>> ready(QList<models::LabClinic> clinics)
{
    co_return clinics;
}

// 200 orders of today for the lab in the clinic of that app.
void addOrders(cloud::CloudApp& app, const QString& labUid, const QString& tag)
{
    cloud::Database db = app.database();
    // All 200 orders go into one batch and the commit is awaited, so they are stored when the
    // function returns.
    cloud::WriteBatch batch = db.batch();
    // Orders start at 07:00 and follow 97 seconds apart; the last one, 199, falls at 12:21:43, so
    // all stay within today.
    const QDateTime morning(QDate::currentDate(), QTime(7, 0));
    for (int i = 0; i < 200; ++i) {
        models::LabTest test;
        // 40 patients with five orders each. The tag in the id keeps the patients of the three
        // clinics apart.
        test.patientId = QStringLiteral("%1-p%2").arg(tag).arg(i % 40);
        test.patientName = QStringLiteral("Patient %1 of %2").arg(i).arg(tag);
        test.testName = QStringLiteral("Test %1").arg(i);
        test.orderedAt = morning.addSecs(i * 97);
        // Every third order is completed, which makes 67 completed and 133 pending.
        test.status = i % 3 == 0 ? QStringLiteral("completed") : QStringLiteral("pending");
        // Every fifth order, 40 in all, names no lab. The check for 600 further down expects these
        // on the board as well as those given to this lab.
        test.labId = i % 5 == 0 ? QString() : labUid;
        batch.set(db.collection(QStringLiteral("patients/%1/lab_tests").arg(test.patientId)).doc(), test.toMap());
    }
    testing_support::waitFor(batch.commit());
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Text that isn't a number becomes 0. No clinic is loaded then, and the run ends at the check
    // for three clinics.
    const int runs = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 9;
    QTemporaryDir root;
    platform::AppFolders::overrideRoot(root.path());
    testing_support::ClinicDirectoryFixture directory;
    directory.reset();
    // Sets the home clinic's code and drops any list of connected clinics, so that B and C are the
    // only ones connected below.
    platform::PreferenceStore::instance().setString(QStringLiteral("tenant_code_pref"), QStringLiteral("HOME"));
    platform::PreferenceStore::instance().remove(QStringLiteral("lab_clinic_codes"));

    std::printf("writing three clinics of 200 orders each...\n");
    std::fflush(stdout);
    // Opened under the default name and kept to the end, since the result saves use its database
    // too. The setup apps below get names of their own to stay apart from it.
    cloud::CloudApp& home = cloud::CloudApp::initializeApp(testing_support::clinicOptions(QStringLiteral("bench-lab-home")));
    const QString homeLab = testing_support::addStaff(home, kEmail, kPassword, QStringLiteral("lab"));
    testing_support::waitFor(home.directory().signInWithEmailAndPassword(kEmail, kPassword));
    addOrders(home, homeLab, QStringLiteral("home"));
    QHash<QString, QString> projects{{QStringLiteral("B"), QStringLiteral("bench-lab-b")}, {QStringLiteral("C"), QStringLiteral("bench-lab-c")}};
    for (auto it = projects.cbegin(); it != projects.cend(); ++it) {
        cloud::CloudApp& setup = cloud::CloudApp::initializeApp(testing_support::clinicOptions(it.value()), QStringLiteral("setup-") + it.key());
        const QString lab = testing_support::addStaff(setup, kEmail, kPassword, QStringLiteral("lab"));
        testing_support::waitFor(setup.directory().signInWithEmailAndPassword(kEmail, kPassword));
        addOrders(setup, lab, it.key());
        // Only the stored data is needed from here on. The app is closed by its name, and the
        // reference to it must not be used afterwards.
        cloud::CloudApp::deleteApp(setup.name());
    }
    // Answers the directory's lookup: code B leads to project bench-lab-b, and an unknown code
    // gets 404. The table is captured by value, so the handler doesn't depend on the local
    // variable.
    directory.medical.setHandler(QStringLiteral("/clinicConfig"), [projects](const testing_support::LoopbackServer::Request& r) {
        const QString code = r.query.queryItemValue(QStringLiteral("code"));
        if (!projects.contains(code))
            return testing_support::LoopbackServer::Response{404, {}, {}};
        return testing_support::jsonAnswer(testing_support::clinicConfig(QStringLiteral("Clinic ") + code, projects.value(code)));
    });
    // Needs the accounts made above and the directory's handler in place. The password is given
    // only here; loadAll() later receives just the lab user.
    for (const QString& code : {QStringLiteral("B"), QStringLiteral("C")})
        testing_support::waitFor(services::LabClinicService::connect(code, kEmail, kPassword));

    models::AppUser lab;
    // The id from the home clinic. The accounts in B and C have their own ids, which are used only
    // for their orders.
    lab.id = homeLab;
    lab.role = QStringLiteral("lab");
    lab.displayName = QStringLiteral("Bench lab");

    std::vector<double> clinicsLoad;
    QList<models::LabClinic> clinics;
    for (int run = 0; run < runs; ++run) {
        // A new window: no connected clinic's app is open yet.
        for (const QString& code : {QStringLiteral("B"), QStringLiteral("C")})
            cloud::CloudApp::deleteApp(services::LabClinicService::appName(code));
        // The deletions above stay outside the timed call. The list of the last run is kept for
        // the board.
        clinicsLoad.push_back(bench::timeMs([&] { clinics = testing_support::waitFor(services::LabClinicService::loadAll(lab)); }));
    }
    // Home, B and C. With fewer, the board would be timed on fewer cards than intended.
    if (clinics.size() != 3) {
        std::printf("expected three clinics, got %d\n", int(clinics.size()));
        return 1;
    }

    l10n::LocaleProvider locale;
    locale.setLocale(QStringLiteral("en"));
    std::vector<double> firstPaint;
    std::vector<double> reload;
    for (int run = 0; run < runs; ++run) {
        screens::LabDashboardScreen::Sources sources;
        sources.loadClinics = [clinics](models::AppUser) { return ready(clinics); };
        QElapsedTimer timer;
        // Started before the constructor, so building the screen counts towards the first paint.
        timer.start();
        auto* board = new screens::LabDashboardScreen(lab, locale, sources);
        board->resize(1280, 800);
        board->show();
        bench::waitForPaintAfter(board, [board] { return board->body() != screens::LabDashboardScreen::Body::loading; });
        firstPaint.push_back(timer.nsecsElapsed() / 1e6);
        // The wait ends with any body except loading, so the count shows that all three times 200
        // orders really arrived before the time is accepted.
        if (board->pendingCount() + board->completedCount() != 600) {
            std::printf("expected 600 orders, got %d\n", board->pendingCount() + board->completedCount());
            return 1;
        }
        bool reloaded = false;
        // Connected only after the first load, so the signal waited for comes from the refresh.
        QObject::connect(board, &screens::LabDashboardScreen::loaded, board, [&reloaded] { reloaded = true; });
        timer.restart();
        board->refreshButton()->click();
        bench::waitForPaintAfter(board, [&reloaded] { return reloaded; });
        reload.push_back(timer.nsecsElapsed() / 1e6);
        // Closes the screen and its connection, which refers to this run's local flag, before the
        // next run builds a new one.
        delete board;
    }

    // Created before the image account is read below and kept until the last save, as the uploads
    // go to it.
    testing_support::MediaHostFixture host;
    QImage photo(1632, 1224, QImage::Format_RGB32);
    // A varied pattern, because a plain area would shrink to almost nothing as JPEG and make the
    // upload too light. Pixel (10, 20) gets red 90, green 60 and blue 30.
    for (int y = 0; y < photo.height(); ++y) {
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb((x * 7 + y) % 256, (y * 3) % 256, (x ^ y) % 256));
    }
    const QString photoPath = root.filePath(QStringLiteral("photo.jpg"));
    photo.save(photoPath, "JPEG", 90);
    models::LabTest test;
    test.patientId = QStringLiteral("home-p1");
    test.testName = QStringLiteral("Saved result");
    test.orderedAt = QDateTime::currentDateTime();
    // Added after the board runs, so it doesn't disturb their count of 600. The save needs a
    // stored order, hence the id is copied back into the test.
    const cloud::DocumentRef stored = testing_support::waitFor(
        home.database().collection(QStringLiteral("patients/home-p1/lab_tests")).add(test.toMap()));
    test.id = stored.id();
    const services::LabResultService results(services::LabTestService(home.database()), services::CloudinaryAccount::tenant());
    std::vector<double> resultSave;
    for (int run = 0; run < runs; ++run) {
        // Each draft starts from the same unchanged test, so every run saves one note and one new
        // photo and doesn't carry over photos from earlier runs.
        services::LabResultDraft draft = services::LabResultDraft::from(test);
        draft.note = QStringLiteral("Within normal limits");
        draft.newPaths = {photoPath};
        resultSave.push_back(bench::timeMs([&] { testing_support::waitFor(results.save(draft, QDateTime::currentDateTime())); }));
    }

    std::printf("bench lab board_first_paint_ms=%.1f board_reload_ms=%.1f clinics_load_ms=%.1f result_save_ms=%.1f\n",
                bench::percentile(firstPaint, 50), bench::percentile(reload, 50), bench::percentile(clinicsLoad, 50),
                bench::percentile(resultSave, 50));
    // Closes the databases before the temporary folder is removed at the end of main.
    cloud::CloudApp::deleteAllApps();
    return 0;
}
