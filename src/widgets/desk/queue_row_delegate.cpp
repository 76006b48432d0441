/*
 * Paints one table cell in layers: row background, bottom line, then either the accent bar or the
 * cell's content. Row state comes straight from the QueueTableModel, so an index from another
 * model, a proxy included, paints nothing.
 */
#include "widgets/desk/queue_row_delegate.h"

#include "widgets/desk/desk_painting.h"
#include "widgets/desk/queue_table_model.h"

#include <QPainter>

namespace widgets::desk {

void QueueRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const QueueTableModel*>(index.model());
    if (!model)
        return;
    const QueueRowData& row = model->rowAt(index.row());
    const bool selected = model->isSelected(index.row());
    const QColor background = painting::rowBackground(selected, row.background, index.row());
    if (background.isValid())
        painter->fillRect(option.rect, background);
    if (!selected)
        painting::paintRowBottomLine(painter, option.rect);
    // The accent column holds no cell, so it ends here, before the column lookup below.
    if (index.column() == QueueTableModel::kAccentColumn) {
        if (row.accent.isValid())
            painter->fillRect(option.rect, row.accent);
        return;
    }
    const QueueCell* cell = model->cellAt(index.row(), index.column());
    if (!cell)
        return;
    // Saved only now, after the last early return, so that restore() always runs and the opacity
    // fades the content but not the background.
    painter->save();
    if (painting::rowFaded(selected, row.dimmed))
        painter->setOpacity(painting::kDimmedOpacity);
    // The accent column shifts the numbering by one: view column 1 is columns().at(0).
    const QueueColumn& column = model->columns().at(index.column() - 1);
    painting::paintCell(painter, option.rect.adjusted(painting::kCellInset, 0, -painting::kCellInset, 0), *cell,
        column.align, option.direction, option.font, painting::rowGround(background));
    painter->restore();
}

} // namespace widgets::desk
