#pragma once

#include <algorithm>

#include "platform/cloud/internal/database_backend.h"
#include "platform/cloud/internal/document_writes.h"
#include "platform/cloud/internal/write_order.h"
#include "platform/cloud/postgres/pg_change_notice.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <chrono>
#include <memory>
#include <vector>

class QTimer;

namespace cloud {

class OfflineStore;
class PgConnection;
class QueryEngine;
class ServerSession;

// The server backend: the documents of a project in a PostgreSQL database that every computer of the
// clinic connects to. Rows carry the document in the client's binary form plus a field index of
// order-preserving byte keys, so filters and orderings read one range of a B-tree. Commits run in one
// database transaction that locks the rows it reads and writes (a single statement when nothing needs
// reading first); races end in "aborted" and are tried again. The connection is opened on first use, without blocking the event loop. A second connection
// listens on the project's own change channel, where a trigger tells every commit's documents (or, for
// large ones, collections) with a running number, so listeners of documents re-read only when theirs
// changed and queries re-run only for collections that changed; a skipped number means "everything". When the server cannot be
// reached the backend serves from cache: listeners keep their last data, reads and writes fail with
// "unavailable"; the listening connection is reopened with a growing delay and, once it is back, every
// listener reads afresh.
class PostgresDatabaseBackend : public DatabaseBackend {
    Q_OBJECT
public:
    // One backend per app: it works as whoever the app's session says (the signed-in staff member's
    // role, else the limited sign-in role) and re-opens its connection when that changes.
    static std::shared_ptr<PostgresDatabaseBackend> open(const QString& url, const QString& projectId,
                                                         std::shared_ptr<ServerSession> session);
    ~PostgresDatabaseBackend() override;

    QCoro::Task<std::optional<StoredDocument>> getDocument(const QString& path) override;
    QCoro::Task<std::optional<StoredDocument>> getDocumentForTransaction(const QString& path) override;
    QCoro::Task<QList<StoredDocument>> getDocuments(const QStringList& paths, const QStringList& fields) override;
    QCoro::Task<QList<StoredDocument>> runQuery(const QuerySpec& spec) override;
    QCoro::Task<qint64> runCount(const QuerySpec& spec) override;
    QCoro::Task<void> commit(const QList<Mutation>& mutations, const QList<ReadVersion>& reads) override;
    bool servesFromCache() const override { return m_offline; }
    void setPersistence(bool enabled) override;
    bool answersOffline() const override;
    void rememberAnswer(const QuerySpec& spec, const QList<StoredDocument>& documents) override;
    // Clients on other computers cannot take turns: a transaction that meets another runs again after a
    // random pause, more often than on the embedded file, so a busy clinic's desks all get through. The
    // writer it met has committed by then, so the first pauses are short (a desk waits milliseconds, not
    // tens of them) and grow only while the meetings go on. Measured in attempts' lengths they grow the same
    // where attempts are slow (a busy machine or server), up to some 25 of them: pauses that stayed as short
    // as on a quiet machine would keep six writers meeting until they give up.
    int transactionAttempts() const override { return 16; }
    int retryPauseCeilingMs(int attempt, qint64 attemptMs) const override
    {
        const qint64 grown = std::max(qint64(1) << attempt, (attemptMs << attempt) / 8);
        return int(std::min(std::max<qint64>(250, 25 * attemptMs), grown));
    }
    // How often the change feed began to listen, each time on a connection of its own: a test that cuts the
    // server's connections waits for the feed to listen again rather than for time.
    int changeFeedStarts() const { return m_changeFeedStarts; }

private:
    PostgresDatabaseBackend(QString url, QString projectId, std::shared_ptr<ServerSession> session);
    // What the server has, without the offline copy.
    QCoro::Task<std::optional<StoredDocument>> serverDocument(const QString& path);
    QCoro::Task<QList<StoredDocument>> serverDocuments(const QStringList& paths, const QStringList& fields);
    QCoro::Task<QList<StoredDocument>> serverQuery(const QuerySpec& spec);
    // The offline copy of the signed-in person, opened when needed; none while persistence is off, nobody
    // is signed in or it cannot be opened.
    std::shared_ptr<OfflineStore> offlineStore();
    // What is kept of the documents a commit of this client wrote follows it (answers during a cut).
    void keepWritten(std::shared_ptr<OfflineStore> store, const QList<Mutation>& mutations);
    // Keeps the write to send later, and shows it to this client's listeners at once.
    void keep(OfflineStore& store, const QList<Mutation>& mutations, const QString& writeId,
        std::optional<qint64> sentAfter = std::nullopt);
    // Sends the kept writes in order while the server answers.
    QCoro::Task<void> sendKept();
    void scheduleSending();
    // Tells of the server's return once a cut ended and nothing kept waits for it any more.
    void tellReturnIfSent();
    // The bell of the offline copy rang: another window of this person kept or sent writes.
    void keptElsewhere();
    QCoro::Task<std::shared_ptr<PgConnection>> connection();
    QCoro::Task<QList<StoredDocument>> readByPaths(PgConnection& db, const QStringList& paths,
                                                   const QStringList& fields);
    QCoro::Task<QList<StoredDocument>> queryByIndexEquality(PgConnection& db, const QuerySpec& spec,
                                                            const QueryEngine& engine);
    // paired: an equality filter (one value) whose documents alone are walked in order, or none.
    QCoro::Task<QList<StoredDocument>> queryByOrder(
        PgConnection& db, const QuerySpec& spec, const QueryEngine& engine, const QueryFilter* paired);
    QCoro::Task<QList<StoredDocument>> queryByPath(PgConnection& db, const QuerySpec& spec, const QueryEngine& engine);
    QCoro::Task<QList<StoredDocument>> queryTables(PgConnection& db, const QuerySpec& spec, const QueryEngine& engine);
    // Asks the server again whether the login may name the tables; true when that changed.
    QCoro::Task<bool> tableRightsChanged(PgConnection& db);
    // For a login without the tables: every document of the query's scope, through the server's function.
    QCoro::Task<QList<StoredDocument>> queryThroughServer(
        PgConnection& db, const QuerySpec& spec, const QueryEngine& engine);
    // Asks the server once for the paired index of two fields; false where it has none.
    QCoro::Task<bool> ensureIndexPair(PgConnection& db, const QString& equalityField, const QString& orderField);
    QCoro::Task<void> refreshStatistics();
    // The kept writes a commit is (each id recorded, and refused when applied before), and a time of the
    // server's read before any of them was first sent (none: checked by id alone).
    struct KeptWriteIds {
        QStringList ids;
        std::optional<qint64> sentAfter;
    };
    QCoro::Task<ChangeSet> commitBlind(
        PgConnection& db, const QList<DocumentWrite>& writes, const KeptWriteIds& writeIds);
    // A transaction's commit planned from what it read, in one round trip; none when it cannot be (a
    // document it writes was not read by it) and the long way (commitOnce) must take it.
    QCoro::Task<std::optional<ChangeSet>> commitChecked(PgConnection& db, const QList<Mutation>& mutations,
        const QList<ReadVersion>& reads, const KeptWriteIds& writeIds);
    QCoro::Task<ChangeSet> commitOnce(PgConnection& db, const QList<Mutation>& mutations,
        const QList<ReadVersion>& reads, const KeptWriteIds& writeIds);
    QCoro::Task<void> commitWith(QList<Mutation> mutations, QList<ReadVersion> reads, KeptWriteIds writeIds);
    // A time of the server's from before this call, read when the connection was made: what a write sent
    // after it says of when it was first sent. Fails as connecting does.
    QCoro::Task<qint64> serverTimeBeforeSending();

