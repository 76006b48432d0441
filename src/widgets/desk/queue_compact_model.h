/*
 * Holds the rows, the selected id and the footer flag in one place, so that row count, text and
 * selection are worked out from the same state.
 */
#pragma once

#include "widgets/desk/desk_values.h"

#include <QAbstractListModel>

namespace widgets::desk {

// The rows of a QueueCompactList, plus one last item standing for the footer when there is one.
class QueueCompactModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    ~QueueCompactModel() override;

    void setRows(const QList<QueueCompactRow>& rows);
    void setHasFooter(bool hasFooter);
    void setSelectedId(const std::optional<QString>& id);

    const QList<QueueCompactRow>& rows() const { return m_rows; }
    bool isFooter(int row) const { return m_hasFooter && row == m_rows.size(); }
    // The bounds check comes first, as the footer's row has no entry in m_rows. Selection goes by
    // id, so it survives setRows() while a row with that id remains.
    bool isSelected(int row) const { return row < m_rows.size() && m_selectedId && m_rows.at(row).id == *m_selectedId; }
    const std::optional<QString>& selectedId() const { return m_selectedId; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<QueueCompactRow> m_rows;
    std::optional<QString> m_selectedId;
    bool m_hasFooter = false;
};

} // namespace widgets::desk
