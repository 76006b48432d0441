#include "platform/cloud/postgres/postgres_database_backend.h"

#include "platform/cloud/internal/field_index_rows.h"
#include "platform/cloud/internal/query_engine.h"
#include "platform/cloud/internal/server_session.h"
#include "platform/cloud/internal/value_codec.h"
#include "platform/cloud/postgres/pg_connection.h"

#include <QCoroTimer>
#include <QSet>
#include <libpq-fe.h>
#include <algorithm>
#include <exception>
#include <map>

namespace cloud {

namespace {

constexpr int commitAttempts = 5;
// Rows read per round trip while walking an index for a query with a limit.
constexpr int minPageRows = 64;

const QByteArray documentColumns = "d.path, d.data, d.create_time, d.update_time, d.version";

StoredDocument readRow(const PgResult& r, int row, int first)
{
    StoredDocument d;
    d.path = r.text(row, first);
    d.data = ValueCodec::decodeDocument(r.data(row, first + 1), r.size(row, first + 1));
    d.createTime = Timestamp{r.int64(row, first + 2)};
    d.updateTime = Timestamp{r.int64(row, first + 3)};
    d.version = r.int64(row, first + 4);
    return d;
}

struct Scope {
    QByteArray column; // "parent" or "grp"
    QString value;
};

Scope scopeOf(const QuerySpec& spec)
{
    if (spec.isCollectionGroup())
        return {"grp", spec.collectionGroup};
    return {"parent", spec.parent.toString()};
}

struct Working {
    std::optional<ValueMap> original;
    std::optional<ValueMap> current;
    QByteArray originalBytes;
    qint64 createTime = 0;
};

// A version check failed: the caller's transaction must start over, not this commit.
struct StaleRead {
    QString path;
};

} // namespace

std::shared_ptr<PostgresDatabaseBackend> PostgresDatabaseBackend::open(const QString& url, const QString& projectId,
                                                                       std::shared_ptr<ServerSession> session)
{
    return std::shared_ptr<PostgresDatabaseBackend>(new PostgresDatabaseBackend(url, projectId, std::move(session)));
}

PostgresDatabaseBackend::PostgresDatabaseBackend(QString url, QString projectId, std::shared_ptr<ServerSession> session)
    : m_url(std::move(url))
    , m_project(std::move(projectId))
    , m_session(session ? std::move(session) : std::make_shared<ServerSession>(CloudOptions{}))
{
    connect(m_session.get(), &ServerSession::changed, this, &PostgresDatabaseBackend::onSessionChanged);
}

// Another role signed in or out: the next statement runs on a connection of the new role, and every
// listener reads again as that role (and is refused when the role may not read).
void PostgresDatabaseBackend::onSessionChanged()
{
    m_db.reset();
    ChangeSet everything;
    everything.everything = true;
    emit changed(everything);
}

PostgresDatabaseBackend::~PostgresDatabaseBackend()
{
    *m_alive = false;
}

QCoro::Task<std::shared_ptr<PgConnection>> PostgresDatabaseBackend::connection()
{
    if (m_db && !m_db->isBroken())
        co_return m_db;
    if (!m_following) {
        m_following = true;
        followChanges();
    }
    const ServerLogin login = m_session->current();
    std::shared_ptr<PgConnection> opened = co_await PgConnection::open(m_url, login.role, login.password);
    if (!(m_session->current() == login))
        co_return co_await connection(); // signed in or out meanwhile
    if (!m_db || m_db->isBroken())
        m_db = opened;
    co_return m_db;
}

QCoro::Task<void> PostgresDatabaseBackend::followChanges()
{
    const std::shared_ptr<bool> alive = m_alive;
    int delayMs = 0;
    bool lostOnce = false;
    while (*alive) {
        std::shared_ptr<PgConnection> listen;
        try {
            const ServerLogin login = m_session->base();
            listen = co_await PgConnection::open(m_url, login.role, login.password);
            if (!*alive)
                co_return;
            co_await listen->exec("LISTEN orvane_changes");
        } catch (const CloudError&) {
            listen.reset();
        }
        if (!*alive)
            co_return;
        if (listen) {
            m_listen = listen;
            delayMs = 0;
            if (lostOnce) {
                // Commits may have been missed while the connection was down.
                ChangeSet everything;
                everything.everything = true;
                emit changed(everything);
            }
            try {
                while (true) {
                    co_await listen->readInput();
                    if (!*alive)
                        co_return;
                    takeNotifications(*listen);
                }
            } catch (const CloudError&) {
                if (!*alive)
                    co_return;
            }
            m_listen.reset();
            lostOnce = true;
        }
        delayMs = std::clamp(delayMs * 2, 250, 5000);
        co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
    }
}

void PostgresDatabaseBackend::takeNotifications(PgConnection& listen)
{
    // Our own commits were reported when they were made.
    const int ownPid = m_db && !m_db->isBroken() ? PQbackendPID(m_db->handle()) : 0;
    ChangeSet changes;
    while (PGnotify* n = PQnotifies(listen.handle())) {
        const QString payload = QString::fromUtf8(n->extra);
        const int pid = n->be_pid;
        PQfreemem(n);
        if (pid == ownPid)
            continue;
        const qsizetype cut = payload.indexOf(QChar(31));
        if (cut < 0 || payload.left(cut) != m_project)
            continue;
        const QString parent = payload.mid(cut + 1);
        changes.add(parent, parent.mid(parent.lastIndexOf(QLatin1Char('/')) + 1));
    }
    if (!changes.isEmpty())
        emit changed(changes);
}

QCoro::Task<std::optional<StoredDocument>> PostgresDatabaseBackend::getDocument(const QString& path)
{
    std::shared_ptr<PgConnection> db = co_await connection();
    PgConnection::Lease lease = co_await db->lease();
    const PgResult r = co_await db->exec("SELECT " + documentColumns
                                             + " FROM orvane.documents d WHERE d.project=$1 AND d.path=$2", pgParams(PgParam::text(m_project), PgParam::text(path)));
    if (r.rows() == 0)
        co_return std::nullopt;
    co_return readRow(r, 0, 0);
}

QCoro::Task<QList<StoredDocument>> PostgresDatabaseBackend::runQuery(const QuerySpec& spec)
{
    const QueryEngine engine(spec);
    std::shared_ptr<PgConnection> db = co_await connection();
    PgConnection::Lease lease = co_await db->lease();
    for (const QueryFilter& f : spec.filters) {
        if (f.field.isDocumentId() && (f.op == Op::Eq || f.op == Op::In)) {
            QList<StoredDocument> found;
            const ValueList paths = f.op == Op::Eq ? ValueList{f.value} : f.value.toList();
            QSet<QString> seen;
            for (const Value& p : paths) {
                if (seen.contains(p.toString()))
                    continue;
                seen.insert(p.toString());
                const PgResult r = co_await db->exec(
                    "SELECT " + documentColumns + " FROM orvane.documents d WHERE d.project=$1 AND d.path=$2", pgParams(PgParam::text(m_project), PgParam::text(p.toString())));
                if (r.rows() > 0)
                    found.append(readRow(r, 0, 0));
            }
            co_return engine.finish(std::move(found));
        }
    }
    if (equalityDriver(spec))
        co_return co_await queryByIndexEquality(*db, spec, engine);
    if (!engine.orders().first().field.isDocumentId())
        co_return co_await queryByOrder(*db, spec, engine);
    co_return co_await queryByPath(*db, spec, engine);
}

QCoro::Task<QList<StoredDocument>> PostgresDatabaseBackend::queryByIndexEquality(PgConnection& db,
                                                                                 const QuerySpec& spec,
                                                                                 const QueryEngine& engine)
{
    const QueryFilter* driver = equalityDriver(spec);
    const Scope scope = scopeOf(spec);
    const QByteArray sql = "SELECT " + documentColumns
        + " FROM orvane.field_index f JOIN orvane.documents d ON d.project = f.project AND d.path = f.path "
          "WHERE f.project=$1 AND f." + scope.column + "=$2 AND f.field=$3 AND f.mode=$4 AND f.key=$5";
    QList<StoredDocument> candidates;
    QSet<QString> seen;
    for (const QByteArray& key : equalityKeys(*driver)) {
        const PgResult r = co_await db.exec(sql, pgParams(PgParam::text(m_project), PgParam::text(scope.value),
                                                  PgParam::text(driver->field.canonical()),
                                                  PgParam::number(equalityMode(*driver)), PgParam::bytes(key)));
        for (int i = 0; i < r.rows(); ++i) {
            StoredDocument d = readRow(r, i, 0);
            if (!seen.contains(d.path) && engine.matches(d)) {
                seen.insert(d.path);
                candidates.append(std::move(d));
            }
        }
    }
    co_return engine.finish(std::move(candidates));
}

QCoro::Task<QList<StoredDocument>> PostgresDatabaseBackend::queryByOrder(PgConnection& db, const QuerySpec& spec,
                                                                         const QueryEngine& engine)
{
    const QueryOrder& first = engine.orders().first();
    const IndexKeyRange range = orderKeyRange(spec, first);
    if (range.isEmpty())
        co_return QList<StoredDocument>{};

    const Scope scope = scopeOf(spec);
    const QByteArray direction = first.descending ? " DESC" : " ASC";
    const QByteArray after = first.descending ? "(f.key, f.path) < ($6, $7)" : "(f.key, f.path) > ($6, $7)";
    const QByteArray base = "SELECT f.key, " + documentColumns
        + " FROM orvane.field_index f JOIN orvane.documents d ON d.project = f.project AND d.path = f.path "
          "WHERE f.project=$1 AND f." + scope.column + "=$2 AND f.field=$3 AND f.mode=0 AND f.key>=$4 AND f.key<=$5";
    const QByteArray order = " ORDER BY f.key" + direction + ", f.path" + direction;

    // Rows come in index order of the first orderBy field. Once the limit is reached, rows with the same
    // key may still sort before the last one taken (by a later orderBy field), so those are read too.
    const int limit = spec.limit.value_or(-1);
    const int page = limit > 0 ? std::max(minPageRows, limit * 2) : -1;
    QList<StoredDocument> collected;
    QByteArray stopKey;
    bool stopping = false;
    std::optional<std::pair<QByteArray, QString>> last;
    while (true) {
        QList<PgParam> params{PgParam::text(m_project), PgParam::text(scope.value),
                              PgParam::text(first.field.canonical()), PgParam::bytes(range.low),
                              PgParam::bytes(range.high)};
        QByteArray sql = base;
        if (last) {
            sql += " AND " + after;
            params << PgParam::bytes(last->first) << PgParam::text(last->second);
        }
        sql += order;
        if (page > 0)
            sql += " LIMIT " + QByteArray::number(page);
        const PgResult r = co_await db.exec(sql, params);
        bool done = page <= 0 || r.rows() < page;
        for (int i = 0; i < r.rows(); ++i) {
            const QByteArray key = r.bytes(i, 0);
            if (stopping && key != stopKey) {
                done = true;
                break;
            }
            StoredDocument d = readRow(r, i, 1);
            last = std::make_pair(key, d.path);
            if (!engine.matches(d) || !engine.isAfterCursor(d))
                continue;
            collected.append(std::move(d));
            if (!stopping && limit > 0 && collected.size() >= limit) {
                stopping = true;
                stopKey = key;
            }
        }
        if (done)
            break;
    }
    co_return engine.finish(std::move(collected));
}

QCoro::Task<QList<StoredDocument>> PostgresDatabaseBackend::queryByPath(PgConnection& db, const QuerySpec& spec,
                                                                        const QueryEngine& engine)
{
    const bool descending = engine.orders().first().descending;
    QString after;
    if (spec.startAfter) {
        if (spec.startAfter->documentData)
            after = spec.startAfter->documentPath;
        else if (!spec.startAfter->values.isEmpty() && spec.startAfter->values.first().isString())
            after = spec.startAfter->values.first().toString();
    }
    const Scope scope = scopeOf(spec);
    const int limit = spec.limit.value_or(-1);
    const int page = limit > 0 ? std::max(minPageRows, limit * 2) : -1;
    QList<StoredDocument> collected;
    while (true) {
        QByteArray sql = "SELECT " + documentColumns + " FROM orvane.documents d WHERE d.project=$1 AND d."
            + scope.column + "=$2";
        QList<PgParam> params{PgParam::text(m_project), PgParam::text(scope.value)};
        if (!after.isEmpty()) {
            sql += descending ? " AND d.path<$3" : " AND d.path>$3";
            params << PgParam::text(after);
        }
        sql += descending ? " ORDER BY d.path DESC" : " ORDER BY d.path ASC";
        if (page > 0)
            sql += " LIMIT " + QByteArray::number(page);
        const PgResult r = co_await db.exec(sql, params);
        bool done = page <= 0 || r.rows() < page;
        for (int i = 0; i < r.rows(); ++i) {
            StoredDocument d = readRow(r, i, 0);
            after = d.path;
            if (!engine.matches(d) || !engine.isAfterCursor(d))
                continue;
            collected.append(std::move(d));
            if (limit > 0 && collected.size() >= limit) {
                done = true;
                break;
            }
        }
        if (done)
            break;
    }
    co_return engine.finish(std::move(collected));
}

QCoro::Task<qint64> PostgresDatabaseBackend::runCount(const QuerySpec& spec)
{
    const Scope scope = scopeOf(spec);
    const qint64 limit = spec.limit ? qint64(*spec.limit) : std::numeric_limits<qint64>::max();
    const bool plain = spec.orders.isEmpty() && !spec.startAfter && spec.filters.isEmpty();
    const std::optional<IndexCount> exact = exactIndexCount(spec);
    if (!plain && !exact)
        co_return (co_await runQuery(spec)).size();

    std::shared_ptr<PgConnection> db = co_await connection();
    PgConnection::Lease lease = co_await db->lease();
    QList<PgParam> params{PgParam::text(m_project), PgParam::text(scope.value)};
    QByteArray sql;
    if (plain) {
        sql = "SELECT count(*)::int8 FROM orvane.documents WHERE project=$1 AND " + scope.column + "=$2";
    } else {
        sql = "SELECT count(*)::int8 FROM orvane.field_index WHERE project=$1 AND " + scope.column
            + "=$2 AND field=$3 AND mode=$4 AND key" + (exact->lowInclusive ? ">=" : ">") + "$5 AND key"
            + (exact->highInclusive ? "<=" : "<") + "$6";
        params << PgParam::text(exact->field) << PgParam::number(exact->mode) << PgParam::bytes(exact->low)
               << PgParam::bytes(exact->high);
    }
    const PgResult r = co_await db->exec(sql, params);
    co_return r.rows() > 0 ? std::min(r.int64(0, 0), limit) : 0;
}

QCoro::Task<void> PostgresDatabaseBackend::commit(const QList<Mutation>& mutations, const QList<ReadVersion>& reads)
{
    for (int attempt = 1;; ++attempt) {
        std::shared_ptr<PgConnection> db = co_await connection();
        PgConnection::Lease lease = co_await db->lease();
        std::exception_ptr failure;
        std::optional<StaleRead> stale;
        bool retry = false;
        ChangeSet changes;
        try {
            co_await db->exec("BEGIN");
            changes = co_await writeOnce(*db, mutations, reads);
            co_await db->exec("COMMIT");
        } catch (const StaleRead& s) {
            stale = s;
        } catch (const CloudError& e) {
            // A lost connection leaves it unknown whether COMMIT arrived; only a refused one is retried.
            retry = e.code() == QLatin1String("aborted") && attempt < commitAttempts;
            failure = std::current_exception();
        } catch (...) {
            failure = std::current_exception();
        }
        if (stale || failure) {
            if (!db->isBroken()) {
                try {
                    co_await db->exec("ROLLBACK");
                } catch (const CloudError&) {
                    // The connection is marked broken and reopened by the next call.
                }
            }
            if (stale)
                throw CloudError(QStringLiteral("aborted"),
                                 QStringLiteral("The document %1 changed since the transaction read it.").arg(stale->path));
            if (retry)
                continue;
            std::rethrow_exception(failure);
        }
        if (!changes.isEmpty())
            emit changed(changes);
        co_return;
    }
}

QCoro::Task<ChangeSet> PostgresDatabaseBackend::writeOnce(PgConnection& db, const QList<Mutation>& mutations,
                                                          const QList<ReadVersion>& reads)
{
    const PgParam project = PgParam::text(m_project);
    for (const ReadVersion& read : reads) {
        const PgResult r = co_await db.exec(
            "SELECT version FROM orvane.documents WHERE project=$1 AND path=$2 FOR UPDATE", pgParams(project, PgParam::text(read.path)));
        const qint64 version = r.rows() > 0 ? r.int64(0, 0) : 0;
        if (version != read.version)
            throw StaleRead{read.path};
    }

    const PgResult clock = co_await db.exec(
        "SELECT nextval('orvane.commit_seq')::int8, (extract(epoch FROM clock_timestamp()) * 1000000)::int8");
    const qint64 commitNo = clock.int64(0, 0);
    const Timestamp serverTime{clock.int64(0, 1)};

    QHash<QString, Working> working;
    QStringList order;
    for (const Mutation& m : mutations) {
        const QString& path = m.path.toString();
        auto it = working.find(path);
        if (it == working.end()) {
            Working w;
            const PgResult r = co_await db.exec(
                "SELECT data, create_time FROM orvane.documents WHERE project=$1 AND path=$2 FOR UPDATE", pgParams(project, PgParam::text(path)));
            if (r.rows() > 0) {
                w.originalBytes = r.bytes(0, 0);
                w.original = ValueCodec::decodeDocument(w.originalBytes.constData(), w.originalBytes.size());
                w.createTime = r.int64(0, 1);
            }
            w.current = w.original;
            it = working.insert(path, std::move(w));
            order.append(path);
        }
        it->current = m.applyTo(it->current, serverTime);
    }

    ChangeSet changes;
    for (const QString& path : std::as_const(order)) {
        const Working& w = working[path];
        QByteArray bytes;
        if (w.current) {
            bytes = ValueCodec::encodeDocument(*w.current);
            if (bytes.size() > maxDocumentBytes)
                throw CloudError(QStringLiteral("invalid-argument"),
                                 QStringLiteral("The document %1 would exceed %2 bytes.").arg(path).arg(maxDocumentBytes));
        }
        if (!w.original && !w.current)
            continue;
        if (w.original && w.current && bytes == w.originalBytes)
            continue; // unchanged: no new version, nobody is told

        const ResourcePath resource = ResourcePath::parse(path);
        const QString parent = resource.parent().toString();
        const QString group = resource.parent().lastSegment();
        const PgParam pathParam = PgParam::text(path);
        if (w.current && w.original) {
            co_await db.exec("UPDATE orvane.documents SET data=$3, update_time=$4, version=$5 "
                             "WHERE project=$1 AND path=$2", pgParams(project, pathParam, PgParam::bytes(bytes), PgParam::number(serverTime.micros),
                              PgParam::number(commitNo)));
        } else if (w.current) {
            co_await db.exec("INSERT INTO orvane.documents(project, path, parent, grp, data, create_time, "
                             "update_time, version) VALUES($1, $2, $3, $4, $5, $6, $6, $7)", pgParams(project, pathParam, PgParam::text(parent), PgParam::text(group), PgParam::bytes(bytes),
                              PgParam::number(serverTime.micros), PgParam::number(commitNo)));
        } else {
            // Its index rows go with it (ON DELETE CASCADE).
            co_await db.exec("DELETE FROM orvane.documents WHERE project=$1 AND path=$2", pgParams(project, pathParam));
        }

        if (w.current) {
            const std::vector<IndexRow> before = indexRows(w.original);
            const std::vector<IndexRow> after = indexRows(w.current);
            std::vector<IndexRow> removed;
            std::vector<IndexRow> added;
            std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                                std::back_inserter(removed));
            std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                                std::back_inserter(added));
            for (const IndexRow& row : removed) {
                co_await db.exec("DELETE FROM orvane.field_index WHERE project=$1 AND path=$2 AND field=$3 "
                                 "AND mode=$4 AND key=$5", pgParams(project, pathParam, PgParam::text(row.field), PgParam::number(row.mode),
                                  PgParam::bytes(row.key)));
            }
            for (const IndexRow& row : added) {
                co_await db.exec("INSERT INTO orvane.field_index(project, parent, grp, field, mode, key, path) "
                                 "VALUES($1, $2, $3, $4, $5, $6, $7)", pgParams(project, PgParam::text(parent), PgParam::text(group), PgParam::text(row.field),
                                  PgParam::number(row.mode), PgParam::bytes(row.key), pathParam));
            }
        }
        changes.add(parent, group);
    }
    co_return changes;
}

} // namespace cloud
