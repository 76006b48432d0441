// Figures of the workspace's ribbon, queue panel and dictionary screen, offscreen:
//   ribbon_press_ms     a press on the workspace ribbon until its changed look is painted
//   single_patient_ms   the single-patient layout of a tab with 20 sections until its first paint
//   queue_panel_ms      a day of 200 queue entries given to the queue panel until it is painted
//   dictionary_open_ms  the dictionary screen over 20,000 learned lines until its first paint
//   QT_QPA_PLATFORM=offscreen bench_workspace_ui
// Ends with one line "bench workspace_ui name=value ...".

#include "l10n/app_strings.h"
#include "models/queue_entry.h"
#include "platform/cloud/cloud_app.h"
#include "platform/storage/app_folders.h"
#include "screens/visits/dictionary_screen.h"
#include "services/visits/dictionary_service.h"
#include "services/visits/paper_service.h"
#include "support/bench_support.h"
#include "theme/app_theme.h"
#include "controllers/visit_block.h"
#include "controllers/visit_editor_controller.h"
#include "controllers/workspace_controller.h"
#include "services/default_clinic_database.h"
#include "services/workspace/layout_service.h"
#include "widgets/workspace/queue_panel.h"
#include "widgets/workspace/ribbon_button.h"
#include "widgets/workspace/single_patient_layout.h"
#include "widgets/workspace/visit_workspace.h"
#include "widgets/workspace/workspace_toolbar.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

namespace {

// The caller must already have installed watch on widget. Clearing the flag first discards earlier
// paints; repaint() normally paints a visible widget at once, and the loop covers a paint that
// comes later. There is no time limit, so the widget has to be shown.
void paintedWithin(QWidget* widget, bench::PaintWatch& watch)
{
    watch.painted = false;
    widget->repaint();
    while (!watch.painted)
        bench::waitForEvents(1);
}

// Every third entry from 0 is completed, entry 1 alone is in progress and the rest wait. For 200
// entries that makes 67 completed, 1 in progress and 132 waiting, with positions counted from 1.
QList<models::QueueEntry> dayOf(int count)
{
    QList<models::QueueEntry> entries;
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < count; ++i) {
        models::QueueEntry e;
        e.id = QStringLiteral("e%1").arg(i);
        e.patientId = QStringLiteral("p%1").arg(i);
        e.patientName = QStringLiteral("مريض رقم %1").arg(i);
        e.position = i + 1;
        e.status = i % 3 == 0 ? models::QueueStatus::completed
                              : (i == 1 ? models::QueueStatus::inProgress : models::QueueStatus::waiting);
        // Entries go back one minute per index and complete halfway to now, so completion never
        // precedes arrival: entry 6 was added 6 minutes ago and completed 3 minutes ago. Entry 0
        // has both at now.
        e.addedAt = now.addSecs(-60 * i);
        if (e.status == models::QueueStatus::completed)
            e.completedAt = now.addSecs(-30 * i);
        entries << e;
    }
    return entries;
}

} // namespace

