/*
 * Shows rows of cells in a table view that is never scrolled itself: its height is fixed to the
 * header plus all rows. Columns and rows go into the model first, and the view's columns and
 * height are then brought into line with it. The optional footer sits in the same column layout,
 * under a thin line that is shown only with it.
 */
#include "widgets/desk/queue_record_table.h"

#include "branding/app_colors.h"
#include "widgets/desk/desk_event_watch.h"
#include "widgets/desk/desk_widget_slot.h"
#include "widgets/desk/queue_table.h"
#include "widgets/desk/queue_table_model.h"

#include <QEvent>
#include <QFrame>
#include <QTableView>
#include <QVBoxLayout>

namespace widgets::desk {

QueueRecordTable::QueueRecordTable(QWidget* parent)
    : QWidget(parent), m_model(new QueueTableModel(this)), m_view(new QTableView(this)),
      m_column(new QVBoxLayout(this)), m_footerLine(new QFrame(this))
{
    setObjectName(QStringLiteral("queueRecordTable"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QueueTable::setUpView(m_view, m_model, kRowHeight);
    QueueTable::followDirection(m_view, m_model);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_footerLine->setFixedHeight(1);
    m_footerLine->setStyleSheet(QStringLiteral("background: %1;").arg(AppColors::divider.name()));
    m_footerLine->hide();
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_column->addWidget(m_view);
    m_column->addWidget(m_footerLine);
    new DeskEventWatch(m_view->viewport(), [this] { layoutColumns(); });
    fitHeight();
}

void QueueRecordTable::setColumns(const QList<QueueColumn>& columns)
{
    m_model->setColumns(columns);
    layoutColumns();
}

void QueueRecordTable::setRows(const QList<QList<QueueCell>>& rows)
{
    QList<QueueRowData> data;
    data.reserve(rows.size());
    for (const QList<QueueCell>& cells : rows)
        data.append(QueueRowData{QString(), cells, QColor(), false, QColor()});
    m_model->setRows(data);
    layoutColumns(); // a model reset puts the header's sections back to their default size
    fitHeight();
}

void QueueRecordTable::setFooter(QWidget* footer)
{
    // False means there is nothing to place, so layout, line and height stay as they are.
    if (!takeOverWidget(m_footer, footer, this))
        return;
    // Added last, the footer lands below the view and the line.
    if (footer)
        m_column->addWidget(footer);
    m_footerLine->setVisible(footer != nullptr);
    fitHeight();
}

void QueueRecordTable::fitHeight()
{
    // Five rows take the header height plus 170 pixels; no rows leave just the header. The footer
    // is not counted, as this sizes the view alone.
    m_view->setFixedHeight(QueueTable::kHeaderHeight + m_model->rowCount() * kRowHeight);
}

void QueueRecordTable::layoutColumns()
{
    QueueTable::layoutColumnsOf(m_view, m_model);
}

} // namespace widgets::desk
