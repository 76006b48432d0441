/*
 * Picks one wording out of a "|" cell and puts the numbers in. textPiece cuts the cell; countForm
 * and followUpHint choose the index, then fillPlaceholders works on the chosen piece alone.
 */
#include "l10n/text_forms.h"

#include "l10n/placeholder_fill.h"

#include <cstdlib>

namespace l10n {

QStringView textPiece(const QString& cell, int index)
{
    qsizetype start = 0;
    // Each round steps past one bar: for "a|b|c" and index 1, start becomes 2. Too few bars leave
    // -1 and give an empty view.
    for (int i = 0; i < index && start >= 0; ++i) {
        const qsizetype bar = cell.indexOf(u'|', start);
        start = bar < 0 ? -1 : bar + 1;
    }
    if (start < 0)
        return {};
    const qsizetype end = cell.indexOf(u'|', start);
    // The view points into cell, which must outlive it; length -1 means up to the end.
    return QStringView(cell).mid(start, end < 0 ? -1 : end - start);
}

namespace {

int countFormIndex(qsizetype forms, int count)
{
    if (forms == 2)
        return count == 1 ? 0 : 1;
    if (forms != 5)
        return 0;
    enum { One, Two, Few, Many, Other };
    if (count == 1)
        return One;
    if (count == 2)
        return Two;
    // Widened first, since the smallest int has no positive counterpart in int. 103 gives 3, so
    // Few; 100 gives 0, so Other.
    const int lastTwo = int(std::abs(qint64(count)) % 100);
    if (lastTwo >= 3 && lastTwo <= 10)
        return Few;
    if (lastTwo >= 11)
        return Many;
    return Other;
}

} // namespace

QString countForm(const QString& cell, QStringView argument, int count)
{
    const QStringView form = textPiece(cell, countFormIndex(cell.count(u'|') + 1, count));
    return fillPlaceholders(form, {{argument, QString::number(count)}});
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
