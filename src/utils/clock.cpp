#include "utils/clock.h"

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

void Clock::setForTesting(std::function<QDateTime()> now)
{
    override() = std::move(now);
}

} // namespace utils
