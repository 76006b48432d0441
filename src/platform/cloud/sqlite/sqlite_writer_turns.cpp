#include "platform/cloud/sqlite/sqlite_writer_turns.h"

#include "platform/cloud/value.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <chrono>

namespace cloud {

namespace sqlite_turns_detail {

class HeldTurn : public TransactionTurn {
public:
    HeldTurn(QPointer<SqliteWriterTurns> turns, std::function<void()> release)
        : m_turns(std::move(turns)), m_release(std::move(release))
    {
    }
    ~HeldTurn() override
    {
        if (m_turns)
            m_release();
    }

private:
    QPointer<SqliteWriterTurns> m_turns;
    std::function<void()> m_release;
};

} // namespace sqlite_turns_detail

SqliteWriterTurns::SqliteWriterTurns(const QString& databaseFile)
    : m_lock(databaseFile + QStringLiteral(".writer-lock"))
{
}

SqliteWriterTurns::~SqliteWriterTurns()
{
    if (m_taken)
        m_lock.unlock();
}

QCoro::Task<std::unique_ptr<TransactionTurn>> SqliteWriterTurns::take()
{
    QPointer<SqliteWriterTurns> self(this);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (!self)
            throw CloudError(QStringLiteral("unavailable"), QStringLiteral("The database was closed."));
        if (!self->m_taken) {
            if (self->m_lock.tryLock(0)) {
                self->m_taken = true;
                co_return std::make_unique<sqlite_turns_detail::HeldTurn>(self, [self] { self->release(); });
            }
            // Another process of this computer runs a transaction on the file: look again shortly.
            co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        } else {
            // Woken by a promise rather than by a signal with a time-out: a time-out and the signal could
            // both be on their way, and the later one would wake a waiter that is gone.
            auto woken = std::make_shared<QPromise<void>>();
            woken->start();
            self->m_waiters.removeIf([](const auto& waiter) { return waiter->future().isFinished(); });
            self->m_waiters.append(woken);
            QTimer::singleShot(500, self.data(), [woken] {
                if (!woken->future().isFinished())
                    woken->finish();
            });
            QFuture<void> turnOrTime = woken->future();
            co_await turnOrTime;
        }
        if (waited.elapsed() > maxWaitMs)
            throw CloudError(QStringLiteral("aborted"), QStringLiteral("No turn to write came in time."));
    }
}

void SqliteWriterTurns::release()
{
    m_lock.unlock();
    m_taken = false;
    // Waiters resume from the event loop, not inside the ending transaction's clean-up.
    QMetaObject::invokeMethod(this, &SqliteWriterTurns::wakeWaiters, Qt::QueuedConnection);
}

void SqliteWriterTurns::wakeWaiters()
{
    for (const std::shared_ptr<QPromise<void>>& woken : std::exchange(m_waiters, {})) {
        if (!woken->future().isFinished())
            woken->finish();
    }
}

} // namespace cloud
