#include "platform/cloud/sqlite/sqlite_database_backend.h"

#include "platform/cloud/internal/document_writes.h"
#include "platform/cloud/internal/query_engine.h"
#include "platform/cloud/internal/value_codec.h"
#include "platform/cloud/sqlite/sqlite_away_reader.h"
#include "platform/cloud/sqlite/sqlite_change_bell.h"
#include "platform/cloud/sqlite/sqlite_connection.h"
#include "platform/cloud/sqlite/sqlite_decoded_documents.h"
#include "platform/cloud/sqlite/sqlite_query_reader.h"
#include "platform/cloud/sqlite/sqlite_writer_turns.h"

#include <QCoroFuture>
#include <QDebug>
#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <algorithm>
#include <map>
#include <vector>

namespace cloud {

namespace {
// Commits kept in the change log for processes that fall behind; one that falls further re-reads
// everything.
constexpr qint64 changeLogKeep = 20000;
// A collection changed in more documents than this by one commit is logged whole: a large import does
// not write a log row per document, and its listeners read the collection again in any case.
constexpr qsizetype loggedDocumentsPerCollection = 64;

// Thrown by a query that reads a field whose filling has not reached the end yet; nothing was read.
struct FieldStillFilling {
    qint64 fieldId;
};

// Index rows of one document for the given fields: the value, and each distinct element of an array;
// for each pair present in the document, one row with both values. A field still filling has rows only for
// the documents it has come to.
std::vector<SqliteIndexRow> indexRows(
    const std::optional<ValueMap>& data, const SqliteDatabaseBackend::IndexedFields& indexed, const QString& path = {})
{
    std::vector<SqliteIndexRow> rows;
    if (!data)
        return rows;
    QByteArray utf8Path;
    if (!indexed.filledTo.isEmpty())
        utf8Path = path.toUtf8();
    const auto entered = [&](qint64 id) {
        const auto it = indexed.filledTo.constFind(id);
        return it == indexed.filledTo.constEnd() || utf8Path <= *it;
    };
    for (const auto& [name, field] : indexed.fields) {
        if (!entered(name))
            continue;
        const std::optional<Value> v = QueryEngine::fieldValue(*data, field);
        if (!v)
            continue;
        rows.push_back({ name, 0, ValueCodec::indexKey(*v) });
        if (v->isArray()) {
            for (const Value& e : v->toList())
                rows.push_back({ name, 1, ValueCodec::indexKey(e) });
        }
    }
    for (const auto& [name, pair] : indexed.pairs) {
        if (!entered(name))
            continue;
        const auto& [equality, order] = pair;
        const std::optional<Value> a = QueryEngine::fieldValue(*data, equality);
        const std::optional<Value> b = a ? QueryEngine::fieldValue(*data, order) : std::nullopt;
        if (b)
            rows.push_back({ name, sqlite_index::pairMode,
                sqlite_index::pairPrefix(ValueCodec::indexKey(*a)) + ValueCodec::indexKey(*b) });
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}
} // namespace

std::shared_ptr<SqliteDatabaseBackend> SqliteDatabaseBackend::open(const QString& filePath)
{
    static std::map<QString, std::weak_ptr<SqliteDatabaseBackend>> backends;
    std::shared_ptr<SqliteConnection> connection = SqliteConnection::open(filePath);
    auto it = backends.find(connection->filePath());
    if (it != backends.end()) {
        if (auto existing = it->second.lock())
            return existing;
    }
    std::shared_ptr<SqliteDatabaseBackend> backend(new SqliteDatabaseBackend(connection));
    backends[connection->filePath()] = backend;
    return backend;
}

SqliteDatabaseBackend::SqliteDatabaseBackend(std::shared_ptr<SqliteConnection> connection)
    : m_db(std::move(connection))
    , m_bell(std::make_unique<SqliteChangeBell>(m_db->filePath()))
    , m_turns(std::make_unique<SqliteWriterTurns>(m_db->filePath()))
    , m_decoded(std::make_unique<SqliteDecodedDocuments>())
    , m_reader(std::make_unique<SqliteQueryReader>(*m_db, *m_decoded,
          [this](const SqliteIndexScope& scope, const FieldPath& field, const FieldPath* orderField) {
              return ensureIndexed(scope, field, orderField);
          }))
    , m_away(std::make_unique<SqliteAwayReader>(m_db->filePath()))
{
    connect(m_bell.get(), &SqliteChangeBell::rung, this, [this] { onRung(); });
    joinPeers();
    m_fillTimer.setSingleShot(true);
    m_fillTimer.setInterval(1);
    connect(&m_fillTimer, &QTimer::timeout, this, [this] { fillNextSlice(); });
    // Fields left half filled (the program ended, or another window began them) go on filling.
    QList<qint64> unfilled;
    try {
        SqliteStatement s = m_db->statement("SELECT id FROM indexed_fields WHERE filled_to IS NOT NULL ORDER BY id");
        while (s.step())
            unfilled.append(s.integer(0));
    } catch (const CloudError&) {
        // Queries that need them start them again.
    }
    for (const qint64 id : std::as_const(unfilled))
        startFilling(id, false);
}

SqliteDatabaseBackend::~SqliteDatabaseBackend()
{
    m_away.reset(); // waits for a read under way
    leavePeers();
}

// Entered in the peer table and the commit we start from read in one transaction: every later commit
// rings us.
void SqliteDatabaseBackend::joinPeers()
{
    if (m_bell->name().isEmpty()) {
        m_seenCommit = currentCommit();
        return;
    }
    SqliteWriteTransaction tx(*m_db);
    // Peers that ended without leaving (a crash) are dropped now rather than rung by every commit.
    forgetGonePeers(peerNames());
    {
        SqliteStatement s = m_db->statement("INSERT OR REPLACE INTO peers(name) VALUES(?1)");
        s.bindBlob(1, m_bell->name()).run();
    }
    m_seenCommit = currentCommit();
    tx.commit();
}

void SqliteDatabaseBackend::leavePeers()
{
    if (m_bell->name().isEmpty())
        return;
    try {
        SqliteStatement s = m_db->statement("DELETE FROM peers WHERE name=?1");
        s.bindBlob(1, m_bell->name()).run();
    } catch (const CloudError&) {
        // Left in the table, the name is dropped by the first commit it refuses.
    }
}

QList<QByteArray> SqliteDatabaseBackend::peerNames()
{
    QList<QByteArray> peers;
    SqliteStatement s = m_db->statement("SELECT name FROM peers");
    while (s.step())
        peers.append(s.blob(0));
    return peers;
}

// Asked again before they go: a process that took the same name since must stay.
void SqliteDatabaseBackend::forgetGonePeers(const QList<QByteArray>& suspects)
{
    if (suspects.isEmpty())
        return;
    for (const QByteArray& gone : m_bell->ring(suspects, 0)) {
        SqliteStatement s = m_db->statement("DELETE FROM peers WHERE name=?1");
        s.bindBlob(1, gone).run();
    }
}

QList<QByteArray> SqliteDatabaseBackend::currentPeers()
{
    forgetGonePeers(std::exchange(m_gonePeers, {}));
    return peerNames();
}

qint64 SqliteDatabaseBackend::currentCommit()
{
    SqliteStatement s = m_db->statement("SELECT value FROM meta WHERE key='commit'");
    return s.step() ? s.integer(0) : 0;
}

void SqliteDatabaseBackend::onRung()
{
    // Every commit logs at least one row, so a first row past the next commit means the log was pruned
    // beyond what we saw.
    ChangeSet changes;
    qint64 newest = m_seenCommit;
    try {
        SqliteStatement s = m_db->statement(
            "SELECT commit_seq, parent, grp, path FROM changes WHERE commit_seq > ?1 ORDER BY commit_seq");
        s.bind(1, m_seenCommit);
        while (s.step()) {
            const qint64 commit = s.integer(0);
            if (newest == m_seenCommit && commit > m_seenCommit + 1)
                changes.everything = true;
            newest = commit;
            if (s.isNull(3))
                changes.add(s.text(1), s.text(2));
            else
                changes.addDocument(s.text(3), s.text(1), s.text(2));
        }
    } catch (const CloudError&) {
        // The listeners find the failure themselves when they read again.
        changes.everything = true;
    }
    m_seenCommit = newest;
    if (!changes.isEmpty())
        emit changed(changes);
}

const SqliteDatabaseBackend::IndexedFields& SqliteDatabaseBackend::indexedFieldsOf(
    const QString& parent, const QString& group, QHash<QString, IndexedFields>& cache)
{
    auto it = cache.find(parent);
    if (it != cache.end())
        return *it;
    IndexedFields fields;
    SqliteStatement s = m_db->statement("SELECT id, field, order_field, filled_to FROM indexed_fields WHERE (kind=0 "
                                        "AND name=?1) OR (kind=1 AND name=?2)");
    s.bind(1, parent).bind(2, group);
    while (s.step()) {
        const qint64 id = s.integer(0);
        if (!s.isNull(3))
            fields.filledTo.insert(id, s.blob(3));
        const FieldPath field = FieldPath::fromCanonical(s.text(1));
        const QString order = s.text(2);
        if (order.isEmpty())
            fields.fields.append({ id, field });
        else
            fields.pairs.append({ id, { field, FieldPath::fromCanonical(order) } });
    }
    return *cache.insert(parent, fields);
}

// Rows are written in index order: neighbouring rows share pages, so a batch touches each page once in
// a row rather than jumping across the index for every document.
void SqliteDatabaseBackend::updateIndex(IndexChanges& changes)
{
    std::sort(changes.removed.begin(), changes.removed.end());
    std::sort(changes.added.begin(), changes.added.end());
    for (const auto& [row, path] : changes.removed) {
        SqliteStatement s
            = m_db->statement("DELETE FROM field_index WHERE field_id=?1 AND mode=?2 AND key=?3 AND path=?4");
        s.bind(1, row.field).bind(2, qint64(row.mode)).bindBlob(3, row.key).bindUtf8(4, path).run();
    }
    for (const auto& [row, path] : changes.added) {
        SqliteStatement s
            = m_db->statement("INSERT OR IGNORE INTO field_index(field_id, mode, key, path) VALUES(?1, ?2, ?3, ?4)");
        s.bind(1, row.field).bind(2, qint64(row.mode)).bindBlob(3, row.key).bindUtf8(4, path).run();
    }
    changes.removed.clear();
    changes.added.clear();
}

void SqliteDatabaseBackend::IndexChanges::add(
    const QString& path, const std::vector<SqliteIndexRow>& before, const std::vector<SqliteIndexRow>& after)
{
    std::vector<SqliteIndexRow> gone;
    std::vector<SqliteIndexRow> come;
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(gone));
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(come));
    if (gone.empty() && come.empty())
        return;
    const QByteArray utf8Path = path.toUtf8();
    for (SqliteIndexRow& row : gone)
        removed.emplace_back(std::move(row), utf8Path);
    for (SqliteIndexRow& row : come)
        added.emplace_back(std::move(row), utf8Path);
}