// The measured groups run one after another, and each destroys its widgets before the next begins.
// They share the application, the folder root, the theme and the strings; the ribbon and
// single-patient groups also share the backends.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir root;
    // Set before the cloud app is initialised, so that its folders are looked up under the
    // temporary root.
    platform::AppFolders::overrideRoot(root.path());
    theme::AppTheme::apply(theme::AppTheme::themeFor(QStringLiteral("ar")));
    l10n::AppStringsAr strings;
    cloud::CloudOptions options;
    options.apiKey = options.appId = QStringLiteral("bench");
    options.projectId = QStringLiteral("bench-workspace-ui");
    cloud::CloudApp::initializeApp(options);

    // Ribbon: the workspace's own ribbon; a press on Focus until the ribbon, built again, paints the button's
    // new look.
    services::LayoutService layouts(services::LayoutBackends { [] { return std::optional<QString>(QStringLiteral("u-bench")); },
        [] { return std::optional<cloud::Database>(); } });
    // These answer at once with no custom papers, no dental mode and an untouched editor, which
    // keeps loading work out of the figures. layouts is held by address and so must outlive the
    // controllers built from this.
    controllers::WorkspaceController::Backends backends;
    backends.layouts = &layouts;
    backends.customPapers = [] { return QList<models::PaperType> {}; };
    backends.initEditor = [](controllers::VisitEditorController*) -> QCoro::Task<void> { co_return; };
    backends.dental = [] { return false; };
    std::vector<double> press;
    {
        // Declared before frame, which holds a pointer to it: locals go in reverse order, so the
        // frame is destroyed first. The toolbar is the frame's child and goes with it.
        controllers::WorkspaceController ws(nullptr, backends);
        ws.openPatient(QStringLiteral("doc"), QStringLiteral("p1"), QStringLiteral("مريض"));
        widgets::VisitWorkspace frame(&ws, strings);
        frame.setLayoutDirection(Qt::RightToLeft);
        auto* toolbar = new widgets::WorkspaceToolbar(&frame);
        frame.setRibbon(toolbar);
        frame.resize(1920, 1000);
        frame.show();
        // Lets the first show and layout finish, so the first press is not charged for them.
        bench::waitForEvents(50);
        for (int i = 0; i < 40; ++i) {
            // Read outside the clock as the state the press must change. Each round ends only once
            // it has changed, so the 40 samples alternate between switching on and switching off.
            const bool before = toolbar->button(QStringLiteral("ribbonFocus"))->options().selected;
            press.push_back(bench::timeMs([&] {
                toolbar->button(QStringLiteral("ribbonFocus"))->click();
                for (;;) {
                    // Looked up again on each turn because the ribbon is rebuilt after a press: a
                    // pointer from before the click could refer to a destroyed button, and for a
                    // moment there may be none.
                    widgets::RibbonButton* now = toolbar->button(QStringLiteral("ribbonFocus"));
                    if (now && now->options().selected != before) {
                        // Installed only once the new state is there, so a paint of the old look
                        // can't end the sample.
                        bench::PaintWatch watch;
                        toolbar->installEventFilter(&watch);
                        paintedWithin(toolbar, watch);
                        toolbar->removeEventFilter(&watch);
                        break;
                    }
                    bench::waitForEvents(1);
                }
            }));
        }
    }

    // Single-patient layout: a tab of 20 sections, built until its first paint.
    std::vector<double> single;
    for (int run = 0; run < 5; ++run) {
        // A new controller for each run keeps sections from piling up: each run adds its own 20,
        // notes at even indexes and medicines at odd ones, before the clock starts.
        controllers::WorkspaceController ws(nullptr, backends);
        ws.openPatient(QStringLiteral("doc"), QStringLiteral("p1"), QStringLiteral("مريض"));
        for (int i = 0; i < 20; ++i)
            ws.active()->addItem(i % 2 ? models::VisitItemType::medicine : models::VisitItemType::note)
                ->setText(QStringLiteral("سطر %1").arg(i));
        widgets::VisitWorkspace frame(&ws, strings);
        // Handles events already pending from the setup, so that they are not part of the timed
        // span.
        bench::waitForEvents(5);
        single.push_back(bench::timeMs([&] {
            // Local to the timed function, so the sample covers building the layout, its first
            // paint and its destruction. show() alone doesn't paint; the loop below has to process
            // events for that.
            widgets::SinglePatientLayout layout(&frame, services::defaultClinicDatabase());
            bench::PaintWatch watch;
            layout.installEventFilter(&watch);
            layout.resize(480, 900);
            layout.show();
            while (!watch.painted)
                bench::waitForEvents(1);
        }));
    }

    // Queue panel: 200 entries to a painted panel.
    std::vector<double> queue;
    // Built once and reused, so making the entries is not in the figure.
    const QList<models::QueueEntry> day = dayOf(200);
    for (int run = 0; run < 10; ++run) {
        // A new panel each run means showQueue() fills an empty one every time, instead of
        // updating one that already has these entries.
        widgets::QueuePanel panel(strings, {}, {}, {});
        panel.setLayoutDirection(Qt::RightToLeft);
        panel.resize(300, 900);
        panel.show();
        bench::waitForEvents(20);
        bench::PaintWatch watch;
        panel.installEventFilter(&watch);
        // The panel is already on screen and empty here. paintedWithin() clears the flag after
        // showQueue(), so the sample ends with a paint that follows the new entries.
        queue.push_back(bench::timeMs([&] {
            panel.showQueue(day);
            paintedWithin(&panel, watch);
        }));
    }

    // Dictionary: 20,000 lines over 10 papers, read from its file, to the first paint of the screen.
    const QString file = QDir(root.path()).filePath(QStringLiteral("dictionary-bench.json"));
    {
        QJsonObject all;
        const QStringList papers { "note", "rx", "tests", "imaging", "paper-a", "paper-b", "paper-c", "paper-d",
            "paper-e", "paper-f" };
        for (int p = 0; p < papers.size(); ++p) {
            // Each paper gets 2000 lines with uses cycling from 1 to 17. Four lines share a
            // minute, so a paper spans 500 minutes and the next starts right after: paper 0 ends
            // at minute 499 and paper 1 begins at 500.
            QJsonArray lines;
            for (int i = 0; i < 2000; ++i)
                lines.append(QJsonObject { { "text", QStringLiteral("سطر محفوظ رقم %1 للورقة %2").arg(i).arg(p) },
                    { "uses", 1 + i % 17 },
                    // A save teaches a few lines at once: one time for every four lines.
                    { "lastUsed", QDateTime(QDate(2026, 1, 1), QTime(8, 0)).addSecs(60 * (p * 500 + i / 4))
                                      .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) } });
            all.insert(papers.at(p), lines);
        }
        // The enclosing block matters: leaving it destroys the QFile, which flushes and closes it
        // before a DictionaryService reads the same path.
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        const QJsonObject backup { { "version", 1 }, { "savedAt", QStringLiteral("2026-01-01T10:00:00.000") },
            { "entries", all } };
        out.write(QJsonDocument(backup).toJson(QJsonDocument::Compact));
    }
    // The file's load alone, for comparison with the screen's open.
    std::vector<double> load;
    for (int run = 0; run < 5; ++run) {
        // A new service each run starts with nothing in memory, so load() has to read the file
        // again. paperIds() turning non-empty marks the end, which needs a file with at least one
        // paper.
        services::DictionaryService lines(file);
        load.push_back(bench::timeMs([&] {
            lines.load();
            while (lines.paperIds().isEmpty())
                bench::waitForEvents(1);
        }));
    }
    std::vector<double> dictionary;
    for (int run = 0; run < 5; ++run) {
        // Also new each run, so that opening the screen includes reading the file. Nothing here
        // calls load(): the wait below relies on the screen to start it.
        services::DictionaryService lines(file);
        services::PaperService papers;
        models::AppUser doctor;
        doctor.role = QStringLiteral("doctor");
        dictionary.push_back(bench::timeMs([&] {
            // As with the single-patient layout, the screen's construction and destruction both
            // fall inside the sample.
            screens::DictionaryScreen screen(doctor, strings, papers, lines);
            bench::PaintWatch watch;
            screen.installEventFilter(&watch);
            screen.resize(1024, 768);
            screen.show();
            while (lines.paperIds().isEmpty())
                bench::waitForEvents(1);
            // The screen may have painted before its lines arrived. Clearing the flag and painting
            // again makes the sample end with a paint made after the load.
            paintedWithin(&screen, watch);
        }));
    }

    // Each figure is the 50th percentile of its samples: 40 presses, 10 queue fills, and 5 runs
    // each for the layout, the dictionary screen and the bare load.
    std::printf(
        "bench workspace_ui ribbon_press_ms=%.2f queue_panel_ms=%.2f single_patient_ms=%.1f dictionary_open_ms=%.1f "
        "dictionary_load_ms=%.1f\n",
        bench::percentile(press, 50), bench::percentile(queue, 50), bench::percentile(single, 50),
        bench::percentile(dictionary, 50), bench::percentile(load, 50));
    // The waits have no time limit, so getting here means every figure was taken; slow figures
    // don't change the exit status.
    return 0;
}
