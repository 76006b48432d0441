#pragma once

#include <QString>

namespace utils {

// The largest amount of whole currency units a double holds exactly (2^53): every amount up to it is stored and
// shown to the unit; a typed amount above it is refused.
inline constexpr double kLargestExactAmount = 9007199254740992.0;

// Whole currency units, halves away from zero, "," between groups of three, a leading "-" when negative,
// Western digits in every language: 1234567.5 -> "1,234,568".
QString formatMoneyAmount(double amount);
// The amount as above, one space, then the currency code as given: "1,500 IQD".
QString formatCurrencyAmount(double amount, const QString& currency);
// A stored number as a field shows it for editing: whole numbers without decimals, others in their shortest
// exact decimal form, no group separators, Western digits: 2 -> "2", 2.5 -> "2.5", 12.25 -> "12.25".
// Not finite: "0".
QString plainNumberText(double value);

} // namespace utils
