#pragma once
// How long the thread's event loop held on to one turn, counted in the thread's own processor time: a busy
// machine that takes the processor away in the middle of a turn adds nothing to it, so a bound holds under
// any load.

#include <QTimer>
#include <QtGlobal>
#include <algorithm>
#include <time.h>

namespace testing_support {

// Processor time this thread has used, in microseconds.
inline qint64 threadCpuMicros()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000 + t.tv_nsec / 1000;
}

// Measures from its making until stop() (or its end): a timer due at every turn notes the processor time
// since the last one.
class LongestTurn {
public:
    LongestTurn()
        : m_turnStarted(threadCpuMicros())
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = threadCpuMicros();
            m_longest = std::max(m_longest, now - m_turnStarted);
            m_turnStarted = now;
        });
        m_timer.start();
    }

    // The longest turn so far, in microseconds of this thread's processor time.
    qint64 stop()
    {
        m_timer.stop();
        return m_longest;
    }

private:
    QTimer m_timer;
    qint64 m_turnStarted;
    qint64 m_longest = 0;
};

} // namespace testing_support
