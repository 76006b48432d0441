#pragma once
// Work that holds no screen, run on the shared worker threads while the window's thread goes on painting
// and answering; the caller resumes on its own thread with the answer, or with what the work threw.

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <optional>
#include <type_traits>

namespace services {

template <class Work> QCoro::Task<std::invoke_result_t<Work&>> offThread(Work work)
{
    using Answer = std::invoke_result_t<Work&>;
    struct Outcome {
        std::optional<Answer> answer;
        std::exception_ptr error;
    };
    QFuture<Outcome> running = QtConcurrent::run([work = std::move(work)]() mutable {
        Outcome outcome;
        try {
            outcome.answer.emplace(work());
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
    Outcome outcome = co_await running;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.answer);
}

} // namespace services
