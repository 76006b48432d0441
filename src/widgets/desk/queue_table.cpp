#include "widgets/desk/queue_table.h"

#include "branding/app_colors.h"
#include "utils/text_direction.h"
#include "widgets/desk/desk_event_watch.h"
#include "widgets/desk/desk_painting.h"
#include "widgets/desk/desk_row_keys.h"
#include "widgets/desk/desk_tap_filter.h"
#include "widgets/desk/desk_widget_slot.h"
#include "widgets/desk/queue_row_delegate.h"
#include "widgets/desk/queue_table_model.h"
#include "widgets/drag_scroll.h"

#include <QEvent>
#include <QHash>
#include <QHeaderView>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <unordered_set>
#include <vector>

namespace widgets::desk {

int QueueTable::minimumWidth(const QList<QueueColumn>& columns)
{
    int sum = 0;
    for (const QueueColumn& column : columns)
        sum += column.width.value_or(QueueColumn::kFlexibleMinimum);
    return sum;
}

QList<int> QueueTable::columnWidths(const QList<QueueColumn>& columns, int available)
{
    const int width = std::max(available, minimumWidth(columns));
    int fixed = 0;
    int flexTotal = 0;
    for (const QueueColumn& column : columns) {
        if (column.width)
            fixed += *column.width;
        else
            flexTotal += std::max(1, column.flex);
    }
    const int free = std::max(0, width - fixed);
    QList<int> widths;
    int given = 0;
    int flexSeen = 0;
    for (const QueueColumn& column : columns) {
        if (column.width) {
            widths.append(*column.width);
            continue;
        }
        // Cumulative rounding: the shares always add up to the free width exactly.
        flexSeen += std::max(1, column.flex);
        const int upTo = int(qint64(free) * flexSeen / flexTotal);
        widths.append(upTo - given);
        given = upTo;
    }
    return widths;
}

void QueueTable::setUpView(QTableView* view, QueueTableModel* model, int rowHeight)
{
    view->setModel(model);
    view->setItemDelegate(new QueueRowDelegate(view));
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setShowGrid(false);
    view->setWordWrap(false);
    view->setFrameShape(QFrame::NoFrame);
    view->setFocusPolicy(Qt::NoFocus);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setMinimumSectionSize(1);
    view->verticalHeader()->setDefaultSectionSize(rowHeight);
    QHeaderView* header = view->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setMinimumSectionSize(painting::kAccentWidth);
    header->setFixedHeight(kHeaderHeight);
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    header->setStretchLastSection(false);
    header->setStyleSheet(painting::headerStyleSheet());
    view->setStyleSheet(
        QStringLiteral("QTableView { background: %1; border: none; }").arg(AppColors::cardBackground.name()));
}

void QueueTable::followDirection(QTableView* view, QueueTableModel* model)
{
    model->setLayoutDirection(view->layoutDirection());
    new DeskEventWatch(
        view, [view, model] { model->setLayoutDirection(view->layoutDirection()); }, QEvent::LayoutDirectionChange);
}

namespace {

// A figure (a phone, a code, an amount, a day): digits, no Arabic letters, written plainly.
bool isValueCell(const QueueCell& cell)
{
    const bool figure = cell.text == QStringLiteral("\u2014")
        || std::any_of(cell.text.cbegin(), cell.text.cend(),
            [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
    return figure && cell.shape == QueueCell::Shape::plain && !utils::isRtlText(cell.text);
}

// Up to this many rows every cell is measured; a longer list (a year of payments) measures, per column, the
// different cells with the most characters: shaping tens of thousands of names would hold the window for
// a long moment, and the widest cell is among the longest.
constexpr int kRowsMeasuredWhole = 600;
constexpr int kLongestCellsMeasured = 64;

// Of a column's cells (cellOf: nullptr where a row has none), the rows whose cells are measured.
QList<int> rowsToMeasure(int rows, const std::function<const QueueCell*(int)>& cellOf)
{
    QList<int> chosen;
    if (rows <= kRowsMeasuredWhole) {
        chosen.reserve(rows);
        for (int row = 0; row < rows; ++row)
            chosen.append(row);
        return chosen;
    }
    std::unordered_set<size_t> seen;
    std::vector<std::pair<qsizetype, int>> byLength;
    for (int row = 0; row < rows; ++row) {
        const QueueCell* cell = cellOf(row);
        if (!cell)
            continue;
        const size_t key = qHashMulti(
            0, cell->text, cell->after, cell->below, int(cell->shape), int(cell->weight), cell->icon.isEmpty());
        if (seen.insert(key).second)
            byLength.emplace_back(cell->text.size() + cell->after.size() + cell->below.size(), row);
    }
    const auto longest = byLength.begin() + std::min<qsizetype>(kLongestCellsMeasured, qsizetype(byLength.size()));
    std::partial_sort(
        byLength.begin(), longest, byLength.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (auto it = byLength.begin(); it != longest; ++it)
        chosen.append(it->second);
    return chosen;
}

QueueTableModel::ColumnSurvey surveyOf(int rows, const std::function<const QueueCell*(int)>& cellOf)
{
    bool values = rows > 0;
    if (rows > kRowsMeasuredWhole) {
        for (int row = 0; row < rows && values; ++row) {
            const QueueCell* cell = cellOf(row);
            values = !cell || isValueCell(*cell);
        }
    }
    return QueueTableModel::ColumnSurvey { rowsToMeasure(rows, cellOf), values };
}

} // namespace

void QueueTable::layoutColumnsOf(QTableView* view, const QueueTableModel* model)
{
    QHeaderView* header = view->horizontalHeader();
    // A fixed column widens to its widest cell and header, and a flexible column of values only (phones,
    // codes: digits and no Arabic letters) takes exactly their width: a file number, a phone or an amount is never cut.
    // Names share what is left and may end in an ellipsis.
    QList<QueueColumn> columns = model->columns();
    const QFontMetrics headerMetrics(header->font());
    // Long lists repeat their dates, amounts and names: each different cell is measured once, and each row's
    // measures stay with the model while a search narrows the rows.
    QHash<QString, QueueTableModel::CellMeasure> measured;
    using Measure = QueueTableModel::CellMeasure;
    const std::function<Measure(const QueueCell&)> measure = [&measured, view](const QueueCell& cell) {
        const QString key = QString::number(int(cell.shape)) + QLatin1Char('|') + QString::number(int(cell.weight))
            + QLatin1Char(cell.icon.isEmpty() ? '-' : '+') + cell.text + QChar(0x1f) + cell.after + QChar(0x1f)
            + cell.below;
        auto it = measured.constFind(key);
        if (it == measured.constEnd())
            it = measured.insert(key, { painting::cellWidth(cell, view->font()), isValueCell(cell) });
        return *it;
    };
    for (int i = 0; i < columns.size(); ++i) {
        int need = headerMetrics.horizontalAdvance(columns.at(i).label) + 2 * painting::kCellInset;
        const QueueTableModel::ColumnSurvey& survey = model->surveyedColumn(i + 1, [model, i] {
            return surveyOf(model->rowCount(), [model, i](int row) { return model->cellAt(row, i + 1); });
        });
        bool values = survey.values;
        for (const int row : survey.rowsToMeasure) {
            if (!model->cellAt(row, i + 1))
                continue;
            const QueueTableModel::CellMeasure cell = model->measuredCell(row, i + 1, view->font(), measure);
            need = std::max(need, cell.width + 2 * painting::kCellInset);
            values = values && cell.value;
        }
        if (columns.at(i).width)
            columns[i].width = std::max(*columns.at(i).width, need);
        else if (values)
            columns[i].width = need;
    }
    const int available = view->viewport()->width() - painting::kAccentWidth;
    const QList<bool> shown = fitColumns(columns, available);
    QList<QueueColumn> kept;
    for (int i = 0; i < columns.size(); ++i) {
        if (shown.at(i))
            kept.append(columns.at(i));
    }
    const QList<int> widths = columnWidths(kept, available);
    header->resizeSection(QueueTableModel::kAccentColumn, painting::kAccentWidth);
    for (int i = 0, k = 0; i < columns.size(); ++i) {
        header->setSectionHidden(i + 1, !shown.at(i));
        if (shown.at(i))
            header->resizeSection(i + 1, widths.at(k++));
    }
}

QList<bool> QueueTable::fitColumns(const QList<QueueColumn>& columns, int available)
{
    QList<bool> shown(columns.size(), true);
    const auto total = [&columns, &shown] {
        int sum = 0;
        for (int i = 0; i < columns.size(); ++i) {
            if (shown.at(i))
                sum += columns.at(i).width.value_or(std::max(columns.at(i).room, QueueColumn::kFlexibleMinimum));
        }
        return sum;
    };
    // Whole columns leave, in their drop order: a column is shown whole or not at all.
    while (total() > available) {
        int next = -1;
        for (int i = 0; i < columns.size(); ++i) {
            const int order = columns.at(i).dropOrder;
            if (shown.at(i) && order > 0 && (next < 0 || order < columns.at(next).dropOrder))
                next = i;
        }
        if (next < 0)
            break;
        shown[next] = false;
    }
    return shown;
}

QueueTable::QueueTable(QWidget* parent)
    : QWidget(parent)
    , m_model(new QueueTableModel(this))
    , m_view(new QTableView)
{
    setObjectName(QStringLiteral("queueTable"));
    m_view->setObjectName(QStringLiteral("queueTableView"));
    setUpView(m_view, m_model, m_rowHeight);
    // A receptionist at the keys reaches the rows too.
    new DeskRowKeys(m_view,
        { [this] { return m_model->rowCount(); }, [this](int row) { return m_model->isSelected(row); },
            [this](int row) { return m_model->rowAt(row).id; }, [this] { return m_rowHeight; }, 1, &m_onSelect,
            &m_onActivate });
    followDirection(m_view, m_model);
    enableDragScroll(m_view);
    new DeskEventWatch(m_view->viewport(), [this] {
        layoutColumns();
        updateBody();
    });
    new DeskTapFilter(
        m_view->viewport(),
        [this](const QPoint& pos) {
            const QModelIndex index = m_view->indexAt(pos);
            return index.isValid() ? m_model->rowAt(index.row()).id : QString();
        },
        [this](const QString& id) { applyDeskTap(m_tracker, id, m_model->selectedId(), m_onSelect, m_onActivate); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_view);
    updateBody();
}

void QueueTable::setColumns(const QList<QueueColumn>& columns)
{
    // The same columns again (each rebuild of a page sets them): laid out again they would survey the rows
    // about to be replaced, a year of them on the money page.
    if (columns == m_model->columns())
        return;
    m_model->setColumns(columns);
    layoutColumns();
}

QList<QueueTableModel::ColumnSurvey> QueueTable::surveyRows(const QList<QueueRowData>& rows)
{
    qsizetype cells = 0;
    for (const QueueRowData& row : rows)
        cells = std::max(cells, row.cells.size());
    QList<QueueTableModel::ColumnSurvey> surveys;
    surveys.reserve(cells);
    for (qsizetype cell = 0; cell < cells; ++cell) {
        surveys.append(surveyOf(int(rows.size()), [&rows, cell](int row) -> const QueueCell* {
            const QList<QueueCell>& of = rows.at(row).cells;
            return cell < of.size() ? &of.at(cell) : nullptr;
        }));
    }
    return surveys;
}

void QueueTable::setRows(const QList<QueueRowData>& rows, QList<QueueTableModel::ColumnSurvey> surveys)
{
    const int scroll = m_view->verticalScrollBar()->value();
    m_model->setRows(rows, std::move(surveys));
    layoutColumns(); // a model reset puts the header's sections back to their default size
    m_view->verticalScrollBar()->setValue(scroll); // a live update keeps the reader's place
    updateBody();
}

void QueueTable::showRows(const std::optional<QList<int>>& positions)
{
    const int scroll = m_view->verticalScrollBar()->value();
    m_model->setShownRows(positions);
    layoutColumns();
    m_view->verticalScrollBar()->setValue(scroll);
    updateBody();
}

void QueueTable::setSelectedId(const std::optional<QString>& id)
{
    m_model->setSelectedId(id);
}

void QueueTable::setEmpty(QWidget* empty)
{
    if (takeOverWidget(m_empty, empty, m_view))
        updateBody();
}

void QueueTable::setRowHeight(int pixels)
{
    m_rowHeight = std::max(1, pixels);
    m_view->verticalHeader()->setDefaultSectionSize(m_rowHeight);
}

bool QueueTable::showsEmpty() const
{
    return m_empty && !m_empty->isHidden();
}

void QueueTable::updateBody()
{
    // The empty view lies over the body, under the header, which stays.
    if (!m_empty)
        return;
    m_empty->setGeometry(m_view->viewport()->geometry());
    m_empty->setVisible(m_model->rowCount() == 0);
    if (m_empty->isVisible())
        m_empty->raise();
}

void QueueTable::layoutColumns()
{
    layoutColumnsOf(m_view, m_model);
}

} // namespace widgets::desk
