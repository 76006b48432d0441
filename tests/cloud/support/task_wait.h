#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QEventLoop>
#include <exception>
#include <optional>

// Runs a task to its end in a nested event loop and passes its failure on. (QCoro::waitFor never
// returns when the awaited task fails, so it is not used here.)
namespace cloudtest {

template <class T>
T waitTask(QCoro::Task<T>&& task)
{
    std::optional<T> result;
    std::exception_ptr failure;
    bool done = false;
    auto runner = [](QCoro::Task<T> t, std::optional<T>& r, std::exception_ptr& f, bool& d) -> QCoro::Task<void> {
        try {
            r.emplace(co_await std::move(t));
        } catch (...) {
            f = std::current_exception();
        }
        d = true;
    };
    QCoro::Task<void> running = runner(std::move(task), result, failure, done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}

inline void waitTask(QCoro::Task<void>&& task)
{
    std::exception_ptr failure;
    bool done = false;
    auto runner = [](QCoro::Task<void> t, std::exception_ptr& f, bool& d) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
            f = std::current_exception();
        }
        d = true;
    };
    QCoro::Task<void> running = runner(std::move(task), failure, done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace cloudtest
