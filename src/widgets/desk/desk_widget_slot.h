#pragma once

#include <QPointer>
#include <QWidget>

namespace widgets::desk {

// A view a control takes over from the page (an empty view, a footer): puts `next` in the slot under
// `parent`; the view it replaces goes once the current event has ended. Answers false when `next` is the
// view already there.
inline bool takeOverWidget(QPointer<QWidget>& slot, QWidget* next, QWidget* parent)
{
    if (slot == next)
        return false;
    if (slot)
        slot->deleteLater();
    slot = next;
    if (next)
        next->setParent(parent);
    return true;
}

} // namespace widgets::desk
