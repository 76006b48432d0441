#include "widgets/drag_scroll.h"

#include <QAbstractScrollArea>
#include <QScroller>
#include <QScrollerProperties>

namespace widgets {

void enableDragScroll(QAbstractScrollArea* area)
{
    QScroller::grabGesture(area->viewport(), QScroller::LeftMouseButtonGesture);
    // A click must reach the rows and buttons at once: the desk's double-click rule counts milliseconds.
    QScrollerProperties properties = QScroller::scroller(area->viewport())->scrollerProperties();
    properties.setScrollMetric(QScrollerProperties::MousePressEventDelay, 0);
    QScroller::scroller(area->viewport())->setScrollerProperties(properties);
}

} // namespace widgets
