#pragma once

#include "platform/cloud/internal/database_backend.h"

#include <QCoroTask>
#include <QLockFile>
#include <QObject>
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

signals:
    void released();

private:
    void release();

    QLockFile m_lock;
    bool m_taken = false;
};

} // namespace cloud
