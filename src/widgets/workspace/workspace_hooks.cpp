#include "widgets/workspace/workspace_hooks.h"

#include "controllers/visit_editor_controller.h"
#include "widgets/visit_editor/visit_editor_links.h"

#include <QDebug>
#include <QLabel>

namespace widgets {

namespace workspace_hooks_detail {

QWidget* emptyPanel(QWidget* parent, const l10n::AppStrings&, controllers::VisitEditorController*)
{
    return new QLabel(parent);
}

WorkspaceHooks standIns()
{
    WorkspaceHooks hooks;
    hooks.toothChart = emptyPanel;
    hooks.planPanel = emptyPanel;
    hooks.labOrder = orderVisitLabTest;
    hooks.aiSummary = [](QWidget*, models::Patient patient) {
        qDebug().noquote() << QStringLiteral("[workspace] no AI assistant registered; no summary for ") + patient.id;
    };
    hooks.aiChat = [](QWidget*, models::Patient patient) {
        qDebug().noquote() << QStringLiteral("[workspace] no AI assistant registered; no chat for ") + patient.id;
    };
    hooks.collectionsTable = [](QWidget* parent, const l10n::AppStrings&) -> QWidget* { return new QLabel(parent); };
    return hooks;
}

WorkspaceHooks& current()
{
    static WorkspaceHooks hooks = standIns();
    return hooks;
}

} // namespace workspace_hooks_detail

const WorkspaceHooks& workspaceHooks()
{
    return workspace_hooks_detail::current();
}

void setWorkspaceHooks(const WorkspaceHooks& hooks)
{
    WorkspaceHooks& c = workspace_hooks_detail::current();
    const auto take = [](auto& mine, const auto& given) {
        if (given)
            mine = given;
    };
    take(c.toothChart, hooks.toothChart);
    take(c.planPanel, hooks.planPanel);
    take(c.labOrder, hooks.labOrder);
    take(c.aiSummary, hooks.aiSummary);
    take(c.aiChat, hooks.aiChat);
    take(c.collectionsTable, hooks.collectionsTable);
}

void resetWorkspaceHooks()
{
    workspace_hooks_detail::current() = workspace_hooks_detail::standIns();
}

} // namespace widgets
