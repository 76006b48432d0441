/*
 * Reads the time through one replaceable function, which the midnight wait follows too; an empty
 * function means the system clock.
 */
#include "utils/clock.h"

#include <algorithm>

namespace utils {

namespace {

std::function<QDateTime()>& override()
{
    static std::function<QDateTime()> now;
    return now;
}

} // namespace

QDateTime Clock::now()
{
    return override() ? override()() : QDateTime::currentDateTime();
}

qint64 Clock::msecsToNextMidnight()
{
    const QDateTime current = now();
    const QDateTime midnight = current.date().addDays(1).startOfDay();
    // At 23:59:59.400 local time this gives 600; the floor keeps the result positive.
    return std::max<qint64>(1, current.msecsTo(midnight));
}

void Clock::setForTesting(std::function<QDateTime()> now)
{
    override() = std::move(now);
}

} // namespace utils
