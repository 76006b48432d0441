#include "widgets/row_button.h"

#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace widgets {

RowButton::RowButton(QWidget* parent) : QToolButton(parent)
{
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void RowButton::setStartPadding(int padding)
{
    m_startPadding = padding;
    updateGeometry();
    update();
}

void RowButton::setEndMarker(const QColor& color)
{
    m_endMarker = color;
    update();
}

QSize RowButton::sizeHint() const
{
    const int iconWidth = icon().isNull() ? 0 : iconSize().width() + kGap;
    const int width = m_startPadding + iconWidth + fontMetrics().horizontalAdvance(text()) + m_startPadding;
    return {width, std::max(iconSize().height(), fontMetrics().height()) + 16};
}

QSize RowButton::minimumSizeHint() const
{
    return {m_startPadding * 2 + iconSize().width(), sizeHint().height()};
}

void RowButton::paintEvent(QPaintEvent*)
{
    // The frame and background as the style draws them, without content.
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);

    // Icon and label, laid out left to right and mirrored for right-to-left layouts.
    const QRect area = rect();
    int x = m_startPadding;
    if (!icon().isNull()) {
        const QSize size = iconSize();
        const QRect iconRect(x, (area.height() - size.height()) / 2, size.width(), size.height());
        const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
        icon().paint(&painter, QStyle::visualRect(layoutDirection(), area, iconRect), Qt::AlignCenter, mode);
        x += size.width() + kGap;
    }
    const int textWidth = std::max(0, area.width() - x - m_startPadding);
    const QRect textRect = QStyle::visualRect(layoutDirection(), area, QRect(x, 0, textWidth, area.height()));
    painter.setLayoutDirection(layoutDirection());
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.setFont(font());
    painter.drawText(textRect, int(QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter)),
                     fontMetrics().elidedText(text(), Qt::ElideRight, textWidth));

    if (m_endMarker.isValid()) {
        constexpr int markerWidth = 4;
        constexpr int markerHeight = 20;
        const QRect marker(area.width() - markerWidth, (area.height() - markerHeight) / 2, markerWidth, markerHeight);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_endMarker);
        painter.drawRoundedRect(QStyle::visualRect(layoutDirection(), area, marker), 2, 2);
    }
}

} // namespace widgets