// A field is entered in the index of a collection (or group) the first time a query needs it there: the
// documents already stored are entered at once, and every later write keeps it current (writers read
// the list of indexed fields inside their own write transaction, so no process misses one).
qint64 SqliteDatabaseBackend::ensureIndexed(
    const IndexScope& scope, const FieldPath& field, const FieldPath* orderField, bool fillNow)
{
    const QString name = field.canonical();
    const QString orderName = orderField ? orderField->canonical() : QString();
    const QString cacheKey = sqlite_index::cacheKey(scope, field, orderField);
    if (auto it = m_indexed.constFind(cacheKey); it != m_indexed.constEnd())
        return *it;
    qint64 id = 0;
    bool filled = false;
    auto readEntry = [&] {
        SqliteStatement s = m_db->statement("SELECT id, filled_to IS NULL FROM indexed_fields "
                                            "WHERE kind=?1 AND name=?2 AND field=?3 AND order_field=?4");
        s.bind(1, qint64(scope.kind)).bind(2, scope.value).bind(3, name).bind(4, orderName);
        if (s.step()) {
            id = s.integer(0);
            filled = s.integer(1) != 0;
        }
    };
    readEntry();
    if (!id) {
        {
            SqliteWriteTransaction tx(*m_db);
            readEntry();
            if (!id) {
                SqliteStatement s
                    = m_db->statement("INSERT INTO indexed_fields(kind, name, field, order_field, filled_to) "
                                      "VALUES(?1, ?2, ?3, ?4, '') RETURNING id");
                s.bind(1, qint64(scope.kind)).bind(2, scope.value).bind(3, name).bind(4, orderName);
                if (s.step())
                    id = s.integer(0);
                s.run();
            }
            tx.commit();
        }
        // A small collection is filled at once; a large one goes on in slices between turns of the event loop.
        if (!filled && fillNow)
            filled = fillSlice(id, fillSliceBudget);
    }
    if (!filled)
        throw FieldStillFilling { id };
    m_indexed.insert(cacheKey, id);
    return id;
}

