#pragma once

#include <QString>

namespace widgets {

// How a checked choice chip stands out from the others.
enum class ChipLook {
    filled, // the primary colour with on-primary text (a board's filters)
    tinted, // a light primary background with bold primary text (a setting's choices)
    outlined, // a faint outline, a light primary background and bold text when checked (the teeth pickers)
};

// The style sheet of a checkable QPushButton drawn as a rounded chip. The text colour is set for both states:
// the application's button style draws on-primary text, which cannot be read on a chip's light background.
QString chipStyle(ChipLook look);

} // namespace widgets
