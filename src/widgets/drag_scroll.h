#pragma once

class QAbstractScrollArea;

namespace widgets {

// Lets a mouse, pen or trackpad drag scroll the area as a finger would (rows that scroll sideways have no
// visible scroll bar to grab).
void enableDragScroll(QAbstractScrollArea* area);

} // namespace widgets
