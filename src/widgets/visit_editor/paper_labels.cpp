/*
 * Maps papers, visit items and imaging kinds to the texts and icon names that present them. The
 * functions keep no state: each takes a value and returns a string, with texts drawn from the
 * interface language passed in. paperLabel relies on visitTypeLabel for text papers, and paperIcon
 * makes the same split by item type with its own list.
 */
#include "widgets/visit_editor/paper_labels.h"

#include "l10n/app_strings.h"
#include "widgets/icon_provider.h"

namespace widgets {

QString visitTypeLabel(const l10n::AppStrings& strings, models::VisitItemType type)
{
    switch (type) {
    case models::VisitItemType::note:
        return strings.itemNote();
    case models::VisitItemType::medicine:
        return strings.itemMedicine();
    case models::VisitItemType::test:
        return strings.itemTest();
    case models::VisitItemType::sonar:
        return strings.itemSonar();
    case models::VisitItemType::xray:
        return strings.xray();
    case models::VisitItemType::other:
        return strings.itemOther();
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new type is left out.
    return strings.itemOther();
}

QString imagingKindLabel(const l10n::AppStrings& strings, models::ImagingKind kind)
{
    switch (kind) {
    case models::ImagingKind::periapical:
        return strings.xrayPeriapical();
    case models::ImagingKind::bitewing:
        return strings.xrayBitewing();
    case models::ImagingKind::panoramic:
        return strings.xrayPanoramic();
    case models::ImagingKind::cbct:
        return strings.xrayCbct();
    }
    // A value outside the listed kinds is shown as periapical.
    return strings.xrayPeriapical();
}

// A custom paper shows its own name whatever its content, so this check must come before the
// switch. Built-in papers are labelled by content, except forms, which also carry their own name.
QString paperLabel(const l10n::AppStrings& strings, const models::PaperType& paper)
{
    using C = models::PaperContent;
    if (paper.custom)
        return paper.name;
    switch (paper.content) {
    case C::text:
        // Text content covers several papers: the id "summary" has a label of its own, and the
        // others are told apart by item type.
        return paper.id == QLatin1String("summary") ? strings.whatHappened() : visitTypeLabel(strings, paper.itemType);
    case C::handwriting:
        return strings.paperHandwriting();
    case C::patientInfo:
        return strings.patientInfo();
    case C::treatmentPlan:
        return strings.treatmentPlan();
    case C::vitals:
        return strings.vitalSigns();
    case C::toothChart:
        return strings.toothChart();
    case C::chronicConditions:
        return strings.chronicConditions();
    case C::activeMedications:
        return strings.activeMedications();
    case C::allergies:
        return strings.allergies();
    case C::referral:
        return strings.referral();
    case C::attachments:
        return strings.attachments();
    case C::form:
        return paper.name;
    }
    return paper.name;
}

// Content decides first, even for a custom paper: a custom one with vitals content gets
// "favorite", although paperLabel gives its own name.
QString paperIcon(const models::PaperType& paper)
{
    using C = models::PaperContent;
    switch (paper.content) {
    case C::handwriting:
        return QStringLiteral("draw");
    case C::form:
        return QStringLiteral("grid_on");
    case C::vitals:
        return QStringLiteral("favorite");
    case C::patientInfo:
        return QStringLiteral("person");
    case C::chronicConditions:
        return QStringLiteral("monitor_heart");
    case C::activeMedications:
        return QStringLiteral("medication");
    case C::allergies:
        return QStringLiteral("warning");
    case C::referral:
        return QStringLiteral("call_received");
    case C::attachments:
        return QStringLiteral("attach_file");
    case C::treatmentPlan:
        return QStringLiteral("format_list_numbered");
    case C::toothChart:
        return QString::fromLatin1(widgets::IconProvider::kToothIcon);
    case C::text:
        // Text is the one content without an icon of its own, so it goes on to the checks below.
        break;
    }
    // Order matters here: the summary id wins over the custom flag, and both win over the item
    // type. A custom text paper with item type test gets "article", not "science".
    if (paper.id == QLatin1String("summary"))
        return QStringLiteral("description");
    if (paper.custom)
        return QStringLiteral("article");
    switch (paper.itemType) {
    case models::VisitItemType::note:
        return QStringLiteral("notes");
    case models::VisitItemType::medicine:
        return QStringLiteral("medication");
    case models::VisitItemType::test:
        return QStringLiteral("science");
    case models::VisitItemType::sonar:
        return QStringLiteral("waves");
    case models::VisitItemType::xray:
        return QStringLiteral("center_focus_strong");
    case models::VisitItemType::other:
        return QStringLiteral("more_horiz");
    }
    // An item type outside the enumerators gets the same icon as other.
    return QStringLiteral("more_horiz");
}

} // namespace widgets
