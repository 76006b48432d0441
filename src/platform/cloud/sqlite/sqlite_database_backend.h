#pragma once

#include "platform/cloud/internal/database_backend.h"

#include "platform/cloud/field_path.h"
#include "platform/cloud/internal/field_index_rows.h"
#include "platform/cloud/sqlite/sqlite_query_reader.h"
#include "platform/cloud/value.h"

#include <QFuture>
#include <QHash>
#include <QPointer>
#include <QPromise>
#include <QSet>
#include <QTimer>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace cloud {

class SqliteChangeBell;
class SqliteDecodedDocuments;
class SqliteWriterTurns;
class SqliteConnection;
class SqliteAwayReader;
// A row of the embedded field index: fields by the id they are kept under (pairs too, in mode 2).
using SqliteIndexRow = FieldIndexRow<qint64>;

// The embedded backend: documents in one SQLite file per project, shared by every window (process) of
// this computer. The fields queries use are entered in a field index per collection (and per collection
// group) the first time a query needs them (value rows, and one row per array element for
// array-contains), so filters and orderings read a range of the index instead of the collection. A field is
// filled in path order, a slice of a few milliseconds per turn of the event loop, so a large collection
// never holds the window; writers keep the rows of the documents up to where the filling has come, and a
// query waits (without holding the loop) until the fields it reads are filled. Each commit
// appends to a change log and rings the other processes of the file (SqliteChangeBell); they read the
// log from where they left off and tell their listeners which collections changed. Listeners then run
// their queries again; rows that did not change since are not decoded again (SqliteDecodedDocuments).
// Queries, counts and large reads by path run on a worker thread with a connection of its own
// (SqliteAwayReader); writes, index filling and small reads stay on the window's thread.
class SqliteDatabaseBackend : public DatabaseBackend {
    Q_OBJECT
public:
    // One backend per file and process, shared by every app of the same project.
    static std::shared_ptr<SqliteDatabaseBackend> open(const QString& filePath);
    ~SqliteDatabaseBackend() override;

    QCoro::Task<std::optional<StoredDocument>> getDocument(const QString& path) override;
    QCoro::Task<QList<StoredDocument>> getDocuments(const QStringList& paths, const QStringList& fields) override;
    QCoro::Task<QList<StoredDocument>> runQuery(const QuerySpec& spec) override;
    QCoro::Task<qint64> runCount(const QuerySpec& spec) override;
    QCoro::Task<void> commit(const QList<Mutation>& mutations, const QList<ReadVersion>& reads) override;
    QCoro::Task<std::unique_ptr<TransactionTurn>> takeTransactionTurn() override;

    // Synchronous forms (the embedded database is local storage); a query fills what its fields lack first.
    std::optional<StoredDocument> readDocument(const QString& path);
    QList<StoredDocument> query(const QuerySpec& spec);
    qint64 count(const QuerySpec& spec);
    void write(const QList<Mutation>& mutations, const QList<ReadVersion>& reads);

    using IndexScope = SqliteIndexScope;
    // An equality field and an order field indexed together: their rows hold both keys, so a query with
    // equality on the first and ordered by the second reads its result in order.
    using FieldPair = std::pair<FieldPath, FieldPath>;
    // Indexed fields and pairs with the ids their index rows are kept under.
    struct IndexedFields {
        QList<std::pair<qint64, FieldPath>> fields;
        QList<std::pair<qint64, FieldPair>> pairs;
        // Fields still filling, with the path (UTF-8) of the last document entered: later ones have no rows.
        QHash<qint64, QByteArray> filledTo;
    };
    // The time one slice of a field's filling may take on the window's thread.
    static constexpr std::chrono::milliseconds fillSliceBudget { 6 };
    // getDocuments with more paths than this reads them on the worker thread.
    static constexpr qsizetype documentsReadInPlace = 32;

private:
    explicit SqliteDatabaseBackend(std::shared_ptr<SqliteConnection> connection);
    void onRung();
    void joinPeers();
    void leavePeers();
    qint64 currentCommit();
    // Inside a write transaction: the peers to ring once it commits.
    QList<QByteArray> currentPeers();
    QList<QByteArray> peerNames();
    void forgetGonePeers(const QList<QByteArray>& suspects);

    // A field not yet entered is entered; a small one is filled at once unless fillNow is false (a query read
    // away waits for the filling's own turns instead: the window's turn that answers it is already taken).
    qint64 ensureIndexed(const IndexScope& scope, const FieldPath& field, const FieldPath* orderField = nullptr,
        bool fillNow = true);
    // Enters the next documents of a filling field in one write transaction, for at most budget (zero: all of
    // them); true once the field is filled.
    bool fillSlice(qint64 fieldId, std::chrono::milliseconds budget);
    // Queues the field for filling (first when a query waits for it); the future ends when it is filled or
    // its filling failed (then in m_fillFailures).
    QFuture<void> startFilling(qint64 fieldId, bool first);
    void fillNextSlice();
    void finishFilling(qint64 fieldId);
    void fillToEnd(qint64 fieldId);
    // Ends when the field is filled; throws its filling's failure, or "unavailable" when the backend went.
    QCoro::Task<void> untilFilled(qint64 fieldId, QPointer<SqliteDatabaseBackend> self);
    // The answer read on the worker thread, after entering or waiting for each field it finds not filled.
    template <class T> QCoro::Task<T> answerAway(std::function<T(SqliteQueryReader&)> answer);
    const IndexedFields& indexedFieldsOf(
        const QString& parent, const QString& group, QHash<QString, IndexedFields>& cache);
    // Index rows to remove and to add, each with its document's path, gathered over a whole write.
    struct IndexChanges {
        std::vector<std::pair<SqliteIndexRow, QByteArray>> removed;
        std::vector<std::pair<SqliteIndexRow, QByteArray>> added;
        void add(
            const QString& path, const std::vector<SqliteIndexRow>& before, const std::vector<SqliteIndexRow>& after);
    };
    void updateIndex(IndexChanges& changes);

    std::shared_ptr<SqliteConnection> m_db;
    std::unique_ptr<SqliteChangeBell> m_bell;
    std::unique_ptr<SqliteWriterTurns> m_turns;
    std::unique_ptr<SqliteDecodedDocuments> m_decoded;
    std::unique_ptr<SqliteQueryReader> m_reader; // on the window's thread: enters the fields it needs
    std::unique_ptr<SqliteAwayReader> m_away;
    QList<QByteArray> m_gonePeers; // refused our last ring: dropped from the peer table by the next write
    qint64 m_seenCommit = 0;
    QHash<QString, qint64> m_indexed; // ids of "kind|scope|field|pair" known to be filled
    QList<qint64> m_filling; // fields this process fills, the next slice's first
    QHash<qint64, std::shared_ptr<QPromise<void>>> m_fillDone;
    std::map<qint64, CloudError> m_fillFailures;
    QTimer m_fillTimer;
    double m_fillCommitMsPerDocument = 0; // what the last slices' commits took, to end a slice in time
};

} // namespace cloud
