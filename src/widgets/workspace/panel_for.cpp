/*
 * Makes the panel for a paper's content and ties it to one visit tab. panelFor() chooses the
 * panel, and the other functions prepare its inputs or carry its changes back to the tab. Those
 * changes travel through signal connections that hold the tab weakly, so a panel that outlives its
 * tab drops them. Tall forms are put in a scroll area so that a short tile does not squeeze them.
 */
#include "widgets/workspace/panel_for.h"

#include "config/clinic_features.h"
#include "controllers/visit_editor_controller.h"
#include "widgets/patients/attachments_view.h"
#include "widgets/teeth/tooth_chart_panel.h"
#include "widgets/visit_editor/vital_signs_form.h"
#include "widgets/workspace/patient_info_panel.h"
#include "widgets/workspace/patient_list_panel.h"

#include <QPointer>
#include <QScrollArea>

namespace widgets {

namespace {

// The scroll area takes ownership of content, which is why callers create it without a parent. The
// content follows the width of the view and, with the horizontal bar off, has to manage within it.
QWidget* scrolling(QWidget* content, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    return scroll;
}

} // namespace

TreatmentPlanInputs planInputsFor(const controllers::VisitEditorController& tab)
{
    TreatmentPlanInputs inputs;
    inputs.patientId = tab.patientId;
    inputs.patientName = tab.patientName;
    inputs.visitId = tab.visitId;
    inputs.doctorId = tab.doctorId;
    inputs.doctorName = tab.doctorName;
    // The tab may have no patient record; the plan then gets no date of birth. The inputs are
    // filled once, and nothing here updates them when the tab changes later.
    inputs.dateOfBirth = tab.patient ? tab.patient->dateOfBirth : std::nullopt;
    inputs.sessionMode = true;
    return inputs;
}

VitalSignsForm* vitalSignsFormFor(const l10n::AppStrings& strings, controllers::VisitEditorController* tab)
{
    VitalSignsForm::Options options;
    options.initial = tab->vitals;
    // Vitals already on the visit bring their own definitions, so they are shown with the fields
    // they were recorded with even if the clinic's set has changed. Only a visit without vitals
    // starts from the clinic's current set. tab must not be null.
    if (tab->vitals) {
        options.definitions = tab->vitals->definitions;
        options.checklistDefinitions = tab->vitals->checklistDefinitions;
    } else {
        options.definitions = ClinicFeatures::vitalSigns().definitions;
        options.checklistDefinitions = ClinicFeatures::vitalSigns().checklists;
    }
    auto* form = new VitalSignsForm(strings, options);
    // The form is the connection's context, so the connection ends with it. The tab can go first,
    // and the weak pointer covers that case.
    QPointer<controllers::VisitEditorController> bound(tab);
    // The board's tile and the single-patient section are two forms of one tab: each gives only its own change.
    QObject::connect(form, &VitalSignsForm::edited, form,
        [bound](const models::VitalSigns& before, const models::VitalSigns& after) {
            if (bound)
                bound->editVitals(before, after);
        });
    return form;
}

void followPlanTouches(TreatmentPlanPanel* plan, controllers::VisitEditorController* tab)
{
    QPointer<controllers::VisitEditorController> bound(tab);
    QObject::connect(plan, &TreatmentPlanPanel::touched, plan, [bound](QSet<QString> ids) {
        // Replaces the tab's whole set rather than adding to it, so the signal has to carry every
        // touched id each time.
        if (bound)
            bound->sessionTreatmentIds = ids;
    });
}

// Returns a new widget in every case, a blank one when there is no tab or no panel for the
// content, so callers need no null check. Only one case runs, so moving the database in two of
// them is sound.
QWidget* panelFor(cloud::Database database, const l10n::AppStrings& strings, controllers::VisitEditorController* tab,
    const models::PaperType& paper, QWidget* parent)
{
    if (!tab)
        return new QWidget(parent);
    switch (paper.content) {
    case models::PaperContent::patientInfo:
        return new PatientInfoPanel(tab, strings, parent);
    case models::PaperContent::vitals:
        return scrolling(vitalSignsFormFor(strings, tab), parent);
    case models::PaperContent::treatmentPlan: {
        // As tall as its chart and list, scrolled in a tile that is shorter: squeezed, the arches overlap.
        auto* plan = new TreatmentPlanPanel(std::move(database), strings, planInputsFor(*tab));
        followPlanTouches(plan, tab);
        return scrolling(plan, parent);
    }
    case models::PaperContent::toothChart: {
        // An absent patient record and a record without a date of birth both reach the chart as no
        // value.
        const std::optional<QString> birth = tab->patient ? tab->patient->dateOfBirth : std::nullopt;
        return scrolling(new ToothChartPanel(std::move(database), strings, tab->patientId, false, birth), parent);
    }
    case models::PaperContent::attachments:
        return new AttachmentsView(tab->patientId, tab->attachmentVisitId(), tab->doctorId, strings, parent);
    // These kinds share one panel class, which is given the paper itself to tell them apart.
    case models::PaperContent::chronicConditions:
    case models::PaperContent::activeMedications:
    case models::PaperContent::allergies:
    case models::PaperContent::referral:
        return new PatientListPanel(tab, paper, strings, parent);
    // Because of this default, a content value added later compiles without a missing-case warning
    // and shows a blank panel until it gets a case here.
    default:
        return new QWidget(parent);
    }
}

} // namespace widgets
