#include "platform/cloud/sqlite/sqlite_writer_turns.h"

#include "platform/cloud/value.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QPointer>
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
            co_await qCoro(self.data(), &SqliteWriterTurns::released, std::chrono::milliseconds(500));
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
    QMetaObject::invokeMethod(this, &SqliteWriterTurns::released, Qt::QueuedConnection);
}

} // namespace cloud
