#pragma once

#include <QString>

namespace widgets {

// The amount a money field holds: its trimmed text read as a decimal number; text that does not read as
// one, and a value that is not finite ("inf", "nan"), count as 0.
double typedAmount(const QString& text);
// How an amount field is pre-filled: whole currency units, no decimals, no group separators.
QString amountFieldText(double amount);

} // namespace widgets
