#pragma once
// Where the visit workspace hands over to widgets that live with other parts of the program: the tooth
// chart and the treatment plan panels.
// Each has a plain stand-in until its owner registers the real one (setWorkspaceHooks).

#include <functional>

class QWidget;

namespace controllers {
class VisitEditorController;
}
namespace l10n {
class AppStrings;
}

namespace widgets {

struct WorkspaceHooks {
    // Panel bodies of one tab.
    std::function<QWidget*(QWidget* parent, const l10n::AppStrings& strings, controllers::VisitEditorController* tab)>
        toothChart;
    std::function<QWidget*(QWidget* parent, const l10n::AppStrings& strings, controllers::VisitEditorController* tab)>
        planPanel;
};

// The hooks in use in this window: the registered ones, with the stand-ins where none was registered.
const WorkspaceHooks& workspaceHooks();
// Registers the hooks that are set; the others keep what they had.
void setWorkspaceHooks(const WorkspaceHooks& hooks);
// Back to the stand-ins (tests).
void resetWorkspaceHooks();

} // namespace widgets
