#pragma once
// How Tab walks a screen made of rows of parts: the controls it stops at, in the order they are read.

#include <QList>
#include <Qt>
#include <functional>

class QWidget;

namespace widgets {

// Tab stops here now: shown, enabled, taking Tab focus and not handing it to another widget.
bool takesTabFocus(const QWidget* widget);

// The widgets under `root` that take Tab focus now, in no particular order.
QList<QWidget*> tabStopsUnder(const QWidget* root);

// Sorts widgets as they are read: row by row from the top (a widget whose middle lies within the height of a
// row's first widget shares its row), and along a row from the reading side of `direction`. Positions are
// compared in `frame`'s coordinates.
void sortInReadingOrder(QList<QWidget*>& widgets, const QWidget* frame, Qt::LayoutDirection direction);

// The widget the window's own Tab chain reaches from `from`, going on (or back) past every widget for which
// `skip` answers true; none when the chain comes round to `from`.
QWidget* nextInWindowChain(QWidget* from, bool forward, const std::function<bool(const QWidget*)>& skip);

// Tab or Shift+Tab as a move of the focus: none for another key, or when a modifier other than Shift is held.
// `forward` is set to the move's direction.
bool isTabMove(const QWidget* target, int key, Qt::KeyboardModifiers modifiers, bool* forward);

} // namespace widgets
