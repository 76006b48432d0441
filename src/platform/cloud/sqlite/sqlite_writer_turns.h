#pragma once

#include "platform/cloud/internal/database_backend.h"

#include <QCoroTask>
#include <QList>
#include <QLockFile>
#include <QObject>
#include <QPromise>
#include <memory>

namespace cloud {

// The transactions of every client of one project file take turns: within this process one after the
// other, across the processes of this computer through a lock file beside the database. A transaction
// therefore never meets another one between its reads and its commit, and never has to give up because
// several desks write at once.
class SqliteWriterTurns : public QObject {
    Q_OBJECT
public:
    static constexpr int maxWaitMs = 60000;

    explicit SqliteWriterTurns(const QString& databaseFile);
    ~SqliteWriterTurns() override;

    // Fails with "aborted" when no turn came within maxWaitMs.
    QCoro::Task<std::unique_ptr<TransactionTurn>> take();

private:
    void release();
    void wakeWaiters();

    QLockFile m_lock;
    bool m_taken = false;
    // Transactions of this process waiting for the turn; each is woken by the next release, or after a
    // while to look at the clock.
    QList<std::shared_ptr<QPromise<void>>> m_waiters;
};

} // namespace cloud
