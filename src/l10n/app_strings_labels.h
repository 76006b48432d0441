#pragma once

#include "l10n/app_strings.h"

#include <optional>

namespace l10n {

// Words for stored values, read from the catalogue they are asked on.
namespace AppStringsLabels {

// "single", "married", "divorced", "widowed" to their words (case-sensitive); any other text unchanged;
// an absent value gives "".
QString maritalStatusLabel(const AppStrings& strings, const std::optional<QString>& stored);

// "male", "female" to their words (case-sensitive); any other text unchanged; an absent value gives "".
QString genderLabel(const AppStrings& strings, const std::optional<QString>& stored);

// A queue entry's visit kind: "followup", "free", anything else (absent included) the ordinary visit word.
QString visitTypeLabel(const AppStrings& strings, const std::optional<QString>& kind);

// A booking's stored status ("scheduled", "completed", "cancelled", "no_show") to its word; any other text
// unchanged.
QString bookingStatusLabel(const AppStrings& strings, const QString& stored);

// A part of the clinic's stored data by its stored name ("payments", "lab_tests", a group "care") to the words
// a person reads in a backup report; any other name unchanged.
QString backupPartLabel(const AppStrings& strings, const QString& stored);

// A clinic settings document by its path ("clinic_settings/pricing") to the words a person reads in a
// restore's result; any other document by its id.
QString settingsDocumentLabel(const AppStrings& strings, const QString& path);

} // namespace AppStringsLabels

} // namespace l10n
