#pragma once

#include <QObject>

namespace utils {

// Tells when the computer's clock was set: a manual change, or a correction after the computer slept. A timer
// armed for a time of day (the move to the new day at midnight) runs on elapsed time and must be armed again
// then. One per process, on the thread that first asks for it.
class ClockChanges : public QObject {
    Q_OBJECT
public:
    static ClockChanges& instance();
    ~ClockChanges() override;

    // Reports a move of the clock as the system would (tests that move the test clock call it).
    void announce();

signals:
    void moved();

private:
    ClockChanges();
    void watchSystemClock();
    void systemClockSet();

    int m_descriptor = -1;
};

} // namespace utils
