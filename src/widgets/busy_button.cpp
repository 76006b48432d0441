#include "widgets/busy_button.h"

#include "widgets/progress_ring.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace widgets {

BusyButton::BusyButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
    , m_ring(new ProgressRing(this))
{
    m_ring->hide();
}

void BusyButton::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy) {
        m_enabledBeforeBusy = isEnabled();
        setEnabled(false);
    } else {
        setEnabled(m_enabledBeforeBusy);
    }
    placeRing();
    m_ring->setVisible(busy);
    update();
}

void BusyButton::paintEvent(QPaintEvent* event)
{
    if (!m_busy) {
        QPushButton::paintEvent(event);
        return;
    }
    // The button's background and frame without its label or icon; the ring stands in their place.
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButton, option);
}

void BusyButton::resizeEvent(QResizeEvent* event)
{
    QPushButton::resizeEvent(event);
    placeRing();
}

void BusyButton::placeRing()
{
    m_ring->setColor(palette().color(QPalette::Disabled, QPalette::ButtonText));
    QRect ring(QPoint(0, 0), m_ring->sizeHint());
    ring.moveCenter(rect().center());
    m_ring->setGeometry(ring);
}

} // namespace widgets
