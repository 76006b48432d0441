#include "ui_audit/audit_rules.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QPointer>
#include <QScrollBar>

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
