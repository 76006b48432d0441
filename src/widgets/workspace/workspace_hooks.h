#pragma once
// Where the visit workspace hands over to widgets that live with other parts of the program: the tooth
// chart and the treatment plan panels, the lab order dialog, the assistant and the collections table.
// Each has a plain stand-in until its owner registers the real one (setWorkspaceHooks).

#include "models/patient.h"

#include <QCoroTask>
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
    // The lab order dialog of one tab; the order lands in the tab's editor.
    std::function<QCoro::Task<void>(
        QWidget* parent, const l10n::AppStrings& strings, controllers::VisitEditorController* tab)>
        labOrder;
    // The assistant's summary and chat about one patient.
    std::function<void(QWidget* parent, models::Patient patient)> aiSummary;
    std::function<void(QWidget* parent, models::Patient patient)> aiChat;
    // The clinic's collections table.
    std::function<QWidget*(QWidget* parent, const l10n::AppStrings& strings)> collectionsTable;
};

// The hooks in use in this window: the registered ones, with the stand-ins where none was registered.
const WorkspaceHooks& workspaceHooks();
// Registers the hooks that are set; the others keep what they had.
void setWorkspaceHooks(const WorkspaceHooks& hooks);
// Back to the stand-ins (tests).
void resetWorkspaceHooks();

} // namespace widgets
