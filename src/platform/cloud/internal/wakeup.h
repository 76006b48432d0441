#pragma once

#include <QObject>
#include <coroutine>
#include <deque>

namespace cloud {

// A place where coroutines wait until woken, first come first served. A wake resumes one waiter from the
// event loop, never inside the call that woke it, and a wake with nobody waiting does nothing. Awaiting a
// signal directly is not safe where the signal can fire twice before the waiter runs: the second queued
// call reaches a waiter that has already gone on and freed itself.
class Wakeup : public QObject {
public:
    struct Awaiter {
        Wakeup* wakeup;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) { wakeup->m_waiters.push_back(waiter); }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{this}; }
    void wakeOne();

private:
    std::deque<std::coroutine_handle<>> m_waiters;
};

} // namespace cloud
