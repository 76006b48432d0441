#pragma once

#include "platform/cloud/internal/mutation.h"
#include "platform/cloud/internal/query_spec.h"
#include "platform/cloud/internal/stored_document.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QThreadPool;

namespace cloud {

class OfflineIndex;
class OfflineKeeper;
class OfflineTurns;
class SqliteChangeBell;
class SqliteConnection;

// What one person on this computer keeps of a server clinic, in one private file: the last server state
// of every document and query result a read or listener has seen (answers while the server is out of
// reach), and the writes made meanwhile, in order, until the server has them. Every window of that
// person on this computer shares the file.
// What is kept of the server's state (the remember* calls) is written in order on a worker of the store's
// own, through a connection of its own: a year's answer with its index takes a while, and the window's
// thread hands it over and goes on. Every read of the store first waits for what was handed over before
// (catchUp); a caller that must not wait awaits kept() first. The field index of a large collection is
// filled there too, in slices, behind the work handed over later.
class OfflineStore {
public:
    struct PendingWrite {
        qint64 seq = 0;
        QString id; // the server records it when it applies the write, and applies it once
        Timestamp localTime;
        QList<Mutation> mutations;
        // A time of the server's (microseconds) read before the write was first sent; none: never sent.
        std::optional<qint64> sentAfter;
    };

    // "offline/<project>/<account id>.sqlite" in the application-data folder (folder 0700, file 0600).
    static QString fileFor(const QString& projectId, const QString& uid);
    // Fails with the storage's CloudError.
    static std::shared_ptr<OfflineStore> open(const QString& filePath);
    ~OfflineStore();

    // What is kept of one document: whether it was seen at all, and as what (nothing: it did not exist).
    struct Kept {
        bool known = false;
        std::optional<StoredDocument> document;
    };

    // Server state, kept on the worker. A failure to keep it costs only the answer offline: logged, never
    // passed on.
    void remember(const QList<StoredDocument>& documents);
    // Server state kept after the answer was used: a row kept meanwhile from a later answer (a newer
    // version, or the document gone) stays.
    void rememberIfNewer(const QList<StoredDocument>& documents);
    // Documents the server answered that it does not have.
    void rememberMissing(const QStringList& paths);
    // A query's whole answer (its documents are remembered too).
    void rememberResult(const QuerySpec& spec, const QList<StoredDocument>& documents);
    // Ready once everything handed to the worker so far is kept.
    QFuture<void> kept() const;
    // Waits for that on the calling thread.
    void catchUp();
    // Only which documents answer the query (they are kept as they are read; pending ones are not served).
    void rememberResultPaths(const QuerySpec& spec, const QList<StoredDocument>& documents);
    // A commit of this computer the server took (made online, or a kept write that landed): what is kept
    // of its documents follows it until the server's copies are read.
    void rememberWritten(const QList<Mutation>& mutations);
    // As kept, with this person's pending writes on top.
    Kept document(const QString& path);
    // The same query run over what is kept (its last answer and the documents of its scope kept since),
    // with the pending writes on top; nothing when this query was never answered.
    std::optional<QList<StoredDocument>> answer(const QuerySpec& spec);
    // Server answers with the pending writes on top (while writes wait to be sent).
    std::optional<StoredDocument> withPending(const QString& path, std::optional<StoredDocument> base);
    QList<StoredDocument> withPending(const QuerySpec& spec, QList<StoredDocument> serverAnswer);

    // The queue. enqueue is durable when it returns (fails with the storage's CloudError otherwise).
    PendingWrite enqueue(const QList<Mutation>& mutations, const QString& id, Timestamp localTime,
        std::optional<qint64> sentAfter = std::nullopt);
    // Before kept writes go to the server: those never sent are marked as sent after serverTime (durable
    // when it returns). Answers each one's mark, the earliest it has.
    QHash<qint64, qint64> markSent(const QList<qint64>& seqs, qint64 serverTime);
    // In order, read from the file (other windows of this person add to it). A damaged entry (a crash in
    // the middle of writing it) is dropped with a log line, never sent.
    QList<PendingWrite> pending();
    bool hasPending();
    void remove(qint64 seq);

    // Other windows of this person on this computer: ringOthers() after the queue changed wakes them; the
    // bell rings here when another one changed it, and pendingChangedElsewhere() then answers the writes
    // that came or went since this window last read the queue (their documents show otherwise now).
    SqliteChangeBell* bell() const;
    void ringOthers();
    QList<Mutation> pendingChangedElsewhere();

    static QString newWriteId();

    // Documents and answers no read, listener or query needed for this many days are dropped (when the
    // file is opened); the queue and the documents its writes apply over stay.
    static constexpr qint64 keptUnusedDays = 30;
    void forgetUnused();
    // The days above are counted on this clock (none: the system's).
    void setClockForTesting(std::function<Timestamp()> now);

private:
    explicit OfflineStore(std::shared_ptr<SqliteConnection> db);
    // Hands the work to the worker, with the time it was handed over.
    void later(std::function<void(OfflineKeeper&, Timestamp)> work);
    // Fills the index's new fields on the worker, a slice a turn behind the work handed over meanwhile: no
    // read waits for a whole fill (catchUp waits for what was handed over, not for the filling).
    void fillIndexLater();
    OfflineKeeper& keeper();
    Kept keptAsServed(const QString& path);
    QList<StoredDocument> documents(const QStringList& paths);
    // The documents the pending writes touch, as they stand after them (base: the state under them).
    QHash<QString, std::optional<StoredDocument>> applyPending(
        const QList<PendingWrite>& writes, const std::function<std::optional<StoredDocument>(const QString&)>& base);
    void refreshPending();
    void enterPeers();

    std::shared_ptr<SqliteConnection> m_db;
    std::unique_ptr<OfflineIndex> m_index;
    std::function<Timestamp()> m_clock;
    std::unique_ptr<SqliteChangeBell> m_bell;
    QList<PendingWrite> m_pending;
    QHash<qint64, QList<Mutation>> m_heard; // the queue as the last ring found it
    qint64 m_dataVersion = -1;
    bool m_ownChange = true; // this connection changed the queue since it was last read
    std::unique_ptr<OfflineTurns> m_turns;
    std::unique_ptr<OfflineKeeper> m_keeper; // used on the worker only
    QFuture<void> m_kept;
    std::unique_ptr<QThreadPool> m_worker; // last: gone first, once its work is done
};

} // namespace cloud
