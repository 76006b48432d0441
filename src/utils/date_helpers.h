#pragma once
// How the whole application writes days and times: day-month-year order and Western digits in every
// interface language, day keys "yyyy-MM-dd" in stored records, weeks from Saturday.

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <optional>

namespace utils {

// Calendars and date pickers start their weeks on this day.
inline constexpr Qt::DayOfWeek firstDayOfWeek = Qt::Saturday;

// The one locale the toolkit runs with (English, United States): its own built-in texts stay English and
// the numbers and dates it formats use Western digits; every other text comes from the catalogue.
// Every format here uses it too.
const QLocale& toolkitLocale();

QString storedDay(const QDateTime& date); // "yyyy-MM-dd" of the local day
QString storedDay(QDate date);
QString showDay(const QDateTime& date); // "dd/MM/yyyy"
QString showDay(QDate date);
QString showDayTime(const QDateTime& date); // "dd/MM/yyyy  HH:mm" (two spaces)
QString showTime(const QDateTime& date); // "HH:mm", 24-hour clock
QString showDayMonth(const QDateTime& date); // "dd/MM"

// An ISO-8601 date or date-time ("yyyy-MM-dd", optionally "T" or a blank and a time, optionally "Z" or an
// offset) as a local date-time; a text without zone is local time. Nothing for any other text or a day
// that does not exist.
std::optional<QDateTime> parseIsoDateTime(const QString& text);

// A stored day shown as "dd/MM/yyyy": empty for none or blanks; a text that does not read is returned as
// it is.
QString showStoredDay(const std::optional<QString>& text);
// A stored day shown as "dd/MM"; a text that does not read is returned as it is.
QString showStoredDayMonth(const QString& text);
// A typed day: strictly "dd/MM/yyyy" (a day that exists), else ISO-8601; nothing otherwise.
std::optional<QDateTime> readShownDay(const QString& text);
// The day key of a typed day; a text that does not read comes back trimmed; blanks give nothing.
std::optional<QString> storedDayFromShown(const QString& text);

// Local midnight of the latest Saturday on or before the date's calendar day.
QDateTime startOfWeek(const QDateTime& date);
// The same day of the month n months later (clamped to the month's last day), same time of day.
QDateTime addFollowUpMonths(const QDateTime& date, int months);

} // namespace utils
