#pragma once

class QDialog;
class QScrollArea;
class QWidget;

namespace widgets {

// Sizes a dialog to its content, up to the window it opens over as far as that window is on the screen (less a
// margin): a dialog neither squeezes its fields into a small scroll area nor cuts its buttons. Content taller
// than that scrolls inside scroll when one is given; without one the dialog cannot be smaller than its content.
// A shown dialog is moved back over its window and onto the screen. Call it again when the content changes
// (another step of the dialog).
void fitDialogToContent(QDialog* dialog, QScrollArea* scroll = nullptr);

// A minimum width that keeps the height the layout needs at that width: a plain minimum width would let the
// window be shrunk below its content's height, squeezing fields and buttons into each other.
void setDialogMinimumWidth(QWidget* dialog, int width);

} // namespace widgets
