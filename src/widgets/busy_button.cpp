#include "widgets/busy_button.h"

#include "widgets/progress_ring.h"

#include <QApplication>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <algorithm>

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
        m_focusedBeforeBusy = hasFocus();
        setEnabled(false);
        // Disabled, the button handed the focus on to the next control (or to none).
        m_focusWhileBusy = QApplication::focusWidget();
    } else {
        setEnabled(m_enabledBeforeBusy);
        if (m_focusedBeforeBusy && isEnabled() && isVisible() && QApplication::focusWidget() == m_focusWhileBusy)
            setFocus(Qt::OtherFocusReason);
        m_focusedBeforeBusy = false;
        m_focusWhileBusy = nullptr;
    }
    placeRing();
    m_ring->setVisible(busy);
    update();
}

void BusyButton::paintEvent(QPaintEvent* event)
{
    const bool ownLabel = !m_busy && layoutDirection() == Qt::RightToLeft && !icon().isNull() && !text().isEmpty();
    if (!m_busy && !ownLabel) {
        QPushButton::paintEvent(event);
        return;
    }
    // The button's background and frame without its label or icon; the ring stands in their place, or the
    // label drawn below.
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString label = option.text;
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButton, option);
    if (ownLabel)
        paintRightToLeftLabel(painter, label, option.iconSize);
}

// The style puts a right-to-left label's text at the far edge, away from its icon, on a button wider than its
// label. Here the icon sits on the start side right next to the text, and the pair is centred.
void BusyButton::paintRightToLeftLabel(QStylePainter& painter, const QString& label, const QSize& iconSize)
{
    constexpr int kSpacing = 6;
    const int textWidth = fontMetrics().horizontalAdvance(label);
    const int width = iconSize.width() + kSpacing + textWidth;
    const QRect area = rect();
    const int left = area.left() + std::max(0, (area.width() - width) / 2);
    const QRect textRect(left, area.top(), textWidth, area.height());
    QRect iconRect(QPoint(0, 0), iconSize);
    iconRect.moveCenter(QPoint(left + textWidth + kSpacing + iconSize.width() / 2, area.center().y()));
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    painter.drawPixmap(iconRect, icon().pixmap(iconSize, devicePixelRatio(), mode));
    painter.drawItemText(textRect, Qt::AlignCenter, palette(), isEnabled(), label, QPalette::ButtonText);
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
