/*
 * Words dates and times from the catalogue's lists and "|" cells. Qt counts weekdays and months
 * from 1 while pieces and list elements count from 0, hence each "- 1". longDay and the
 * stored-time overload build on the functions above them.
 */
#include "l10n/day_names.h"

#include "l10n/app_strings.h"
#include "l10n/text_forms.h"

namespace l10n {

QString weekdayName(const AppStrings& strings, QDate day)
{
    // textPiece returns a view into the temporary cell, so toString() must copy it within this
    // same expression.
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

QString dateComma(const AppStrings& strings)
{
    return strings.direction() == Qt::RightToLeft ? QStringLiteral("، ") : QStringLiteral(", ");
}

QString longDay(const AppStrings& strings, QDate day)
{
    return weekdayName(strings, day) + dateComma(strings) + QString::number(day.day()) + QLatin1Char(' ')
        + monthName(strings, day.month()) + QLatin1Char(' ') + QString::number(day.year());
}

QString clockTime(const AppStrings& strings, QTime time, bool padHour)
{
    if (!time.isValid())
        return {};
    // Hours 0 and 12 both leave 0 and are written 12; 13 becomes 1, 23 becomes 11.
    const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    const QString marker = textPiece(strings.text(TextKey::dayHalves), time.hour() < 12 ? 0 : 1).toString();
    return QStringLiteral("%1:%2 %3")
        .arg(hour, padHour ? 2 : 1, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(marker);
}

QString clockTime(const AppStrings& strings, const QString& storedTime)
{
    const QTime time = QTime::fromString(storedTime, QStringLiteral("HH:mm"));
    return time.isValid() ? clockTime(strings, time) : storedTime;
}

} // namespace l10n
