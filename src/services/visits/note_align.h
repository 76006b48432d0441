#pragma once

#include <QString>
#include <optional>

namespace services {

// How a note's text is aligned; auto follows the text's own direction (right for right-to-left text).
enum class NoteAlign { autoAlign, left, center, right };

// Stored names: "auto", "left", "center", "right".
QString noteAlignName(NoteAlign align);
// The value whose name equals the text exactly; auto for any other text and for none.
NoteAlign noteAlignFromName(const std::optional<QString>& name);

} // namespace services
