// Figures of the workspace's ribbon, queue panel and dictionary screen, offscreen:
//   ribbon_press_ms     a ribbon button press until its changed look is painted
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
#include "widgets/workspace/queue_panel.h"
#include "widgets/workspace/ribbon_button.h"
#include "widgets/workspace/ribbon_group.h"
#include "widgets/workspace/ribbon_stack.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

namespace {

void paintedWithin(QWidget* widget, bench::PaintWatch& watch)
{
    watch.painted = false;
    widget->repaint();
    while (!watch.painted)
        bench::waitForEvents(1);
}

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
        e.addedAt = now.addSecs(-60 * i);
        if (e.status == models::QueueStatus::completed)
            e.completedAt = now.addSecs(-30 * i);
        entries << e;
    }
    return entries;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir root;
    platform::AppFolders::overrideRoot(root.path());
    theme::AppTheme::apply(theme::AppTheme::themeFor(QStringLiteral("ar")));
    l10n::AppStringsAr strings;
    cloud::CloudOptions options;
    options.apiKey = options.appId = QStringLiteral("bench");
    options.projectId = QStringLiteral("bench-workspace-ui");
    cloud::CloudApp::initializeApp(options);

    // Ribbon: a group of stacked buttons; a press flips the selected look of one of them.
    std::vector<double> press;
    {
        QWidget ribbon;
        ribbon.setLayoutDirection(Qt::RightToLeft);
        auto* row = new QHBoxLayout(&ribbon);
        QList<widgets::RibbonButton*> buttons;
        for (int g = 0; g < 8; ++g) {
            QList<QWidget*> stacks;
            for (int s = 0; s < 2; ++s) {
                QList<QWidget*> pair;
                for (int b = 0; b < 2; ++b) {
                    widgets::RibbonButton::Options o;
                    o.icon = QStringLiteral("save");
                    o.label = strings.save();
                    auto* button = new widgets::RibbonButton(o);
                    buttons << button;
                    pair << button;
                }
                stacks << new widgets::RibbonStack(pair, false);
            }
            row->addWidget(new widgets::RibbonGroup(strings.wsGroupVisit(), stacks, false));
        }
        ribbon.resize(1280, 96);
        ribbon.show();
        bench::PaintWatch watch;
        widgets::RibbonButton* target = buttons.at(5);
        target->installEventFilter(&watch);
        bench::waitForEvents(50);
        for (int i = 0; i < 40; ++i) {
            widgets::RibbonButton::Options o = target->options();
            o.onTap = [target] {
                widgets::RibbonButton::Options next = target->options();
                next.selected = !next.selected;
                target->setOptions(next);
            };
            target->setOptions(o);
            watch.painted = false;
            press.push_back(bench::timeMs([&] {
                target->click();
                while (!watch.painted)
                    bench::waitForEvents(1);
            }));
        }
    }

    // Queue panel: 200 entries to a painted panel.
    std::vector<double> queue;
    const QList<models::QueueEntry> day = dayOf(200);
    for (int run = 0; run < 10; ++run) {
        widgets::QueuePanel panel(strings, {}, {}, {});
        panel.setLayoutDirection(Qt::RightToLeft);
        panel.resize(300, 900);
        panel.show();
        bench::waitForEvents(20);
        bench::PaintWatch watch;
        panel.installEventFilter(&watch);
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
            QJsonArray lines;
            for (int i = 0; i < 2000; ++i)
                lines.append(QJsonObject { { "text", QStringLiteral("سطر محفوظ رقم %1 للورقة %2").arg(i).arg(p) },
                    { "uses", 1 + i % 17 }, { "lastUsed", QStringLiteral("2026-01-01T10:00:00") } });
            all.insert(papers.at(p), lines);
        }
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        const QJsonObject backup { { "version", 1 }, { "savedAt", QStringLiteral("2026-01-01T10:00:00.000") },
            { "entries", all } };
        out.write(QJsonDocument(backup).toJson(QJsonDocument::Compact));
    }
    // The file's load alone, for comparison with the screen's open.
    std::vector<double> load;
    for (int run = 0; run < 5; ++run) {
        services::DictionaryService lines(file);
        load.push_back(bench::timeMs([&] {
            lines.load();
            while (lines.paperIds().isEmpty())
                bench::waitForEvents(1);
        }));
    }
    std::vector<double> dictionary;
    for (int run = 0; run < 5; ++run) {
        services::DictionaryService lines(file);
        services::PaperService papers;
        models::AppUser doctor;
        doctor.role = QStringLiteral("doctor");
        dictionary.push_back(bench::timeMs([&] {
            screens::DictionaryScreen screen(doctor, strings, papers, lines);
            bench::PaintWatch watch;
            screen.installEventFilter(&watch);
            screen.resize(1024, 768);
            screen.show();
            while (lines.paperIds().isEmpty())
                bench::waitForEvents(1);
            paintedWithin(&screen, watch);
        }));
    }

    std::printf(
        "bench workspace_ui ribbon_press_ms=%.2f queue_panel_ms=%.2f dictionary_open_ms=%.1f dictionary_load_ms=%.1f\n",
        bench::percentile(press, 50), bench::percentile(queue, 50), bench::percentile(dictionary, 50),
        bench::percentile(load, 50));
    return 0;
}