bool SqliteDatabaseBackend::fillSlice(qint64 fieldId, std::chrono::milliseconds budget)
{
    QElapsedTimer clock;
    clock.start();
    SqliteWriteTransaction tx(*m_db);
    IndexScope scope { 0, "parent", {} };
    IndexedFields only;
    QByteArray after;
    {
        SqliteStatement s
            = m_db->statement("SELECT kind, name, field, order_field, filled_to FROM indexed_fields WHERE id=?1");
        s.bind(1, fieldId);
        // Gone, or filled by another window meanwhile.
        if (!s.step() || s.isNull(4))
            return true;
        if (s.integer(0) == 1)
            scope = { 1, "grp", {} };
        scope.value = s.text(1);
        const FieldPath field = FieldPath::fromCanonical(s.text(2));
        const QString order = s.text(3);
        if (order.isEmpty())
            only.fields.append({ fieldId, field });
        else
            only.pairs.append({ fieldId, { field, FieldPath::fromCanonical(order) } });
        after = s.blob(4);
    }
    QSet<QByteArray> needed;
    for (const auto& [id, field] : std::as_const(only.fields))
        needed.insert(field.segments().first().toUtf8());
    for (const auto& [id, pair] : std::as_const(only.pairs)) {
        needed.insert(pair.first.segments().first().toUtf8());
        needed.insert(pair.second.segments().first().toUtf8());
    }

    // Rows go in every few documents, so the time they take counts against the budget too; so does the
    // commit, which copies every index page the slice touched and grows with the documents entered.
    constexpr int documentsBetweenChecks = 8;
    bool reachedEnd = true;
    QByteArray last;
    int entered = 0;
    {
        SqliteStatement s = m_db->statement(
            QByteArray("SELECT path, data FROM documents WHERE ") + scope.column + "=?1 AND path>?2 ORDER BY path");
        s.bind(1, scope.value).bindUtf8(2, after);
        const std::vector<SqliteIndexRow> none;
        IndexChanges changes;
        while (s.step()) {
            const std::optional<ValueMap> data = ValueCodec::decodeFields(s.blobData(1), s.blobSize(1), needed);
            changes.add(s.text(0), none, indexRows(data, only));
            last = s.blob(0);
            if (budget.count() > 0 && ++entered % documentsBetweenChecks == 0) {
                updateIndex(changes);
                const double commitMs = m_fillCommitMsPerDocument * entered;
                if (double(clock.nsecsElapsed()) / 1e6 + commitMs >= double(budget.count())) {
                    reachedEnd = false;
                    break;
                }
            }
        }
        updateIndex(changes);
    }
    if (reachedEnd) {
        SqliteStatement s = m_db->statement("UPDATE indexed_fields SET filled_to=NULL WHERE id=?1");
        s.bind(1, fieldId).run();
    } else {
        SqliteStatement s = m_db->statement("UPDATE indexed_fields SET filled_to=?2 WHERE id=?1");
        s.bind(1, fieldId).bindUtf8(2, last).run();
    }
    const qint64 beforeCommit = clock.nsecsElapsed();
    tx.commit();
    if (entered > 0) {
        const double perDocument = double(clock.nsecsElapsed() - beforeCommit) / 1e6 / entered;
        m_fillCommitMsPerDocument = (m_fillCommitMsPerDocument + perDocument) / 2;
    }
    return reachedEnd;
}

