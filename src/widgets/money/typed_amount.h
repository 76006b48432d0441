#pragma once

#include <QString>

namespace widgets {

// The amount a money field holds, read by the one reader of typed numbers (utils/typed_number.h) as an amount;
// a text that field refuses counts as 0.
double typedAmount(const QString& text);
// How an amount field is pre-filled: whole currency units, no decimals, no group separators.
QString amountFieldText(double amount);

} // namespace widgets
