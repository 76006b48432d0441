#include "platform/cloud/internal/write_order.h"

namespace cloud {

WriteOrder::Turn::~Turn()
{
    if (!m_state)
        return;
    // Handed straight to the next in line: one asking meanwhile finds the turn taken and waits behind it.
    if (m_state->waiting > 0)
        m_state->wakeup.wakeOne();
    else
        m_state->busy = false;
}

QCoro::Task<WriteOrder::Turn> WriteOrder::take()
{
    const std::shared_ptr<State> state = m_state;
    if (state->busy) {
        ++state->waiting;
        co_await state->wakeup.wait();
        --state->waiting;
    }
    state->busy = true;
    co_return Turn(state);
}

} // namespace cloud