QFuture<void> SqliteDatabaseBackend::startFilling(qint64 fieldId, bool first)
{
    auto done = m_fillDone.value(fieldId);
    if (!done) {
        done = std::make_shared<QPromise<void>>();
        done->start();
        m_fillDone.insert(fieldId, done);
    }
    // A field a query waits for goes before those filled ahead of time.
    m_filling.removeOne(fieldId);
    if (first)
        m_filling.prepend(fieldId);
    else
        m_filling.append(fieldId);
    if (!m_fillTimer.isActive())
        m_fillTimer.start();
    return done->future();
}

void SqliteDatabaseBackend::finishFilling(qint64 fieldId)
{
    m_filling.removeOne(fieldId);
    if (const std::shared_ptr<QPromise<void>> done = m_fillDone.take(fieldId))
        done->finish();
}

void SqliteDatabaseBackend::fillNextSlice()
{
    if (m_filling.isEmpty())
        return;
    const qint64 fieldId = m_filling.first();
    try {
        if (fillSlice(fieldId, fillSliceBudget))
            finishFilling(fieldId);
    } catch (const CloudError& error) {
        // The queries waiting for it fail with this; the next query that needs the field starts it again.
        qDebug().noquote() << QStringLiteral("[cloud] filling a field index failed: ") + error.toString();
        m_fillFailures.insert_or_assign(fieldId, error);
        finishFilling(fieldId);
    }
    if (!m_filling.isEmpty())
        m_fillTimer.start();
}

