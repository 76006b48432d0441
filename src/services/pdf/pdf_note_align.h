#pragma once

#include <QString>
#include <optional>

namespace pdf {

// How written text is aligned: auto follows the text's direction (right for right-to-left text).
enum class NoteAlign { autoAlign, left, center, right };

// The stored name ("auto", "left", "center", "right") as an alignment; anything else is auto.
NoteAlign noteAlignFromName(const std::optional<QString>& name);

} // namespace pdf
