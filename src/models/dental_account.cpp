#include "models/dental_account.h"

#include "models/record_mapping.h"

#include <algorithm>

namespace models {

DentalAccount DentalAccount::fromMap(const ValueMap& m)
{
    DentalAccount a;
    a.planTotal = readDouble(m, QStringLiteral("planTotal"));
    a.completedTotal = readDouble(m, QStringLiteral("completedTotal"));
    a.paid = readDouble(m, QStringLiteral("paid"));
    a.currency = readCurrencyBlankAsDefault(m);
    a.updatedAt = readOptionalTime(m, QStringLiteral("updatedAt"));
    return a;
}

ValueMap DentalAccount::toMap() const
{
    ValueMap m;
    m.insert(QStringLiteral("planTotal"), planTotal);
    m.insert(QStringLiteral("completedTotal"), completedTotal);
    m.insert(QStringLiteral("paid"), paid);
    m.insert(QStringLiteral("balance"), balance());
    m.insert(QStringLiteral("currency"), currency);
    m.insert(QStringLiteral("updatedAt"), serverTime());
    return m;
}

double DentalAccount::balance() const
{
    return std::max(0.0, completedTotal - paid);
}

} // namespace models
