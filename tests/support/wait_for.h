#pragma once
// Runs a task to its end in a nested event loop and hands back its result, rethrowing its exception.
// Use this rather than QCoro::waitFor: the QCoro 0.8 version never returns when the task throws.

#include <QCoroTask>
#include <QEventLoop>
#include <exception>
#include <optional>
#include <type_traits>

namespace testing_support {

// Signing in or creating an account hashes the password (Argon2id), which takes seconds on a loaded machine.
// A time-limited wait for one (QTRY_*_WITH_TIMEOUT) gets this long, so that only a real fault fails it.
inline constexpr int kPasswordHashWaitMs = 20000;

namespace detail {

struct TaskEnd {
    QEventLoop loop;
    std::exception_ptr error;
    bool done = false;

    void finish()
    {
        done = true;
        loop.quit();
    }
    void wait()
    {
        if (!done)
            loop.exec();
        if (error)
            std::rethrow_exception(error);
    }
};

template <typename T>
QCoro::Task<void> runToEnd(QCoro::Task<T> task, std::optional<T>* result, TaskEnd* end)
{
    try {
        result->emplace(co_await std::move(task));
    } catch (...) {
        end->error = std::current_exception();
    }
    end->finish();
}

inline QCoro::Task<void> runToEnd(QCoro::Task<void> task, TaskEnd* end)
{
    try {
        co_await std::move(task);
    } catch (...) {
        end->error = std::current_exception();
    }
    end->finish();
}

} // namespace detail

template <typename T>
T waitFor(QCoro::Task<T> task)
{
    detail::TaskEnd end;
    std::optional<T> result;
    auto runner = detail::runToEnd<T>(std::move(task), &result, &end);
    end.wait();
    return std::move(*result);
}

inline void waitFor(QCoro::Task<void> task)
{
    detail::TaskEnd end;
    auto runner = detail::runToEnd(std::move(task), &end);
    end.wait();
}

} // namespace testing_support
