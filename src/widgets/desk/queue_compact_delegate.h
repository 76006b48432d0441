#pragma once

#include <QPointer>
#include <QStyledItemDelegate>

namespace widgets::desk {

// Paints a QueueCompactModel row: shade or selection, accent bar, line under it, then leading, title over
// subtitle, and trailing in one line. The footer item is sized to its widget.
class QueueCompactDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void setFooter(QWidget* footer) { m_footer = footer; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // A model reset releases the footer like an editor; it is kept and placed again after the reset.
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;

private:
    QPointer<QWidget> m_footer;
};

} // namespace widgets::desk
