/*
 * Serves queue rows as one flat level, with the footer counted as an extra item past the last row.
 * Changing rows or footer resets the model; changing the selection only signals dataChanged.
 */
#include "widgets/desk/queue_compact_model.h"

#include "platform/system/off_thread.h"

#include <utility>

namespace widgets::desk {

QueueCompactModel::~QueueCompactModel()
{
    // A year's rows take as long to free as to make: they go on a worker as the page closes.
    platform::letGoOffThread(std::move(m_rows));
}

void QueueCompactModel::setRows(const QList<QueueCompactRow>& rows)
{
    beginResetModel();
    platform::letGoOffThread(std::exchange(m_rows, rows));
    endResetModel();
}

void QueueCompactModel::setHasFooter(bool hasFooter)
{
    if (m_hasFooter == hasFooter)
        return;
    beginResetModel();
    m_hasFooter = hasFooter;
    endResetModel();
}

void QueueCompactModel::setSelectedId(const std::optional<QString>& id)
{
    if (m_selectedId == id)
        return;
    m_selectedId = id;
    // Both the old and the new selected row change, so the whole range is signalled; without rows
    // there is no valid index to name.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1));
}

int QueueCompactModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size()) + (m_hasFooter ? 1 : 0);
}

QVariant QueueCompactModel::data(const QModelIndex& index, int role) const
{
    // The footer ends here too: with 10 rows its index is 10, so it has no text.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const QueueCompactRow& row = m_rows.at(index.row());
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return row.subtitle ? row.title.text + QLatin1Char('\n') + *row.subtitle : row.title.text;
    return {};
}

} // namespace widgets::desk
