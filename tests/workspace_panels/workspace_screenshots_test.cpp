/*
 * Paints workspace widgets filled with made-up data and saves them as PNG files; nothing is
 * asserted. The one test slot runs through both languages and saves four pictures for each: the
 * ribbon at full and compact size, the tab strip and the queue panel. The layout direction is set
 * by hand on the ribbon's content, the strip and the panel frame. Each widget is sized and shown
 * before it is grabbed.
 */
#include "l10n/app_strings.h"
#include "support/settle.h"
#include "support/test_registry.h"
#include "support/test_environment.h"
#include "widgets/workspace/panel_row.h"
#include "widgets/workspace/queue_panel.h"
#include "widgets/workspace/ribbon_button.h"
#include "widgets/workspace/ribbon_group.h"
#include "widgets/workspace/ribbon_scroller.h"
#include "widgets/workspace/ribbon_stack.h"
#include "widgets/workspace/workspace_panel.h"
#include "widgets/workspace/workspace_tabs.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QTest>

namespace {

// An enabled button gets an onTap that does nothing and a disabled one gets none; that is all the
// enabled argument changes.
widgets::RibbonButton* button(const QString& icon, const QString& label, bool compact, bool large = false,
    bool filled = false, bool selected = false, int count = 0, bool enabled = true)
{
    widgets::RibbonButton::Options o;
    o.icon = icon;
    o.label = label;
    o.compact = compact;
    o.large = large;
    o.filled = filled;
    o.selected = selected;
    o.count = count;
    if (enabled)
        o.onTap = [] {};
    return new widgets::RibbonButton(o);
}

void save(QWidget* w, const QString& name)
{
    // grab() paints the widget and its children at their current size. A repeated name overwrites
    // the earlier picture, so callers put the variant and the language in it.
    w->grab().save(testing_support::TestEnvironment::pictureFolder(QStringLiteral("workspace_panels")) + QLatin1Char('/')
                   + name + QStringLiteral(".png"));
}

} // namespace

// Pictures of the ribbon parts, the tab strip and the queue panel, in English and Arabic, for looking at.
class WorkspaceScreenshotsTest : public QObject {
    Q_OBJECT
    l10n::AppStringsEn m_en;
    l10n::AppStringsAr m_ar;

private slots:
    void ribbonTabsAndQueuePanel()
    {
        // The casts give both pointers one type: a range-for over a braced list cannot deduce its
        // element type from two different classes.
        for (const l10n::AppStrings* s :
            { static_cast<const l10n::AppStrings*>(&m_en), static_cast<const l10n::AppStrings*>(&m_ar) }) {
            const QString lang = s == &m_ar ? "ar" : "en";
            for (const bool compact : { false, true }) {
                auto* ribbon = new QWidget; // the scroller takes it over
                ribbon->setLayoutDirection(s->direction());
                auto* row = new QHBoxLayout(ribbon);
                row->setContentsMargins(4, 4, 4, 4);
                // The flags after compact run large, filled, selected, count, enabled: one large
                // filled button, two small plain ones and one disabled.
                row->addWidget(new widgets::RibbonGroup(s->wsGroupVisit(),
                    { button("check_circle", s->wsSaveAndClose(), compact, true, true),
                        new widgets::RibbonStack(
                            { button("save", s->save(), compact), button("print", s->saveAndPrint(), compact) },
                            compact),
                        new widgets::RibbonStack(
                            { button("event_available", s->wsEndSession(), compact, false, false, false, 0, false) },
                            compact) },
                    compact));
                row->addWidget(new widgets::RibbonGroup(s->wsGroupPatients(),
                    { button("groups", s->activePatients(), compact, true, false, true, 2) }, compact));
                row->addWidget(new widgets::RibbonGroup(s->wsGroupOrders(),
                    { new widgets::RibbonStack({ button("science", s->orderLabTest(), compact, false, false, true, 3),
                                                   button("event_repeat", s->followUp(), compact) },
                        compact) },
                    compact));
                // The stretch takes the spare width, so the groups stay together at the starting
                // edge, which is the right one in Arabic.
                row->addStretch(1);
                widgets::RibbonScroller scroller(ribbon);
                scroller.resize(900, compact ? 44 : 110);
                scroller.show();
                save(&scroller, "ribbon-" + QString(compact ? "compact-" : "full-") + lang);
            }

            widgets::WorkspaceTabs tabs(*s, {});
            tabs.setLayoutDirection(s->direction());
            models::QueueEntry waiting;
            waiting.patientName = "Sara";
            tabs.setTabs(
                { { "Nadia Hassan", true, true }, { "عمر عبد الرحمن محمد الجبوري", false, false } }, 0, { waiting });
            tabs.resize(900, 40);
            tabs.show();
            save(&tabs, "tabs-" + lang);

            widgets::WorkspacePanel::Options options;
            options.title = s->queue();
            options.collapseTooltip = s->wsTidyUp();
            options.width = 280;
            auto* panel = new widgets::QueuePanel(*s, {}, {}, {});
            QList<models::QueueEntry> day;
            // Read with the same index as statuses, so both lists need the same length.
            const QStringList names { "Nadia Hassan", "Omar Ali", "سارة محمود", "Lina Aziz" };
            const QStringList statuses { "in_progress", "waiting", "waiting", "completed" };
            for (int i = 0; i < names.size(); ++i) {
                models::QueueEntry e;
                e.patientId = "p" + QString::number(i);
                e.patientName = names.at(i);
                e.status = statuses.at(i);
                e.position = i + 1;
                // Times count back from now, so elapsed times come out alike on each run: the
                // first entry was added 10 minutes ago and started 7 minutes ago, the last was
                // added 40 minutes ago and completed 20 minutes ago.
                e.addedAt = QDateTime::currentDateTime().addSecs(-600 * (i + 1));
                if (i == 0)
                    e.startedAt = QDateTime::currentDateTime().addSecs(-420);
                if (i == 3)
                    e.completedAt = QDateTime::currentDateTime().addSecs(-1200);
                day << e;
            }
            panel->showQueue(day);
            // These ids must match the ones built in the loop: p0 is Nadia Hassan, in progress,
            // and p1 is Omar Ali, waiting.
            panel->setInputs({ widgets::QueuePanel::ActiveTab { "p0", {} }, { "p1" } });
            widgets::WorkspacePanel frame(options, panel);
            frame.setLayoutDirection(s->direction());
            frame.resize(290, 760);
            frame.show();
            testing_support::settle(&frame);
            save(&frame, "queue-panel-" + lang);
        }
    }
};

// A Q_OBJECT class defined in a .cpp file needs its moc output included after the class, as done
// below.
ORVANE_TEST(WorkspaceScreenshotsTest)
#include "workspace_screenshots_test.moc"
