#pragma once

#include "platform/cloud/internal/wakeup.h"

#include <QCoroTask>
#include <memory>

namespace cloud {

// Turns handed out one at a time, in the order they were asked for. The writes of one client that need no
// reads take one each, so they reach the server, or its queue when the server drops in the middle of them,
// in the order they were made: a later write never lands before an earlier one that was kept.
class WriteOrder {
    struct State {
        Wakeup wakeup;
        bool busy = false;
        int waiting = 0;
    };

public:
    // Held while one write is sent or kept; the next one goes when it is dropped.
    class Turn {
    public:
        Turn() = default;
        explicit Turn(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        Turn(Turn&& other) noexcept = default;
        Turn& operator=(Turn&& other) noexcept = delete;
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn();

    private:
        std::shared_ptr<State> m_state;
    };

    QCoro::Task<Turn> take();

private:
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace cloud
