/*
 * Serves desk rows to a table view through one level of indirection: the full list stays in
 * m_rows, and m_shown, when set, holds the positions in it that the view sees. View column 0
 * carries no data, so cell n of a row sits in view column n + 1. Column layout reads through two
 * lazily filled caches: measures, kept by position in the full list, and surveys, which hold view
 * row numbers. Narrowing the rows therefore drops the surveys and keeps the measures, while new
 * rows or columns drop both.
 */
#include "widgets/desk/queue_table_model.h"

#include "platform/system/off_thread.h"

#include <QStyle>
#include <tuple>
#include <utility>

namespace widgets::desk {

QueueTableModel::QueueTableModel(QObject* parent) : QAbstractTableModel(parent) {}

QueueTableModel::~QueueTableModel()
{
    // A year's rows of cells take as long to free as to make: they go on a worker as the page closes.
    platform::letGoOffThread(std::make_tuple(std::move(m_rows), std::move(m_shown), std::move(m_measured)));
}

void QueueTableModel::setColumns(const QList<QueueColumn>& columns)
{
    beginResetModel();
    m_columns = columns;
    m_measured.clear();
    m_surveys.clear();
    endResetModel();
}

void QueueTableModel::setRows(const QList<QueueRowData>& rows, QList<ColumnSurvey> surveys)
{
    // A reset keeps the view cheap: it lays out fixed-height rows without measuring any.
    beginResetModel();
    // The rows replaced (a year's cells when the period changes) are freed on a worker, as in the destructor.
    platform::letGoOffThread(std::make_tuple(std::exchange(m_rows, rows), std::exchange(m_shown, std::nullopt),
        std::exchange(m_measured, {})));
    // The old surveys name rows of the replaced list. New ones arrive by cell, so survey 0 is
    // stored under view column 1; their row numbers fit because m_shown has just been cleared.
    m_surveys.clear();
    for (qsizetype cell = 0; cell < surveys.size(); ++cell)
        m_surveys.insert(int(cell) + 1, std::move(surveys[cell]));
    endResetModel();
}

// Positions index the full list, so each call replaces the previous narrowing instead of narrowing
// it further. An empty list shows no rows, while nullopt shows all of them.
void QueueTableModel::setShownRows(const std::optional<QList<int>>& positions)
{
    beginResetModel();
    m_shown.reset();
    m_surveys.clear();
    if (positions) {
        m_shown.emplace();
        m_shown->reserve(positions->size());
        for (const int position : *positions) {
            // Positions out of range are dropped here, because rowAt uses the stored ones as
            // indexes into m_rows.
            if (position >= 0 && position < m_rows.size())
                m_shown->append(position);
        }
    }
    endResetModel();
}

void QueueTableModel::setSelectedId(const std::optional<QString>& id)
{
    if (m_selectedId == id)
        return;
    m_selectedId = id;
    // The whole table is announced, which covers both the row losing the selection and the one
    // gaining it. With no rows there is no last index to name.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void QueueTableModel::setLayoutDirection(Qt::LayoutDirection direction)
{
    if (m_direction == direction)
        return;
    m_direction = direction;
    if (!m_columns.isEmpty())
        emit headerDataChanged(Qt::Horizontal, 1, int(m_columns.size()));
}

const QueueCell* QueueTableModel::cellAt(int row, int viewColumn) const
{
    const int cell = viewColumn - 1;
    if (row < 0 || row >= rowCount() || cell < 0 || cell >= m_columns.size())
        return nullptr;
    const QList<QueueCell>& cells = rowAt(row).cells;
    return cell < cells.size() ? &cells.at(cell) : nullptr;
}

QueueTableModel::CellMeasure QueueTableModel::measuredCell(
    int row, int viewColumn, const QFont& font, const std::function<CellMeasure(const QueueCell&)>& measure) const
{
    const QueueCell* cell = cellAt(row, viewColumn);
    if (!cell)
        return {};
    const int columns = int(m_columns.size());
    // With 3 columns, a view row showing position 4 and view column 2 give slot 4 * 3 + 1 = 13,
    // whichever view row that position currently occupies.
    const size_t slot = size_t(m_shown ? m_shown->at(row) : row) * size_t(columns) + size_t(viewColumn - 1);
    // A different row count, column count or font discards every measure; after setRows the vector
    // is empty and is sized again here.
    if (m_measured.size() != size_t(m_rows.size()) * size_t(columns) || !(font == m_measuredFont)) {
        m_measured.assign(size_t(m_rows.size()) * size_t(columns), std::nullopt);
        m_measuredFont = font;
    }
    if (!m_measured[slot])
        m_measured[slot] = measure(*cell);
    return *m_measured[slot];
}

const QueueTableModel::ColumnSurvey& QueueTableModel::surveyedColumn(
    int viewColumn, const std::function<ColumnSurvey()>& find) const
{
    if (const auto known = m_surveys.constFind(viewColumn); known != m_surveys.cend())
        return *known;
    // The reference points into the hash: it must not be held across another insertion or a change
    // of rows, shown rows or columns.
    return *m_surveys.insert(viewColumn, find());
}

// Searches the shown rows only, so an id that has been narrowed away gives -1.
int QueueTableModel::rowOf(const QString& id) const
{
    for (int i = 0; i < rowCount(); ++i) {
        if (rowAt(i).id == id)
            return i;
    }
    return -1;
}

int QueueTableModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return int(m_shown ? m_shown->size() : m_rows.size());
}

int QueueTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size()) + 1;
}

QVariant QueueTableModel::data(const QModelIndex& index, int role) const
{
    const QueueCell* cell = cellAt(index.row(), index.column());
    if (!cell)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return cell->text;
    case Qt::ToolTipRole:
        return cell->toolTip.isEmpty() ? QVariant() : QVariant(cell->toolTip);
    default:
        return {};
    }
}

QVariant QueueTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 1 || section > m_columns.size())
        return {};
    const QueueColumn& column = m_columns.at(section - 1);
    if (role == Qt::DisplayRole)
        return column.label;
    // visualAlignment swaps left and right for a right-to-left view, and AlignAbsolute keeps the
    // result from being mirrored a second time when drawn.
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(QStyle::visualAlignment(m_direction, column.align) | Qt::AlignAbsolute
                                   | Qt::AlignVCenter);
    return {};
}

} // namespace widgets::desk
