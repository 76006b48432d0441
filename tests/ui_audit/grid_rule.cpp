#include "ui_audit/audit_rules.h"

#include "widgets/month_calendar.h"

#include <QAbstractItemModel>
#include <QCalendarWidget>
#include <QLabel>
#include <QTableView>

namespace uiaudit {

QRect visiblePart(const QWidget* w, const QRect& rect, const QWidget* window)
{
    QRect seen(w->mapTo(window, rect.topLeft()), rect.size());
    for (const QWidget* holder = w; holder; holder = holder->parentWidget()) {
        seen &= QRect(holder->mapTo(window, QPoint(0, 0)), holder->size());
        if (holder == window || holder->isWindow())
            break;
    }
    return seen;
}

// A month's days under the weekday heads: each column of days whole in sight, and under the head of its day.
// A grid wider than its heads put Wednesday's dates under Thursday and cut Friday off, and a booking was made
// on the day under which it was clicked.
void checkGridUnderHeader(QWidget* w, const RuleScope& scope, QList<Fault>& faults)
{
    auto* month = qobject_cast<widgets::MonthCalendar*>(w);
    if (!month)
        return;
    const QCalendarWidget* calendar = month->calendar();
    const auto* days = calendar->findChild<QTableView*>();
    const QList<QLabel*>& heads = month->weekdayLabels();
    if (!days || !days->isVisible() || !days->model() || heads.size() != 7)
        return;
    const QWidget* cells = days->viewport();
    for (int column = 0; column < 7; ++column) {
        const QRect cell = days->visualRect(days->model()->index(0, column));
        const QRect cellSeen = visiblePart(cells, cell, scope.window);
        const QRect cellAt(cells->mapTo(scope.window, cell.topLeft()), cell.size());
        const QLabel* head = heads.at(column);
        const QRect headAt(head->mapTo(scope.window, QPoint(0, 0)), head->size());
        if (cell.isEmpty() || cellSeen.width() + 2 < cellAt.width()) {
            faults.append({ FaultKind::misalignedGrid, describe(head),
                QStringLiteral("the column of days under it shows %1 of its %2 px")
                    .arg(std::max(0, cellSeen.width()))
                    .arg(cellAt.width()) });
            continue;
        }
        const int off = std::abs(cellAt.center().x() - headAt.center().x());
        if (off > std::max(4, cellAt.width() / 4))
            faults.append({ FaultKind::misalignedGrid, describe(head),
                QStringLiteral("its column of days stands %1 px aside (head %2..%3, days %4..%5)")
                    .arg(off)
                    .arg(headAt.left())
                    .arg(headAt.right())
                    .arg(cellAt.left())
                    .arg(cellAt.right()) });
    }
}

} // namespace uiaudit
