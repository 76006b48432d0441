/*
 * Builds two plain widgets for the workspace frame, a tab strip and a ribbon, out of stock Qt
 * controls. The workspace controller's changed signal makes each widget read its tabs or active
 * editor afresh, and a first call at build time fills it. Clicks go the other way, to the handlers
 * in the frame's actions, which are looked up at the moment of the click and skipped when empty.
 * The exception is applying a stored layout, which goes straight to the controller.
 */
#include "controllers/visit_editor_controller.h"
#include "controllers/workspace_controller.h"
#include "l10n/app_strings.h"
#include "services/workspace/layout_service.h"
#include "widgets/workspace/visit_workspace.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>

namespace widgets {

namespace {

// A button reads "&" as the mark of its shortcut letter; the text's own "&" is doubled to show.
QString buttonText(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

QWidget* makeStandInTabStrip(VisitWorkspace* frame)
{
    const l10n::AppStrings& s = frame->strings();
    // No parent yet: the widget is handed to the caller, who has to place it or delete it.
    auto* strip = new QWidget;
    strip->setObjectName(QStringLiteral("workspaceStandInTabs"));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(8, 4, 8, 0);
    auto* bar = new QTabBar(strip);
    bar->setObjectName(QStringLiteral("workspaceTabBar"));
    bar->setTabsClosable(true);
    bar->setExpanding(false);
    bar->setDocumentMode(true);
    row->addWidget(bar, 1);
    auto* next = new QPushButton(s.nextPatient(), strip);
    next->setObjectName(QStringLiteral("workspaceTabsNext"));
    auto* find = new QPushButton(s.wsFindPatient(), strip);
    row->addWidget(next);
    row->addWidget(find);
    controllers::WorkspaceController* ws = frame->workspace();
    // Tells the bar's own changes during a sync from those of a user. It lives on the heap because
    // the lambdas outlast this function, and it is freed with the bar.
    auto* syncing = new bool(false);
    QObject::connect(bar, &QObject::destroyed, [syncing] { delete syncing; });
    const auto sync = [bar, ws, syncing] {
        *syncing = true;
        const QList<controllers::VisitEditorController*> tabs = ws->tabs();
        // Tabs are matched by position only: surplus ones are cut from the end and the rest get
        // new texts, so going from A, B, C to A, C removes the third tab and renames the second to
        // C.
        while (bar->count() > tabs.size())
            bar->removeTab(bar->count() - 1);
        for (int i = 0; i < tabs.size(); ++i) {
            const QString text = (tabs.at(i)->dirty() ? QStringLiteral("● ") : QString()) + tabs.at(i)->patientName;
            if (i < bar->count())
                bar->setTabText(i, text);
            else
                bar->addTab(text);
        }
        if (!tabs.isEmpty())
            bar->setCurrentIndex(ws->activeIndex());
        *syncing = false;
    };
    QObject::connect(ws, &controllers::WorkspaceController::changed, bar, sync);
    sync();
    // tabBarClicked also reports -1 for a press beside the tabs, hence the lower bound.
    QObject::connect(bar, &QTabBar::tabBarClicked, frame, [frame, ws](int index) {
        if (index >= 0 && index != ws->activeIndex() && frame->actions().selectTab)
            frame->actions().selectTab(index);
    });
    // With tab 0 active, a click on tab 2 moves the bar to 2; unless the controller has followed,
    // this sets 0 again. That call emits the signal once more, but setting the same index changes
    // nothing, so it ends there.
    QObject::connect(bar, &QTabBar::currentChanged, bar, [bar, ws, syncing](int) {
        // The strip shows the controller's choice; a tab is chosen only through the screen's handler.
        if (!*syncing && ws->activeIndex() < bar->count())
            bar->setCurrentIndex(ws->activeIndex());
    });
    QObject::connect(bar, &QTabBar::tabCloseRequested, frame, [frame](int index) {
        if (frame->actions().closeTab)
            frame->actions().closeTab(index);
    });
    QObject::connect(next, &QPushButton::clicked, frame, [frame] {
        if (frame->actions().nextPatient)
            frame->actions().nextPatient();
    });
    QObject::connect(find, &QPushButton::clicked, frame, [frame] {
        if (frame->actions().findPatient)
            frame->actions().findPatient();
    });
    return strip;
}

QWidget* makeStandInRibbon(VisitWorkspace* frame)
{
    const l10n::AppStrings& s = frame->strings();
    auto* ribbon = new QWidget;
    ribbon->setObjectName(QStringLiteral("workspaceStandInRibbon"));
    auto* row = new QHBoxLayout(ribbon);
    row->setContentsMargins(8, 4, 8, 4);
    auto* save = new QPushButton(s.save(), ribbon);
    save->setObjectName(QStringLiteral("workspaceRibbonSave"));
    auto* end = new QPushButton(buttonText(s.wsSaveAndClose()), ribbon);
    end->setObjectName(QStringLiteral("workspaceRibbonEndSession"));
    auto* layouts = new QToolButton(ribbon);
    layouts->setObjectName(QStringLiteral("workspaceRibbonLayouts"));
    layouts->setText(s.wsLayout());
    layouts->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(layouts);
    layouts->setMenu(menu);
    auto* close = new QPushButton(s.close(), ribbon);
    close->setObjectName(QStringLiteral("workspaceRibbonClose"));
    row->addWidget(save);
    row->addWidget(end);
    row->addWidget(layouts);
    row->addStretch(1);
    row->addWidget(close);
    controllers::WorkspaceController* ws = frame->workspace();
    // Both buttons need an active editor that is not saving, so neither can start a second save
    // while one runs. Ending further needs canComplete from the actions, which is why this runs on
    // actionsChanged as well as on the controller's signal.
    const auto follow = [frame, ws, save, end] {
        controllers::VisitEditorController* active = ws->active();
        save->setEnabled(active && !active->saving);
        end->setEnabled(active && !active->saving && frame->actions().canComplete);
    };
    QObject::connect(ws, &controllers::WorkspaceController::changed, ribbon, follow);
    QObject::connect(frame, &VisitWorkspace::actionsChanged, ribbon, follow);
    follow();
    QObject::connect(save, &QPushButton::clicked, frame, [frame] {
        if (frame->actions().save)
            frame->actions().save();
    });
    QObject::connect(end, &QPushButton::clicked, frame, [frame] {
        if (frame->actions().saveAndEndSession)
            frame->actions().saveAndEndSession();
    });
    QObject::connect(close, &QPushButton::clicked, frame, [frame] {
        if (frame->actions().closeWorkspace)
            frame->actions().closeWorkspace();
    });
    // The menu is filled anew at each opening, so it shows the slots as they are then. clear()
    // also deletes the old actions, and their connections with them.
    QObject::connect(menu, &QMenu::aboutToShow, frame, [frame, ws, menu, &s] {
        menu->clear();
        const QList<std::optional<models::WorkspaceLayout>> filled = services::LayoutService::instance().layoutSlots();
        for (int i = 0; i < filled.size(); ++i) {
            const QString label = filled.at(i) ? filled.at(i)->name : s.wsLayoutEmpty();
            QAction* apply = menu->addAction(QStringLiteral("%1. %2").arg(i + 1).arg(label));
            apply->setEnabled(filled.at(i).has_value());
            const std::optional<models::WorkspaceLayout> layout = filled.at(i);
            QObject::connect(apply, &QAction::triggered, ws, [ws, layout] {
                if (layout)
                    ws->apply(*layout);
            });
        }
        menu->addSeparator();
        for (int i = 0; i < filled.size(); ++i) {
            // The label counts from 1 while the handler gets the slot's index from 0: the first
            // entry reads 1 and saves to 0.
            QAction* saveHere = menu->addAction(QStringLiteral("%1 %2").arg(s.wsSaveLayoutHere()).arg(i + 1));
            QObject::connect(saveHere, &QAction::triggered, frame, [frame, i] {
                if (frame->actions().saveLayout)
                    frame->actions().saveLayout(i);
            });
        }
    });
    return ribbon;
}

} // namespace widgets
