#include "ui_audit/audit_rules.h"

#include "utils/text_direction.h"

#include <QAbstractButton>
#include <QLabel>
#include <QRegularExpression>
#include <QTextLayout>

namespace uiaudit {

namespace {

// An amount and the currency code after it: "50,000 IQD", "-1,500 USD".
const QRegularExpression& amountWithCurrency()
{
    static const QRegularExpression pattern(QStringLiteral("(-?[0-9][0-9,.]*)[\\s\\x{200E}]+([A-Z]{3})\\b"));
    return pattern;
}

QString plainTextOf(const QWidget* w)
{
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        const bool rich = label->textFormat() == Qt::RichText
            || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        return rich ? QString() : label->text();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        return button->text();
    return {};
}

} // namespace

// An amount reads as written only when its digits and its currency stay one left-to-right run: laid out in a
// right-to-left sentence as two runs, "ماوە 50,000 IQD" shows as "ماوە IQD 50,000". The text is laid out as
// the widget paints it (a text with Arabic-script letters in the widget's direction) and the digits must stand
// left of the currency.
void checkAmountRuns(QWidget* w, const RuleScope& scope, QList<Fault>& faults)
{
    if (!scope.rightToLeft || w->layoutDirection() != Qt::RightToLeft)
        return;
    const QString text = plainTextOf(w);
    if (text.isEmpty() || !utils::isRtlText(text))
        return;
    QRegularExpressionMatchIterator matches = amountWithCurrency().globalMatch(text);
    if (!matches.hasNext())
        return;
    QTextLayout layout(text, w->font());
    QTextOption option;
    option.setTextDirection(Qt::RightToLeft);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(100000);
    layout.endLayout();
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const qreal digits = line.cursorToX(int(match.capturedStart(1)));
        const qreal currency = line.cursorToX(int(match.capturedStart(2)));
        if (currency < digits) {
            faults.append({ FaultKind::reversedAmount, describe(w),
                QStringLiteral("\"%1\" reads with its currency before its digits").arg(match.captured(0)) });
            return;
        }
    }
}

} // namespace uiaudit
