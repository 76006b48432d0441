#pragma once
// The visit screen on a space too small for the workspace: the active tab alone, as an app bar, one scrolling
// list (allergies, the history strip, the plan card, the orders row and one section per block of the board)
// and, under it, the add bar and the bottom bar. Sections are kept by their block, so a rebuild keeps each
// remaining section's text, focus and canvas; they are made only while the layout shows. It holds nothing of
// its own: edits go to the tab, commands to the screen's actions.

#include "platform/cloud/database.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QLabel;
class QScrollArea;
class QShowEvent;
class QToolButton;
class QVBoxLayout;

namespace controllers {
class VisitBlock;
class VisitEditorController;
} // namespace controllers

namespace widgets {

class VisitWorkspace;
class WorkspacePalette;

class SinglePatientLayout : public QWidget {
    Q_OBJECT
public:
    SinglePatientLayout(VisitWorkspace* frame, cloud::Database database, QWidget* parent = nullptr);

    // Builds at once (a change does so after the current event).
    void rebuild();

    QLabel* title() const { return m_title; }
    QLabel* emptyText() const { return m_emptyText; }
    QWidget* addBar() const { return m_addBar; }
    QWidget* bottomBar() const { return m_bottomBar; }
    QScrollArea* scroll() const { return m_scroll; }
    QLabel* allergyBanner() const { return m_allergies; }
    QToolButton* historyStrip() const { return m_history; }
    QWidget* ordersRow() const { return m_orders; }
    WorkspacePalette* planCard() const { return m_planCard; }
    // The section of a block; none when the block has none.
    QWidget* sectionOf(const controllers::VisitBlock* block) const { return m_sections.value(block); }
    // The add bar's pills in order, by their labels.
    QStringList pillLabels() const;
    // The history sheet as a tap opens it.
    void showHistorySheet();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void schedule();
    void rebuildHeader(controllers::VisitEditorController* tab);
    void rebuildPlanCard(controllers::VisitEditorController* tab);
    void rebuildOrders(controllers::VisitEditorController* tab);
    void rebuildSections(controllers::VisitEditorController* tab);
    void rebuildAddBar(controllers::VisitEditorController* tab);
    void rebuildBottomBar(controllers::VisitEditorController* tab);
    QWidget* makeSection(controllers::VisitEditorController* tab, controllers::VisitBlock* block);
    QWidget* makeSectionHeader(controllers::VisitEditorController* tab, controllers::VisitBlock* block);

    VisitWorkspace* m_frame;
    cloud::Database m_database;
    QPointer<controllers::VisitEditorController> m_tab;
    QMetaObject::Connection m_tabLink;
    QLabel* m_title;
    QLabel* m_emptyText;
    QWidget* m_body;
    QScrollArea* m_scroll;
    QVBoxLayout* m_list;
    QLabel* m_allergies;
    QToolButton* m_history;
    QLabel* m_historyTitle;
    QLabel* m_historyLine;
    WorkspacePalette* m_planCard = nullptr;
    QWidget* m_orders;
    QVBoxLayout* m_sectionColumn;
    QHash<const controllers::VisitBlock*, QWidget*> m_sections;
    QWidget* m_addBar;
    QWidget* m_bottomBar;
    bool m_pending = false;
    bool m_stale = false;
};

// The single-patient layout of the frame's workspace, for the screen's slot.
QWidget* makeSinglePatientLayout(VisitWorkspace* frame, cloud::Database database);

} // namespace widgets
