/*
 * Paints a three-quarter arc whose starting angle comes from an endless animation, each new value
 * asking for a repaint. Showing the widget starts the animation and hiding it stops it, so a
 * hidden ring costs no repaints.
 */
#include "widgets/progress_ring.h"

#include <QPainter>
#include <QVariantAnimation>

namespace widgets {

ProgressRing::ProgressRing(QWidget* parent, int diameter)
    : QWidget(parent)
    , m_diameter(diameter)
    , m_spin(new QVariantAnimation(this))
{
    // Clicks pass through to the widget below, such as a button the ring sits on.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_spin->setStartValue(0);
    m_spin->setEndValue(360);
    m_spin->setDuration(1000);
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void ProgressRing::setColor(const QColor& color)
{
    m_color = color;
    update();
}

QSize ProgressRing::sizeHint() const
{
    return QSize(m_diameter, m_diameter);
}

void ProgressRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = std::min(width(), height());
    const qreal stroke = std::max(2.0, side / 9.0);
    QRectF ring(0, 0, side, side);
    ring.moveCenter(QRectF(rect()).center());
    // A pen paints half its width on either side of the line, so the ring is drawn in by that half
    // to stay inside the widget.
    ring.adjust(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    QPen pen(m_color.isValid() ? m_color : palette().color(QPalette::WindowText), stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // drawArc counts sixteenths of a degree, counter-clockwise from three o'clock; the minus makes
    // the ring turn clockwise. A value of 90 gives -1440, which is six o'clock.
    const int start = -m_spin->currentValue().toInt() * 16;
    painter.drawArc(ring, start, 270 * 16);
}

void ProgressRing::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_spin->start();
}

void ProgressRing::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_spin->stop();
}

} // namespace widgets
