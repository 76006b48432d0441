#pragma once
// The shown names of vital signs and checklist conditions, and the normal-range text, in the interface
// language: built-in ids take their catalogue words, a clinic's own entries their stored names.

#include "models/vital_signs.h"

namespace l10n {
class AppStrings;
}

namespace models {

QString vitalSignLabel(const l10n::AppStrings& strings, const VitalSignDefinition& definition);
QString vitalChecklistLabel(const l10n::AppStrings& strings, const VitalChecklistDefinition& definition);
// "Normal Range: 60–100", ": ≥ 95", ": ≤ 5", or "" without bounds.
QString vitalNormalRange(const l10n::AppStrings& strings, const VitalSignDefinition& definition);

} // namespace models
