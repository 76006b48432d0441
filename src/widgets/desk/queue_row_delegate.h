#pragma once

#include <QStyledItemDelegate>

namespace widgets::desk {

// Paints the cells of a QueueTableModel: the row's shade or selection, the accent bar in the first column,
// the line under the row and the cell content, faded on dimmed rows that are not selected.
class QueueRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace widgets::desk
