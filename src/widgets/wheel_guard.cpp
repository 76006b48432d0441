#include "widgets/wheel_guard.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QWheelEvent>

namespace widgets {

void WheelGuard::install(QCoreApplication* application)
{
    application->installEventFilter(new WheelGuard(application));
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Polish) {
        // A wheel would otherwise hand such a field the focus before anything else sees the turn.
        auto* polished = qobject_cast<QWidget*>(watched);
        if (polished && polished->focusPolicy() == Qt::WheelFocus
            && (qobject_cast<QComboBox*>(polished) || qobject_cast<QAbstractSpinBox*>(polished)))
            polished->setFocusPolicy(Qt::StrongFocus);
        return false;
    }
    if (event->type() != QEvent::Wheel)
        return false;
    auto* field = qobject_cast<QWidget*>(watched);
    if (!field || field->hasFocus() || !(qobject_cast<QComboBox*>(field) || qobject_cast<QAbstractSpinBox*>(field)))
        return false;
    // The scrolling page around the field gets the turn; the field's value stays. Sent to the page's viewport
    // directly: the toolkit does not pass a sent wheel event on to parents.
    QWidget* around = field->parentWidget();
    while (around && !qobject_cast<QAbstractScrollArea*>(around))
        around = around->parentWidget();
    if (around) {
        QWidget* viewport = static_cast<QAbstractScrollArea*>(around)->viewport();
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPointF at = viewport->mapFromGlobal(wheel->globalPosition());
        QWheelEvent passed(at, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                           wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source());
        QCoreApplication::sendEvent(viewport, &passed);
    }
    return true;
}

} // namespace widgets
