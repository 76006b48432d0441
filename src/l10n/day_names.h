#pragma once

#include <QDate>
#include <QString>
#include <QTime>

namespace l10n {

class AppStrings;

// Weekday and month names come from the catalogue in every language: the system locale knows Badini only in
// Latin letters and would name Arabic months in the Levantine way. Numbers stay in Western digits.
QString weekdayName(const AppStrings& strings, QDate day);
QString weekdayShortName(const AppStrings& strings, QDate day);
QString monthName(const AppStrings& strings, int month); // 1 = January
// The comma written between the parts of a date: right-to-left languages have their own ("، ").
QString dateComma(const AppStrings& strings);
// "dddd, d MMMM yyyy": "Tuesday, 15 December 2026", "سێشەمب، 15 ..." in the language's own words.
QString longDay(const AppStrings& strings, QDate day);
// A time on the twelve-hour clock with the language's own marker for the half of the day: "9:05 AM",
// "9:05 ص", "09:05 پ.ن" with padHour; Western digits in every language.
QString clockTime(const AppStrings& strings, QTime time, bool padHour = false);
// A stored "HH:mm" time shown as clockTime; any other text as it is.
QString clockTime(const AppStrings& strings, const QString& storedTime);

} // namespace l10n
