/*
 * Builds the common frame of a list page as one column of toolbar, tabs, stacked views and status
 * bar. The constructor puts only the spinner on the stack; the other views join it when the
 * derived page calls addViews(), and the order of adding fixes their indexes. The derived page
 * reaches the parts through protected members.
 */
#include "widgets/desk/desk_list_page.h"

#include "branding/app_colors.h"
#include "widgets/desk/doctor_scope_selector.h"
#include "widgets/desk/queue_compact_list.h"
#include "widgets/desk/queue_period_button.h"
#include "widgets/desk/queue_search_field.h"
#include "widgets/desk/queue_status_bar.h"
#include "widgets/desk/queue_table.h"
#include "widgets/desk/queue_tabs.h"
#include "widgets/desk/queue_toolbar.h"
#include "widgets/progress_ring.h"

#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace widgets::desk {

DeskListPage::DeskListPage(QWidget* parent)
    : QWidget(parent)
    , m_toolbar(new QueueToolbar(this))
    , m_searchField(new QueueSearchField(QString(), nullptr, 200))
    , m_periodButton(new QueuePeriodButton)
    , m_scopeSelector(new DoctorScopeSelector)
    , m_tabs(new QueueTabs(this))
    , m_views(new QStackedWidget(this))
    , m_table(new QueueTable(this))
    , m_compact(new QueueCompactList(this))
    , m_failure(new QLabel(this))
    , m_retry(new QPushButton(this))
    , m_status(new QueueStatusBar(this))
    , m_column(new QVBoxLayout(this))
{
    m_column->setContentsMargins(16, 16, 16, 16);
    m_column->setSpacing(0);
    // The search, period and scope widgets were made without a parent; adding them to the row
    // installed on this widget makes it their owner.
    auto* leading = new QWidget;
    auto* leadingRow = new QHBoxLayout(leading);
    leadingRow->setContentsMargins(0, 0, 0, 0);
    leadingRow->addWidget(m_searchField);
    leadingRow->addWidget(m_periodButton);
    leadingRow->addWidget(m_scopeSelector);
    m_toolbar->setLeading(leading);
    m_column->addWidget(m_toolbar);
    m_column->addSpacing(8);
    m_column->addWidget(m_tabs);
    // The only part with a stretch factor, so the views take the spare height.
    m_column->addWidget(m_views, 1);
    m_column->addSpacing(8);
    m_column->addWidget(m_status);

    auto* spinner = new QWidget(this);
    auto* spinnerColumn = new QVBoxLayout(spinner);
    auto* ring = new ProgressRing(spinner, 32);
    ring->setColor(AppColors::primary);
    spinnerColumn->addWidget(ring, 0, Qt::AlignCenter);
    // The first widget added to a QStackedWidget becomes the current one, so the page opens on the
    // spinner, at index 0.
    m_views->addWidget(spinner);
    m_failure->setAlignment(Qt::AlignCenter);
    m_failure->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::errorInk.name()));
    m_failure->setWordWrap(true);
    m_retry->setProperty("variant", QStringLiteral("outlined"));
}

// Meant to be called once. If nothing else was added to the stack before, the failure gets index
// 1, the table 2 and the compact list 3.
void DeskListPage::addViews()
{
    auto* failed = new QWidget(this);
    auto* failedColumn = new QVBoxLayout(failed);
    failedColumn->addStretch(1);
    failedColumn->addWidget(m_failure);
    failedColumn->addWidget(m_retry, 0, Qt::AlignHCenter);
    failedColumn->addStretch(1);
    m_views->addWidget(failed);
    m_views->addWidget(m_table);
    m_views->addWidget(m_compact);
}

void DeskListPage::addNotice(QWidget* notice)
{
    // Lands directly under the views and over the gap above the status bar; a later notice goes
    // above an earlier one.
    m_column->insertWidget(m_column->indexOf(m_views) + 1, notice);
}

} // namespace widgets::desk
