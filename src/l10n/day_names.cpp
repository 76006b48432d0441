#include "l10n/day_names.h"

#include "l10n/app_strings.h"
#include "l10n/text_forms.h"

namespace l10n {

QString weekdayName(const AppStrings& strings, QDate day)
{
    return textPiece(strings.text(TextKey::weekdayNames), day.dayOfWeek() - 1).toString();
}

QString weekdayShortName(const AppStrings& strings, QDate day)
{
    return strings.weekdayNamesShort().value(day.dayOfWeek() - 1);
}

QString monthName(const AppStrings& strings, int month)
{
    return textPiece(strings.text(TextKey::monthNames), month - 1).toString();
}

QString longDay(const AppStrings& strings, QDate day)
{
    // The comma of right-to-left languages is their own.
    const QString comma = strings.direction() == Qt::RightToLeft ? QStringLiteral("، ") : QStringLiteral(", ");
    return weekdayName(strings, day) + comma + QString::number(day.day()) + QLatin1Char(' ')
        + monthName(strings, day.month()) + QLatin1Char(' ') + QString::number(day.year());
}

} // namespace l10n
