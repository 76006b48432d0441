#include "utils/clock_changes.h"

#include <QSocketNotifier>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>
#endif

namespace utils {

ClockChanges& ClockChanges::instance()
{
    static ClockChanges* changes = new ClockChanges; // lives as long as the process; never deleted on exit
    return *changes;
}

ClockChanges::ClockChanges()
{
    watchSystemClock();
}

ClockChanges::~ClockChanges()
{
#ifdef Q_OS_LINUX
    if (m_descriptor >= 0)
        ::close(m_descriptor);
#endif
}

void ClockChanges::announce()
{
    emit moved();
}

#ifdef Q_OS_LINUX
namespace {

// A timer on the wall clock due in the far future that the system cancels whenever the clock is set: its
// descriptor turns readable then, and reading it fails with ECANCELED. No polling.
bool armCancelOnSet(int descriptor)
{
    itimerspec far{};
    far.it_value.tv_sec = time_t(1) << 40;
    return ::timerfd_settime(descriptor, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &far, nullptr) == 0;
}

} // namespace
#endif

void ClockChanges::watchSystemClock()
{
#ifdef Q_OS_LINUX
    m_descriptor = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_descriptor < 0)
        return;
    if (!armCancelOnSet(m_descriptor)) {
        ::close(m_descriptor);
        m_descriptor = -1;
        return;
    }
    auto* notifier = new QSocketNotifier(m_descriptor, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &ClockChanges::systemClockSet);
#endif
}

void ClockChanges::systemClockSet()
{
#ifdef Q_OS_LINUX
    quint64 expirations = 0;
    const ssize_t got = ::read(m_descriptor, &expirations, sizeof expirations);
    if (got >= 0 || errno != ECANCELED)
        return;
    armCancelOnSet(m_descriptor);
    emit moved();
#endif
}

} // namespace utils
