/*
 * A tool button laid out as a full-width row, with its icon and label placed by its own code and
 * the style drawing only the frame. The size methods and the painting work from the same padding,
 * icon width and label room, so a change to one has to be made in the others. With wrapping on,
 * wrapsAt decides both the height asked for and whether paintLabel tries several lines; a label
 * that doesn't fit is shortened. The setters that change the size also tell the layout.
 */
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

void RowButton::setWrapsLabel(bool wraps)
{
    m_wraps = wraps;
    QSizePolicy policy = sizePolicy();
    // Keeps the policy's flag in agreement with hasHeightForWidth.
    policy.setHeightForWidth(wraps);
    setSizePolicy(policy);
    updateGeometry();
    update();
}

void RowButton::setCompact(bool compact)
{
    if (m_compact == compact)
        return;
    m_compact = compact;
    updateGeometry();
    update();
}

// Compact, a row is about twice as high as its letters: a line of Arabic script is so already, a Latin one gets
// a little room above and below.
int RowButton::verticalRoom() const
{
    if (!m_compact)
        return 16;
    const int letters = font().pixelSize() > 0 ? font().pixelSize() : fontMetrics().ascent();
    return std::clamp(2 * letters - std::max(iconSize().height(), fontMetrics().height()), 0, 16);
}

int RowButton::usualHeight() const
{
    // The height of a one-line row that is not compact, whatever the current mode.
    return std::max(iconSize().height(), fontMetrics().height()) + 16;
}

namespace row_button_detail {

// The width of the wider line when the text is cut into two lines at the space that balances them best.
int twoLineWidth(const QFontMetrics& fm, const QString& text)
{
    // Starts from the uncut width, which is the answer for a single word. If the cuts give 40 and
    // 90 or 70 and 60, the wider lines are 90 and 70, so the result is 70.
    int best = fm.horizontalAdvance(text);
    for (qsizetype at = text.indexOf(QLatin1Char(' ')); at > 0; at = text.indexOf(QLatin1Char(' '), at + 1))
        best = std::min(best, std::max(fm.horizontalAdvance(text.left(at)), fm.horizontalAdvance(text.mid(at + 1))));
    return best;
}

} // namespace row_button_detail

QSize RowButton::sizeHint() const
{
    const int iconWidth = icon().isNull() ? 0 : iconSize().width() + kGap;
    const int label
        = m_wraps ? row_button_detail::twoLineWidth(fontMetrics(), text()) : fontMetrics().horizontalAdvance(text());
    // The start padding is counted at both ends, as labelRoom and labelArea do.
    const int width = m_startPadding + iconWidth + label + m_startPadding;
    return {width, std::max(iconSize().height(), fontMetrics().height()) + verticalRoom()};
}

int RowButton::labelRoom(int buttonWidth) const
{
    const int x = m_startPadding + (icon().isNull() ? 0 : iconSize().width() + kGap);
    return std::max(0, buttonWidth - x - m_startPadding);
}

bool RowButton::wrapsAt(int buttonWidth) const
{
    // Compares the label on one line with the room at the given width, so a layout can ask about
    // widths the button doesn't have yet.
    return m_wraps && toolButtonStyle() != Qt::ToolButtonIconOnly
        && fontMetrics().horizontalAdvance(text()) > labelRoom(buttonWidth);
}

bool RowButton::hasHeightForWidth() const
{
    return m_wraps;
}

int RowButton::heightForWidth(int width) const
{
    const int lines = wrapsAt(width) ? 2 : 1;
    const int room = verticalRoom();
    // The icon may be taller than the text. With an icon of 20, a line spacing of 18 and a room of
    // 16, one line needs 36 and two need 36 + 16 = 52.
    return std::max(
        std::max(iconSize().height(), fontMetrics().height()) + room, lines * fontMetrics().lineSpacing() + room);
}

QSize RowButton::minimumSizeHint() const
{
    // Leaves out the label's width, so a layout may squeeze the row down to its icon; the label is
    // then cut.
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
    // Computed as if left to right, then mirrored: in a 200 wide row, a 20 wide icon at 12 moves
    // to 200 - 12 - 20 = 168.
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
    // The result is marked as absolute, so the painter does not mirror it a second time.
    const int alignment = int(QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter));
    // Word wrap cannot break inside a word. If one is wider than the area, the measured width
    // exceeds it and the label falls through to the one-line form with an ellipsis.
    if (wrapsAt(width())
        && QFontMetrics(font).boundingRect(area, alignment | Qt::TextWordWrap, text()).width() <= area.width()) {
        painter.drawText(area, alignment | Qt::TextWordWrap, text());
        return;
    }
    const QString shown = QFontMetrics(font).elidedText(text(), Qt::ElideRight, area.width());
    painter.drawText(area, alignment, shown);
    // A cut label is read whole in the tooltip; a tooltip of the button's own is left alone.
    auto* self = const_cast<RowButton*>(this);
    // A tooltip equal to the label is taken as one set here, and is removed once the label fits
    // again. The const_cast is needed because painting is const while the tooltip is changed.
    if (shown != text() && toolTip().isEmpty())
        self->setToolTip(text());
    else if (shown == text() && toolTip() == text())
        self->setToolTip(QString());
}

void RowButton::paintFrame(QStylePainter& painter) const
{
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // Text and icon are emptied so the style draws only the button's background and state;
    // otherwise they would appear twice.
    option.text.clear();
    option.icon = QIcon();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}

void RowButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    paintFrame(painter);

    // Painted after the frame, which would otherwise cover it.
    if (!icon().isNull())
        icon().paint(&painter, iconArea(), Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    paintLabel(painter, palette().color(QPalette::ButtonText), font());
}

} // namespace widgets
