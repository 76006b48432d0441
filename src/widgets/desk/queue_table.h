#pragma once

#include "widgets/desk/click_tracker.h"
#include "widgets/desk/desk_values.h"
#include "widgets/desk/queue_table_model.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QTableView;

namespace widgets::desk {

// The desk's table: a 30-pixel header and fixed-height rows, built lazily by the view so a day of hundreds
// of entries costs only the visible rows. Selection belongs to the page:
//
//     table->setColumns({{s.number(), 44}, {s.patient(), std::nullopt, 5}, {s.status(), 104}});
//     table->setOnSelect([this](const QString& id) { m_selected = id; refresh(); });
//     table->setOnActivate([this](const QString& id) { openPatient(id); });
//     ...on every data change:
//     table->setRows(rows);
//     table->setSelectedId(m_selected);
//
// One click on a row reports onSelect (unless it is already the selected row); a second click on the same
// row within 400 ms reports onActivate. From the keyboard the table is a Tab stop with a focus frame: the arrow,
// Page and Home/End keys select another row and Enter reports onActivate for the selected one. Fixed columns keep their
// width and the flexible ones share the rest by flex; when the width is below the columns' minimum (a flexible column
// counting 140) the table keeps the minimum and scrolls sideways.
class QueueTable : public QWidget {
    Q_OBJECT
public:
    explicit QueueTable(QWidget* parent = nullptr);

    void setColumns(const QList<QueueColumn>& columns);
    // surveys: the rows' surveyRows, when they were made with the rows (away from the window's thread).
    void setRows(const QList<QueueRowData>& rows, QList<QueueTableModel::ColumnSurvey> surveys = {});
    // Only the rows at these positions of the last setRows list (all: nullopt), not built again.
    void showRows(const std::optional<QList<int>>& positions);
    void setSelectedId(const std::optional<QString>& id);
    void setOnSelect(std::function<void(const QString&)> onSelect) { m_onSelect = std::move(onSelect); }
    void setOnActivate(std::function<void(const QString&)> onActivate) { m_onActivate = std::move(onActivate); }
    // Shown in place of the body while there are no rows; the table takes it over.
    void setEmpty(QWidget* empty);
    void setRowHeight(int pixels);

    QTableView* view() const { return m_view; }
    QueueTableModel* model() const { return m_model; }
    int rowHeight() const { return m_rowHeight; }
    bool showsEmpty() const;

    static int minimumWidth(const QList<QueueColumn>& columns);
    // The width of each column in the available width (accent bar not included).
    static QList<int> columnWidths(const QList<QueueColumn>& columns, int available);
    // Which columns stay in available: columns with a drop order leave, lowest first, until the rest fit.
    static QList<bool> fitColumns(const QList<QueueColumn>& columns, int available);

    // The view set-up and column layout the desk's record table shares.
    static void setUpView(QTableView* view, QueueTableModel* model, int rowHeight);
    static void layoutColumnsOf(QTableView* view, const QueueTableModel* model);
    // What laying out the columns learns by reading every row, by cell: for a year of rows, made on a worker
    // beside the rows and handed to setRows.
    static QList<QueueTableModel::ColumnSurvey> surveyRows(const QList<QueueRowData>& rows);
    static void followDirection(QTableView* view, QueueTableModel* model);

    static constexpr int kHeaderHeight = 30;
    static constexpr int kDefaultRowHeight = 40;

private:
    void layoutColumns();
    void updateBody();

    QueueTableModel* m_model;
    QTableView* m_view;
    QPointer<QWidget> m_empty;
    ClickTracker m_tracker;
    std::function<void(const QString&)> m_onSelect;
    std::function<void(const QString&)> m_onActivate;
    int m_rowHeight = kDefaultRowHeight;
};

} // namespace widgets::desk
