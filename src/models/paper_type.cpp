/*
 * Defines the papers a visit can be written on and finds the right one for a saved item. The
 * built-in list is assembled from the edition and the referral switch, while the clinic's own
 * papers are read from its configuration list. A clinic paper that shares an id with a built-in
 * one is merged with it, taking its name from the clinic and its behaviour mostly from the
 * built-in. Lookup by id tries the clinic's papers, then the built-in ones, and last makes a
 * stand-alone text paper, so it always returns something.
 */
#include "models/paper_type.h"

#include "branding/app_vertical.h"
#include "config/clinic_features.h"

#include <QHash>

namespace models {

namespace {

// Counts accepted papers, not list entries: skipped entries do not use up the limit.
constexpr int kMaxClinicPapers = 60;
constexpr int kMaxPaperNameLength = 40;

const QString kPaperTypeId = QStringLiteral("id");
const QString kPaperTypeName = QStringLiteral("name");
const QString kContent = QStringLiteral("content");
const QString kSummary = QStringLiteral("summary");
const QString kOther = QStringLiteral("other");

// The contents that show a patient list, with their stored keys. contentKey, isPatientList and
// readClinicPapers all work from this table, so one new row makes a content storable as well as
// recognised.
struct PatientListContent {
    PaperContent content;
    const char* key;
};
constexpr PatientListContent kPatientLists[] = {
    {PaperContent::chronicConditions, "chronicConditions"},
    {PaperContent::activeMedications, "activeMedications"},
    {PaperContent::allergies, "allergies"},
    {PaperContent::referral, "referral"},
};

bool isPatientList(PaperContent c)
{
    return PaperType::contentKey(c).has_value();
}

PaperType builtIn(const char* id, VisitItemType type, PaperContent content = PaperContent::text)
{
    // An empty name and custom set to false are what mark a paper as built-in and not renamed.
    return PaperType{QLatin1String(id), type, QString(), content, false, std::nullopt};
}

std::optional<PaperType> builtInById(const QString& id)
{
    // Searches only the papers of the current edition and switches, so "sonar" is not found in a
    // dental clinic, nor "paper-referral" while referrals are off.
    for (const PaperType& p : builtInPapers()) {
        if (p.id == id)
            return p;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> PaperType::contentKey(PaperContent content)
{
    for (const auto& entry : kPatientLists) {
        if (entry.content == content)
            return QLatin1String(entry.key);
    }
    return std::nullopt;
}

bool PaperType::isPanel() const
{
    switch (content) {
    case PaperContent::text:
    case PaperContent::handwriting:
    case PaperContent::form:
        return false;
    // Contents not named above count as panels, including ones added to the enum later.
    default:
        return true;
    }
}

BlockSize PaperType::defaultSize() const
{
    // The checks run from the most specific to the most general, and the first match wins. Sizes
    // are rows first, then columns: {16, 12} is 16 rows over the full 12 columns.
    switch (content) {
    case PaperContent::handwriting:
        return {16, 12};
    case PaperContent::patientInfo:
        return {12, 5};
    case PaperContent::treatmentPlan:
        return {16, 7};
    case PaperContent::vitals:
        return {12, 12};
    case PaperContent::toothChart:
        return {16, 12};
    case PaperContent::attachments:
        return {12, 6};
    default:
        break;
    }
    // A form content without its form falls through to the later checks; on a custom paper that
    // gives 8 rows by 6 columns.
    if (content == PaperContent::form && form)
        return {18, 12};
    if (isPatientList(content))
        return {8, 6};
    // Must come before the item type switch, since the summary is also a note and would otherwise
    // get 6 rows instead of 8.
    if (id == kSummary)
        return {8, 12};
    // A renamed built-in is custom too: a renamed "note" gets 8 by 6 here, not the 6 by 12 of the
    // built-in one. A renamed "vitals" keeps 12 by 12, because its content was matched earlier.
    if (custom)
        return {8, 6};
    switch (itemType) {
    case VisitItemType::note:
        return {6, 12};
    case VisitItemType::medicine:
        return {9, 7};
    case VisitItemType::test:
        return {9, 5};
    case VisitItemType::sonar:
    case VisitItemType::xray:
        return {8, 6};
    case VisitItemType::other:
        break;
    }
    return {6, 6};
}

size_t qHash(const PaperType& paper, size_t seed)
{
    // Hashes the id alone to agree with operator==, which compares only ids.
    return qHash(paper.id, seed);
}

QList<PaperType> builtInPapers()
{
    return builtInPapers(Vertical::isDental(), ClinicFeatures::referralsEnabled);
}

QList<PaperType> builtInPapers(bool dental, bool referralsEnabled)
{
    using T = VisitItemType;
    using C = PaperContent;
    QList<PaperType> papers;
    // The order matters to paperFor, which takes the first text paper of a type.
    if (!dental)
        papers << builtIn("summary", T::note);
    papers << builtIn("note", T::note) << builtIn("medicine", T::medicine) << builtIn("test", T::test)
           << builtIn("xray", T::xray);
    if (!dental)
        papers << builtIn("sonar", T::sonar);
    papers << builtIn("other", T::other) << builtIn("handwriting", T::other, C::handwriting)
           << builtIn("patient-info", T::other, C::patientInfo)
           << builtIn("treatment-plan", T::other, C::treatmentPlan)
           << builtIn("paper-past-medical-history", T::other, C::chronicConditions)
           << builtIn("paper-drug-history", T::other, C::activeMedications)
           << builtIn("paper-medications", T::other, C::activeMedications)
           << builtIn("paper-allergies", T::other, C::allergies);
    if (referralsEnabled)
        papers << builtIn("paper-referral", T::other, C::referral);
    papers << builtIn("vitals", T::other, C::vitals);
    if (dental)
        papers << builtIn("tooth-chart", T::other, C::toothChart);
    papers << builtIn("attachments", T::other, C::attachments);
    return papers;
}

PaperType mergeClinicPaper(const PaperType& clinic, const std::optional<PaperType>& builtIn)
{
    if (!builtIn)
        return clinic;
    // The clinic's content is kept only when it is a patient list; otherwise the built-in decides.
    // A renamed "vitals" is read from the configuration as a text paper and gets its vitals
    // content back here. A form on the clinic paper is not carried over.
    return PaperType{clinic.id, builtIn->itemType, clinic.name,
                     isPatientList(clinic.content) ? clinic.content : builtIn->content, true, std::nullopt};
}

PaperType paperFor(VisitItemType type, const PaperLookup& lookup)
{
    // A blank id is treated as no id, and the item type alone picks the paper.
    const QString id = lookup.paperId.value_or(QString()).trimmed();
    if (id.isEmpty()) {
        for (const PaperType& p : builtInPapers()) {
            // The summary has to be passed over by id: it is a text note and stands before "note"
            // in the list, so notes without a paper id would land on it.
            if (p.itemType == type && p.content == PaperContent::text && p.id != kSummary)
                return p;
        }
        // Reached when the edition has no text paper for the type. A sonar item in a dental clinic
        // gets the id "other" but keeps its sonar item type.
        return PaperType{kOther, type, QString(), PaperContent::text, false, std::nullopt};
    }
    const std::optional<PaperType> builtInPaper = builtInById(id);
    // Clinic papers are tried before the built-in result is used, otherwise a renamed paper would
    // appear without the clinic's name.
    for (const PaperType& p : lookup.custom) {
        if (p.id == id)
            return mergeClinicPaper(p, builtInPaper);
    }
    if (builtInPaper)
        return *builtInPaper;
    // An item written on a clinic paper that has since been removed still opens, on a text paper of its
    // old name.
    return PaperType{id, type, lookup.paperName.value_or(QString()).trimmed(), PaperContent::text, true,
                     std::nullopt};
}

bool isPhoneHandwritingPaper(const PaperType& paper)
{
    if (paper.content == PaperContent::handwriting)
        return true;
    // The custom flag matters: once the clinic has renamed "other", it no longer counts unless its
    // content is handwriting.
    return paper.id == kOther && !paper.custom;
}

QList<PaperType> readClinicPapers(const cloud::Value& list)
{
    QList<PaperType> papers;
    if (!list.isArray())
        return papers;
    QSet<QString> seen;
    for (const cloud::Value& e : list.toList()) {
        if (papers.size() >= kMaxClinicPapers)
            break;
        if (!e.isMap())
            continue;
        const cloud::ValueMap m = e.toMap();
        const cloud::Value idValue = m.value(kPaperTypeId);
        const QString id = idValue.isString() ? idValue.toString().trimmed() : QString();
        const cloud::Value nameValue = m.value(kPaperTypeName);
        QString name = nameValue.isString() ? nameValue.toString().simplified() : QString();
        // The cut can leave a blank at the end, so the name is trimmed again: if the 40th
        // character is a space, 39 remain.
        if (name.size() > kMaxPaperNameLength)
            name = name.left(kMaxPaperNameLength).trimmed();
        // The first entry with an id wins. An id is noted as seen only after its entry passes, so
        // a nameless entry does not block a later valid one.
        if (id.isEmpty() || name.isEmpty() || seen.contains(id))
            continue;
        seen.insert(id);
        PaperContent content = PaperContent::text;
        const cloud::Value key = m.value(kContent);
        // A missing or unknown content key leaves the paper a text paper, so the entry is still
        // usable.
        for (const auto& entry : kPatientLists) {
            if (key.isString() && key.toString() == QLatin1String(entry.key))
                content = entry.content;
        }
        papers << PaperType{id, VisitItemType::other, name, content, true, std::nullopt};
    }
    return papers;
}

cloud::ValueMap clinicPaperMap(const PaperType& paper)
{
    cloud::ValueMap m{{kPaperTypeId, paper.id}, {kPaperTypeName, paper.name}};
    // Only patient-list contents have a key. Other contents, the item type and the form are not
    // written; for a renamed built-in, mergeClinicPaper restores the content and item type after
    // reading.
    if (const auto key = PaperType::contentKey(paper.content))
        m.insert(kContent, *key);
    return m;
}

} // namespace models