void SqliteDatabaseBackend::fillToEnd(qint64 fieldId)
{
    fillSlice(fieldId, std::chrono::milliseconds::zero());
    finishFilling(fieldId);
}

QList<StoredDocument> SqliteDatabaseBackend::query(const QuerySpec& spec)
{
    for (;;) {
        try {
            return m_reader->answerQuery(spec);
        } catch (const FieldStillFilling& filling) {
            fillToEnd(filling.fieldId);
        }
    }
}

qint64 SqliteDatabaseBackend::count(const QuerySpec& spec)
{
    for (;;) {
        try {
            return m_reader->answerCount(spec);
        } catch (const FieldStillFilling& filling) {
            fillToEnd(filling.fieldId);
        }
    }
}

void SqliteDatabaseBackend::write(const QList<Mutation>& mutations, const QList<ReadVersion>& reads)
{
    SqliteWriteTransaction tx(*m_db);
    for (const ReadVersion& read : reads) {
        SqliteStatement s = m_db->statement("SELECT version FROM documents WHERE path=?1");
        s.bind(1, read.path);
        const qint64 version = s.step() ? s.integer(0) : 0;
        if (version != read.version)
            throw CloudError(QStringLiteral("aborted"),
                QStringLiteral("The document %1 changed since the transaction read it.").arg(read.path));
    }

    const Timestamp serverTime = Timestamp::now();
    const QList<DocumentWrite> writes = planDocumentWrites(mutations, serverTime, [this](const QString& path) {
        StoredState stored;
        SqliteStatement s = m_db->statement("SELECT id, data, create_time FROM documents WHERE path=?1");
        s.bind(1, path);
        if (s.step()) {
            stored.exists = true;
            stored.rowId = s.integer(0);
            stored.bytes = s.blob(1);
            stored.createTime = s.integer(2);
        }
        return stored;
    });

    const qint64 commitNo = currentCommit() + 1;
    ChangeSet changes;
    QHash<QString, QSet<QString>> changedByCollection;
    QHash<QString, IndexedFields> fieldsByCollection;
    IndexChanges indexChanges;
    for (const DocumentWrite& w : writes) {
        const QString& path = w.path;
        const QString& parent = w.parent;
        const QString& group = w.group;
        if (w.kind == DocumentWrite::Kind::Update) {
            SqliteStatement s = m_db->statement("UPDATE documents SET data=?1, update_time=?2, version=?3 WHERE id=?4");
            s.bindBlob(1, w.bytes).bind(2, serverTime.micros).bind(3, commitNo).bind(4, w.stored.rowId).run();
        } else if (w.kind == DocumentWrite::Kind::Insert) {
            SqliteStatement s
                = m_db->statement("INSERT INTO documents(path, parent, grp, data, create_time, update_time, version) "
                                  "VALUES(?1, ?2, ?3, ?4, ?5, ?5, ?6)");
            s.bind(1, path).bind(2, parent).bind(3, group).bindBlob(4, w.bytes).bind(5, serverTime.micros);
            s.bind(6, commitNo).run();
        } else {
            SqliteStatement s = m_db->statement("DELETE FROM documents WHERE id=?1");
            s.bind(1, w.stored.rowId).run();
        }

        const IndexedFields& indexed = indexedFieldsOf(parent, group, fieldsByCollection);
        indexChanges.add(path, indexRows(w.original, indexed, path), indexRows(w.current, indexed, path));
        changes.addDocument(path, parent, group);
        changedByCollection[parent].insert(path);
    }
    if (changes.isEmpty())
        return; // nothing changed: the transaction rolls back and no commit number is used
    updateIndex(indexChanges);

    for (auto it = changedByCollection.constBegin(); it != changedByCollection.constEnd(); ++it) {
        const QString& parent = it.key();
        const QString group = parent.mid(parent.lastIndexOf(QLatin1Char('/')) + 1);
        if (it->size() > loggedDocumentsPerCollection) {
            changes.wholeCollections.insert(parent);
            SqliteStatement s = m_db->statement("INSERT INTO changes(commit_seq, parent, grp) VALUES(?1, ?2, ?3)");
            s.bind(1, commitNo).bind(2, parent).bind(3, group).run();
            continue;
        }
        for (const QString& path : *it) {
            SqliteStatement s
                = m_db->statement("INSERT INTO changes(commit_seq, parent, grp, path) VALUES(?1, ?2, ?3, ?4)");
            s.bind(1, commitNo).bind(2, parent).bind(3, group).bind(4, path).run();
        }
    }
    {
        SqliteStatement s = m_db->statement("UPDATE meta SET value=?1 WHERE key='commit'");
        s.bind(1, commitNo).run();
    }
    if (commitNo % 1000 == 0) {
        SqliteStatement s = m_db->statement("DELETE FROM changes WHERE commit_seq <= ?1");
        s.bind(1, commitNo - changeLogKeep).run();
    }
    const QList<QByteArray> peers = currentPeers();
    tx.commit();

    m_gonePeers = m_bell->ring(peers, commitNo);
    // Our own listeners hear of the commit at once; other processes through the bell. When another
    // process committed in between, onRung reads those changes (and ours again).
    if (m_seenCommit == commitNo - 1)
        m_seenCommit = commitNo;
    emit changed(changes);
}

