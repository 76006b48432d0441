#pragma once

namespace l10n {

// The interface languages, in the column order of the text tables.
enum class Language { En, Ar, Ckb, Ku };

inline constexpr int kLanguageCount = 4;

} // namespace l10n