    QCoro::Task<void> followChanges();
    // Until the app's session changes (or the backend ends).
    QCoro::Task<void> sessionChange();
    // What the notifications waiting on the listening connection name (a hint: anyone who hears the
    // channel can send on it).
    ChangeSet takeNotifications(PgConnection& listen);
    // The few documents the notices named, read on the listening connection (its server process is awake
    // for the notice, where the data connection's sleeps) and carried to the listeners as the server
    // answered them. Left to the listeners' own reads when the server refuses, when they are many, or when
    // this client told of changes of its own meanwhile (the answer may be older than those). Answers the
    // documents read, for the offline copy.
    QCoro::Task<QList<StoredDocument>> readNamed(PgConnection& listen, ChangeSet& changes);
    // Brings the offline copy's view of the writes kept on this computer up to date (ahead of withPending).
    void lookAtKeptWrites();
    // Keeps documents the change feed read in the offline copy once the listeners have had them.
    void keepReadLater(const QList<StoredDocument>& documents);
    // Tells the listeners of changes; counted, so that an answer read before a change told since is not
    // carried over it.
    void tell(const ChangeSet& changes);
    quint64 m_changesTold = 0;
    void setOffline(bool offline);
    void connectionLost();
    // The feed's connection went silent: every connection on the same way to the server is given up.
    void giveUpSilentServer();
    // The change feed gives up its connection and listens again at once (not a lost connection).
    void relisten();

    // A document a transaction read (version 0 and nothing stored: missing), with the server's clock at
    // that read, by path.
    struct TransactionRead {
        qint64 version = 0;
        StoredState stored;
        qint64 serverMicros = 0;
        std::chrono::steady_clock::time_point at;
    };
    QHash<QString, TransactionRead> m_transactionReads;
    // What a commit that met a changed document found locked: the documents as they stand, which the
    // transaction's next run reads without asking the server again (its commit checks them as any read).
    struct RetryRead {
        TransactionRead read;
        std::optional<StoredDocument> document;
    };
    QHash<QString, RetryRead> m_retryReads;

    QString m_url;
    QString m_project;
    // Credentials: both connections sign in as the session's current role and are opened again when it
    // changes.
    std::shared_ptr<ServerSession> m_session;
    void onSessionChanged();
    std::shared_ptr<PgConnection> m_db;
    qint64 m_serverTimeAtConnect = 0; // of m_db, microseconds
    // Whether m_db's login may name the tables in its reads (it reads all of the clinic); otherwise it reads
    // through the server's functions. Every login writes through them.
    bool m_tableRights = true;
    std::shared_ptr<PgConnection> m_listen;
    std::shared_ptr<PgConnection> m_listenStarting; // the change feed's next connection, until it listens
    std::vector<std::weak_ptr<PgConnection>> m_opening; // connections for statements, until they are open
    bool m_following = false;
    int m_changeFeedStarts = 0;
    PgChangeSequence m_changeNumbers; // of the notifications heard on m_listen
    bool m_hearing = false; // m_listen hears the project's changes
    bool m_relisten = false; // m_listen was given up to listen again
    bool m_listenAgain = false; // asked to listen again while no listen was open yet
    QSet<QString> m_indexPairs; // "equality field\x1Forder field" the server keeps
    bool m_noIndexPairs = false;
    qsizetype m_writtenSinceStatistics = 0;
    bool m_offline = false;
    bool m_cutEnded = false; // the server answers again; its return is told once the kept writes are sent
    bool m_persistence = true;
    std::shared_ptr<OfflineStore> m_store;
    QMetaObject::Connection m_bellHeard;
    QString m_storeFile;
    WriteOrder m_writeOrder;
    bool m_sending = false;
    bool m_sendScheduled = false;
    QTimer* m_pause = nullptr; // the reconnect delay under way, if any
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace cloud
