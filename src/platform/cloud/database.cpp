#include "platform/cloud/database.h"

#include "platform/cloud/internal/database_core.h"
#include "platform/cloud/internal/listener_registry.h"
#include "platform/cloud/internal/query_spec.h"
#include "platform/cloud/internal/reserved_writes.h"
#include "platform/cloud/internal/transaction_state.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <chrono>

namespace cloud {

Database::Database(std::shared_ptr<DatabaseCore> core)
    : m_core(std::move(core))
{
}

CollectionRef Database::collection(const QString& path) const
{
    return CollectionRef(m_core, ResourcePath::parse(path));
}

DocumentRef Database::doc(const QString& path) const
{
    return DocumentRef(m_core, ResourcePath::parse(path));
}

Query Database::collectionGroup(const QString& collectionId) const
{
    ResourcePath::validateId(collectionId);
    QuerySpec spec;
    spec.collectionGroup = collectionId;
    return Query(m_core, std::make_shared<const QuerySpec>(std::move(spec)));
}

WriteBatch Database::batch() const
{
    return WriteBatch(m_core);
}

QCoro::Task<void> Database::runTransaction(std::function<QCoro::Task<void>(Transaction&)> body) const
{
    const std::shared_ptr<DatabaseCore> core = m_core;
    core->checkUsable();
    // A transaction is decided by the server: while it is out of reach there is nothing to decide on, and
    // nothing of it is kept to send later.
    if (core->backend().servesFromCache())
        throw CloudError(QStringLiteral("unavailable"), QStringLiteral("The clinic's server cannot be reached."));
    // Where the backend lets writers take turns, the turn is held over every attempt: only a plain write
    // of another client between read and commit can make the body run again.
    const std::unique_ptr<TransactionTurn> turn = co_await core->backend().takeTransactionTurn();
    const int attempts = core->backend().transactionAttempts();
    for (int attempt = 1;; ++attempt) {
        QElapsedTimer took;
        took.start();
        core->checkUsable();
        auto state = std::make_shared<TransactionState>(core);
        Transaction transaction(state);
        bool retry = false;
        try {
            co_await body(transaction);
            core->checkWritable();
            co_await checkReservedWrites(core, state->writes);
            co_await core->backend().commit(state->writes, state->reads);
        } catch (const CloudError& e) {
            if (e.code() != QLatin1String("aborted") || attempt >= attempts)
                throw;
            retry = true;
        }
        if (!retry)
            co_return;
        // Racing writers pause for a random time below a growing ceiling, so that one of them gets through.
        const int ceiling = std::max(2, core->backend().retryPauseCeilingMs(attempt, took.elapsed()));
        co_await QCoro::sleepFor(std::chrono::milliseconds(QRandomGenerator::global()->bounded(1, ceiling)));
    }
}

void Database::setPersistenceEnabled(bool enabled)
{
    m_core->setPersistenceEnabled(enabled);
}

bool Database::persistenceEnabled() const
{
    return m_core->persistenceEnabled();
}

void Database::onQueuedWritesRefused(std::function<void(const QStringList&)> handler)
{
    m_core->onQueuedWritesRefused = std::move(handler);
}

void Database::onQueuedWritesLanded(std::function<void(const QStringList&)> handler)
{
    m_core->onQueuedWritesLanded = std::move(handler);
}

void Database::onServerReachedAgain(std::function<void()> handler)
{
    m_core->onServerReachedAgain = std::move(handler);
}

QString Database::projectId() const
{
    return m_core->options().projectId;
}

void Database::setSimulatedFailure(const std::optional<QString>& code)
{
    m_core->simulatedFailure = code;
    if (code)
        m_core->listeners()->failAll(CloudError(*code, QStringLiteral("Simulated failure.")));
}

void Database::setSimulatedReadFailure(const QString& pathOrGroup, const std::optional<QString>& code)
{
    if (code)
        m_core->simulatedReadFailures.insert(pathOrGroup, *code);
    else
        m_core->simulatedReadFailures.remove(pathOrGroup);
}

void Database::setSimulatedWriteFailure(const std::optional<QString>& code)
{
    m_core->simulatedWriteFailure = code;
}

} // namespace cloud
