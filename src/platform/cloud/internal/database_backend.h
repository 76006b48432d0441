#pragma once

#include "platform/cloud/internal/change_set.h"
#include "platform/cloud/internal/mutation.h"
#include "platform/cloud/internal/query_spec.h"
#include "platform/cloud/internal/stored_document.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace cloud {

// A document version a transaction read: the commit fails with "aborted" when the document's version
// is no longer this one (0: the document must still be missing).
struct ReadVersion {
    QString path;
    qint64 version = 0;
};

// Held by one transaction for its whole length on a backend that lets writers take turns.
class TransactionTurn {
public:
    virtual ~TransactionTurn() = default;
};

// What a storage backend (embedded SQLite, PostgreSQL server) provides. Everything above it (paths,
// checks, merge and sentinel rules, query matching, snapshot diffs, transaction retries) is shared.
// Backends report every commit, their own and other clients', through changed().
class DatabaseBackend : public QObject {
    Q_OBJECT
public:
    ~DatabaseBackend() override = default;

    virtual QCoro::Task<std::optional<StoredDocument>> getDocument(const QString& path) = 0;
    // A transaction's read: what the authority holds now, never an offline copy or a pending write.
    virtual QCoro::Task<std::optional<StoredDocument>> getDocumentForTransaction(const QString& path);
    // The documents at these paths that exist, in any order. By default one read each; a server backend
    // reads them together (live listeners take what a change touched this way). With fields, the documents
    // hold at least those top-level fields (QuerySpec::fields) and are never kept as if whole.
    virtual QCoro::Task<QList<StoredDocument>> getDocuments(const QStringList& paths, const QStringList& fields);
    // Documents matching the query, filtered, ordered, after the cursor and cut to the limit.
    virtual QCoro::Task<QList<StoredDocument>> runQuery(const QuerySpec& spec) = 0;
    virtual QCoro::Task<qint64> runCount(const QuerySpec& spec) = 0;
    // Applies the mutations atomically (Mutation::applyTo on what is stored, server time taken at the
    // commit), after checking the read versions. Nothing is written when anything fails.
    virtual QCoro::Task<void> commit(const QList<Mutation>& mutations, const QList<ReadVersion>& reads) = 0;
    // Waits until this client may run a transaction and holds that turn until the result is dropped. A
    // backend that lets writers take turns never makes them retry against each other; by default every
    // transaction runs at once and a conflict makes it run again.
    virtual QCoro::Task<std::unique_ptr<TransactionTurn>> takeTransactionTurn();
    // How often a transaction runs before a conflict is passed on, and the ceiling of the random pause
    // before attempt n + 1 (milliseconds), given how long attempt n took.
    virtual int transactionAttempts() const;
    virtual int retryPauseCeilingMs(int attempt, qint64 attemptMs) const;

    // Whether answers come from a local cache rather than the authority (never for the embedded one).
    virtual bool servesFromCache() const { return false; }
    // Offline persistence (a setting per app): a server backend then keeps what it has seen and the
    // writes made while the server is out of reach. Nothing changes for the embedded one.
    virtual void setPersistence(bool enabled) { Q_UNUSED(enabled); }
    // Whether reads are still answered (from the offline copy) while servesFromCache().
    virtual bool answersOffline() const { return false; }
    // A listener worked out the query's new answer from the documents a change touched (the server's,
    // not a whole read): the offline copy answers the query so from now on.
    virtual void rememberAnswer(const QuerySpec& spec, const QList<StoredDocument>& documents)
    {
        Q_UNUSED(spec);
        Q_UNUSED(documents);
    }

    // Of the documents a change names, those some listener of this app follows (set by whoever delivers
    // the changes): a backend that reads what a change names before telling it reads only these.
    std::function<QSet<QString>(const ChangeSet&)> followedDocuments;

signals:
    void changed(const cloud::ChangeSet& changes);
    // servesFromCache() turned: listeners deliver their last data from cache, or read afresh.
    void servingChanged();
    // Writes kept while the server was out of reach that it refused when they arrived (a rule, a role
    // taken away): dropped, by document path. Told once per sending.
    void queuedWritesRefused(const QStringList& paths);
    // Writes kept while the server was out of reach that it has now (applied, or found applied before),
    // by the paths of the documents they wrote. Told once per sending, after every write of it was sent.
    void queuedWritesLanded(const QStringList& paths);
    // The server answers again after a cut, and the writes kept meanwhile were sent (landed or refused):
    // work kept elsewhere than in this backend can be finished now. Once per return.
    void serverReachedAgain();
};

} // namespace cloud
