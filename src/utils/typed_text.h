#pragma once

#include <QString>
#include <optional>

namespace utils {

// A typed field's text without its outer spaces; none when nothing but spaces was typed.
std::optional<QString> trimmedOrNone(const QString& text);

} // namespace utils
