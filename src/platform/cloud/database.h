#pragma once

#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/query.h"
#include "platform/cloud/transaction.h"
#include "platform/cloud/write_batch.h"

#include <QCoroTask>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace cloud {

class DatabaseCore;

// The document database of one cloud app. A cheap handle: copies share the same client.
class Database {
public:
    static constexpr int maxTransactionAttempts = 5;

    Database() = default;
    explicit Database(std::shared_ptr<DatabaseCore> core);

    CollectionRef collection(const QString& path) const;
    DocumentRef doc(const QString& path) const;
    Query collectionGroup(const QString& collectionId) const;
    WriteBatch batch() const;

    // Runs body (reads, then writes) atomically, again from the start when a document it read changed
    // before the commit, at most maxTransactionAttempts times; then the last failure ("aborted") is
    // passed on. A failure thrown by body itself ends the transaction at once, with nothing written.
    // Inside a coroutine, keep body in a named variable before co_await runTransaction(body): GCC 12
    // destroys temporaries of a co_await expression (a lambda converted in place) twice.
    template <class T>
    QCoro::Task<T> runTransaction(std::function<QCoro::Task<T>(Transaction&)> body) const
    {
        std::optional<T> result;
        // Named, not a temporary: GCC 12 destroys temporaries of a co_await expression twice.
        const std::function<QCoro::Task<void>(Transaction&)> wrapped
            = [&body, &result](Transaction& t) -> QCoro::Task<void> { result = co_await body(t); };
        co_await runTransaction(wrapped);
        co_return std::move(*result);
    }
    QCoro::Task<void> runTransaction(std::function<QCoro::Task<void>(Transaction&)> body) const;

    // Offline persistence: kept per app; the embedded backend is always local. With it on, the server
    // backend keeps, per signed-in person, what reads and listeners have seen and answers from it (served
    // from cache) while the server is out of reach; writes without a transaction made meanwhile are
    // acknowledged here, shown at once, kept on disk and sent in order, once each, when it is back.
    // Transactions fail with "unavailable" while it is out of reach.
    void setPersistenceEnabled(bool enabled);
    bool persistenceEnabled() const;
    // Told (once per sending) of kept writes the server refused when they arrived: they are dropped.
    void onQueuedWritesRefused(std::function<void(const QStringList& paths)> handler);
    // Told (once per sending) of kept writes the server now has, by the documents they wrote: work that
    // must see what other computers wrote meanwhile (and could not be kept, as it reads first) follows.
    void onQueuedWritesLanded(std::function<void(const QStringList& paths)> handler);
    // Told when the server answers again after a cut, once the writes kept meanwhile were sent: work kept
    // outside this database (a journal of its own) can be finished now. Never for the embedded backend.
    void onServerReachedAgain(std::function<void()> handler);

    QString projectId() const;
    bool isValid() const { return bool(m_core); }

    // Every operation and listener of this app fails with the given code until cleared (tests of the
    // error paths of callers).
    void setSimulatedFailure(const std::optional<QString>& code);
    // Every write fails with the given code while reads and listeners still answer (a database whose
    // rules refuse this user's writes).
    void setSimulatedWriteFailure(const std::optional<QString>& code);
    // Reads of one document path, or queries of one collection path or collection-group id, fail with the
    // given code while everything else answers; none clears it.
    void setSimulatedReadFailure(const QString& pathOrGroup, const std::optional<QString>& code);

    const std::shared_ptr<DatabaseCore>& core() const { return m_core; }

private:
    std::shared_ptr<DatabaseCore> m_core;
};

} // namespace cloud
