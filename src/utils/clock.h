#pragma once

#include <QDateTime>
#include <functional>

namespace utils {

// The time every "today" and "now" of the clinic day is read from, so that tests can move across
// midnight without waiting.
class Clock {
public:
    static QDateTime now(); // local time
    // From now to the start of the next local day (a 23- or 25-hour day included), at least 1 ms.
    static qint64 msecsToNextMidnight();
    // Empty restores the system clock.
    static void setForTesting(std::function<QDateTime()> now);
};

} // namespace utils
