#include "ui_audit/audit_rules.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

namespace uiaudit {

namespace {

// Pixels that change by less than this (the three channels together) are taken for the same.
constexpr int kSameColour = 90;
// A focus mark a person finds at a glance changes at least this many pixels: a frame, a ring, a tinted row.
constexpr int kFewestChanged = 24;

// The controls a person reaches with Tab whose focus the style or the widget itself must show: buttons of every
// kind and lists (their current row). Fields show it with their caret and border; the side buttons of a field
// are not reached with Tab.
bool focusShouldShow(QWidget* w)
{
    if (!w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus) || w->width() < 8 || w->height() < 8)
        return false;
    if (qobject_cast<QLineEdit*>(w->parentWidget()))
        return false;
    if (auto* view = qobject_cast<QAbstractItemView*>(w))
        return view->model() && view->model()->rowCount() > 0;
    return qobject_cast<QAbstractButton*>(w) != nullptr;
}

int changedPixels(const QImage& before, const QImage& after)
{
    if (before.size() != after.size())
        return before.width() * before.height();
    int changed = 0;
    for (int y = 0; y < before.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(before.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(after.constScanLine(y));
        for (int x = 0; x < before.width(); ++x) {
            const int distance = std::abs(qRed(a[x]) - qRed(b[x])) + std::abs(qGreen(a[x]) - qGreen(b[x]))
                + std::abs(qBlue(a[x]) - qBlue(b[x]));
            if (distance > kSameColour)
                ++changed;
        }
    }
    return changed;
}

} // namespace

// A person at the keys follows the focus by what changes on the screen: a filled button whose own colours leave
// no room for the style's ring, or a list whose rows draw no mark for the current one, loses them. Each such
// control of the window takes the focus as Tab gives it, and must look different than before.
QList<Fault> focusSeen(QWidget* window, const std::function<void()>& settle)
{
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window, 2000))
        return {};
    const QPointer<QWidget> kept = window->focusWidget();
    QList<QPointer<QWidget>> controls;
    for (QWidget* w : window->findChildren<QWidget*>())
        if (focusShouldShow(w) && w->window() == window)
            controls << w;
    QList<Fault> faults;
    for (const QPointer<QWidget>& control : controls) {
        if (!control || !focusShouldShow(control))
            continue;
        // What shows of the control (a control scrolled out of sight is not looked at), with a little room
        // around it where nothing clips it: a ring may be drawn just outside the control.
        const QRect seen = visiblePart(control, control->rect(), window);
        if (seen.width() < 8 || seen.height() < 8)
            continue;
        const QRect whole(control->mapTo(window, QPoint(0, 0)), control->size());
        const QRect area = seen == whole ? whole.adjusted(-3, -3, 3, 3) & window->rect() : seen;
        if (control->hasFocus()) {
            window->setFocus(Qt::OtherFocusReason);
            settle();
        }
        const QImage before = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
        control->setFocus(Qt::TabFocusReason);
        settle();
        if (!control || !control->hasFocus())
            continue;
        const QImage after = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
        const int changed = changedPixels(before, after);
        if (changed < kFewestChanged)
            faults.append({ FaultKind::unseenFocus, describe(control),
                QStringLiteral("taking the focus changes %1 pixels of it").arg(changed) });
    }
    if (kept)
        kept->setFocus(Qt::OtherFocusReason);
    settle();
    return faults;
}

} // namespace uiaudit
