#pragma once

#include "models/workspace_layout.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QVariantAnimation;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace widgets {

// The strip between a side panel and the board: a drag on it reports the horizontal distance, positive towards
// the end of the reading line in either direction.
class ResizeGrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 5;

    explicit ResizeGrip(std::function<void(double)> onDrag, QWidget* parent = nullptr);

    bool isHighlighted() const { return m_hover; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void(double)> m_onDrag;
    bool m_hover = false;
    double m_lastX = 0;
};

// A side panel of the workspace: open (a title bar with a collapse button, the content, and a grip on the side
// facing the board), a 42 px rail of icons, or hidden. It keeps no state of its own: the host gives the
// state and width and is told of every change it asks for.
class WorkspacePanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRailWidth = 42;
    static constexpr int kHeadHeight = 28;
    static constexpr int kAnimationMs = 150;

    struct RailItem {
        QString icon;
        QString tooltip;
    };
    struct Options {
        models::PanelState state = models::PanelState::open;
        double width = 280;
        QList<RailItem> railItems;
        std::function<void()> onExpand;
        bool atEnd = false; // the tools panel; the queue panel sits at the start
        QString title;
        QString collapseTooltip;
        std::function<void(double)> onResize;
        std::function<void()> onCollapse;
    };

    // Takes content over; it shows while the panel is open.
    WorkspacePanel(Options options, QWidget* content, QWidget* parent = nullptr);

    // A new state or width from the host; a change of width animates.
    void setOptions(Options options);
    const Options& options() const { return m_options; }

    ResizeGrip* grip() const { return m_grip; }
    QToolButton* collapseButton() const { return m_collapse; }
    QList<QToolButton*> railButtons() const { return m_railButtons; }
    QWidget* content() const { return m_content; }
    // The width the panel takes in the row once its animation ends.
    int targetWidth() const;
    // Where the collapse arrow points on screen: true for left.
    bool collapsePointsLeft() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild(bool animate);

    Options m_options;
    QWidget* m_box;
    QWidget* m_head;
    QLabel* m_title;
    QToolButton* m_collapse;
    QWidget* m_content;
    QScrollArea* m_rail;
    QVBoxLayout* m_railColumn;
    QList<QToolButton*> m_railButtons;
    ResizeGrip* m_grip;
    QVariantAnimation* m_animation;
};

} // namespace widgets
