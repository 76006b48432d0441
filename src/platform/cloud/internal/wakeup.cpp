#include "platform/cloud/internal/wakeup.h"

namespace cloud {

void Wakeup::wakeOne()
{
    // Pending calls are dropped when this object goes, so a late wake never reaches a freed waiter list.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_waiters.empty())
                return;
            const std::coroutine_handle<> next = m_waiters.front();
            m_waiters.pop_front();
            next.resume();
        },
        Qt::QueuedConnection);
}

} // namespace cloud
