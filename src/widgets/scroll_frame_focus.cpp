/*
 * Turns a scroll area's strong focus into click-only focus.
 */
#include "widgets/scroll_frame_focus.h"

#include <QScrollArea>

namespace widgets {

void keepScrollFrameOutOfTabOrder(QWidget* widget)
{
    // Subclasses match too; a null or other widget gives null and stays untouched.
    auto* frame = qobject_cast<QScrollArea*>(widget);
    if (frame && frame->focusPolicy() == Qt::StrongFocus)
        frame->setFocusPolicy(Qt::ClickFocus);
}

} // namespace widgets
