/*
 * Reads the pricing document into settings, writes it back, and decides whether a visit falls in
 * the free revisit window. Reading starts from the struct's defaults and replaces a field only
 * when the document holds a value for it.
 */
#include "models/pricing_settings.h"

#include "utils/clock.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace models {

namespace {

const QString kPricingVisitPrice = QStringLiteral("visitPrice");
const QString kPricingCurrency = QStringLiteral("currency");
const QString kPricingRevisitFree = QStringLiteral("revisitFree");
const QString kPricingRevisitFreeDays = QStringLiteral("revisitFreeDays");

// Returns nothing for an absent field, so the caller keeps its default. The pointer leads into
// data and holds only as long as that map is alive and unchanged.
const Value* pricingField(const ValueMap& data, const QString& key, bool (Value::*isKind)() const,
                          const char* kindName)
{
    const auto it = data.constFind(key);
    if (it == data.constEnd() || isAbsent(*it))
        return nullptr;
    if (!((*it).*isKind)())
        throw RecordTypeError(key, QString::fromLatin1(kindName), it->kindName());
    return &*it;
}

} // namespace

PricingSettings PricingSettings::fromMap(const ValueMap& data)
{
    PricingSettings s;
    if (const Value* v = pricingField(data, kPricingVisitPrice, &Value::isNumber, "number"))
        s.visitPrice = v->toDouble();
    if (const Value* v = pricingField(data, kPricingCurrency, &Value::isString, "string")) {
        // The blank test trims, but the stored text is kept untrimmed.
        if (!v->toString().trimmed().isEmpty())
            s.currency = v->toString();
    }
    if (const Value* v = pricingField(data, kPricingRevisitFree, &Value::isBool, "boolean"))
        s.revisitFree = v->toBool();
    if (const Value* v = pricingField(data, kPricingRevisitFreeDays, &Value::isNumber, "number"))
        // Kept within an int: a stored number beyond it reads as the nearest end, never as a wrapped value.
        s.revisitFreeDays = int(std::clamp(std::trunc(v->toDouble()), double(std::numeric_limits<int>::min()),
            double(std::numeric_limits<int>::max())));
    return s;
}

ValueMap PricingSettings::toMap() const
{
    return {{kPricingVisitPrice, visitPrice},
            {kPricingCurrency, currency},
            {kPricingRevisitFree, revisitFree},
            {kPricingRevisitFreeDays, revisitFreeDays}};
}

bool PricingSettings::isFreeRevisit(const std::optional<QDateTime>& lastCharged,
                                    const std::optional<QDateTime>& asOf) const
{
    if (!revisitFree || !lastCharged)
        return false;
    const QDateTime reference = asOf.value_or(utils::Clock::now());
    // With 14 days, a charge on 1 March at 23:00 still covers 15 March at 08:00, and 16 March is
    // charged again. A reference date before the charge gives a negative count and is not free.
    const qint64 days = lastCharged->date().daysTo(reference.date());
    return days >= 0 && days <= revisitFreeDays;
}

} // namespace models
