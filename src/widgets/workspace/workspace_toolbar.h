#pragma once
// The workspace ribbon: the Home/Text switch, the eight home groups (or the text ribbon), the mode arrow and
// Close. It keeps no state: every build reads the workspace controller, the active tab, the papers catalogue,
// the layout store and the screen's actions afresh, and each button calls one of them. Builds are gathered
// into one after the current event, so a press never removes the button that is being pressed.

#include "widgets/workspace/ribbon_button.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <memory>

class QHBoxLayout;
class QMenu;

namespace widgets {

class RibbonScroller;
class VisitWorkspace;

class WorkspaceToolbar : public QWidget {
    Q_OBJECT
public:
    explicit WorkspaceToolbar(VisitWorkspace* frame, QWidget* parent = nullptr);

    // Builds at once (what a change does after the current event).
    void rebuild();

    // A button of the last build by its object name ("ribbonSave", ...); none when absent.
    RibbonButton* button(const QString& name) const;
    QList<RibbonButton*> buttons() const;
    // The buttons the arrow keys walk, as they are read: group by group, a stack from its top, then the mode
    // arrow and Close. The ribbon is one Tab stop: the one of these last walked to (the first at the start).
    QList<RibbonButton*> keyStops() const;
    // The stacks of the Insert group, each a list of its buttons' labels.
    QList<QStringList> insertStacks() const;
    QWidget* content() const { return m_content; }
    QWidget* tabSwitch() const { return m_tabSwitch; }
    // The layout menu as the Layout button opens it.
    std::unique_ptr<QMenu> layoutMenu();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void schedule();
    void scheduleFull();
    QString shownState() const;
    bool activeSaving() const;
    QHash<QString, RibbonButton::Options> saveBoundCommands(bool compact) const;
    bool followSaving();
    QWidget* buildTabSwitch(bool compact);
    QWidget* buildHome(bool compact);
    QWidget* buildInsertGroup(bool compact);
    void openLayoutMenu();
    void placeTabStop(const RibbonButton* wanted);
    bool walk(RibbonButton* from, int key);

    VisitWorkspace* m_frame;
    QHBoxLayout* m_row;
    QPointer<QWidget> m_tabSwitch;
    RibbonScroller* m_scroller;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_insertGroup;
    QPointer<RibbonButton> m_modeArrow;
    QPointer<RibbonButton> m_close;
    bool m_pending = false;
    bool m_full = true;
    QString m_shown;
    bool m_shownSaving = false;
    QString m_stopName; // the ribbon's Tab stop, kept by name across builds
};

} // namespace widgets
