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

QRect RowButton::iconArea() const
{
    if (icon().isNull())
        return {};
    const QSize size = iconSize();
    if (toolButtonStyle() == Qt::ToolButtonIconOnly)
        return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    const QRect area(m_startPadding, (height() - size.height()) / 2, size.width(), size.height());
    return QStyle::visualRect(layoutDirection(), rect(), area);
}

QRect RowButton::labelArea() const
{
    const int x = m_startPadding + (icon().isNull() ? 0 : iconSize().width() + kGap);
    const int textWidth = std::max(0, width() - x - m_startPadding);
    return QStyle::visualRect(layoutDirection(), rect(), QRect(x, 0, textWidth, height()));
}

void RowButton::paintLabel(QPainter& painter, const QColor& color, const QFont& font) const
{
    const QRect area = labelArea();
    painter.setLayoutDirection(layoutDirection());
    painter.setPen(color);
    painter.setFont(font);
    const QString shown = QFontMetrics(font).elidedText(text(), Qt::ElideRight, area.width());
    painter.drawText(area, int(QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter)), shown);
    // A cut label is read whole in the tooltip; a tooltip of the button's own is left alone.
    auto* self = const_cast<RowButton*>(this);
    if (shown != text() && toolTip().isEmpty())
        self->setToolTip(text());
    else if (shown == text() && toolTip() == text())
        self->setToolTip(QString());
}

void RowButton::paintFrame(QStylePainter& painter) const
{
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}

void RowButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    paintFrame(painter);

    if (!icon().isNull())
        icon().paint(&painter, iconArea(), Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    paintLabel(painter, palette().color(QPalette::ButtonText), font());
}

} // namespace widgets
