/*
 * Fallbacks for a backend that adds nothing of its own: batch and transaction reads both go
 * through getDocument, no turn is taken, and conflicts are met by repeated attempts with growing
 * pauses.
 */
#include "platform/cloud/internal/database_backend.h"

#include "platform/cloud/database.h"

namespace cloud {

QCoro::Task<QList<StoredDocument>> DatabaseBackend::getDocuments(const QStringList& paths, const QStringList& fields)
{
    Q_UNUSED(fields); // whole documents hold them
    QList<StoredDocument> found;
    // Reads run one after another, so found documents keep the order of paths.
    for (const QString& path : paths) {
        std::optional<StoredDocument> d = co_await getDocument(path);
        if (d)
            found.append(std::move(*d));
    }
    co_return found;
}

QCoro::Task<std::optional<StoredDocument>> DatabaseBackend::getDocumentForTransaction(const QString& path)
{
    return getDocument(path);
}

QCoro::Task<std::unique_ptr<TransactionTurn>> DatabaseBackend::takeTransactionTurn()
{
    co_return std::unique_ptr<TransactionTurn>();
}

int DatabaseBackend::transactionAttempts() const
{
    return Database::maxTransactionAttempts;
}

int DatabaseBackend::retryPauseCeilingMs(int attempt, qint64 attemptMs) const
{
    Q_UNUSED(attemptMs);
    // The ceiling doubles per attempt: 8 ms after attempt 1, 32 ms after attempt 3.
    return 4 << attempt;
}

} // namespace cloud