std::optional<StoredDocument> SqliteDatabaseBackend::readDocument(const QString& path)
{
    return m_reader->readDocument(path);
}

QCoro::Task<std::optional<StoredDocument>> SqliteDatabaseBackend::getDocument(const QString& path)
{
    co_return readDocument(path);
}

QCoro::Task<QList<StoredDocument>> SqliteDatabaseBackend::getDocuments(
    const QStringList& paths, const QStringList& fields)
{
    // A few documents (what a change touched) are read at once; many (a report's patients) away.
    if (paths.size() <= documentsReadInPlace)
        co_return m_reader->readDocuments(paths, fields);
    std::function<QList<StoredDocument>(SqliteQueryReader&)> read
        = [paths, fields](SqliteQueryReader& reader) { return reader.readDocuments(paths, fields); };
    co_return co_await answerAway<QList<StoredDocument>>(std::move(read));
}

// Queries run on the worker thread with a connection of their own: reading and decoding a year of
// documents leaves the window painting. A read starts after every write this process committed before it
// was asked, so it sees them.
QCoro::Task<QList<StoredDocument>> SqliteDatabaseBackend::runQuery(const QuerySpec& spec)
{
    return answerAway<QList<StoredDocument>>(
        [asked = spec](SqliteQueryReader& reader) { return reader.answerQuery(asked); });
}

