#include "l10n/text_forms.h"

#include "l10n/placeholder_fill.h"

namespace l10n {

QStringView textPiece(const QString& cell, int index)
{
    qsizetype start = 0;
    for (int i = 0; i < index && start >= 0; ++i) {
        const qsizetype bar = cell.indexOf(u'|', start);
        start = bar < 0 ? -1 : bar + 1;
    }
    if (start < 0)
        return {};
    const qsizetype end = cell.indexOf(u'|', start);
    return QStringView(cell).mid(start, end < 0 ? -1 : end - start);
}

QString countForm(const QString& cell, QStringView argument, int count)
{
    const bool twoForms = cell.contains(u'|');
    if (twoForms && count == 1)
        return textPiece(cell, 0).toString();
    return fillPlaceholders(twoForms ? textPiece(cell, 1) : QStringView(cell), {{argument, QString::number(count)}});
}

QString followUpHint(const QString& cell, int daysSinceLastPaidVisit, int freeRevisitDays)
{
    enum { Yesterday, DaysAgo, Today, Window };
    QString hint;
    if (daysSinceLastPaidVisit == 1)
        hint = textPiece(cell, Yesterday).toString();
    else if (daysSinceLastPaidVisit > 1)
        hint = fillPlaceholders(textPiece(cell, DaysAgo),
                                {{u"daysSinceLastPaidVisit", QString::number(daysSinceLastPaidVisit)}});
    else
        hint = textPiece(cell, Today).toString();
    return hint + fillPlaceholders(textPiece(cell, Window), {{u"freeRevisitDays", QString::number(freeRevisitDays)}});
}

} // namespace l10n
