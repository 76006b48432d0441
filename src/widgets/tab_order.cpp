/*
 * Gathers the Tab stops of the given parts, part by part, from the window's focus chain, then
 * links each to the next.
 */
#include "widgets/tab_order.h"

#include <QWidget>

namespace widgets {

void orderTabStops(const QList<QWidget*>& parts)
{
    if (parts.isEmpty() || !parts.first())
        return;
    QWidget* window = parts.first()->window();
    // Each part's stops as the window's Tab order has them now.
    QList<QWidget*> stops;
    for (QWidget* part : parts) {
        if (!part)
            continue;
        for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
            if ((w == part || part->isAncestorOf(w)) && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy()
                && !stops.contains(w))
                stops.append(w);
        }
    }
    // Linking waits until the gathering is over, because setTabOrder changes the chain walked
    // above.
    for (qsizetype i = 1; i < stops.size(); ++i)
        QWidget::setTabOrder(stops.at(i - 1), stops.at(i));
}

} // namespace widgets
