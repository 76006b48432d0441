/*
 * Builds a workspace controller on stub backends, opens the asked number of patients in it, then
 * makes the frame over it and hands both to the caller.
 */
#pragma once
// A workspace controller with `tabs` patients open and its frame, for the tests of the parts plugged into it.

#include "controllers/visit_editor_controller.h"
#include "controllers/workspace_controller.h"
#include "l10n/app_strings.h"
#include "services/workspace/layout_service.h"
#include "widgets/workspace/visit_workspace.h"

#include <QCoroTask>
#include <memory>

namespace workspace_panels_test {

struct TestWorkspaceFrame {
    // Declared before the frame, so it is destroyed after it: the frame is built on a raw pointer
    // to this controller.
    std::unique_ptr<controllers::WorkspaceController> ws;
    std::unique_ptr<widgets::VisitWorkspace> frame;
};

inline TestWorkspaceFrame makeTestWorkspaceFrame(services::LayoutService* layouts, const l10n::AppStrings& strings,
                                                 int tabs)
{
    controllers::WorkspaceController::Backends b;
    b.layouts = layouts;
    b.customPapers = [] { return QList<models::PaperType> {}; };
    // Finishes at once, so each editor opens with nothing loaded.
    b.initEditor = [](controllers::VisitEditorController*) -> QCoro::Task<void> { co_return; };
    b.dental = [] { return false; };
    TestWorkspaceFrame made;
    made.ws = std::make_unique<controllers::WorkspaceController>(nullptr, b);
    // With `tabs` 2 this opens p0 and p1; with 0 the frame starts without a patient.
    for (int i = 0; i < tabs; ++i)
        made.ws->openPatient("doc", "p" + QString::number(i), "Patient " + QString::number(i));
    made.frame = std::make_unique<widgets::VisitWorkspace>(made.ws.get(), strings);
    return made;
}

} // namespace workspace_panels_test
