#pragma once
// The checks of the layout audit on one shown window: text cut without an ellipsis the design asked for,
// widgets partly outside what holds them, actions reachable only by a sideways scroll bar, and left-to-right
// widgets inside a right-to-left window that are not among the fields meant to be so.

#include <QList>
#include <QString>

class QImage;
class QWidget;

namespace uiaudit {

enum class FaultKind {
    cutText,
    elidedButton,
    outside,
    tooSmall,
    scrollOnlyAction,
    wrongDirection,
    hiddenSideways,
    misalignedGrid, // a grid's columns not under its header's (audit_rules.h)
    stripArrows, // a sideways strip no arrow moves, or that an edit sends back
    hiddenMessage, // a dialog's message out of sight
    latinText, // a Latin word in a right-to-left screen that is not on the allow-list
    unseenIcon, // an icon drawn in the colour of the button it stands on, a check box without its box
    lowContrast, // text that stands out from its ground by less than the contrast rule asks
    movedButton, // a dialog's default button that moves while the person types
    halfShown, // an item of a sideways strip, or a row of a menu, half in sight at its edge
    foreignTitle, // a window title in another language than the interface's
    reversedAmount, // an amount's currency laid out before its digits in right-to-left text
    unseenFocus, // a control that shows no change when it takes the keyboard focus
};

QString kindName(FaultKind kind);

struct Fault {
    FaultKind kind;
    QString widget; // a readable path: class#objectName "text" inside its parents
    QString detail;
};

// Walks every visible widget of window (a top-level widget, shown and laid out). rightToLeft: the window's
// language reads right to left. shot: the window as painted (grabbed here when not given).
QList<Fault> auditWindow(QWidget* window, bool rightToLeft, const QImage* shot = nullptr);

// A short description of a widget for a fault line.
QString describe(const QWidget* widget);

} // namespace uiaudit
