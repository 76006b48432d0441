/*
 * Places items in lines through a single walk, arrange(), which also measures the height for a
 * width, so the measured height and the real placing agree. The layout owns its items until
 * takeAt() hands them out.
 */
#include "widgets/flow_layout.h"

#include <QStyle>
#include <QWidget>
#include <algorithm>

namespace widgets {

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent), m_gap(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, false);
}

QSize FlowLayout::minimumSize() const
{
    // At least one line as the items are placed: at their size hints.
    QSize size;
    for (const QLayoutItem* item : m_items) {
        // Items can wrap, so the width is that of the widest minimum, not a sum.
        if (!item->isEmpty())
            size = size.expandedTo(QSize(item->minimumSize().width(),
                                         item->sizeHint().boundedTo(item->maximumSize()).expandedTo(item->minimumSize()).height()));
    }
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

int FlowLayout::arrange(const QRect& rect, bool measureOnly) const
{
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    const bool rightToLeft = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        // What the item will really take: its hint within its minimum and maximum (a style sheet's
        // min-height can exceed a fixed height).
        const QSize hint = item->sizeHint().boundedTo(item->maximumSize()).expandedTo(item->minimumSize());
        // QRect::right() is one less than the true edge: in an area 100 wide from 0 it is 99, and
        // an item ending at exactly 100 still fits. The lineHeight test keeps an item wider than
        // the area from leaving an empty line above it.
        if (x + hint.width() > area.right() + 1 && lineHeight > 0) {
            x = area.x();
            y += lineHeight + m_gap;
            lineHeight = 0;
        }
        if (!measureOnly) {
            QRect place(QPoint(x, y), hint);
            // Mirrored within the area: with an area of 0 to 99, a place of 0 to 29 moves to 70 to
            // 99.
            if (rightToLeft)
                place.moveLeft(area.x() + area.right() - place.right());
            item->setGeometry(place);
        }
        x += hint.width() + m_gap;
        lineHeight = std::max(lineHeight, hint.height());
    }
    // The top margin is already in y, so without items the height is the two margins.
    return y + lineHeight - rect.y() + m.bottom();
}

} // namespace widgets
