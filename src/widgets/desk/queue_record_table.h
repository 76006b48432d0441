#pragma once

#include "widgets/desk/desk_values.h"

#include <QPointer>
#include <QWidget>

class QTableView;
class QVBoxLayout;

namespace widgets::desk {

class QueueTableModel;

// A read-only table for report-style lists inside a scrolling page: full width, as tall as its rows
// (at least 34 pixels each), the desk table's header and shading, and an optional footer (a totals line)
// below a thin line. Columns size as in QueueTable.
//
//     auto* table = new QueueRecordTable(this);
//     table->setColumns({{s.date(), 96}, {s.patient()}, {s.amount(), 110, 1, Qt::AlignTrailing}});
//     table->setRows({{QueueCell::plain(day), QueueCell::plain(name), QueueCell::plain(amount)}});
class QueueRecordTable : public QWidget {
    Q_OBJECT
public:
    explicit QueueRecordTable(QWidget* parent = nullptr);

    void setColumns(const QList<QueueColumn>& columns);
    void setRows(const QList<QList<QueueCell>>& rows);
    void setFooter(QWidget* footer); // taken over; nullptr: none

    QTableView* view() const { return m_view; }
    QueueTableModel* model() const { return m_model; }

    static constexpr int kRowHeight = 34;

private:
    void fitHeight();
    void layoutColumns();

    QueueTableModel* m_model;
    QTableView* m_view;
    QVBoxLayout* m_column;
    QWidget* m_footerLine;
    QPointer<QWidget> m_footer;
};

} // namespace widgets::desk
