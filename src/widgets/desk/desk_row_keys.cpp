/*
 * Moves and opens the selected row from the keyboard by filtering the view's key presses. A press
 * goes from eventFilter to followKey, which asks the DeskRows callbacks anew which row is
 * selected, works out the next one and passes its id to the owner, so no row number is kept
 * between presses. The model's signals keep the focus policy in step with the row count.
 */
#include "widgets/desk/desk_row_keys.h"

#include "widgets/view_focus_frame.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <algorithm>

namespace widgets::desk {

DeskRowKeys::DeskRowKeys(QAbstractItemView* view, DeskRows rows)
    : QObject(view)
    , m_view(view)
    , m_rows(std::move(rows))
{
    view->setTabKeyNavigation(false);
    showViewFocusFrame(view);
    view->installEventFilter(this);
    // An empty list is no stop: Tab goes past it to what can be used.
    followRowCount();
    if (QAbstractItemModel* model = view->model()) {
        connect(model, &QAbstractItemModel::modelReset, this, &DeskRowKeys::followRowCount);
        connect(model, &QAbstractItemModel::rowsInserted, this, &DeskRowKeys::followRowCount);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &DeskRowKeys::followRowCount);
        connect(model, &QAbstractItemModel::layoutChanged, this, &DeskRowKeys::followRowCount);
    }
}

void DeskRowKeys::followRowCount()
{
    m_view->setFocusPolicy(m_rows.count() > 0 ? Qt::StrongFocus : Qt::NoFocus);
}

bool DeskRowKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Keypad keys carry KeypadModifier, so it is masked out; with Ctrl, Shift or Alt held the
        // press goes on to the view.
        if (!(key->modifiers() & ~Qt::KeypadModifier) && followKey(key->key()))
            return true;
    }
    return false;
}

bool DeskRowKeys::followKey(int key)
{
    const int rows = m_rows.count();
    if (rows == 0)
        return false;
    int current = -1;
    for (int row = 0; row < rows && current < 0; ++row) {
        if (m_rows.isSelected(row))
            current = row;
    }
    // One row less than fits, so a page step keeps a row in sight: a 300-pixel viewport with
    // 50-pixel rows gives 6 - 1 = 5. The two max calls prevent a division by zero and a step of 0.
    const int page = std::max(1, m_view->viewport()->height() / std::max(1, m_rows.rowHeight()) - 1);
    int next = current;
    switch (key) {
    case Qt::Key_Down:
        next = current < 0 ? 0 : std::min(rows - 1, current + 1);
        break;
    case Qt::Key_Up:
        next = current < 0 ? 0 : std::max(0, current - 1);
        break;
    case Qt::Key_PageDown:
        next = std::min(rows - 1, std::max(0, current) + page);
        break;
    case Qt::Key_PageUp:
        next = std::max(0, current - page);
        break;
    case Qt::Key_Home:
        next = 0;
        break;
    case Qt::Key_End:
        next = rows - 1;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (current >= 0 && m_rows.onActivate && *m_rows.onActivate)
            (*m_rows.onActivate)(m_rows.idAt(current));
        // With a row selected Enter is consumed even if no onActivate is set; otherwise the view
        // gets it.
        return current >= 0;
    default:
        return false;
    }
    // At either end next equals current: the owner is not told again, but the row is still
    // scrolled into sight.
    if (next != current && m_rows.onSelect && *m_rows.onSelect)
        (*m_rows.onSelect)(m_rows.idAt(next));
    m_view->scrollTo(m_view->model()->index(next, m_rows.column));
    return true;
}

} // namespace widgets::desk
