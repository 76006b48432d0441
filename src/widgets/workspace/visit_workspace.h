#pragma once
// The full visit workspace inside the workspace screen: from top to bottom the tab strip, the ribbon, the
// middle row (queue panel at the start side, the boards of the open tabs or the empty workspace, the tools
// panel at the end side while a tab is active) and the status bar. It holds no state of its own: it follows
// the workspace controller and hands the screen's handlers (actions) to its parts. The tab strip, ribbon and
// panels plug into named slots; each slot takes any widget and shows it by the controller's panel states.

#include "widgets/workspace/workspace_actions.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QLabel;
class QHBoxLayout;
class QGridLayout;
class QStackedWidget;
class QVBoxLayout;

namespace controllers {
class VisitBlock;
class VisitEditorController;
class WorkspaceController;
} // namespace controllers
namespace l10n {
class AppStrings;
}

namespace widgets {

class VisitBoard;

class VisitWorkspace : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRailWidth = 48;

    VisitWorkspace(
        controllers::WorkspaceController* workspace, const l10n::AppStrings& strings, QWidget* parent = nullptr);
    ~VisitWorkspace() override;

    controllers::WorkspaceController* workspace() const { return m_ws; }
    const l10n::AppStrings& strings() const { return m_strings; }
    // The screen's handlers and the values shown; parts re-read them on actionsChanged().
    const WorkspaceActions& actions() const { return m_actions; }
    void setActions(WorkspaceActions actions);

    // Slots of the parts; each takes ownership of the widget and drops what it held.
    void setTabStrip(QWidget* strip);
    void setRibbon(QWidget* ribbon);
    void setQueuePanel(QWidget* panel);
    void setToolsPanel(QWidget* panel);
    // The side panels are on their way: their slots keep the room they will take meanwhile, so that the board
    // is laid out at its width from the first paint.
    void keepRoomForSidePanels();
    QWidget* tabStrip() const { return m_tabStrip; }
    QWidget* ribbon() const { return m_ribbon; }
    QWidget* queuePanel() const { return m_queuePanel; }
    QWidget* toolsPanel() const { return m_toolsPanel; }
    // The places of the parts. A part made in its place from the start is not styled twice (moved in after its
    // children were made, each of them took the workspace's style again).
    QWidget* tabSlot() const { return m_tabSlot; }
    QWidget* ribbonSlot() const { return m_ribbonSlot; }
    QWidget* queueSlot() const { return m_queueSlot; }
    QWidget* toolsSlot() const { return m_toolsSlot; }

    // The board of an open tab once it was in front; none before.
    VisitBoard* boardOf(const controllers::VisitEditorController* tab) const { return m_boards.value(tab); }
    // A block a command just added takes the keyboard when its tab's board is in front, so that the doctor types
    // into it (and a key meant for the block does not press the command's button again).
    void focusBlock(const controllers::VisitEditorController* tab, const controllers::VisitBlock* block);
    // The controls Tab stops at, in the order it reaches them: row by row from the top (the tab strip, the ribbon
    // as one stop, then the queue panel, the tiles of the board as they are read and the tools panel), and along
    // a row from the reading side. The board's tiles still to come are made for it.
    QList<QWidget*> focusStops() const;
    // What the keyboard starts from when the workspace opens: the entry of the board's first block; on an empty
    // board the ribbon's Note command; with no patient open, Find patient. None while nothing is shown.
    QWidget* openingFocus() const;
    // The empty workspace's page; none until the workspace was first without a tab.
    QWidget* emptyState() const { return m_empty; }
    QWidget* statusBar() const { return m_status; }

signals:
    void actionsChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Tab and Shift+Tab from `from` (inside the workspace, or just before or after it in the window's chain).
    bool moveFocus(QWidget* from, bool forward);
    void follow();
    void followPanels();
    void followBoards();
    void followStatus();
    void makeEmptyPage();
    void buildEmptyPreview();
    void putIn(QWidget* slot, QPointer<QWidget>& held, QWidget* widget);

    controllers::WorkspaceController* m_ws;
    const l10n::AppStrings& m_strings;
    WorkspaceActions m_actions;
    QVBoxLayout* m_column;
    QWidget* m_tabSlot;
    QWidget* m_ribbonSlot;
    QWidget* m_queueSlot;
    QWidget* m_toolsSlot;
    QPointer<QWidget> m_tabStrip;
    QPointer<QWidget> m_ribbon;
    QPointer<QWidget> m_queuePanel;
    QPointer<QWidget> m_toolsPanel;
    bool m_sidePanelsComing = false;
    QStackedWidget* m_centre;
    QWidget* m_boardPage;
    QGridLayout* m_boardCell;
    QWidget* m_emptyPage = nullptr;
    QWidget* m_empty = nullptr;
    QWidget* m_findPatient = nullptr;
    QWidget* m_preview = nullptr;
    QString m_previewKey;
    QHash<const controllers::VisitEditorController*, VisitBoard*> m_boards;
    QWidget* m_status;
    QLabel* m_dot;
    QLabel* m_saved;
    QLabel* m_patient;
    QLabel* m_layout;
    QLabel* m_count;
};

} // namespace widgets
