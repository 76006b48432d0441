/*
 * Reads and writes tooth charts, and computes the chart to show by laying the effects of completed
 * treatments over the stored one. chartWithProcedureEffects() turns each completed treatment's
 * code into a status through procedureToothStatus() and applies it to the treated teeth, unless a
 * tooth was charted later. It works on a copy, so the chart passed in is unchanged. Other helpers
 * choose the dentition by age and tell which procedures need a tooth.
 */
#include "models/tooth_chart.h"

#include "models/patient.h"

#include <algorithm>

namespace models {

namespace {

// Serves reading and writing alike, so a status added to the enum needs a row here: without one
// toothStatusName() gives an empty text, which reads back as healthy.
const EnumWire<ToothStatus> kToothStatusWire[] = {
    {ToothStatus::healthy, "healthy"}, {ToothStatus::caries, "caries"},
    {ToothStatus::filled, "filled"},   {ToothStatus::rootCanal, "root_canal"},
    {ToothStatus::crown, "crown"},     {ToothStatus::needsExtraction, "needs_extraction"},
    {ToothStatus::missing, "missing"}, {ToothStatus::implant, "implant"},
};

const EnumWire<ToothSurface> surfaceWire[] = {
    {ToothSurface::mesial, "M"}, {ToothSurface::occlusal, "O"}, {ToothSurface::distal, "D"},
    {ToothSurface::buccal, "B"}, {ToothSurface::lingual, "L"},
};

// Surface letters of a stored list; each element turned into text, letters outside the five dropped.
QList<ToothSurface> surfacesFrom(const QList<QString>& letters)
{
    QList<ToothSurface> surfaces;
    for (const QString& letter : letters) {
        if (const auto s = toothSurfaceFromString(letter))
            surfaces << *s;
    }
    return surfaces;
}

// Converts instead of demanding texts, so a stored number or null does not throw; its text form
// matches no surface letter and surfacesFrom() drops it.
QList<QString> textForms(const ValueList& list)
{
    QList<QString> texts;
    for (const Value& v : list)
        texts << textForm(v);
    return texts;
}

// Procedure codes that leave a tooth in the given status. The sets are static, so the returned
// reference stays valid after the call.
const QSet<QString>& codesLeaving(ToothStatus status)
{
    static const QSet<QString> filled{"composite_filling", "amalgam_filling", "glass_ionomer_filling",
                                      "temporary_filling", "inlay",           "onlay",
                                      "bonding"};
    static const QSet<QString> rootCanal{"root_canal",         "anterior_root_canal", "premolar_root_canal",
                                         "molar_root_canal",   "retreatment",         "pulpectomy"};
    static const QSet<QString> crown{"crown", "temporary_crown", "stainless_steel_crown", "implant_crown"};
    static const QSet<QString> missing{"simple_extraction", "surgical_extraction", "wisdom_tooth_extraction"};
    static const QSet<QString> implant{"implant"};
    static const QSet<QString> none;
    switch (status) {
    case ToothStatus::filled:
        return filled;
    case ToothStatus::rootCanal:
        return rootCanal;
    case ToothStatus::crown:
        return crown;
    case ToothStatus::missing:
        return missing;
    case ToothStatus::implant:
        return implant;
    default:
        return none;
    }
}

} // namespace

ToothStatus toothStatusFromString(const QString& text)
{
    return enumFromWire(text, kToothStatusWire, ToothStatus::healthy);
}

QString toothStatusName(ToothStatus status)
{
    return enumToWire(status, kToothStatusWire);
}

std::optional<ToothSurface> toothSurfaceFromString(const QString& text)
{
    return enumFromWireOpt(text, surfaceWire);
}

QString toothSurfaceName(ToothSurface surface)
{
    return enumToWire(surface, surfaceWire);
}

bool showsPrimary(Dentition dentition)
{
    return dentition != Dentition::permanent;
}

bool showsPermanent(Dentition dentition)
{
    return dentition != Dentition::primary;
}

QSet<Dentition> arches(Dentition dentition)
{
    switch (dentition) {
    case Dentition::permanent:
        return {Dentition::permanent};
    case Dentition::primary:
        return {Dentition::primary};
    case Dentition::both:
        break;
    }
    return {Dentition::permanent, Dentition::primary};
}

// Undoes arches(): a single arch gives itself, the pair gives both. The fallback answers for an
// empty set, or one holding nothing but Dentition::both.
Dentition dentitionFromArches(const QSet<Dentition>& set, Dentition fallback)
{
    if (set.size() > 1)
        return Dentition::both;
    if (set.contains(Dentition::primary))
        return Dentition::primary;
    if (set.contains(Dentition::permanent))
        return Dentition::permanent;
    return fallback;
}

ToothRecord ToothRecord::fromMap(const ValueMap& m)
{
    ToothRecord r;
    r.status = readEnum(m, QStringLiteral("status"), kToothStatusWire, ToothStatus::healthy);
    r.surfaces = surfacesFrom(textForms(readList(m, QStringLiteral("surfaces"))));
    r.note = readOptionalText(m, QStringLiteral("note"));
    r.updatedAt = readOptionalTime(m, QStringLiteral("updatedAt"));
    return r;
}

ValueMap ToothRecord::toMap() const
{
    ValueMap m;
    m.insert(QStringLiteral("status"), toothStatusName(status));
    ValueList letters;
    for (ToothSurface s : surfaces)
        letters << toothSurfaceName(s);
    m.insert(QStringLiteral("surfaces"), letters);
    // A blank note leaves the key out, in line with isEmpty(), which treats it as no note.
    if (note)
        putSparse(m, QStringLiteral("note"), note->trimmed());
    // Stamps the moment of writing, not the updatedAt the record holds, so procedures completed
    // earlier no longer change this tooth in chartWithProcedureEffects().
    m.insert(QStringLiteral("updatedAt"), timeValue(QDateTime::currentDateTime()));
    return m;
}

bool ToothRecord::isEmpty() const
{
    return status == ToothStatus::healthy && surfaces.isEmpty() && (!note || note->trimmed().isEmpty());
}

ToothChart ToothChart::fromMap(const ValueMap& m)
{
    ToothChart chart;
    const ValueMap teeth = readMap(m, QStringLiteral("teeth"));
    for (auto it = teeth.cbegin(); it != teeth.cend(); ++it) {
        const auto number = parseWholeNumber(it.key());
        // Entries with another kind of key or value are skipped, but a field of the wrong kind
        // inside a tooth's map still throws and fails the whole chart.
        if (number && it.value().isMap())
            chart.teeth.insert(int(*number), ToothRecord::fromMap(it.value().toMap()));
    }
    chart.updatedAt = readOptionalTime(m, QStringLiteral("updatedAt"));
    return chart;
}

ToothChart ToothChart::withTooth(int tooth, const ToothRecord& record) const
{
    ToothChart copy = *this;
    // A healthy tooth without surfaces or note is held as no entry at all.
    if (record.isEmpty())
        copy.teeth.remove(tooth);
    else
        copy.teeth.insert(tooth, record);
    copy.updatedAt = QDateTime::currentDateTime();
    return copy;
}

std::optional<int> ToothChart::ageFromDateOfBirth(const std::optional<QString>& dateOfBirth, const QDateTime& on)
{
    // The models:: prefix is needed: the bare name would find this member again and recurse
    // without end.
    return models::ageFromDateOfBirth(dateOfBirth, on);
}

// Age 5 gives primary, 6 to 12 both, 13 permanent. An unknown age gives both, so
// canChooseDentition() is true for it.
Dentition ToothChart::dentitionForAge(std::optional<int> age)
{
    if (!age)
        return Dentition::both;
    if (*age <= 5)
        return Dentition::primary;
    return *age <= 12 ? Dentition::both : Dentition::permanent;
}

bool ToothChart::canChooseDentition(std::optional<int> age)
{
    return dentitionForAge(age) == Dentition::both;
}

// Matches the whole code: "implant_crown" gives crown, "implant" gives implant. No code is in two
// sets, so the order of the list has no effect, but a status given codes in codesLeaving() must be
// listed here too.
std::optional<ToothStatus> procedureToothStatus(const QString& code)
{
    for (ToothStatus status : {ToothStatus::filled, ToothStatus::rootCanal, ToothStatus::crown, ToothStatus::missing,
                               ToothStatus::implant}) {
        if (codesLeaving(status).contains(code))
            return status;
    }
    return std::nullopt;
}

// A code outside the list, even an unknown or empty one, is taken to need a tooth.
bool procedureNeedsTooth(const QString& code)
{
    static const QSet<QString> wholeMouth{
        "consultation",       "oral_exam",          "periodontal_exam",
        "oral_cancer_screening", "emergency_exam",  "periodic_exam",
        "xray",               "bitewing_xray",      "periapical_xray",
        "panoramic_xray",     "cephalometric_xray", "cbct",
        "intraoral_photo",    "digital_scan",       "impression",
        "scaling_polishing",  "prophylaxis",        "fluoride",
        "oral_hygiene_instruction", "night_guard",  "periodontal_maintenance",
        "periodontal_surgery", "periodontal_graft", "bridge",
        "bridge_repair",      "denture",            "partial_denture",
        "denture_reline",     "denture_repair",     "whitening",
        "orthodontic_consultation", "orthodontic_braces", "orthodontic_adjustment",
        "clear_aligner",      "orthodontic_retainer", "implant_maintenance",
        "emergency_treatment", "tmj_splint",        "biopsy",
    };
    return !wholeMouth.contains(code);
}

ToothChart chartWithProcedureEffects(const ToothChart& chart, const QList<Treatment>& treatments)
{
    const auto effectiveTime = [](const Treatment& t) { return t.completedAt.value_or(t.plannedAt); };
    QList<Treatment> completed;
    for (const Treatment& t : treatments) {
        if (t.status == TreatmentStatus::completed)
            completed << t;
    }
    // Oldest first, so a later procedure overwrites an earlier one on the same tooth. The sort is
    // stable: among equal times the last in the list wins.
    std::stable_sort(completed.begin(), completed.end(), [&](const Treatment& a, const Treatment& b) {
        return effectiveTime(a) < effectiveTime(b);
    });

    ToothChart shown = chart;
    for (const Treatment& t : completed) {
        const auto status = procedureToothStatus(t.procedureCode);
        if (!status)
            continue;
        const QDateTime done = effectiveTime(t);
        for (int tooth : t.toothNumbers) {
            // A tooth charted by hand after the procedure keeps what was charted.
            const auto stored = chart.teeth.constFind(tooth);
            // Compares with the chart passed in, not with shown. For a tooth charted on day 3, a
            // root canal done on day 1 is skipped and a crown done on day 5 applies; equal times
            // apply too.
            if (stored != chart.teeth.cend() && stored->updatedAt && *stored->updatedAt > done)
                continue;
            const ToothRecord previous = shown.teeth.value(tooth);
            ToothRecord effect;
            effect.status = *status;
            // Other statuses start with no surfaces, so a crown clears those of an earlier
            // filling.
            if (*status == ToothStatus::filled)
                effect.surfaces = surfacesFrom(t.surfaces);
            effect.note = previous.note;
            effect.updatedAt = previous.updatedAt;
            shown.teeth.insert(tooth, effect);
        }
    }
    return shown;
}

} // namespace models
