#include "widgets/workspace/workspace_hooks.h"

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
    // An empty function is skipped, so registering only planPanel leaves toothChart callable.
    const auto take = [](auto& mine, const auto& given) {
        if (given)
            mine = given;
    };
    take(c.toothChart, hooks.toothChart);
    take(c.planPanel, hooks.planPanel);
}

void resetWorkspaceHooks()
{
    workspace_hooks_detail::current() = workspace_hooks_detail::standIns();
}

} // namespace widgets
