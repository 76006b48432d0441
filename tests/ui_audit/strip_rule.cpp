#include "ui_audit/audit_rules.h"
#include "widgets/workspace/ribbon_scroller.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QPointer>
#include <QRegion>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <optional>

namespace uiaudit {

namespace {

// A row that scrolls sideways without a scroll bar (a ribbon, a strip of tabs).
QAbstractScrollArea* asStrip(QWidget* w)
{
    auto* area = qobject_cast<QAbstractScrollArea*>(w);
    if (!area || qobject_cast<QAbstractItemView*>(area))
        return nullptr;
    if (area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff
        || area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
        return nullptr;
    return area;
}

// The buttons of the strip itself, beside its row (not the row's own buttons).
QList<QAbstractButton*> arrowsOf(QAbstractScrollArea* strip)
{
    QList<QAbstractButton*> arrows;
    for (QObject* child : strip->children()) {
        auto* button = qobject_cast<QAbstractButton*>(child);
        if (button && button->isVisible())
            arrows.append(button);
    }
    return arrows;
}

// An item half in sight at the strip's edge reads as another word ("X-r" of "X-ray") and takes clicks for a
// command that is not seen whole. What the strip lays over its row (a cover at the edge) hides it.
void checkHalfShownItems(QAbstractScrollArea* strip, QList<Fault>& faults)
{
    QWidget* row = qobject_cast<QScrollArea*>(strip) ? static_cast<QScrollArea*>(strip)->widget() : nullptr;
    if (!row)
        return;
    const QRect seen = strip->viewport()->geometry();
    QRegion covered;
    for (QObject* child : strip->children()) {
        auto* cover = qobject_cast<QWidget*>(child);
        if (!cover || cover == strip->viewport() || !cover->isVisible() || qobject_cast<QAbstractButton*>(cover))
            continue;
        const QRegion shape = cover->mask().isEmpty() ? QRegion(cover->rect()) : cover->mask();
        covered += shape.translated(cover->pos());
    }
    // A viewport with a mask shows only that of the row.
    const QRegion viewMask = strip->viewport()->mask();
    const QRegion shownByView = viewMask.isEmpty() ? QRegion(seen) : viewMask.translated(seen.topLeft());
    for (QWidget* item : row->findChildren<QWidget*>()) {
        if (!item->isVisible())
            continue;
        const std::optional<QRect> drawn = widgets::drawnPartOf(item);
        if (!drawn)
            continue;
        const QRect at(item->mapTo(strip, drawn->topLeft()), drawn->size());
        if (!at.intersects(seen) || seen.adjusted(-1, -1, 1, 1).contains(at))
            continue;
        const QRegion shown = (QRegion(at.intersected(seen)) & shownByView) - covered;
        if (!shown.isEmpty())
            faults.append({ FaultKind::halfShown, describe(item),
                QStringLiteral("%1 of its %2 px show at the strip's edge")
                    .arg(shown.boundingRect().width())
                    .arg(at.width()) });
    }
}

} // namespace

// A cut strip is moved by its arrows, which stand beside its row: the wheel and a drag are not found by
// everyone, and an arrow over the row takes the clicks meant for the button under it.
bool checkStrip(QWidget* w, const RuleScope&, QList<Fault>& faults)
{
    QAbstractScrollArea* strip = asStrip(w);
    if (!strip)
        return false;
    QScrollBar* bar = strip->horizontalScrollBar();
    if (bar->maximum() <= 0)
        return true;
    checkHalfShownItems(strip, faults);
    const QList<QAbstractButton*> arrows = arrowsOf(strip);
    if (arrows.isEmpty()) {
        faults.append({ FaultKind::stripArrows, describe(strip),
            QStringLiteral("%1 px of its row lie past its edge and no arrow moves it").arg(bar->maximum()) });
        return true;
    }
    const QRect row = strip->viewport()->geometry();
    for (QAbstractButton* arrow : arrows) {
        if (arrow->geometry().intersects(row))
            faults.append(
                { FaultKind::stripArrows, describe(arrow), QStringLiteral("the arrow lies over the strip's row") });
    }
    const int before = bar->value();
    bool moved = false;
    for (QAbstractButton* arrow : arrows) {
        if (!arrow->isEnabled())
            continue;
        arrow->click();
        moved = moved || bar->value() != before;
        bar->setValue(before);
    }
    if (!moved)
        faults.append({ FaultKind::stripArrows, describe(strip), QStringLiteral("none of its arrows moves it") });
    return true;
}

// A menu that scrolls up and down (the scrolled widget holds buttons only, one per row): a row cut by the
// list's edge reads as another word and takes clicks for a command not seen whole, whether or not a bar shows.
// (A scrolled form, with fields and labels between its buttons, is not a menu.)
void checkWholeRows(QWidget* w, const RuleScope& scope, QList<Fault>& faults)
{
    auto* area = qobject_cast<QScrollArea*>(w);
    if (!area || !area->widget() || area->verticalScrollBar()->maximum() <= 0)
        return;
    QList<QAbstractButton*> rows;
    for (QObject* child : area->widget()->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget || !widget->isVisible())
            continue;
        auto* row = qobject_cast<QAbstractButton*>(widget);
        if (!row)
            return;
        rows << row;
    }
    const QRect seen = area->viewport()->geometry();
    // A short screen scrolls a menu that runs down the window; from 800 px high every row is in sight: a page
    // used every day (Settings, Staff) that only scrolling the menu reaches is one a person does not find. (A
    // menu kept short on purpose, with a height of its own, scrolls at any size.)
    const bool tall = scope.window->height() >= 800 && area->maximumHeight() == QWIDGETSIZE_MAX;
    for (QAbstractButton* row : rows) {
        const QRect at(row->mapTo(area, QPoint()), row->size());
        const bool whole = at.top() >= seen.top() - 1 && at.bottom() <= seen.bottom() + 1;
        if (tall && !whole) {
            faults.append({ FaultKind::scrollOnlyAction, describe(row),
                QStringLiteral("reached only by scrolling the menu on a screen %1 px high").arg(scope.window->height()) });
            continue;
        }
        if (!at.intersects(seen) || whole)
            continue;
        faults.append({ FaultKind::halfShown, describe(row),
            QStringLiteral("%1 of its %2 px show at the list's edge")
                .arg(at.intersected(seen).height())
                .arg(at.height()) });
    }
}

QList<Fault> stripsKeptTheirPlace(
    QWidget* window, const std::function<void()>& edit, const std::function<void()>& settle)
{
    struct Placed {
        QPointer<QAbstractScrollArea> strip;
        QString name;
        int offset;
    };
    QList<Placed> placed;
    for (QAbstractScrollArea* area : window->findChildren<QAbstractScrollArea*>()) {
        QAbstractScrollArea* strip = asStrip(area);
        if (!strip || !strip->isVisible() || strip->horizontalScrollBar()->maximum() <= 0)
            continue;
        // Halfway along, as a person who moved it to the middle of the row left it.
        QScrollBar* bar = strip->horizontalScrollBar();
        bar->setValue(bar->maximum() / 2);
        placed.append({ strip, describe(strip), bar->value() });
    }
    if (placed.isEmpty())
        return {};
    edit();
    settle();
    QList<Fault> faults;
    for (const Placed& p : placed) {
        QAbstractScrollArea* now = p.strip;
        if (!now) { // made again: the one of the same name
            for (QAbstractScrollArea* area : window->findChildren<QAbstractScrollArea*>())
                if (asStrip(area) && area->isVisible() && describe(area) == p.name)
                    now = area;
        }
        if (!now)
            continue;
        const int offset = now->horizontalScrollBar()->value();
        if (std::abs(offset - p.offset) > 2)
            faults.append({ FaultKind::stripArrows, p.name,
                QStringLiteral("an edit moved the row from %1 px to %2 px").arg(p.offset).arg(offset) });
    }
    return faults;
}

} // namespace uiaudit
