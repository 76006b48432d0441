#pragma once

class QDialog;
class QScrollArea;

namespace widgets {

// Sizes a dialog to its content, up to the window it opens over (less a margin): a dialog neither squeezes
// its fields into a small scroll area nor cuts its buttons. Content taller than the window scrolls inside
// scroll when one is given. Call it again when the content changes (another step of the dialog).
void fitDialogToContent(QDialog* dialog, QScrollArea* scroll = nullptr);

} // namespace widgets
