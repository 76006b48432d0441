// Figures of the patients page at a clinic's size, on the offscreen platform: opening the page until its first
// page is painted, a keystroke until the results are painted (without the 450 ms pause typing waits on
// purpose), and the paint time per frame while scrolling through 5,000 loaded rows.
//   QT_QPA_PLATFORM=offscreen bench_patients_ui [size]        (default 100000)
// Ends with one line "bench patients_ui name=value ...".

#include "l10n/locale_provider.h"
#include "models/app_user.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/write_batch.h"
#include "screens/patients/patients_screen.h"
#include "services/patients/patient_search_fields.h"
#include "services/patients/patient_service.h"
#include "support/bench_support.h"
#include "support/bench_ui.h"
#include "support/task_wait.h"
#include "widgets/patients/patient_list_controller.h"
#include "widgets/patients/patient_list_model.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct UiSpread {
    double median = 0;
    double p99 = 0;
    double max = 0;
};

UiSpread uiSpreadOf(std::vector<double> samples)
{
    if (samples.empty())
        return {};
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[std::min(samples.size() - 1, samples.size() * 99 / 100)],
            samples.back()};
}

// Arabic, Kurdish and Latin names, as a clinic in the region holds them.
const QStringList kUiGiven{"محمد", "سارا", "کاروان", "لانا", "عمر", "نەورۆز", "هدى", "Dilan", "Zana", "Rezan",
                           "أحمد", "شیلان", "Hevi", "بهوز", "Aryan", "سۆز"};
const QStringList kUiFamily{"حسن", "کەریم", "علي", "مصطفى", "Barzani", "رشيد", "عزيز", "صالح", "إبراهيم",
                            "Hamid", "قادر", "شریف", "Othman", "جلال", "حسين", "Tahir"};

QString uiName(int i)
{
    return kUiGiven[i % kUiGiven.size()] + QLatin1Char(' ') + kUiFamily[(i / 16) % kUiFamily.size()] + QLatin1Char(' ')
        + kUiFamily[(i / 256) % kUiFamily.size()] + QString::number(i % 991);
}

void fillClinic(cloud::Database db, int size)
{
    cloud::CollectionRef patients = db.collection(QStringLiteral("patients"));
    for (int start = 0; start < size; start += 450) {
        cloud::WriteBatch batch = db.batch();
        for (int i = start; i < std::min(size, start + 450); ++i) {
            models::Patient p;
            p.fullName = uiName(i);
            p.phone = QStringLiteral("77%1").arg(i * 104729 % 100000000, 8, 10, QLatin1Char('0'));
            p.patientNumber = QStringLiteral("P-%1").arg(i, 8, 10, QLatin1Char('0'));
            cloud::ValueMap data = p.toMap(models::WriteKind::Rewrite);
            data.insert(services::PatientSearchFields::fieldsFor(p.fullName, p.phone));
            batch.set(patients.doc(QStringLiteral("u%1").arg(i, 7, 10, QLatin1Char('0'))), data);
        }
        cloudtest::waitTask(batch.commit());
    }
}

// Runs the event loop until the list has its answer, then paints it once.
void settleAndPaint(screens::PatientsScreen& screen)
{
    widgets::PatientListController* c = screen.controller();
    while (c->isLoading() || c->isLoadingMore() || c->isRefreshPending())
        bench::waitForEvents(5);
    screen.listView()->viewport()->repaint();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int size = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    bench::UiBench ui(QStringLiteral("bench-patients-ui"), QStringLiteral("ar"));
    l10n::LocaleProvider& locale = ui.locale();
    cloud::Database db = ui.database();
    std::printf("populating %d patients...\n", size);
    std::fflush(stdout);
    fillClinic(db, size);
    const services::PatientService service(db);
    cloudtest::waitTask(service.ensurePatientSearchIndex());
    cloudtest::waitTask(service.searchPatients(QStringLiteral("محم"), 10));
    cloudtest::waitTask(service.searchPatients(QStringLiteral("0771"), 10));

    const models::AppUser user = bench::benchUser(QStringLiteral("receptionist"));

    // Opening the page: built, shown, first page read and painted.
    std::vector<double> opening;
    for (int run = 0; run < 15; ++run) {
        QElapsedTimer timer;
        timer.start();
        screens::PatientsScreen screen(user, locale, {}, nullptr, service);
        screen.resize(1280, 800);
        screen.show();
        settleAndPaint(screen);
        opening.push_back(double(timer.nsecsElapsed()) / 1e6);
    }

    screens::PatientsScreen screen(user, locale, {}, nullptr, service);
    screen.resize(1280, 800);
    screen.show();
    settleAndPaint(screen);
    widgets::PatientListController* controller = screen.controller();

    // A keystroke until its results are painted; the typing pause is taken out.
    controller->setDebounceInterval(0);
    const QStringList queries{"م", "مح", "محم", "ک", "کە", "کەر", "z", "za", "zan", "077", "0771", "07712",
                              "عل", "علي", "h", "ha", "ham", "حس", "حسن", "75"};
    std::vector<double> keystrokes;
    for (int round = 0; round < 5; ++round) {
        for (const QString& query : queries) {
            QElapsedTimer timer;
            timer.start();
            screen.searchField()->setText(query);
            emit screen.searchField()->textEdited(query);
            settleAndPaint(screen);
            keystrokes.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }

    // 5,000 rows loaded by paging, then scrolled through frame by frame.
    screen.clearSearch();
    settleAndPaint(screen);
    while (controller->model()->patients().size() < 5000 && controller->hasCursor()) {
        controller->loadMore();
        settleAndPaint(screen);
    }
    const int loaded = int(controller->model()->patients().size());
    QListView* list = screen.listView();
    QScrollBar* bar = list->verticalScrollBar();
    // A scrolled frame as the window paints it (the rows moved, the uncovered strip painted), and the worst
    // case of a whole viewport painted again.
    std::vector<double> frames;
    std::vector<double> fullFrames;
    for (int value = 0; value <= bar->maximum(); value += 37) {
        QElapsedTimer timer;
        timer.start();
        bar->setValue(value);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        frames.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (value % (37 * 10) == 0) {
            timer.restart();
            list->viewport()->repaint();
            fullFrames.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }

    const UiSpread open = uiSpreadOf(opening);
    const UiSpread key = uiSpreadOf(keystrokes);
    const UiSpread frame = uiSpreadOf(frames);
    const UiSpread full = uiSpreadOf(fullFrames);
    std::printf("open page:            median %.2f ms, max %.2f ms\n", open.median, open.max);
    std::printf("keystroke to painted: median %.2f ms, p99 %.2f ms\n", key.median, key.p99);
    std::printf("scroll %d rows, %zu frames: median %.2f ms, p99 %.2f ms, max %.2f ms; whole viewport median %.2f ms\n",
                loaded, frames.size(), frame.median, frame.p99, frame.max, full.median);
    std::printf("bench patients_ui size=%d open_page_median_ms=%.2f keystroke_median_ms=%.2f keystroke_p99_ms=%.2f "
                "scroll_rows=%d scroll_frame_median_ms=%.2f scroll_frame_p99_ms=%.2f scroll_frame_max_ms=%.2f full_repaint_median_ms=%.2f\n",
                size, open.median, key.median, key.p99, loaded, frame.median, frame.p99, frame.max, full.median);
    cloud::CloudApp::deleteAllApps();
    return 0;
}
