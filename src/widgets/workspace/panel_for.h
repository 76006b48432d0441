#pragma once
// The body of a panel paper on the board or in a single-patient section: the patient's facts, the
// treatment plan, the vital signs, the tooth chart, the visit's pictures or one of the patient's lists.

#include "models/paper_type.h"
#include "platform/cloud/database.h"
#include "widgets/treatments/treatment_plan_panel.h"

class QWidget;

namespace controllers {
class VisitEditorController;
}
namespace l10n {
class AppStrings;
}

namespace widgets {

class VitalSignsForm;

// What the tab's treatment plan panel is given: its patient and this visit, the session's procedures only.
TreatmentPlanInputs planInputsFor(const controllers::VisitEditorController& tab);

// The tab's vital signs, editable; each change goes to the tab. Its signs are the tab's own, else the clinic's.
VitalSignsForm* vitalSignsFormFor(const l10n::AppStrings& strings, controllers::VisitEditorController* tab);

// Binds a plan panel's touched procedures to the tab (the save stamps them with the visit).
void followPlanTouches(TreatmentPlanPanel* plan, controllers::VisitEditorController* tab);

// An empty box for a paper that is not a panel.
QWidget* panelFor(cloud::Database database, const l10n::AppStrings& strings, controllers::VisitEditorController* tab,
    const models::PaperType& paper, QWidget* parent = nullptr);

} // namespace widgets