QCoro::Task<qint64> SqliteDatabaseBackend::runCount(const QuerySpec& spec)
{
    return answerAway<qint64>([asked = spec](SqliteQueryReader& reader) { return reader.answerCount(asked); });
}

// A field the worker does not find filled is entered here, on the window's thread, which fills a large one
// in slices while the event loop runs; the read then runs again.
template <class T> QCoro::Task<T> SqliteDatabaseBackend::answerAway(std::function<T(SqliteQueryReader&)> answer)
{
    const QPointer<SqliteDatabaseBackend> self(this);
    for (;;) {
        if (!self)
            throw CloudError(QStringLiteral("unavailable"), QStringLiteral("The database was closed."));
        const SqliteAwayReader::Running<T> reading = self->m_away->run(answer);
        co_await reading.done;
        SqliteAwayReader::Outcome<T> outcome = std::move(*reading.outcome);
        if (outcome.answer)
            co_return std::move(*outcome.answer);
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        if (!self)
            throw CloudError(QStringLiteral("unavailable"), QStringLiteral("The database was closed."));
        const SqliteIndexNotReady missing = *outcome.missing;
        for (;;) {
            qint64 fieldId = 0;
            try {
                // Several reads that start together (a page's first reads) would each fill a slice here, all in
                // the one turn that answers them.
                self->ensureIndexed(
                    missing.scope, missing.field, missing.orderField ? &*missing.orderField : nullptr, false);
                break;
            } catch (const FieldStillFilling& filling) {
                fieldId = filling.fieldId;
            }
            co_await self->untilFilled(fieldId, self);
        }
    }
}

QCoro::Task<void> SqliteDatabaseBackend::untilFilled(qint64 fieldId, QPointer<SqliteDatabaseBackend> self)
{
    QFuture<void> filled = startFilling(fieldId, true);
    co_await filled;
    if (!self)
        throw CloudError(QStringLiteral("unavailable"), QStringLiteral("The database was closed."));
    const auto failure = self->m_fillFailures.find(fieldId);
    if (failure != self->m_fillFailures.end()) {
        const CloudError error = failure->second;
        self->m_fillFailures.erase(failure);
        throw error;
    }
}

QCoro::Task<std::unique_ptr<TransactionTurn>> SqliteDatabaseBackend::takeTransactionTurn()
{
    return m_turns->take();
}

QCoro::Task<void> SqliteDatabaseBackend::commit(const QList<Mutation>& mutations, const QList<ReadVersion>& reads)
{
    write(mutations, reads);
    co_return;
}

} // namespace cloud
