#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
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
// tabs, the stacked views (a spinner first, then the failure with its retry) and the status bar at the foot.
// The page fills every part itself.
class DeskListPage : public QWidget {
public:
    QLabel* failureLabel() const { return m_failure; }
    QPushButton* retryButton() const { return m_retry; }

protected:
    explicit DeskListPage(QWidget* parent);

    // After the spinner: the failure with its retry, then the table and the compact list.
    void addViews();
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
    // Centred, in the failure red, above the retry; the page sets both texts and what the retry reads.
    QLabel* m_failure;
    QPushButton* m_retry;
    QueueStatusBar* m_status;

private:
    QVBoxLayout* m_column;
};

} // namespace widgets::desk
