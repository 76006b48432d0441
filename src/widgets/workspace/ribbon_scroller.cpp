#include "widgets/workspace/ribbon_scroller.h"

#include "widgets/drag_scroll.h"

#include <QScrollBar>
#include <QWheelEvent>

namespace widgets {

RibbonScroller::RibbonScroller(QWidget* content, QWidget* parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    enableDragScroll(this);
    if (content)
        setContent(content);
}

void RibbonScroller::setContent(QWidget* content)
{
    const int offset = horizontalScrollBar()->value();
    delete takeWidget();
    content->setAutoFillBackground(false);
    setWidget(content);
    updateGeometry();
    horizontalScrollBar()->setValue(offset);
}

// As tall as the content of the moment (the scroll area would keep the first content's size), and as
// narrow as the window needs: what does not fit is scrolled to.
QSize RibbonScroller::sizeHint() const
{
    const QSize content = widget() ? widget()->sizeHint() : QSize();
    return { content.width(), content.height() };
}

QSize RibbonScroller::minimumSizeHint() const
{
    return { 0, widget() ? widget()->sizeHint().height() : 0 };
}

void RibbonScroller::wheelEvent(QWheelEvent* event)
{
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    const int dx = pixels.isNull() ? angle.x() : pixels.x();
    const int dy = pixels.isNull() ? angle.y() : pixels.y();
    if (dx != 0 || !widget()) {
        QScrollArea::wheelEvent(event);
        return;
    }
    QScrollBar* bar = horizontalScrollBar();
    // Wheel down (a negative delta) moves towards the end of the line.
    const int next = std::clamp(bar->value() - dy, bar->minimum(), bar->maximum());
    if (next != bar->value())
        bar->setValue(next);
    event->accept();
}

} // namespace widgets
