#pragma once

#include <QWidget>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace widgets::desk {

class DoctorScopeSelector;
class QueueCompactList;
class QueuePeriodButton;
class QueueSearchField;
class QueueStatusBar;
class QueueTable;
class QueueTabs;
class QueueToolbar;

// The frame the desk's list pages share: a toolbar led by the search, the period and the doctor scope, the
// tabs, the stacked views (a spinner first) and the status bar at the foot. The page adds its failure view
// and fills every part itself.
class DeskListPage : public QWidget {
protected:
    explicit DeskListPage(QWidget* parent);

    // After the spinner: the page's failure view, then the table and the compact list.
    void addViews(QWidget* failureView);
    // A line under the views, above the status bar.
    void addNotice(QWidget* notice);

    QueueToolbar* m_toolbar;
    QueueSearchField* m_searchField;
    QueuePeriodButton* m_periodButton;
    DoctorScopeSelector* m_scopeSelector;
    QueueTabs* m_tabs;
    QStackedWidget* m_views;
    QueueTable* m_table;
    QueueCompactList* m_compact;
    // Centred, in the failure red; the page sets its text and puts it in its failure view.
    QLabel* m_failure;
    QueueStatusBar* m_status;

private:
    QVBoxLayout* m_column;
};

} // namespace widgets::desk
