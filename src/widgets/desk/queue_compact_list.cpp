/*
 * Puts a model, a painting delegate and a list view together into a list with an optional footer
 * and a view for the empty state. Changes of rows, footer, empty view or shrink-wrapping end in
 * updateBody, which decides what is visible and how high the list is. Taps and keys both report
 * through m_onSelect and m_onActivate, while the selected row is set from outside with
 * setSelectedId.
 */
#include "widgets/desk/queue_compact_list.h"

#include "branding/app_colors.h"
#include "widgets/desk/desk_event_watch.h"
#include "widgets/desk/desk_row_keys.h"
#include "widgets/desk/desk_tap_filter.h"
#include "widgets/desk/desk_widget_slot.h"
#include "widgets/desk/queue_compact_delegate.h"
#include "widgets/desk/queue_compact_model.h"
#include "widgets/drag_scroll.h"

#include <QEvent>
#include <QListView>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace widgets::desk {

QueueCompactList::QueueCompactList(QWidget* parent)
    : QWidget(parent)
    , m_model(new QueueCompactModel(this))
    , m_view(new QListView)
{
    setObjectName(QStringLiteral("queueCompactList"));
    m_view->setObjectName(QStringLiteral("queueCompactView"));
    m_view->setModel(m_model);
    m_view->setItemDelegate(new QueueCompactDelegate(m_view));
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setFrameShape(QFrame::NoFrame);
    // No focus until setOnActivate installs DeskRowKeys, which then sets the policy from the row
    // count.
    m_view->setFocusPolicy(Qt::NoFocus);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setStyleSheet(
        QStringLiteral("QListView { background: %1; border: none; }").arg(AppColors::cardBackground.name()));
    enableDragScroll(m_view);
    new DeskEventWatch(this, [this] { updateBody(); });
    new DeskTapFilter(
        m_view->viewport(),
        [this](const QPoint& pos) {
            const QModelIndex index = m_view->indexAt(pos);
            // An empty id tells the tap filter that nothing can be tapped here: beside the rows,
            // on the footer, or without callbacks.
            if (!index.isValid() || m_model->isFooter(index.row()) || (!m_onSelect && !m_onActivate))
                return QString();
            return m_model->rows().at(index.row()).id;
        },
        [this](const QString& id) { applyDeskTap(m_tracker, id, m_model->selectedId(), m_onSelect, m_onActivate); });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_view);
}

void QueueCompactList::setRows(const QList<QueueCompactRow>& rows)
{
    // Read before the rows are replaced, as that can move the view; setValue limits it to the new
    // range when the list got shorter.
    const int scroll = m_view->verticalScrollBar()->value();
    m_model->setRows(rows);
    m_view->verticalScrollBar()->setValue(scroll);
    updateBody();
}

void QueueCompactList::setOnActivate(std::function<void(const QString&)> onActivate)
{
    m_onActivate = std::move(onActivate);
    // The key handler is made once. It holds pointers to the two callback members, so later
    // callbacks, even empty ones, reach it without a new handler.
    if (!m_onActivate || m_keys)
        return;
    m_keys = true;
    // The count leaves the footer out, so the keys cannot choose it. sizeHintForRow gives -1 for a
    // missing row, which the minimum height replaces.
    new DeskRowKeys(m_view,
        { [this] { return int(m_model->rows().size()); }, [this](int row) { return m_model->isSelected(row); },
            [this](int row) { return m_model->rows().at(row).id; },
            [this] { return std::max(kMinimumRowHeight, m_view->sizeHintForRow(0)); }, 0, &m_onSelect, &m_onActivate });
    // DeskRowKeys gives the view a focus frame, and the shrink-wrapped height includes the frame's
    // width.
    updateBody();
}

void QueueCompactList::setSelectedId(const std::optional<QString>& id)
{
    m_model->setSelectedId(id);
}

void QueueCompactList::setEmpty(QWidget* empty)
{
    if (takeOverWidget(m_empty, empty, this))
        updateBody();
}

void QueueCompactList::setFooter(QWidget* footer)
{
    if (!takeOverWidget(m_footer, footer, this))
        return;
    // The delegate learns of the footer before the model adds its row, so the row's first size
    // hint already has the widget's height. The cast holds because the constructor installed this
    // delegate.
    static_cast<QueueCompactDelegate*>(m_view->itemDelegate())->setFooter(footer);
    m_model->setHasFooter(footer != nullptr);
    updateBody();
}

void QueueCompactList::setShrinkWrap(bool shrinkWrap)
{
    m_shrinkWrap = shrinkWrap;
    m_view->setVerticalScrollBarPolicy(shrinkWrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    updateBody();
}

bool QueueCompactList::showsEmpty() const
{
    // isHidden() reads the widget's own flag, so the answer is right even while the list itself is
    // not yet on screen.
    return m_empty && !m_empty->isHidden();
}

void QueueCompactList::updateBody()
{
    const bool empty = m_model->rows().isEmpty();
    if (m_empty) {
        m_empty->setVisible(empty);
        if (empty) {
            // The empty view is in no layout, so it is placed by hand over the whole list.
            m_empty->setGeometry(rect());
            m_empty->raise();
        }
    }
    // Without an empty view the list view stays visible even with no rows.
    m_view->setVisible(!empty || !m_empty);
    if (m_footer && !empty) {
        const QModelIndex footerIndex = m_model->index(int(m_model->rows().size()));
        // The footer's index equals the row count: 5 with five rows. A reset takes the widget off
        // its index, so it is set again, but only when it is not already there.
        if (m_view->indexWidget(footerIndex) != m_footer) {
            m_view->setIndexWidget(footerIndex, m_footer);
        }
        m_footer->show();
    } else if (m_footer) {
        m_footer->hide();
    }
    if (m_shrinkWrap) {
        const int rows = int(m_model->rows().size());
        m_view->ensurePolished(); // the focus frame's width
        // Counts each row at the minimum height, the height the delegate gives it, plus the footer
        // and the frame's two edges.
        const int height = rows * kMinimumRowHeight + (m_footer && rows > 0 ? m_footer->sizeHint().height() : 0)
            + 2 * m_view->frameWidth();
        m_view->setFixedHeight(std::max(height, 0));
        setFixedHeight(empty && m_empty ? m_empty->sizeHint().height() : height);
    } else {
        // setFixedHeight sets both minimum and maximum, so both must be released when
        // shrink-wrapping is turned off.
        m_view->setMinimumHeight(0);
        m_view->setMaximumHeight(QWIDGETSIZE_MAX);
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
}

} // namespace widgets::desk
