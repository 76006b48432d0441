#pragma once

#include <QString>
#include <optional>

namespace utils {

// A typed field's text without its outer spaces; none when nothing but spaces was typed.
std::optional<QString> trimmedOrNone(const QString& text);

// The text with Arabic-Indic (U+0660-0669) and Extended Arabic-Indic (U+06F0-06F9) digits written as 0-9, and the
// Arabic decimal and thousands separators (U+066B, U+066C) as '.' and ','; everything else as typed. Every reader
// of typed numbers and dates goes through it, since people type the digits their keyboard gives.
QString westernDigits(const QString& text);

} // namespace utils
