/*
 * Carries a patient's money sums between the stored account and DentalAccount. One table of keys
 * and member pointers drives both directions, so a sum added there is both read and written.
 */
#include "models/dental_account.h"

#include "models/record_mapping.h"

#include <algorithm>

namespace models {
namespace {

// The three sums the treatments service keeps, read and written alike.
struct Sum {
    const char* key;
    double DentalAccount::*field;
};
constexpr Sum kSums[] = {
    {"planTotal", &DentalAccount::planTotal},
    {"completedTotal", &DentalAccount::completedTotal},
    {"paid", &DentalAccount::paid},
};

} // namespace

DentalAccount DentalAccount::fromMap(const ValueMap& m)
{
    DentalAccount a;
    for (const Sum& sum : kSums)
        a.*sum.field = readDouble(m, QLatin1String(sum.key));
    a.currency = readCurrencyBlankAsDefault(m);
    a.updatedAt = readOptionalTime(m, QStringLiteral("updatedAt"));
    return a;
}

ValueMap DentalAccount::toMap() const
{
    ValueMap m;
    for (const Sum& sum : kSums)
        m.insert(QLatin1String(sum.key), this->*sum.field);
    // Stored as a derived value: fromMap does not read it, and balance() works it out again from
    // the sums.
    m.insert(QStringLiteral("balance"), balance());
    m.insert(QStringLiteral("currency"), currency);
    m.insert(QStringLiteral("updatedAt"), serverTime());
    return m;
}

// Completed 100 and paid 30 leave 70; completed 100 and paid 150 give 0, not -50.
double DentalAccount::balance() const
{
    return std::max(0.0, completedTotal - paid);
}

} // namespace models
