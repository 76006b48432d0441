/*
 * Finds the widgets Tab can stop at and decides where a Tab press leads. takesTabFocus() is the
 * shared test, used both to collect stops under a root and to walk the window's focus chain.
 * sortInReadingOrder() orders a collected list by position, and isTabMove() tells whether a key
 * press moves the focus at all. Nothing is cached: visibility, focus policy and geometry are read
 * at each call.
 */
#include "widgets/workspace/focus_order.h"

#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>
#include <algorithm>

namespace widgets {

bool takesTabFocus(const QWidget* widget)
{
    return widget && (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy()
        && widget->isVisible() && widget->isEnabled();
}

QList<QWidget*> tabStopsUnder(const QWidget* root)
{
    QList<QWidget*> stops;
    if (!root || !root->isVisible())
        return stops;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (takesTabFocus(w))
            stops << w;
    }
    return stops;
}

void sortInReadingOrder(QList<QWidget*>& widgets, const QWidget* frame, Qt::LayoutDirection direction)
{
    struct Placed {
        QWidget* widget;
        QRect box;
    };
    QList<Placed> placed;
    // mapTo() needs frame to be an ancestor of every widget in the list.
    for (QWidget* w : std::as_const(widgets))
        placed << Placed { w, QRect(w->mapTo(frame, QPoint(0, 0)), w->size()) };
    std::stable_sort(placed.begin(), placed.end(),
        [](const Placed& a, const Placed& b) { return a.box.center().y() < b.box.center().y(); });
    const bool rtl = direction == Qt::RightToLeft;
    // The right edge is negated so that one ascending sort serves both directions: right to left,
    // an edge at 300 gives -300 and comes before one at 100.
    const auto readingX = [rtl](const Placed& p) { return rtl ? -p.box.right() : p.box.left(); };
    widgets.clear();
    for (qsizetype start = 0; start < placed.size();) {
        const QRect first = placed.at(start).box;
        qsizetype end = start + 1;
        // The row is measured by its topmost-centred widget alone and does not grow. If that one
        // covers 0 to 29, a middle at 25 joins it and one at 40 starts a new row. The scan relies
        // on the sort by middle above.
        while (end < placed.size() && placed.at(end).box.center().y() <= first.bottom())
            ++end;
        std::stable_sort(placed.begin() + start, placed.begin() + end,
            [&](const Placed& a, const Placed& b) { return readingX(a) < readingX(b); });
        for (qsizetype i = start; i < end; ++i)
            widgets << placed.at(i).widget;
        start = end;
    }
}

QWidget* nextInWindowChain(QWidget* from, bool forward, const std::function<bool(const QWidget*)>& skip)
{
    QWidget* w = from;
    while (true) {
        // The focus chain is a ring, so the walk ends at from when nothing qualifies. from must
        // not be null.
        w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == from)
            return nullptr;
        if (w->window() == from->window() && takesTabFocus(w) && !skip(w))
            return w;
    }
}

bool isTabMove(const QWidget* target, int key, Qt::KeyboardModifiers modifiers, bool* forward)
{
    // The keypad flag only tells where the key sits, so it does not count as a held modifier. On a
    // false return, forward is left unwritten.
    if (modifiers & ~(Qt::ShiftModifier | Qt::KeypadModifier))
        return false;
    if (key != Qt::Key_Tab && key != Qt::Key_Backtab)
        return false;
    // A text entry that writes tabs keeps the key, as it would without us.
    if (const auto* edit = qobject_cast<const QTextEdit*>(target);
        edit && !edit->tabChangesFocus() && !edit->isReadOnly())
        return false;
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(target);
        plain && !plain->tabChangesFocus() && !plain->isReadOnly())
        return false;
    *forward = key == Qt::Key_Tab && !(modifiers & Qt::ShiftModifier);
    return true;
}

} // namespace widgets
