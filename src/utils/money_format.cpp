#include "utils/money_format.h"

#include "utils/date_helpers.h"
#include "utils/text_direction.h"

#include <QLocale>
#include <cmath>

namespace utils {

QString formatMoneyAmount(double amount)
{
    if (std::isnan(amount))
        return QStringLiteral("NaN");
    if (std::isinf(amount))
        return amount > 0 ? QStringLiteral("∞") : QStringLiteral("-∞");
    const QLocale& western = toolkitLocale();
    const double whole = std::round(amount); // halves away from zero
    if (std::fabs(whole) >= 9.2e18) // beyond a 64-bit integer: still grouped, still without decimals
        return western.toString(whole, 'f', 0);
    return western.toString(qint64(whole));
}

QString formatCurrencyAmount(double amount, const QString& currency)
{
    // Kept as one left-to-right run (isolatedLtr): inside a Kurdish or Arabic sentence the digits and the
    // currency would otherwise be laid out as two runs in the sentence's order ("IQD 50,000"). Every amount shown
    // with its currency comes from here, so every sentence holding one reads it as written.
    return isolatedLtr(formatMoneyAmount(amount) + QLatin1Char(' ') + currency);
}

QString plainNumberText(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("0");
    if (value == 0) // no "-0"
        return QStringLiteral("0");
    return QLocale::c().toString(value, 'f', QLocale::FloatingPointShortest);
}

} // namespace utils
