#pragma once
// Work that holds no screen, run on the shared worker threads while the window's thread goes on painting
// and answering; the caller resumes on its own thread with the answer, or with what the work threw.

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace platform {

template <class Work> QCoro::Task<std::invoke_result_t<Work&>> offThread(Work work)
{
    using Answer = std::invoke_result_t<Work&>;
    struct Outcome {
        std::optional<Answer> answer;
        std::exception_ptr error;
    };
    // What the work holds (a year's snapshot handed over to it) is let go on the worker too: freeing tens of
    // thousands of documents takes as long as reading them. The answer is handed over in a slot of its own
    // and moved out of it: a future keeping it would hand back a copy and free its own when the last
    // watcher goes, from the event loop, on the window's thread.
    auto held = std::make_shared<std::optional<Work>>(std::move(work));
    auto slot = std::make_shared<Outcome>();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> running = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([held, slot, promise]() {
        try {
            slot->answer.emplace((**held)());
        } catch (...) {
            slot->error = std::current_exception();
        }
        held->reset();
        promise->finish();
    });
    co_await running;
    Outcome outcome = std::move(*slot);
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.answer);
}

// Lets go of a value on a worker: a year's records take as long to free as to read.
template <class Value> void letGoOffThread(Value value)
{
    // Past the application's end (a save still running when the window closed ends at exit) there are no
    // workers left: the value goes here.
    QThreadPool* workers = QThreadPool::globalInstance();
    if (!workers)
        return;
    auto held = std::make_shared<std::optional<Value>>(std::move(value));
    workers->start([held]() { held->reset(); });
}

} // namespace platform
