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

// A widget made again whose old self lives on until the current event has ended (it may be the button whose
// click rebuilds it): out of sight and nameless meanwhile, so neither the keys nor a search by name find it.
inline void retireWidget(QWidget* old)
{
    old->hide();
    old->setObjectName(QString());
    for (QWidget* inner : old->findChildren<QWidget*>())
        inner->setObjectName(QString());
    old->deleteLater();
}

} // namespace widgets::desk
