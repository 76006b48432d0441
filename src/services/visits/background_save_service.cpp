/*
 * Keeps a list of saves that run on without their caller, and lets other code wait for them up to
 * a limit. Each save leaves the list when it ends, whether it succeeded or threw, and its finished
 * signal wakes the waiters.
 */
#include "services/visits/background_save_service.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QCoroTimer>

namespace services {

BackgroundSaveService& BackgroundSaveService::instance()
{
    static BackgroundSaveService service;
    return service;
}

BackgroundSaveService::BackgroundSaveService(QObject* parent)
    : QObject(parent)
{
}

void BackgroundSaveService::track(QCoro::Task<void> save)
{
    auto tracked = std::make_shared<background_save_detail::TrackedSave>();
    // Listed before the save is awaited, since one that ends at once is erased by the coroutine
    // below.
    m_inFlight.push_back(tracked);
    emit changed();
    QPointer<BackgroundSaveService> self(this);
    // Everything is passed as a parameter, not captured: the lambda object dies at the end of this
    // statement, while parameters live on in the coroutine's frame.
    [](QCoro::Task<void> task, std::shared_ptr<background_save_detail::TrackedSave> entry,
       QPointer<BackgroundSaveService> owner) -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (const std::exception& e) {
            qDebug().noquote() << "[background_save] failed: " + QString::fromUtf8(e.what());
        } catch (...) {
            qDebug().noquote() << "[background_save] failed: unknown error";
        }
        entry->done = true;
        // The service may have been destroyed during the wait; entry keeps the tracked save alive
        // for the last signal.
        if (owner) {
            std::erase(owner->m_inFlight, entry);
            emit owner->changed();
        }
        emit entry->finished();
    }(std::move(save), tracked, self);
}

QCoro::Task<void> BackgroundSaveService::whenIdle(std::chrono::milliseconds longestWait)
{
    QPointer<BackgroundSaveService> self(this);
    QElapsedTimer clock;
    clock.start();
    while (self && !self->m_inFlight.empty()) {
        // The limit covers all rounds together: with 5000 ms, a save ending after 2000 leaves 3000
        // for the next.
        const qint64 left = longestWait.count() - clock.elapsed();
        if (left <= 0)
            co_return;
        // Wake on the first save that ends or at the deadline, then look again: saves tracked meanwhile
        // are waited for within the same limit.
        QTimer deadline;
        deadline.setSingleShot(true);
        deadline.start(int(left));
        // A copy, because finishing saves erase from the list during the wait.
        const auto pending = self->m_inFlight;
        // Declared after the timer, so it is destroyed first and cuts the connections whose
        // lambdas refer to that timer.
        QObject wake;
        for (const auto& entry : pending)
            QObject::connect(entry.get(), &background_save_detail::TrackedSave::finished, &wake,
                             [&deadline] { deadline.stop(); deadline.start(0); });
        // The timer itself is awaited: awaiting its private timeout() signal binds a reference to null.
        co_await deadline;
    }
}

QCoro::Task<std::optional<QString>> OcrService::recognizeText(QByteArray)
{
    co_return std::nullopt;
}

} // namespace services
