/*
 * Pairs a left press with its release by row id and not by position, and reports a tap when both
 * fall on the same row; an empty id means no row.
 */
#include "widgets/desk/desk_tap_filter.h"

#include <QMouseEvent>
#include <QWidget>

namespace widgets::desk {

DeskTapFilter::DeskTapFilter(QWidget* viewport, std::function<QString(const QPoint&)> idAt,
                             std::function<void(const QString&)> onTap)
    : QObject(viewport), m_idAt(std::move(idAt)), m_onTap(std::move(onTap))
{
    viewport->installEventFilter(this);
}

bool DeskTapFilter::eventFilter(QObject*, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A press of another button clears the id, so a left tap under way ends without effect.
        m_pressedId = mouse->button() == Qt::LeftButton ? m_idAt(mouse->position().toPoint()) : QString();
        break;
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Emptied before onTap runs, so one press gives at most one tap.
        const QString pressed = std::exchange(m_pressedId, QString());
        if (mouse->button() == Qt::LeftButton && !pressed.isEmpty() && m_idAt(mouse->position().toPoint()) == pressed)
            m_onTap(pressed);
        break;
    }
    default:
        break;
    }
    return false;
}

} // namespace widgets::desk
