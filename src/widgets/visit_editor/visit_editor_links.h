#pragma once
// The dialogs a host opens over one visit on behalf of its editor: the lab order and the assistant's
// suggestions. The editor keeps what they answer; the host only gives them a parent and the catalogue.

#include "widgets/lab/order_lab_test_dialog.h"

#include <QCoroTask>
#include <optional>

class QWidget;

namespace controllers {
class VisitEditorController;
}
namespace l10n {
class AppStrings;
}

namespace widgets {

// The lab order dialog with the editor's lab accounts, its current order text and the lab of its first order.
QCoro::Task<void> orderVisitLabTest(
    QWidget* parent, const l10n::AppStrings& strings, controllers::VisitEditorController* editor);
// The dialog's answer applied to the editor: nothing when dismissed; a blank text or the cancel choice drops
// every order; any other text becomes the editor's orders, one a line, for the chosen lab.
void applyLabOrderAnswer(controllers::VisitEditorController& editor, const std::optional<LabOrderResult>& answer);

// The assistant's suggestions for what the visit holds, after the consent step of the result dialog. Opens
// nothing and answers false when the visit holds nothing yet: the host then says so (aiNoData).
bool showVisitAiSuggestions(
    QWidget* parent, const l10n::AppStrings& strings, controllers::VisitEditorController* editor);

} // namespace widgets
