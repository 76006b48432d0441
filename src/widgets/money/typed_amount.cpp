#include "widgets/money/typed_amount.h"

#include <cmath>

namespace widgets {

double typedAmount(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

QString amountFieldText(double amount)
{
    return QString::number(std::isfinite(amount) ? amount : 0.0, 'f', 0);
}

} // namespace widgets
