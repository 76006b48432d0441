#pragma once

#include "widgets/desk/desk_values.h"

#include <QAbstractTableModel>
#include <QFont>
#include <QHash>
#include <functional>
#include <optional>
#include <vector>

namespace widgets::desk {

// The rows of a desk table as a model: column 0 is the 3-pixel accent bar, then one column per desk column.
// A row shows only as many cells as there are columns. The selected id is part of the model so that the
// delegate paints the selection the page owns.
class QueueTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kAccentColumn = 0;

    explicit QueueTableModel(QObject* parent = nullptr);
    ~QueueTableModel() override;

    void setColumns(const QList<QueueColumn>& columns);
    // Shows only the rows at these positions of setRows' list, in this order (all of them: nullopt) without
    // rebuilding them: a search narrows a long list in place.
    void setShownRows(const std::optional<QList<int>>& positions);
    void setSelectedId(const std::optional<QString>& id);
    // Header labels align by reading direction; the model learns it from its view.
    void setLayoutDirection(Qt::LayoutDirection direction);

    const QList<QueueColumn>& columns() const { return m_columns; }
    // Every row given, shown or not; the view's rows are rowAt(0 .. rowCount() - 1).
    const QList<QueueRowData>& rows() const { return m_rows; }
    const QueueRowData& rowAt(int row) const { return m_rows.at(m_shown ? m_shown->at(row) : row); }
    const std::optional<QString>& selectedId() const { return m_selectedId; }
    bool isSelected(int row) const { return m_selectedId && rowAt(row).id == *m_selectedId; }
    // The cell of a view column (accent column excluded), or nullptr where the row has none.
    const QueueCell* cellAt(int row, int viewColumn) const;
    // Row index of an id, -1 when absent.
    int rowOf(const QString& id) const;

    // A cell's width in a font and whether it holds a value only (digits, no right-to-left text), measured
    // by `measure` once per row given: narrowing the rows lays the columns out without measuring again.
    struct CellMeasure {
        int width = 0;
        bool value = false;
    };
    CellMeasure measuredCell(int row, int viewColumn, const QFont& font,
                             const std::function<CellMeasure(const QueueCell&)>& measure) const;

    // What the column layout learns by reading every row of a column (which rows to measure, whether all its cells
    // are values), worked out by `find` once per column until the rows, the rows shown or the columns change: a
    // year of payments is laid out again on each resize and each change of period.
    struct ColumnSurvey {
        QList<int> rowsToMeasure;
        bool values = false;
    };
    const ColumnSurvey& surveyedColumn(int viewColumn, const std::function<ColumnSurvey()>& find) const;
    // surveys: of these rows by cell (QueueTable::surveyRows), made with them; none: each found when asked.
    void setRows(const QList<QueueRowData>& rows, QList<ColumnSurvey> surveys = {});

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<QueueColumn> m_columns;
    QList<QueueRowData> m_rows;
    std::optional<QList<int>> m_shown;
    mutable std::vector<std::optional<CellMeasure>> m_measured; // by position in m_rows and cell
    mutable QFont m_measuredFont;
    mutable QHash<int, ColumnSurvey> m_surveys; // by view column
    std::optional<QString> m_selectedId;
    Qt::LayoutDirection m_direction = Qt::LeftToRight;
};

} // namespace widgets::desk
