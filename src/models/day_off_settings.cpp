/*
 * Reads the clinic's closed days from its configuration map and tells whether a date is off. isOff
 * looks the date up as text, so the stored day keys must have exactly the form dateKey gives.
 */
#include "models/day_off_settings.h"

#include "constants/config_keys.h"
#include "models/lenient_fields.h"
#include "utils/date_helpers.h"

#include <cmath>

namespace models {

namespace {

QSet<QString> dayKeys(const ValueMap& m, const QString& key)
{
    QSet<QString> keys;
    for (const Value& e : listOrEmpty(m, key))
        keys.insert(textForm(e));
    return keys;
}

} // namespace

DayOffSettings DayOffSettings::fromMap(const ValueMap& config)
{
    DayOffSettings s;
    for (const Value& e : listOrEmpty(config, ConfigKeys::weeklyOffDays)) {
        // One weekday that is not a number aborts the whole read.
        if (!e.isNumber())
            throw RecordTypeError(ConfigKeys::weeklyOffDays, QStringLiteral("number element"), e.kindName());
        // Fractions are cut towards zero: 5.9 gives 5, Friday. Numbers outside 1 to 7 are kept but
        // match no valid date.
        s.weeklyOffDays.insert(int(std::trunc(e.toDouble())));
    }
    s.offDates = dayKeys(config, ConfigKeys::offDates);
    s.openDates = dayKeys(config, ConfigKeys::openDates);
    return s;
}

bool DayOffSettings::isOff(QDate day) const
{
    const QString key = dateKey(day);
    if (offDates.contains(key))
        return true;
    if (openDates.contains(key))
        return false;
    return weeklyOffDays.contains(day.dayOfWeek());
}

QString DayOffSettings::dateKey(QDate day)
{
    return utils::storedDay(day);
}

} // namespace models
