#pragma once

#include "models/queue_entry.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QToolButton;

namespace l10n {
class AppStrings;
}

namespace widgets {

class RibbonScroller;

// One patient's tab: the name, a green dot while the patient is in the room, an orange dot while the note has
// unsaved changes, and the close mark. At most 190 px wide; a long name is cut.
class WorkspaceTab : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 32;
    static constexpr int kMaxWidth = 190;

    WorkspaceTab(const QString& title, const QString& closeTooltip, bool active, bool unsaved, bool inRoom,
        std::function<void()> onTap, std::function<void()> onClose, QWidget* parent = nullptr);

    bool isActive() const { return m_active; }
    const QString& title() const { return m_fullTitle; }
    // The same tab in another state (the strip keeps its tabs while the patients stay the same).
    void setState(bool active, bool unsaved, bool inRoom);
    QLabel* titleLabel() const { return m_title; }
    QWidget* roomDot() const { return m_roomDot; }
    QWidget* unsavedDot() const { return m_unsavedDot; }
    QToolButton* closeButton() const { return m_close; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyLook();

    QString m_fullTitle;
    bool m_active;
    std::function<void()> m_onTap;
    QLabel* m_title;
    QWidget* m_roomDot;
    QWidget* m_unsavedDot;
    QToolButton* m_close;
};

// The strip of open patients above the ribbon. It decides nothing: selecting, closing and opening tabs are
// the screen's actions.
class WorkspaceTabs : public QWidget {
    Q_OBJECT
public:
    struct Tab {
        QString title; // the patient's name
        bool unsaved = false;
        bool inRoom = false;
    };
    struct Actions {
        std::function<void()> nextPatient;
        std::function<void()> findPatient;
        std::function<void(const models::QueueEntry&)> openQueueEntry;
        std::function<void(int)> selectTab;
        std::function<void(int)> closeTab;
    };

    WorkspaceTabs(const l10n::AppStrings& strings, Actions actions, QWidget* parent = nullptr);

    // Shows these tabs, keeping the ones of patients still open; the tabs' scroll offset stays.
    void setTabs(const QList<Tab>& tabs, int activeIndex, const QList<models::QueueEntry>& untabbedActive);

    QList<WorkspaceTab*> tabs() const { return m_tabs; }
    QToolButton* addButton() const { return m_add; }
    QLabel* countLabel() const { return m_count; }
    // The red number on the add button; 0 when none shows.
    int badge() const { return int(m_untabbed.size()); }
    // The add button's menu, as a press would open it; its actions run the chosen command when triggered.
    std::unique_ptr<QMenu> addMenu();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void onAddPressed();
    void updateAddButton();

    const l10n::AppStrings& m_strings;
    Actions m_actions;
    QList<models::QueueEntry> m_untabbed;
    QList<WorkspaceTab*> m_tabs;
    RibbonScroller* m_scroller;
    QToolButton* m_add;
    QLabel* m_count;
};

} // namespace widgets
