#pragma once

#include "models/record_mapping.h"

namespace models {

// Readers for the settings-like fields that take whatever is stored instead of failing.

// Any stored value as text (a number 5 reads "5"); absent or null reads as "".
QString anyAsText(const ValueMap& m, const QString& key);
// A stored list; any other value counts as no entries.
ValueList listOrEmpty(const ValueMap& m, const QString& key);

} // namespace models
