#pragma once

#include <QDateTime>
#include <functional>

namespace utils {

// The time every "today" and "now" of the clinic day is read from, so that tests can move across
// midnight without waiting.
class Clock {
public:
    static QDateTime now(); // local time
    // Empty restores the system clock.
    static void setForTesting(std::function<QDateTime()> now);
};

} // namespace utils
