/*
 * Builds the tab strip, the ribbon and the two side panels and plugs them into the workspace
 * frame. Data flows one way: the workspace controller and the frame's actions signal a change, and
 * each part made with followCoalesced() reads its whole input afresh from both. User commands
 * travel back either to the frame's current handlers or, for panel state and width, straight to
 * the controller, whose new values reach the panel on the next refresh.
 */
#include "widgets/workspace/workspace_parts.h"

#include "config/clinic_features.h"
#include "controllers/visit_editor_controller.h"
#include "controllers/workspace_controller.h"
#include "l10n/app_strings.h"
#include "services/queue/queue_service.h"
#include "services/visits/visit_service.h"
#include "widgets/after_paint.h"
#include "widgets/workspace/panel_for.h"
#include "widgets/workspace/posted_action.h"
#include "widgets/workspace/queue_panel.h"
#include "widgets/workspace/tools_panel.h"
#include "widgets/workspace/visit_workspace.h"
#include "widgets/workspace/workspace_panel.h"
#include "widgets/workspace/workspace_tabs.h"
#include "widgets/workspace/workspace_toolbar.h"

#include <QPointer>
#include <memory>

namespace widgets {

namespace {

// Calls the frame's handler of the moment (the screen hands new ones on every change), after the current event.
template <typename... Args, typename Pick>
std::function<void(Args...)> frameAction(QPointer<VisitWorkspace> frame, Pick pick)
{
    // The handler is looked up when the posted call runs, not when the part is built, so parts
    // need no rebuilding after new actions arrive. By then the frame may be gone or the handler
    // empty; in both cases the call does nothing.
    return postedAction(std::function<void(Args...)>([frame, pick](Args... args) {
        if (!frame)
            return;
        const auto& handler = pick(frame->actions());
        if (handler)
            handler(args...);
    }));
}

// Runs a change of the controller once after the current event, however many notifications came.
void followCoalesced(QObject* owner, VisitWorkspace* frame, std::function<void()> follow)
{
    // Shared by both connections and the queued call, so it lives as long as any of them. Three
    // changes and one new set of actions within one event lead to a single follow.
    auto pending = std::make_shared<bool>(false);
    const auto schedule = [owner, pending, follow] {
        if (*pending)
            return;
        *pending = true;
        // With owner as the context, Qt drops the queued call and the connections when the part is
        // destroyed, so follow never runs on a deleted widget.
        QMetaObject::invokeMethod(owner, [pending, follow] {
            *pending = false;
            follow();
        }, Qt::QueuedConnection);
    };
    QObject::connect(frame->workspace(), &controllers::WorkspaceController::changed, owner, schedule);
    QObject::connect(frame, &VisitWorkspace::actionsChanged, owner, schedule);
    // The first run is direct, so the part is already filled when its maker returns it.
    follow();
}

QWidget* makeTabStrip(VisitWorkspace* frame)
{
    QPointer<VisitWorkspace> f(frame);
    WorkspaceTabs::Actions actions;
    actions.nextPatient = frameAction<>(f, [](const WorkspaceActions& a) -> const auto& { return a.nextPatient; });
    actions.findPatient = frameAction<>(f, [](const WorkspaceActions& a) -> const auto& { return a.findPatient; });
    actions.openQueueEntry = frameAction<const models::QueueEntry&>(
        f, [](const WorkspaceActions& a) -> const auto& { return a.openQueueEntry; });
    actions.selectTab = frameAction<int>(f, [](const WorkspaceActions& a) -> const auto& { return a.selectTab; });
    actions.closeTab = frameAction<int>(f, [](const WorkspaceActions& a) -> const auto& { return a.closeTab; });
    auto* strip = new WorkspaceTabs(frame->strings(), actions, frame->tabSlot());
    strip->setObjectName(QStringLiteral("workspaceTabs"));
    controllers::WorkspaceController* ws = frame->workspace();
    followCoalesced(strip, frame, [strip, ws, f] {
        if (!f)
            return;
        QList<WorkspaceTabs::Tab> tabs;
        for (const controllers::VisitEditorController* tab : ws->tabs())
            tabs << WorkspaceTabs::Tab { tab->patientName, tab->dirty(), f->actions().activePatientIds.contains(tab->patientId) };
        // An index of -1 stands for no active tab when the workspace is empty.
        strip->setTabs(tabs, ws->isEmpty() ? -1 : ws->activeIndex(), f->actions().untabbedActive);
    });
    return strip;
}

// A free coroutine with parameters by value: they are kept in the coroutine's own frame and
// outlast the loader lambda that calls it. The service is a local there too, so it stays alive
// during the await.
QCoro::Task<QList<models::Visit>> earlierVisits(cloud::Database database, QString patientId, std::optional<int> limit)
{
    const services::VisitService visits(std::move(database));
    co_return co_await visits.getVisits(std::move(patientId), limit);
}

QWidget* makeQueuePanel(VisitWorkspace* frame, const cloud::Database& database)
{
    QPointer<VisitWorkspace> f(frame);
    const l10n::AppStrings& s = frame->strings();
    controllers::WorkspaceController* ws = frame->workspace();
    QueuePanel::Actions actions;
    actions.openQueueEntry = frameAction<const models::QueueEntry&>(
        f, [](const WorkspaceActions& a) -> const auto& { return a.openQueueEntry; });
    // These two picker handlers call the frame directly instead of posting. They contain no await,
    // so the captured pointer is not needed after a suspension.
    actions.picker.openVisitFromHistory = [f](models::Visit visit) -> QCoro::Task<void> {
        if (f && f->actions().openVisitFromHistory)
            f->actions().openVisitFromHistory(visit);
        co_return;
    };
    actions.picker.returnToToday = [f]() -> QCoro::Task<void> {
        if (f && f->actions().returnToToday)
            f->actions().returnToToday();
        co_return;
    };
    QPointer<controllers::WorkspaceController> boundWs(ws);
    // The strings are captured by reference here and in options below, so they must outlive the
    // panel.
    actions.makePlan = [database, &s, boundWs](const TreatmentPlanInputs& inputs) {
        auto* plan = new TreatmentPlanPanel(database, s, inputs);
        // The plan follows the active tab: its touched procedures belong to that tab's session.
        QObject::connect(plan, &TreatmentPlanPanel::touched, plan, [boundWs](QSet<QString> ids) {
            if (controllers::VisitEditorController* tab = boundWs ? boundWs->active() : nullptr)
                tab->sessionTreatmentIds = ids;
        });
        return plan;
    };
    const services::QueueService service(database);
    VisitPicker::Loader load = [database](QString patientId, std::optional<int> limit) {
        return earlierVisits(database, std::move(patientId), limit);
    };
    auto* queue = new QueuePanel(s, service.getTodayQueueStreamAcrossMidnight(), std::move(load), actions);
    // Starts with default options; the first direct run of followCoalesced() below replaces them
    // before the panel is handed over.
    auto* panel = new WorkspacePanel({}, queue);
    panel->setObjectName(QStringLiteral("workspaceQueuePanel"));
    const auto options = [ws, &s] {
        WorkspacePanel::Options o;
        o.state = ws->left();
        // The frame gives the slot the controller's width; the grip is part of it.
        o.width = ws->leftWidth() - ResizeGrip::kWidth;
        o.railItems = { { QStringLiteral("groups"), s.queue() }, { QStringLiteral("today"), s.today() } };
        // Only the controller is told; the panel opens when options() is read again, so the
        // controller stays the one owner of the state.
        o.onExpand = [ws] { ws->setLeft(models::PanelState::open); };
        o.title = s.queue();
        o.collapseTooltip = s.wsMinimizePanel();
        o.onResize = [ws](double width) { ws->setPanelWidth(width + ResizeGrip::kWidth, std::nullopt); };
        o.onCollapse = [ws] { ws->setLeft(models::PanelState::rail); };
        return o;
    };
    followCoalesced(panel, frame, [panel, queue, ws, options, f] {
        QueuePanel::Inputs inputs;
        if (f)
            inputs.doctorId = f->actions().doctorId;
        // Without an active tab both the tab and the plan inputs stay unset; the plan is also left
        // out when the clinic has no procedures.
        if (controllers::VisitEditorController* active = ws->active()) {
            inputs.active = QueuePanel::ActiveTab { active->patientId, active->visitId };
            if (ClinicFeatures::hasProcedures())
                inputs.plan = planInputsFor(*active);
        }
        // A set, so a patient with several tabs is listed once.
        for (const controllers::VisitEditorController* tab : ws->tabs())
            inputs.openPatientIds.insert(tab->patientId);
        queue->setInputs(inputs);
        panel->setOptions(options());
    });
    return panel;
}

QWidget* makeToolsPanel(VisitWorkspace* frame, const cloud::Database& database)
{
    const l10n::AppStrings& s = frame->strings();
    controllers::WorkspaceController* ws = frame->workspace();
    auto* tools = new ToolsPanel(s, database);
    auto* panel = new WorkspacePanel({}, tools);
    panel->setObjectName(QStringLiteral("workspaceToolsPanel"));
    const auto options = [ws, &s] {
        WorkspacePanel::Options o;
        o.state = ws->right();
        o.width = ws->rightWidth() - ResizeGrip::kWidth;
        o.railItems = { { QStringLiteral("person"), s.patientInfo() }, { QStringLiteral("history"), s.lastVisit() } };
        o.onExpand = [ws] { ws->setRight(models::PanelState::open); };
        o.atEnd = true;
        o.title = s.wsTools();
        o.collapseTooltip = s.wsMinimizePanel();
        // The first argument belongs to the left panel, so a drag here passes no width for it.
        o.onResize = [ws](double width) { ws->setPanelWidth(std::nullopt, width + ResizeGrip::kWidth); };
        o.onCollapse = [ws] { ws->setRight(models::PanelState::rail); };
        return o;
    };
    followCoalesced(panel, frame, [panel, tools, ws, options] {
        // The editor is handed over on every refresh and may be null when no tab is active.
        tools->setEditor(ws->active());
        panel->setOptions(options());
    });
    return panel;
}

} // namespace

void plugWorkspaceParts(VisitWorkspace* frame, cloud::Database database)
{
    frame->setTabStrip(makeTabStrip(frame));
    frame->setRibbon(new WorkspaceToolbar(frame, frame->ribbonSlot()));
    // The side panels follow in turns of their own after the first paint: made with the rest, the opening held
    // the window.
    frame->keepRoomForSidePanels();
    // The database is captured by value because this function has returned by the time the panels
    // are made.
    afterNextPaint(frame, [frame, database] {
        frame->setQueuePanel(makeQueuePanel(frame, database));
        // Nested, so the tools panel waits for a further paint after the queue panel is in place
        // and the two builds do not fall into one turn.
        afterNextPaint(frame, [frame, database] { frame->setToolsPanel(makeToolsPanel(frame, database)); });
    });
}

} // namespace widgets
