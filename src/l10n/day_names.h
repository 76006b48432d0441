#pragma once

#include <QDate>
#include <QString>

namespace l10n {

class AppStrings;

// Weekday and month names come from the catalogue in every language: the system locale knows Badini only in
// Latin letters and would name Arabic months in the Levantine way. Numbers stay in Western digits.
QString weekdayName(const AppStrings& strings, QDate day);
QString weekdayShortName(const AppStrings& strings, QDate day);
QString monthName(const AppStrings& strings, int month); // 1 = January
// "dddd, d MMMM yyyy": "Tuesday, 15 December 2026", "سێشەمب، 15 ..." in the language's own words.
QString longDay(const AppStrings& strings, QDate day);

} // namespace l10n
