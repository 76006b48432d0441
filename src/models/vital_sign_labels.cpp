/*
 * Builds the texts shown for vital signs and checklist conditions: a translated label, and the
 * normal range as one phrase. Labels are looked up by the definition's id in two constant tables
 * of AppStrings methods, and an id without an entry shows the definition's own name. Blood
 * pressure is put together from two words instead of looked up.
 */
#include "models/vital_sign_labels.h"

#include "l10n/app_strings.h"
#include "utils/text_direction.h"

namespace models {

namespace {

using Word = QString (l10n::AppStrings::*)() const;

struct IdWord {
    const char* id;
    Word word;
};

// Holds pointers to methods rather than texts, so each call fetches the word from the strings
// passed in and the table can be constexpr.
constexpr IdWord kSignWords[] = {
    {"temperature", &l10n::AppStrings::temperature}, {"pulse", &l10n::AppStrings::pulse},
    {"weight", &l10n::AppStrings::weight},           {"height", &l10n::AppStrings::height},
    {"spO2", &l10n::AppStrings::spO2},               {"bloodSugar", &l10n::AppStrings::bloodSugar},
    {"respiratoryRate", &l10n::AppStrings::respiratoryRate},
};

constexpr IdWord kConditionWords[] = {
    {"diabetes", &l10n::AppStrings::diabetes}, {"hypertension", &l10n::AppStrings::hypertension},
    {"cardiac", &l10n::AppStrings::cardiac},   {"thyroid", &l10n::AppStrings::thyroid},
    {"smoking", &l10n::AppStrings::smoking},   {"pregnancy", &l10n::AppStrings::pregnancy},
    {"asthma", &l10n::AppStrings::asthma},     {"renal", &l10n::AppStrings::renalDisease},
};

template <std::size_t N>
QString wordFor(const l10n::AppStrings& strings, const IdWord (&table)[N], const QString& id, const QString& name)
{
    for (const IdWord& entry : table) {
        // The match is exact, letter case included: "spO2" is found, "SpO2" is not and ends at the
        // fallback name.
        if (id == QLatin1String(entry.id))
            return (strings.*entry.word)();
    }
    return name;
}

QString bloodPressure(const l10n::AppStrings& strings, const QString& part)
{
    return strings.bloodPressure() + QStringLiteral(" (") + part + QLatin1Char(')');
}

} // namespace

QString vitalSignLabel(const l10n::AppStrings& strings, const VitalSignDefinition& definition)
{
    if (definition.id == QLatin1String("bloodPressureSystolic"))
        return bloodPressure(strings, strings.systolic());
    if (definition.id == QLatin1String("bloodPressureDiastolic"))
        return bloodPressure(strings, strings.diastolic());
    return wordFor(strings, kSignWords, definition.id, definition.name);
}

QString vitalChecklistLabel(const l10n::AppStrings& strings, const VitalChecklistDefinition& definition)
{
    return wordFor(strings, kConditionWords, definition.id, definition.name);
}

QString vitalNormalRange(const l10n::AppStrings& strings, const VitalSignDefinition& definition)
{
    const auto& min = definition.normalMin;
    const auto& max = definition.normalMax;
    // The bounds read left to right in every language: isolated, a right-to-left label cannot swap them.
    QString bounds;
    // Min 60 and max 100 join as 60–100, and a single bound gets ≤ or ≥. With neither, the result
    // is an empty string without the range label. The test is whether a bound is present, so a
    // bound of 0 still counts.
    if (min && max)
        bounds = compactVitalNumber(*min) + QStringLiteral("–") + compactVitalNumber(*max);
    else if (max)
        bounds = QStringLiteral("≤ ") + compactVitalNumber(*max);
    else if (min)
        bounds = QStringLiteral("≥ ") + compactVitalNumber(*min);
    else
        return QString();
    return strings.normalRange() + QStringLiteral(": ") + utils::isolatedLtr(bounds);
}

} // namespace models
