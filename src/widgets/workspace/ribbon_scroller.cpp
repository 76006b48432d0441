#include "widgets/workspace/ribbon_scroller.h"

#include "branding/app_colors.h"
#include "widgets/drag_scroll.h"
#include "widgets/icon_provider.h"

#include <QLinearGradient>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>

namespace widgets {

// A fade with a small chevron over one cut edge of the row, telling that the row goes on past it. It only
// shows: presses, drags and the wheel go through it to the row.
class RibbonEdgeCue : public QWidget {
public:
    RibbonEdgeCue(const QString& name, RibbonScroller* parent)
        : QWidget(parent)
        , m_scroller(parent)
    {
        setObjectName(name);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

    // Which physical edge it covers; the chevron points out of the window's side.
    void setOnRight(bool right)
    {
        if (right != m_right) {
            m_right = right;
            update();
        }
    }
    bool onRight() const { return m_right; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QColor ground = m_scroller->edgeColour();
        QColor clear = ground;
        clear.setAlpha(0);
        const QPointF inner = m_right ? QPointF(0, 0) : QPointF(width(), 0);
        const QPointF outer = m_right ? QPointF(width(), 0) : QPointF(0, 0);
        QLinearGradient fade(inner, outer);
        fade.setColorAt(0, clear);
        fade.setColorAt(0.6, ground);
        fade.setColorAt(1, ground);
        p.fillRect(rect(), fade);
        const int size = 18;
        const QRect mark(m_right ? width() - size - 2 : 2, (height() - size) / 2, size, size);
        IconProvider::paint(&p, mark, m_right ? QStringLiteral("chevron_right") : QStringLiteral("chevron_left"),
            AppColors::withOpacity(m_scroller->edgeMarkColour(), 0.75));
    }

private:
    RibbonScroller* m_scroller;
    bool m_right = true;
};

RibbonScroller::RibbonScroller(QWidget* content, QWidget* parent)
    : QScrollArea(parent)
    , m_edgeColour(AppColors::surface)
    , m_edgeMarkColour(AppColors::onSurface)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    enableDragScroll(this);
    m_startCue = new RibbonEdgeCue(QStringLiteral("ribbonMoreAtStart"), this);
    m_endCue = new RibbonEdgeCue(QStringLiteral("ribbonMoreAtEnd"), this);
    QScrollBar* bar = horizontalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &RibbonScroller::placeCues);
    connect(bar, &QScrollBar::rangeChanged, this, &RibbonScroller::placeCues);
    if (content)
        setContent(content);
}

void RibbonScroller::setContent(QWidget* content)
{
    const int offset = horizontalScrollBar()->value();
    delete takeWidget();
    setWidget(content);
    // After setWidget, which turns the fill on: the row shows the bar it sits on (the dark top bar under the tabs).
    content->setAutoFillBackground(false);
    updateGeometry();
    horizontalScrollBar()->setValue(offset);
    placeCues();
}

void RibbonScroller::setEdgeColours(const QColor& ground, const QColor& mark)
{
    m_edgeColour = ground;
    m_edgeMarkColour = mark;
    m_startCue->update();
    m_endCue->update();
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

void RibbonScroller::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    placeCues();
}

void RibbonScroller::changeEvent(QEvent* event)
{
    QScrollArea::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange)
        placeCues();
}

void RibbonScroller::placeCues()
{
    const QScrollBar* bar = horizontalScrollBar();
    const QRect view = viewport()->geometry();
    const int width = std::min(kCueWidth, view.width() / 3);
    // A right-to-left row starts on the right and goes on to the left.
    const bool rtl = isRightToLeft();
    const auto place = [&](RibbonEdgeCue* cue, bool shown, bool right) {
        cue->setOnRight(right);
        cue->setGeometry(right ? view.right() + 1 - width : view.left(), view.top(), width, view.height());
        cue->setVisible(shown && width > 0);
        if (shown)
            cue->raise();
    };
    place(m_startCue, bar->value() > bar->minimum(), rtl);
    place(m_endCue, bar->value() < bar->maximum(), !rtl);
}

} // namespace widgets
