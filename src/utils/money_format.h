#pragma once

#include <QString>

namespace utils {

// Whole currency units, halves away from zero, "," between groups of three, a leading "-" when negative,
// Western digits in every language: 1234567.5 -> "1,234,568".
QString formatMoneyAmount(double amount);
// The amount as above, one space, then the currency code as given: "1,500 IQD".
QString formatCurrencyAmount(double amount, const QString& currency);

} // namespace utils
