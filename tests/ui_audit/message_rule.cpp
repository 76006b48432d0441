#include "ui_audit/audit_rules.h"

#include "theme/app_theme.h"

#include <QDialog>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

namespace uiaudit {

namespace {

// A message the dialog shows about what was entered: the error style, by the text style or by its colour.
bool isMessage(const QLabel* label)
{
    if (label->property("textStyle").toString() == QLatin1String("error"))
        return true;
    return label->palette().color(label->foregroundRole()).rgba() == theme::AppTheme::kErrorColor;
}

} // namespace

// A refusal below the fold of a scrolled form is not seen: the person presses the button again and again.
void checkMessageInSight(QWidget* w, const RuleScope& scope, QList<Fault>& faults)
{
    auto* label = qobject_cast<QLabel*>(w);
    if (!qobject_cast<QDialog*>(scope.window) || !label || label->text().isEmpty() || !isMessage(label))
        return;
    const QRect seen = visiblePart(label, label->rect(), scope.window);
    if (seen.height() + 2 < label->height() || seen.width() + 2 < label->width())
        faults.append({ FaultKind::hiddenMessage, describe(label),
            QStringLiteral("%1 of its %2 px high show without scrolling")
                .arg(std::max(0, seen.height()))
                .arg(label->height()) });
}

// A pane that scrolls only to show the end of its last paragraph (a hint under a panel's heading, cut by the
// part below it at a large text size) shows a sentence stopping mid-way, with nothing telling that more follows:
// a paragraph in sight at the top of a pane that has not been scrolled, cut by its bottom edge, with nothing of
// the pane below it.
void checkLastParagraphWhole(QWidget* w, const RuleScope& scope, QList<Fault>& faults)
{
    constexpr int kHiddenAtMost = 3; // a label's own room below its last line
    auto* label = qobject_cast<QLabel*>(w);
    if (!label || !label->wordWrap() || label->text().isEmpty())
        return;
    QScrollArea* area = nullptr;
    for (QWidget* up = label->parentWidget(); up && !area; up = up->parentWidget())
        area = qobject_cast<QScrollArea*>(up);
    if (!area || !area->widget() || area->verticalScrollBar()->value() != 0)
        return;
    QWidget* content = area->widget();
    const QRect inContent(label->mapTo(content, QPoint(0, 0)), label->size());
    const int fold = area->viewport()->height();
    if (inContent.top() >= fold || inContent.bottom() < fold + kHiddenAtMost)
        return;
    for (const QWidget* other : content->findChildren<QWidget*>()) {
        if (other == label || !other->isVisible() || label->isAncestorOf(other) || other->isAncestorOf(label))
            continue;
        if (other->mapTo(content, QPoint(0, 0)).y() > inContent.bottom() - 2)
            return; // more of the pane follows: it is a page a person scrolls
    }
    const QRect seen = visiblePart(label, label->rect(), scope.window);
    faults.append({ FaultKind::cutText, describe(label),
        QStringLiteral("%1 of its %2 px high show, the rest only by scrolling its pane")
            .arg(std::max(0, seen.height()))
            .arg(label->height()) });
}

} // namespace uiaudit
