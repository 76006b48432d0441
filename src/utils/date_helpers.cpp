/*
 * Writes date-times as the fixed texts of screens and stored records and reads such texts back.
 * Every QDateTime is turned to local time before its day or hour is taken, so a value kept in UTC
 * shows the local day. parseIsoDateTime is the base reader: the showStored functions call it
 * directly, readShownDay falls back to it, and storedDayFromShown goes through readShownDay.
 * Functions that turn one text into another hand back what they cannot read.
 */
#include "utils/date_helpers.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

namespace utils {

const QLocale& toolkitLocale()
{
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

namespace {

QString format(const QDateTime& date, const QString& pattern)
{
    return toolkitLocale().toString(date.toLocalTime(), pattern);
}

} // namespace

QString storedDay(const QDateTime& date)
{
    return format(date, QStringLiteral("yyyy-MM-dd"));
}

QString storedDay(QDate date)
{
    return toolkitLocale().toString(date, QStringLiteral("yyyy-MM-dd"));
}

QString showDay(const QDateTime& date)
{
    return format(date, QStringLiteral("dd/MM/yyyy"));
}

QString showDay(QDate date)
{
    return toolkitLocale().toString(date, QStringLiteral("dd/MM/yyyy"));
}

QString showDayTime(const QDateTime& date)
{
    return showDay(date) + QStringLiteral("  ") + showTime(date);
}

QString showTime(const QDateTime& date)
{
    return format(date, QStringLiteral("HH:mm"));
}

QString showDayMonth(const QDateTime& date)
{
    return format(date, QStringLiteral("dd/MM"));
}

std::optional<QDateTime> parseIsoDateTime(const QString& text)
{
    // Groups 1 to 3 are the day, 4 to 7 the time down to the fraction, 8 the zone and 9 to 11 its
    // sign, hours and minutes. The zone sits inside the optional time, so a day followed directly
    // by "Z" is refused.
    static const QRegularExpression iso(QStringLiteral(
        "^([+-]?\\d{4,6})-?(\\d\\d)-?(\\d\\d)"
        "(?:[ T](\\d\\d)(?::?(\\d\\d)(?::?(\\d\\d)(?:[.,](\\d+))?)?)?"
        "( ?[zZ]| ?([-+])(\\d\\d)(?::?(\\d\\d))?)?)?$"));
    const auto m = iso.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate day(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!day.isValid())
        return std::nullopt;
    const int hour = m.captured(4).toInt();
    const int minute = m.captured(5).toInt();
    const int second = m.captured(6).toInt();
    // Cut or padded to three digits, not rounded: "5" becomes 500 ms and "123456" becomes 123 ms.
    const int ms = m.captured(7).isEmpty() ? 0 : m.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt();
    const QTime time(hour, minute, second, ms);
    if (!time.isValid())
        return std::nullopt;
    // Must return before the offset step, where a missing zone would count as offset 0, that is
    // UTC.
    if (m.captured(8).isEmpty())
        return QDateTime(day, time);
    int offsetSeconds = 0;
    if (!m.captured(9).isEmpty()) {
        offsetSeconds = m.captured(10).toInt() * 3600 + m.captured(11).toInt() * 60;
        if (m.captured(9) == QLatin1String("-"))
            offsetSeconds = -offsetSeconds;
    }
    return QDateTime(day, time, QTimeZone(offsetSeconds)).toLocalTime();
}

QString showStoredDay(const std::optional<QString>& text)
{
    if (!text || text->trimmed().isEmpty())
        return QString();
    const auto date = parseIsoDateTime(text->trimmed());
    return date ? showDay(*date) : *text;
}

QString showStoredDayMonth(const QString& text)
{
    const auto date = parseIsoDateTime(text.trimmed());
    return date ? showDayMonth(*date) : text;
}

std::optional<QDateTime> readShownDay(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    static const QRegularExpression shown(QStringLiteral("^([0-9]{2})/([0-9]{2})/([0-9]{4})$"));
    const auto m = shown.match(t);
    if (m.hasMatch()) {
        // 31/02/2024 fits the pattern but is no day; it goes on to parseIsoDateTime, which refuses
        // the slashes.
        const QDate day(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
        if (day.isValid())
            return QDateTime(day, QTime(0, 0));
    }
    return parseIsoDateTime(t);
}

std::optional<QString> storedDayFromShown(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    const auto date = readShownDay(t);
    return date ? storedDay(*date) : t;
}

QDateTime startOfWeek(const QDateTime& date)
{
    // Count calendar days, not 24-hour spans: a week that crosses a daylight-saving change has a day of
    // 23 or 25 hours, and subtracting hours from midnight would land on the wrong day or hour.
    const QDate day = date.toLocalTime().date();
    // Qt counts Monday as 1 and Sunday as 7, so the days to go back are 0 for Saturday (7 % 7), 1
    // for Sunday (8 % 7) and 6 for Friday (6 % 7).
    const QDate saturday = day.addDays(-((day.dayOfWeek() + 1) % 7));
    return QDateTime(saturday, QTime(0, 0));
}

QDateTime addFollowUpMonths(const QDateTime& date, int months)
{
    const QDateTime local = date.toLocalTime();
    return QDateTime(local.date().addMonths(months), local.time());
}

} // namespace utils
