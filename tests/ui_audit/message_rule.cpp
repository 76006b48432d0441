#include "ui_audit/audit_rules.h"

#include "theme/app_theme.h"

#include <QDialog>
#include <QLabel>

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

} // namespace uiaudit
