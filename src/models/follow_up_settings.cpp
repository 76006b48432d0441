/*
 * Brings follow-up options into a usable form, whether they come from a stored map or from values
 * in memory. fromMap and fromValues share the same normalising functions, and copyWith goes
 * through fromValues, so their results hold to the same limits. addFollowUpMonths stands apart and
 * computes the date of a visit some months ahead.
 */
#include "models/follow_up_settings.h"

#include <algorithm>
#include <cmath>

namespace models {

const QList<int>& FollowUpSettings::defaultDayPresets()
{
    // Built on first use, so default member initialisers can rely on the list whatever the order
    // of static initialisation; the returned reference stays valid afterwards.
    static const QList<int> presets{3, 7, 14, 15, 21, 30};
    return presets;
}

const QList<int>& FollowUpSettings::defaultMonthPresets()
{
    static const QList<int> presets{1, 2, 3, 6};
    return presets;
}

// Unusable elements are skipped one by one instead of failing the read. With a largest value of
// 365, the list 14, 3.9, 3, 0, 400 becomes 3, 14: 3.9 is cut to 3, the second 3 is a repeat, and 0
// and 400 are out of range.
QList<int> FollowUpSettings::normalizePresets(const Value& value, const QList<int>& defaults, int largest)
{
    QList<int> presets;
    if (value.isArray()) {
        for (const Value& e : value.toList()) {
            if (!e.isNumber())
                continue;
            const double whole = std::trunc(e.toDouble());
            // The range is checked while the number is still a double, since a huge value could
            // not be converted to int; NaN fails the comparison and is dropped too.
            if (whole >= 1 && whole <= largest && !presets.contains(int(whole)))
                presets << int(whole);
        }
    }
    std::sort(presets.begin(), presets.end());
    return presets.isEmpty() ? defaults : presets;
}

int FollowUpSettings::normalizeReminderDays(const Value& value)
{
    const double days = value.isNumber() ? std::trunc(value.toDouble()) : double(defaultRemindBeforeDays);
    // A number outside the range moves to the nearest limit instead of the default: 0 gives 1, 30
    // gives 7, and 2.8 was already cut to 2.
    return int(std::clamp(days, 1.0, 7.0));
}

FollowUpSettings FollowUpSettings::fromMap(const std::optional<ValueMap>& data)
{
    const ValueMap m = data.value_or(ValueMap());
    FollowUpSettings s;
    s.enabled = readTrueFlag(m, QStringLiteral("enabled"));
    s.dayPresets = normalizePresets(m.value(QStringLiteral("dayPresets")), defaultDayPresets(), largestDayPreset);
    s.monthPresets =
        normalizePresets(m.value(QStringLiteral("monthPresets")), defaultMonthPresets(), largestMonthPreset);
    s.remindBeforeDays = normalizeReminderDays(m.value(QStringLiteral("remindBeforeDays")));
    return s;
}

FollowUpSettings FollowUpSettings::fromValues(const Values& v)
{
    FollowUpSettings s;
    s.enabled = v.enabled;
    // Wrapping the list as a stored value lets the same function serve both sources; an empty list
    // therefore turns into the defaults here as well.
    s.dayPresets = normalizePresets(intListValue(v.dayPresets), defaultDayPresets(), largestDayPreset);
    s.monthPresets = normalizePresets(intListValue(v.monthPresets), defaultMonthPresets(), largestMonthPreset);
    s.remindBeforeDays = normalizeReminderDays(Value(v.remindBeforeDays));
    return s;
}

FollowUpSettings FollowUpSettings::copyWith(const Changes& c) const
{
    // These values are matched by position, so they must follow the order in which Values declares
    // its fields.
    return fromValues({dayPresets, c.enabled.value_or(enabled), monthPresets,
                       c.remindBeforeDays.value_or(remindBeforeDays)});
}

ValueMap FollowUpSettings::toMap() const
{
    return {{QStringLiteral("enabled"), enabled},
            {QStringLiteral("dayPresets"), intListValue(dayPresets)},
            {QStringLiteral("monthPresets"), intListValue(monthPresets)},
            {QStringLiteral("remindBeforeDays"), remindBeforeDays}};
}

QDateTime addFollowUpMonths(const QDateTime& time, int months)
{
    // The month is counted on the local calendar, because a UTC time near midnight can fall on
    // another local day. The result is in local time whatever the input used.
    const QDateTime local = time.toLocalTime();
    // QDate::addMonths keeps the day where the target month has it and takes the month's last day otherwise.
    return QDateTime(local.date().addMonths(months), local.time(), Qt::LocalTime);
}

} // namespace models
