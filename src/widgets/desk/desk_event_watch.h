#pragma once

#include <QEvent>
#include <QObject>
#include <QWidget>
#include <functional>

namespace widgets::desk {

// Calls back after every event of one type on the watched widget: a resize of a view's viewport for layouts
// that follow the width (column widths, an empty view laid over a body), a change of layout direction for
// header labels. Lives as the watched widget's child.
class DeskEventWatch : public QObject {
public:
    DeskEventWatch(QWidget* watched, std::function<void()> onEvent, QEvent::Type type = QEvent::Resize)
        : QObject(watched), m_type(type), m_onEvent(std::move(onEvent))
    {
        watched->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == m_type)
            m_onEvent();
        return false;
    }

private:
    QEvent::Type m_type;
    std::function<void()> m_onEvent;
};

} // namespace widgets::desk
