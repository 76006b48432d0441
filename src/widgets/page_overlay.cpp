/*
 * Sizes a child widget to its window's rectangle, then filters the window's events to follow each
 * resize.
 */
#include "widgets/page_overlay.h"

#include <QEvent>
#include <QVBoxLayout>

namespace widgets {

PageOverlay::PageOverlay(QWidget* window, const QString& objectName) : QWidget(window)
{
    setObjectName(objectName);
    setAutoFillBackground(true);
    window->installEventFilter(this);
    setGeometry(window->rect());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

bool PageOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // False lets the window go on handling its own events.
    return false;
}

} // namespace widgets
