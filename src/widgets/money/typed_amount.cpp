/*
 * Converts between a money field's text and a double; refused text and non-finite amounts both
 * come out as zero.
 */
#include "widgets/money/typed_amount.h"

#include "utils/typed_number.h"

#include <cmath>

namespace widgets {

double typedAmount(const QString& text)
{
    const utils::TypedNumber amount = utils::readTypedNumber(text, utils::amountRule());
    return amount.ok() ? amount.value : 0.0;
}

QString amountFieldText(double amount)
{
    return std::isfinite(amount) ? utils::storedWholeText(amount) : QStringLiteral("0");
}

} // namespace widgets
