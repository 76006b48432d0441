/*
 * Watches focus changes of the whole application and scrolls the area when the newly focused
 * control lies inside its widget.
 */
#include "widgets/focus_in_sight.h"

#include <QApplication>
#include <QScrollArea>

namespace widgets {

void keepFocusInSight(QScrollArea* area)
{
    QObject::connect(qApp, &QApplication::focusChanged, area, [area](QWidget*, QWidget* now) {
        if (now && area->widget() && area->widget()->isAncestorOf(now))
            area->ensureWidgetVisible(now);
    });
}

} // namespace widgets
