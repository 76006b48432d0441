#include "platform/cloud/postgres/postgres_database_backend.h"

#include "platform/cloud/internal/directory_backend.h"
#include "platform/cloud/internal/document_writes.h"
#include "platform/cloud/internal/field_index_rows.h"
#include "platform/cloud/internal/offline_store.h"
#include "platform/cloud/internal/query_engine.h"
#include "platform/cloud/internal/server_session.h"
#include "platform/cloud/internal/value_codec.h"
#include "platform/cloud/internal/wakeup.h"
#include "platform/cloud/internal/write_order.h"
#include "platform/cloud/postgres/pg_change_notice.h"
#include "platform/cloud/postgres/pg_client_gate.h"
#include "platform/cloud/postgres/pg_connection.h"
#include "platform/cloud/sqlite/sqlite_change_bell.h"
#include "platform/system/off_thread.h"

#include <QCoroFuture>
#include <QDebug>
#include <QHash>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <libpq-fe.h>
#include <map>
#include <utility>

namespace cloud {

namespace {

// How long the change feed's connection may stay silent before the server is asked whether it is there,
// and how long that question may then go unanswered.
constexpr int feedSilenceMs = 5000;

// What a call meets that resumes after its backend was deleted (the window closed while the server answered).
CloudError appDeleted()
{
    return CloudError(QStringLiteral("failed-precondition"), QStringLiteral("The cloud app was deleted."));
}

constexpr int commitAttempts = 5;
// Documents read by transactions that a backend remembers for planning their commits.
constexpr qsizetype maxTransactionReads = 512;
// Writes of up to this many documents that read nothing keep one plan for all values, the server's
// triggers under them included: planning them again for every write was half of the server's time for one
// document. Larger ones (an import) are planned for their own sizes.
constexpr qsizetype smallCommitDocuments = 16;

QByteArray commitPlanMode(qsizetype documents)
{
    return documents <= smallCommitDocuments ? "SET LOCAL plan_cache_mode = force_generic_plan"
                                              : "SET LOCAL plan_cache_mode = force_custom_plan";
}

// A failed statement leaves its transaction open and refusing everything until it is ended.
QCoro::Task<void> endFailedTransaction(PgConnection& db)
{
    if (db.isBroken() || PQtransactionStatus(db.handle()) == PQTRANS_IDLE)
        co_return;
    try {
        co_await db.exec("ROLLBACK");
    } catch (const CloudError&) {
        // The connection is marked broken and reopened by the next call.
    }
}

// A read whose plan does not depend on the paths it looks up, planned once per connection: planning it anew
// each time cost the server as much as running it.
QCoro::Task<PgResult> readPlannedOnce(PgConnection& db, QByteArray sql, QList<PgParam> params)
{
    QList<PgStatement> statements;
    statements.append(PgStatement{"BEGIN", {}});
    statements.append(PgStatement{"SET LOCAL plan_cache_mode = force_generic_plan", {}});
    statements.append(PgStatement{std::move(sql), std::move(params)});
    statements.append(PgStatement{"COMMIT", {}});
    std::vector<PgResult> results;
    std::exception_ptr failure;
    try {
        results = co_await db.execAll(statements);
    } catch (const CloudError&) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await endFailedTransaction(db);
        std::rethrow_exception(failure);
    }
    co_return std::move(results[2]);
}

// Documents one client writes before it asks the server whether the planner's statistics need taking
// again (an import of thousands of patients; plans made for the empty tables would read every row).
constexpr qsizetype documentsBetweenStatistics = 2000;
constexpr unsigned int8Oid = 20;
// Rows read per round trip while walking an index for a query with a limit: twice the limit at first
// (most rows match), twice as many on every further page (many did not), up to maxPageRows.
constexpr int minPageRows = 8;
constexpr int maxPageRows = 1024;

int firstPage(int limit)
{
    return limit > 0 ? int(std::clamp<qint64>(qint64(limit) * 2, minPageRows, maxPageRows)) : -1;
}

int nextPage(int page)
{
    return page > 0 ? std::min(page * 2, maxPageRows) : page;
}

// The server's time in microseconds, as t.
const QByteArray commitClock = "SELECT (extract(epoch FROM clock_timestamp()) * 1000000)::int8 AS t";

const QByteArray documentColumns = "d.path, d.data, d.create_time, d.update_time, d.version";

// Whether the login may name the tables in its statements: only whoever reads all of the clinic may.
const QByteArray tableRightsSql = "SELECT has_table_privilege('orvane.documents', 'SELECT') AND "
                                  "has_table_privilege('orvane.field_index', 'SELECT')";

// A yes/no column of the first row (answers come in binary form: one byte).
bool answersYes(const PgResult& r, int column)
{
    return r.rows() > 0 && !r.isNull(0, column) && r.data(0, column)[0] != 0;
}

// With `only`, just those top-level fields are decoded (a query that selects fields).
StoredDocument readRow(const PgResult& r, int row, int first, const std::optional<QSet<QByteArray>>& only = std::nullopt)
{
    StoredDocument d;
    d.path = r.text(row, first);
    d.data = only ? ValueCodec::decodeFields(r.data(row, first + 1), r.size(row, first + 1), *only)
                  : ValueCodec::decodeDocument(r.data(row, first + 1), r.size(row, first + 1));
    d.createTime = Timestamp{r.int64(row, first + 2)};
    d.updateTime = Timestamp{r.int64(row, first + 3)};
    d.version = r.int64(row, first + 4);
    return d;
}

// Rows of an answer up to this many are decoded where they arrive: a few documents (what a change touched,
// a page of ten) cost less than the hop to a worker. More (a year of visits) are decoded, judged and
// ordered on a worker thread, and the window's thread only takes the finished result.
constexpr int rowsDecodedInPlace = 64;

template <class Work> QCoro::Task<std::invoke_result_t<Work&>> awayWhenMany(qsizetype rows, Work work)
{
    if (rows <= rowsDecodedInPlace)
        co_return work();
    co_return co_await platform::offThread(std::move(work));
}

// The documents of an answer's rows (columns from `first` on), those the engine matches when one is given.
QCoro::Task<QList<StoredDocument>> decodeRows(
    PgResult r, int first, std::optional<QSet<QByteArray>> only, std::optional<QueryEngine> matching = std::nullopt)
{
    auto answer = std::make_shared<PgResult>(std::move(r));
    const int rows = answer->rows();
    auto decode = [answer, first, only, matching] {
        QList<StoredDocument> found;
        found.reserve(answer->rows());
        for (int i = 0; i < answer->rows(); ++i) {
            StoredDocument d = readRow(*answer, i, first, only);
            if (!matching || matching->matches(d))
                found.append(std::move(d));
        }
        return found;
    };
    co_return co_await awayWhenMany(rows, std::move(decode));
}

// The query's filters, order, cursor and limit over its candidates.
QCoro::Task<QList<StoredDocument>> finished(QueryEngine engine, QList<StoredDocument> candidates)
{
    const qsizetype count = candidates.size();
    auto finish
        = [engine, candidates = std::move(candidates)]() mutable { return engine.finish(std::move(candidates)); };
    co_return co_await awayWhenMany(count, std::move(finish));
}

// One page read in path order: the rows that match and follow the cursor, the last path read, and whether
// the limit (when above 0) is reached with the `had` documents taken before.
struct PathPage {
    QList<StoredDocument> taken;
    QString after;
    bool full = false;
};

QCoro::Task<PathPage> takePage(PgResult r, QueryEngine engine, int limit, qsizetype had)
{
    auto answer = std::make_shared<PgResult>(std::move(r));
    const int rows = answer->rows();
    auto take = [answer, engine, limit, had] {
        const std::optional<QSet<QByteArray>> only = engine.spec().decodedFields();
        PathPage page;
        for (int i = 0; i < answer->rows(); ++i) {
            StoredDocument d = readRow(*answer, i, 0, only);
            page.after = d.path;
            if (!engine.matches(d) || !engine.isAfterCursor(d))
                continue;
            page.taken.append(std::move(d));
            if (limit > 0 && had + page.taken.size() >= limit) {
                page.full = true;
                break;
            }
        }
        return page;
    };
    co_return co_await awayWhenMany(rows, std::move(take));
}

// Where a walk in the order of the first ordered field stands after a page: the last row read (the next
// page starts after it), whether it is done, how many documents it took before, and, once the limit is
// reached, the key whose further rows may still sort before the last taken.
struct OrderWalk {
    std::optional<std::pair<QByteArray, QString>> last;
    bool done = false;
    qsizetype had = 0;
    bool stopping = false;
    QByteArray stopKey;
};

struct OrderPage {
    QList<StoredDocument> taken;
    OrderWalk state;
};

// One page of such a walk (rows: the order key, then the document's columns).
QCoro::Task<OrderPage> takeOrderPage(PgResult r, QueryEngine engine, int limit, bool inResultOrder, OrderWalk state)
{
    auto answer = std::make_shared<PgResult>(std::move(r));
    const int rows = answer->rows();
    auto take = [answer, engine, limit, inResultOrder, state] {
        const std::optional<QSet<QByteArray>> only = engine.spec().decodedFields();
        OrderPage page { {}, state };
        OrderWalk& walk = page.state;
        for (int i = 0; i < answer->rows(); ++i) {
            const QByteArray key = answer->bytes(i, 0);
            if (walk.stopping && key != walk.stopKey) {
                walk.done = true;
                break;
            }
            StoredDocument d = readRow(*answer, i, 1, only);
            walk.last = std::make_pair(key, d.path);
            if (!engine.matches(d) || !engine.isAfterCursor(d))
                continue;
            page.taken.append(std::move(d));
            if (!walk.stopping && limit > 0 && walk.had + page.taken.size() >= limit) {
                if (inResultOrder) {
                    walk.done = true;
                    break;
                }
                walk.stopping = true;
                walk.stopKey = key;
            }
        }
        return page;
    };
    co_return co_await awayWhenMany(rows, std::move(take));
}

// A query's documents: one collection (rows whose parent is $2), or a collection group, which is the
// top-level collection of that id (found as a collection) and the subcollections of that id (found
// through the group index, which holds subcollection rows only).
struct PgScope {
    bool group = false;
    QString value;

    // The rows of table in scope, to name with alias.
    QByteArray from(const QByteArray& table, const QByteArray& alias) const
    {
        if (!group)
            return "orvane." + table + ' ' + alias;
        return "(SELECT * FROM orvane." + table + " WHERE parent=$2 UNION ALL SELECT * FROM orvane." + table
            + " WHERE grp=$2 AND parent<>grp) " + alias;
    }
    // The statements that name the tables ask the server nothing about the scope first: only a login that
    // reads all of its clinic holds the tables, and for it the row rules leave out, silently, whatever is
    // not its clinic's. Every other login reads through orvane.query_documents, which refuses aloud from the
    // scope alone before any row is read.
    QByteArray condition(const QByteArray& alias) const { return group ? QByteArray("true") : alias + ".parent=$2"; }
    // The documents a query's index rows lead to, joined on alias. The scope is repeated on the documents
    // themselves, so that a plan never visits the rest of the clinic's documents for the join.
    QByteArray joinDocuments(const QByteArray& alias, const QByteArray& on) const
    {
        return " JOIN " + from("documents", alias) + " ON " + on + " AND " + alias + ".project=$1 AND "
            + condition(alias);
    }
    // The document at each path a page of index rows gives (pathColumn), looked up by its key one at a time.
    // Joined to a collection group's union instead, the planner may read every document of the group for
    // each page (seconds for a clinic's year of visits) when its estimates favour a hash join.
    QByteArray lookUpDocuments(const QByteArray& alias, const QByteArray& pathColumn) const
    {
        if (!group)
            return joinDocuments(alias, alias + ".path=" + pathColumn);
        return " CROSS JOIN LATERAL (SELECT * FROM orvane.documents g WHERE g.project=$1 AND g.path=" + pathColumn
            + " AND (g.parent=$2 OR (g.grp=$2 AND g.parent<>g.grp)) LIMIT 1) " + alias;
    }
};

PgScope pgScopeOf(const QuerySpec& spec)
{
    if (spec.isCollectionGroup())
        return {true, spec.collectionGroup};
    return {false, spec.parent.toString()};
}

// Kept writes sent together in one server transaction: at most this many, of at most this many documents
// written (a batch's own limit).
constexpr qsizetype keptWritesTogether = 100;
constexpr qsizetype maxMutationsTogether = 450;

// First in a kept write's transaction: the server records its id, and refuses ("already-applied") one
// it has applied before, or ("failed-precondition") one first sent before it forgot the ids of then.
PgStatement applyOnce(const QString& project, const QString& writeId, std::optional<qint64> sentAfter)
{
    if (!sentAfter)
        return PgStatement { "SELECT orvane.apply_once($1, $2)",
            pgParams(PgParam::text(project), PgParam::text(writeId)) };
    return PgStatement { "SELECT orvane.apply_once($1, $2, $3::int8)",
        pgParams(PgParam::text(project), PgParam::text(writeId), PgParam::number(*sentAfter)) };
}

// A version check failed: the caller's transaction must start over, not this commit.
struct StaleRead {
    QString path;
};

// The rows a commit writes, gathered into arrays that one call of the server's orvane.commit_documents unnests:
// documents deleted, and documents written, each with its kind ("u" updated, "i" inserted, "r" written whole
// over whatever is there) and its index rows (flat, each with the 1-based place of its document). The server
// keeps the field index from those rows (a deleted document's go with it); the parent and collection follow
// from the path. No login writes the tables itself: with that right it could lock rows it never writes.
struct BatchedWrites {
    QStringList deleted;
    QStringList paths;
    QList<QByteArray> data;
    QStringList kinds;
    QStringList places;
    QStringList fields;
    QList<int> modes;
    QList<QByteArray> keys;

    bool isEmpty() const { return deleted.isEmpty() && paths.isEmpty(); }

    void addDocument(const DocumentWrite& w, const char* kind)
    {
        paths.append(w.path);
        data.append(w.bytes);
        kinds.append(QLatin1String(kind));
        const QString place = QString::number(paths.size());
        for (const IndexRow& row : indexRows(w.current)) {
            places.append(place);
            fields.append(row.field);
            modes.append(row.mode);
            keys.append(row.key);
        }
    }

    // A blind write (planBlindWrites): a delete, or a document written whole over what may be there.
    void addReplacing(const DocumentWrite& w)
    {
        if (w.kind == DocumentWrite::Kind::Delete)
            deleted.append(w.path);
        else
            addDocument(w, "r");
    }

    void add(const DocumentWrite& w)
    {
        switch (w.kind) {
        case DocumentWrite::Kind::Delete:
            deleted.append(w.path);
            return;
        case DocumentWrite::Kind::Update:
            addDocument(w, "u");
            return;
        case DocumentWrite::Kind::Insert:
            addDocument(w, "i");
            return;
        }
    }

    // Answers one row: whether it wrote, the server's time, and when it did not write, the locked documents as
    // they stand (one row each, from the third column on as documentColumns).
    static QByteArray statement()
    {
        return "SELECT d.ok, d.t, " + documentColumns
            + " FROM orvane.commit_documents($1, $2::int8, $3::text[], $4::text[], $5::int8[], $6::text[], "
              "$7::text[], $8::bytea[], $9::text[], $10::int4[], $11::text[], $12::int2[], $13::bytea[]) d";
    }

    // time: the commit's time (the data may hold it), none for the server's own at the write. With reads, the
    // server locks `lock` (every path written or read, so that two commits lock in one order) and writes only
    // while every version read still holds and the time is the server's own within a second.
    QList<PgParam> params(const QString& project, std::optional<qint64> time, const QStringList& lock = {},
                          const QList<ReadVersion>& reads = {}) const
    {
        PgParam at = PgParam::number(time.value_or(0));
        at.type = int8Oid;
        at.null = !time;
        QStringList readPaths;
        QStringList readVersions;
        for (const ReadVersion& read : reads) {
            readPaths.append(read.path);
            readVersions.append(QString::number(read.version));
        }
        return {PgParam::text(project), at, PgParam::textArray(lock), PgParam::textArray(readPaths),
            PgParam::textArray(readVersions), PgParam::textArray(deleted), PgParam::textArray(paths),
            PgParam::bytesArray(data), PgParam::textArray(kinds), PgParam::textArray(places),
            PgParam::textArray(fields), PgParam::smallintArray(modes), PgParam::bytesArray(keys)};
    }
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
    m_retryReads.clear(); // read as whoever was signed in before
    // The change feed listens again as the new login (only the clinic's staff hear its changes).
    relisten();
    ChangeSet everything;
    everything.everything = true;
    tell(everything);
    // The writes kept for the person now signed in go out with their own sign-in.
    scheduleSending();
}

PostgresDatabaseBackend::~PostgresDatabaseBackend()
{
    *m_alive = false;
    // The change feed ends: its connection (also one still being opened or asked to listen) and its pause wake
    // it, and it sees that the backend is gone.
    if (m_listen)
        m_listen->abandon();
    if (m_listenStarting)
        m_listenStarting->abandon();
    for (const std::weak_ptr<PgConnection>& opening : m_opening) {
        if (const std::shared_ptr<PgConnection> connection = opening.lock())
            connection->abandon();
    }
    if (m_pause)
        m_pause->start(0);
}

QCoro::Task<std::shared_ptr<PgConnection>> PostgresDatabaseBackend::connection()
{
    // Named copies: GCC 12 moves from a member named in co_return. A connection the server ended while it
    // stood idle (a restart) is replaced here rather than failing the statement that finds it.
    if (m_db && !m_db->endedWhileIdle()) {
        std::shared_ptr<PgConnection> open = m_db;
        co_return open;
    }
    if (!m_session->oldestServed().isEmpty())
        throw m_session->tooOld();
    if (!m_session->mayConnect())
        throw notSignedInError();
    if (!m_following) {
        m_following = true;
        followChanges();
    }
    const std::shared_ptr<bool> alive = m_alive;
    const ServerLogin login = m_session->current();
    std::shared_ptr<PgConnection> opened;
    const auto forgetOpening = [this, &opened] {
        std::erase_if(m_opening, [&opened](const std::weak_ptr<PgConnection>& c) { return c.expired() || c.lock() == opened; });
    };
    try {
        opened = PgConnection::start(m_url, login.role, login.password);
        // Until it is open, only the backend's end gives it up (the statement waiting for it then ends).
        m_opening.push_back(opened);
        co_await opened->finishOpening();
    } catch (const CloudError& e) {
        if (!*alive)
            throw appDeleted();
        forgetOpening();
        if (e.code() == QLatin1String("unavailable"))
            connectionLost();
        throw;
    }
    if (!*alive)
        throw appDeleted();
    forgetOpening();
    if (!(m_session->current() == login))
        co_return co_await connection(); // signed in or out meanwhile
    if (!m_db || m_db->isBroken()) {
        const std::shared_ptr<ServerSession> session = m_session;
        co_await checkServed(*opened, session);
        if (!*alive)
            throw appDeleted();
        if (m_db && !m_db->endedWhileIdle()) {
            std::shared_ptr<PgConnection> open = m_db; // another call opened one meanwhile
            co_return open;
        }
        const PgResult clock = co_await opened->exec(
            "SELECT (extract(epoch FROM now()) * 1000000)::int8, has_table_privilege('orvane.documents', 'SELECT') "
            "AND has_table_privilege('orvane.field_index', 'SELECT')");
        if (!*alive)
            throw appDeleted();
        if (m_db && !m_db->endedWhileIdle()) {
            std::shared_ptr<PgConnection> open = m_db;
            co_return open;
        }
        m_db = opened;
        m_serverTimeAtConnect = clock.int64(0, 0);
        m_tableRights = answersYes(clock, 1);
        connect(m_db.get(), &PgConnection::connectionLost, this, &PostgresDatabaseBackend::connectionLost);
        m_session->noteServerReached();
    }
    // The server answers again: the change feed need not wait out its delay.
    if (m_offline && m_pause)
        m_pause->start(0);
    std::shared_ptr<PgConnection> current = m_db;
    co_return current;
}

QCoro::Task<qint64> PostgresDatabaseBackend::serverTimeBeforeSending()
{
    const std::shared_ptr<PgConnection> db = co_await connection();
    Q_UNUSED(db);
    co_return m_serverTimeAtConnect;
}

void PostgresDatabaseBackend::relisten()
{
    if (m_listen) {
        m_relisten = true;
        m_listen->abandon();
    } else {
        // A listen under way may have been answered before what lets this login hear was committed.
        m_listenAgain = true;
    }
}

void PostgresDatabaseBackend::connectionLost()
{
    setOffline(true);
    // The change feed may not have noticed yet (only one connection was cut, or the network went quiet):
    // it starts over, and listeners read afresh once it is back.
    if (m_listen)
        m_listen->abandon();
}

void PostgresDatabaseBackend::giveUpSilentServer()
{
    // The statements waiting on the same network would wait for ever: they fail as in any cut (a kept
    // write is sent again with its id, which the server applies once), and the window works from its copy.
    setOffline(true);
    if (m_db)
        m_db->abandon();
    for (const std::weak_ptr<PgConnection>& opening : m_opening) {
        if (const std::shared_ptr<PgConnection> connection = opening.lock())
            connection->abandon();
    }
}

void PostgresDatabaseBackend::setOffline(bool offline)
{
    if (m_offline == offline)
        return;
    m_offline = offline;
    emit servingChanged();
    if (!offline) {
        m_cutEnded = true;
        scheduleSending();
    }
}

void PostgresDatabaseBackend::tellReturnIfSent()
{
    if (m_offline || !m_cutEnded)
        return;
    m_cutEnded = false;
    emit serverReachedAgain();
}

QCoro::Task<void> PostgresDatabaseBackend::followChanges()
{
    const std::shared_ptr<bool> alive = m_alive;
    int delayMs = 0;
    // A login the server refused (an ended sign-in token, a changed password) is not tried again until
    // the session changes. A service listens as its own role meanwhile, which tells it when the server goes
    // away, though it hears no changes; a client program has no role of its own on the server, so its feed
    // waits, as it does while nobody is signed in on it.
    std::optional<ServerLogin> refused;
    while (*alive) {
        const ServerLogin current = m_session->current();
        if (!m_session->mayConnect() || (refused && *refused == current && !m_session->isService())) {
            co_await sessionChange();
            if (!*alive)
                co_return;
            continue;
        }
        const ServerLogin login = refused && *refused == current ? m_session->base() : current;
        std::shared_ptr<PgConnection> listen;
        m_listenAgain = false;
        try {
            listen = PgConnection::start(m_url, login.role, login.password);
            // Its statements are small: one the server leaves unanswered this long went into a network that
            // drops everything.
            listen->setAnswerDeadline(2 * feedSilenceMs);
            // Until it listens, only the backend's end gives it up.
            m_listenStarting = listen;
            co_await listen->finishOpening();
            if (!*alive)
                co_return;
            const PgResult heard = co_await listen->exec("SELECT orvane.listen_changes($1)",
                                                         pgParams(PgParam::text(m_project)));
            if (!*alive)
                co_return; // the backend went while the server answered
            m_listenStarting.reset();
            // Anyone but the project's staff (and the database's owner) hears nothing; so does a new
            // account until its users document is written (see commit()).
            m_hearing = heard.rows() == 1 && !heard.isNull(0, 0) && heard.data(0, 0)[0] != 0;
        } catch (const CloudError& e) {
            if (!*alive)
                co_return;
            m_listenStarting.reset();
            const bool loginRefused
                = e.code() == QLatin1String("invalid-credential") || e.code() == QLatin1String("user-disabled");
            if (loginRefused && login == current && !(login == m_session->base())) {
                refused = current;
                // A client program has no role of its own to listen as meanwhile: its listeners read again now,
                // and are told the server's refusal.
                if (!m_session->isService()) {
                    ChangeSet everything;
                    everything.everything = true;
                    tell(everything);
                }
                continue;
            }
            if (e.code() != QLatin1String("unavailable"))
                qDebug().noquote() << "[cloud] change notifications not followed:" << e.message();
            listen.reset();
        }
        if (!*alive)
            co_return;
        if (!(m_session->current() == current))
            continue; // signed in or out meanwhile: listen as the new login
        // Refused while a commit that lets this login hear (a new account's users document) was under way.
        if (std::exchange(m_listenAgain, false) && listen && !m_hearing)
            continue;
        // The server may have ended the connection after it answered (it went away while this waited its
        // turn, and is back now): its farewell is on the socket. Said reached on such a connection, the window
        // would send its kept writes, then say it lost the server again at the first read, and work started by
        // the landing (the day's fee, the queue's settle) would be refused meanwhile.
        if (listen && !listen->endedWhileIdle()) {
            m_listen = listen;
            ++m_changeFeedStarts;
            m_changeNumbers.restart();
            delayMs = 0;
            setOffline(false);
            // Commits may have been missed while nobody listened: before this connection, or (the first
            // time) between the listeners' first reads on the data connection and the start of listening.
            ChangeSet everything;
            everything.everything = true;
            tell(everything);
            // A network that goes dark without refusing is found by the feed's own questions, within
            // twice this.
            try {
                while (true) {
                    co_await listen->readInputAlive(feedSilenceMs);
                    if (!*alive)
                        co_return;
                    ChangeSet changes = takeNotifications(*listen);
                    // Notices that came while the named documents were read are taken at once: the socket
                    // may have nothing more to say about them.
                    while (!changes.isEmpty()) {
                        const QList<StoredDocument> read = co_await readNamed(*listen, changes);
                        if (!*alive)
                            co_return;
                        tell(changes);
                        keepReadLater(read);
                        changes = takeNotifications(*listen);
                    }
                }
            } catch (const CloudError&) {
                if (!*alive)
                    co_return;
            }
            m_listen.reset();
            m_hearing = false;
            if (std::exchange(m_relisten, false) || !(m_session->current() == current))
                continue; // given up to listen again, not lost
            if (listen->wentSilent())
                giveUpSilentServer();
        }
        setOffline(true);
        delayMs = std::clamp(delayMs * 2, 250, 5000);
        QTimer pause;
        pause.setSingleShot(true);
        Wakeup paused;
        connect(&pause, &QTimer::timeout, &paused, &Wakeup::wakeOne);
        m_pause = &pause;
        pause.start(delayMs);
        co_await paused.wait();
        if (!*alive)
            co_return;
        m_pause = nullptr;
    }
}

QCoro::Task<void> PostgresDatabaseBackend::sessionChange()
{
    // The backend's end wakes it too, through m_pause.
    const std::shared_ptr<bool> alive = m_alive;
    QTimer changed;
    changed.setSingleShot(true);
    Wakeup woken;
    connect(&changed, &QTimer::timeout, &woken, &Wakeup::wakeOne);
    connect(m_session.get(), &ServerSession::changed, &changed, [&changed] { changed.start(0); });
    m_pause = &changed;
    co_await woken.wait();
    if (*alive)
        m_pause = nullptr;
}

ChangeSet PostgresDatabaseBackend::takeNotifications(PgConnection& listen)
{
    // Our own commits were reported when they were made; their numbers still count.
    const int ownPid = m_db && !m_db->isBroken() ? PQbackendPID(m_db->handle()) : 0;
    ChangeSet changes;
    while (PGnotify* n = PQnotifies(listen.handle())) {
        const std::optional<PgChangeNotice> notice = PgChangeNotice::parse(QByteArray(n->extra));
        const int pid = n->be_pid;
        PQfreemem(n);
        if (!notice) {
            changes.everything = true;
            continue;
        }
        if (notice->moved) {
            // Someone's access ended and the channel was renamed: listen again, as whoever is signed in now
            // (which also reads everything again, covering what went out on the new name meanwhile).
            relisten();
            continue;
        }
        if (!m_changeNumbers.follows(notice->number))
            changes.everything = true;
        if (pid == ownPid)
            continue;
        // What a notice names is read: anyone who hears the channel can send on it.
        changes.unite(notice->changes);
    }
    return changes;
}

void PostgresDatabaseBackend::tell(const ChangeSet& changes)
{
    ++m_changesTold;
    emit changed(changes);
}

void PostgresDatabaseBackend::lookAtKeptWrites()
{
    const std::shared_ptr<OfflineStore> store = offlineStore();
    if (!store)
        return;
    try {
        store->hasPending();
    } catch (const CloudError&) {
        // Looked at again when the answer is shown; a failure is reported there.
    }
}

void PostgresDatabaseBackend::keepReadLater(const QList<StoredDocument>& documents)
{
    const std::shared_ptr<OfflineStore> store = documents.isEmpty() ? nullptr : m_store;
    if (!store)
        return;
    // On the copy's own worker: a disk write is no part of a change reaching the screen.
    store->rememberIfNewer(documents);
}

QCoro::Task<QList<StoredDocument>> PostgresDatabaseBackend::readNamed(PgConnection& listen, ChangeSet& changes)
{
    // A few documents, as a desk's change names them; a larger change is read by the listeners that need it.
    constexpr qsizetype mostCarried = 20;
    if (changes.everything || !changes.wholeCollections.isEmpty() || changes.documents.isEmpty() || !m_hearing)
        co_return QList<StoredDocument>();
    const QSet<QString> followed = followedDocuments ? followedDocuments(changes) : QSet<QString>();
    if (followed.isEmpty() || followed.size() > mostCarried)
        co_return QList<StoredDocument>();
    const std::shared_ptr<bool> alive = m_alive;
    const quint64 toldBefore = m_changesTold;
    const QStringList paths(followed.cbegin(), followed.cend());
    const QByteArray sql = "SELECT " + documentColumns + " FROM orvane.read_documents($1, $2) d";
    QList<StoredDocument> found;
    try {
        const QList<PgParam> params = pgParams(PgParam::text(m_project), PgParam::textArray(paths));
        // Sent first: the look at the writes kept on this computer, which the answer is shown under, is
        // taken while the server answers. Planned once, as the data connection's reads by path: planned
        // again for every notice, the server spent as long planning the read as running it.
        QCoro::Task<PgResult> reading = readPlannedOnce(listen, sql, params);
        lookAtKeptWrites();
        const PgResult r = co_await reading;
        found.reserve(r.rows());
        for (int i = 0; i < r.rows(); ++i)
            found.append(readRow(r, i, 0));
    } catch (const CloudError& e) {
        // Refused (a notice naming what this login may not read): the listeners read what they need.
        if (e.code() == QLatin1String("unavailable"))
            throw;
        co_return QList<StoredDocument>();
    }
    if (!*alive || m_changesTold != toldBefore)
        co_return QList<StoredDocument>();
    QHash<QString, std::optional<StoredDocument>> carried;
    for (const QString& path : paths)
        carried.insert(path, std::nullopt);
    for (const StoredDocument& d : std::as_const(found))
        carried.insert(d.path, d);
    // Kept writes of this computer still show over what the server answered.
    if (const std::shared_ptr<OfflineStore> store = offlineStore()) {
        for (auto it = carried.begin(); it != carried.end(); ++it)
            it.value() = store->withPending(it.key(), it.value());
    } else {
        found.clear(); // nothing to keep them in
    }
    changes.carried = std::move(carried);
    co_return found;
}

QCoro::Task<std::optional<StoredDocument>> PostgresDatabaseBackend::serverDocument(const QString& path)
{
    std::shared_ptr<PgConnection> db = co_await connection();
    PgConnection::Lease lease = co_await db->lease();
    // Documents by path come through the server's reading function, which refuses from the paths alone.
    const QByteArray sql = "SELECT " + documentColumns + " FROM orvane.read_documents($1, ARRAY[$2]) d";
    const QList<PgParam> params = pgParams(PgParam::text(m_project), PgParam::text(path));
    const PgResult r = co_await readPlannedOnce(*db, sql, params);
    if (r.rows() == 0)
        co_return std::nullopt;
    co_return readRow(r, 0, 0);
}

QCoro::Task<QList<StoredDocument>> PostgresDatabaseBackend::serverDocuments(const QStringList& paths, const QStringList& fields)
{
    if (paths.isEmpty())
        co_return QList<StoredDocument>{};
    std::shared_ptr<PgConnection> db = co_await connection();
    PgConnection::Lease lease = co_await db->lease();
    co_return co_await readByPaths(*db, paths, fields);
}

QCoro::Task<QList<StoredDocument>> PostgresDatabaseBackend::readByPaths(PgConnection& db, const QStringList& paths,
                                                                      const QStringList& fields)
{
    QuerySpec selecting;
    selecting.fields = fields;
    const std::optional<QSet<QByteArray>> only = selecting.decodedFields();
    const QByteArray sql = "SELECT " + documentColumns + " FROM orvane.read_documents($1, $2) d";
    const QList<PgParam> params = pgParams(PgParam::text(m_project), PgParam::textArray(paths));
    PgResult r = co_await readPlannedOnce(db, sql, params);
    co_return co_await decodeRows(std::move(r), 0, only);
}

namespace {

// Whether a filter bounds the field the query is first ordered by (a range of dates).
bool boundsOrder(const QuerySpec& spec, const QueryOrder& first)
{
    for (const QueryFilter& f : spec.filters) {
        if (f.field == first.field && isRangeOp(f.op))
            return true;
    }
    return false;
}

} // namespace

QCoro::Task<QList<StoredDocument>> PostgresDatabaseBackend::serverQuery(const QuerySpec& spec)
{
    const QueryEngine engine(spec);
    std::shared_ptr<PgConnection> db = co_await connection();
    PgConnection::Lease lease = co_await db->lease();
    for (const QueryFilter& f : spec.filters) {
        if (f.field.isDocumentId() && (f.op == Op::Eq || f.op == Op::In)) {
            QStringList paths;
            for (const Value& p : f.op == Op::Eq ? ValueList{f.value} : f.value.toList())
                paths.append(p.toString());
            QList<StoredDocument> found = co_await readByPaths(*db, paths, spec.fields);
            co_return co_await finished(engine, std::move(found));
        }
    }
    if (m_tableRights) {
        std::exception_ptr refused;
        try {
            co_return co_await queryTables(*db, spec, engine);
        } catch (const CloudError& e) {
            if (e.code() != QLatin1String("permission-denied"))
                throw;
            refused = std::current_exception();
        }
        // The login's table rights went with its role meanwhile: it reads through the server from now on.
        if (!co_await tableRightsChanged(*db))
            std::rethrow_exception(refused);
    }
    co_return co_await queryThroughServer(*db, spec, engine);
}

QCoro::Task<bool> PostgresDatabaseBackend::tableRightsChanged(PgConnection& db)
{
    const std::shared_ptr<bool> alive = m_alive;
    const PgResult r = co_await db.exec(tableRightsSql);
    if (!*alive)
        co_return false; // deleted while the server answered: the caller sees that
    const bool now = answersYes(r, 0);
    const bool changed = now != m_tableRights;
    m_tableRights = now;
    co_return changed;
}

QCoro::Task<QList<StoredDocument>> PostgresDatabaseBackend::queryTables(
    PgConnection& db, const QuerySpec& spec, const QueryEngine& engine)
{
    const bool byOrderField = !engine.orders().first().field.isDocumentId();
    if (const QueryFilter* driver = equalityDriver(spec)) {
        // Without a limit too, an equality beside a range of the ordered field (a stage's entries of a
        // year) reads just that range of the paired index, not every document with the equal value.
        const bool pairedRange = byOrderField && !spec.isCollectionGroup() && boundsOrder(spec, engine.orders().first());
        if (byOrderField && equalityKeys(*driver).size() == 1 && (spec.limit.value_or(0) > 0 || pairedRange))
            co_return co_await queryByOrder(db, spec, engine, driver);
        co_return co_await queryByIndexEquality(db, spec, engine);
    }
    if (byOrderField)
        co_return co_await queryByOrder(db, spec, engine, nullptr);
    co_return co_await queryByPath(db, spec, engine);
}

QCoro::Task<QList<StoredDocument>> PostgresDatabaseBackend::queryByIndexEquality(PgConnection& db,
                                                                                 const QuerySpec& spec,
                                                                                 const QueryEngine& engine)
{
    const QueryFilter* driver = equalityDriver(spec);
    const PgScope scope = pgScopeOf(spec);
    const QByteArray sql = "SELECT " + documentColumns + " FROM " + scope.from("field_index", "f")
        + scope.joinDocuments("d", "d.project = f.project AND d.path = f.path") + " WHERE f.project=$1 AND "
        + scope.condition("f") + " AND f.field=$3 AND f.mode=$4 AND f.key=$5";
    const QList<QByteArray> keys = equalityKeys(*driver);
    const QueryOrder& first = engine.orders().first();
    if (keys.size() == 1 && spec.limit.value_or(0) > 0 && first.field.isDocumentId()) {
        // One key read in document order (the index holds a key's rows by path): the walk stops at the
        // limit instead of reading every document with that value.
        const QByteArray direction = first.descending ? " DESC" : " ASC";
        QString after;
        int page = firstPage(*spec.limit);
        QList<StoredDocument> collected;
        while (true) {
            QByteArray pageSql = sql;
            QList<PgParam> params = pgParams(PgParam::text(m_project), PgParam::text(scope.value),
                                             PgParam::text(driver->field.canonical()),
                                             PgParam::number(equalityMode(*driver)), PgParam::bytes(keys.first()));
            if (!after.isEmpty()) {
                pageSql += first.descending ? " AND f.path<$6" : " AND f.path>$6";
                params << PgParam::text(after);
            }
            pageSql += " ORDER BY f.path" + direction + " LIMIT " + QByteArray::number(page);
            PgResult r = co_await db.exec(pageSql, params);
            const int rows = r.rows();
            PathPage taken = co_await takePage(std::move(r), engine, *spec.limit, collected.size());
            collected.append(std::move(taken.taken));
            after = taken.after;
            if (taken.full || rows < page)
                break;
            page = nextPage(page);
        }
        co_return co_await finished(engine, std::move(collected));
    }

    QList<StoredDocument> candidates;
    QSet<QString> seen;
    const std::optional<QSet<QByteArray>> only = spec.decodedFields();
    for (const QByteArray& key : keys) {
        const QList<PgParam> params = pgParams(PgParam::text(m_project), PgParam::text(scope.value),
            PgParam::text(driver->field.canonical()), PgParam::number(equalityMode(*driver)), PgParam::bytes(key));
        PgResult r = co_await db.exec(sql, params);
        const std::optional<QueryEngine> matching(engine);
        QList<StoredDocument> matched = co_await decodeRows(std::move(r), 0, only, matching);
        for (StoredDocument& d : matched) {
            if (!seen.contains(d.path)) {
                seen.insert(d.path);
                candidates.append(std::move(d));
            }
        }
    }
    co_return co_await finished(engine, std::move(candidates));
}

QCoro::Task<QList<StoredDocument>> PostgresDatabaseBackend::queryByOrder(PgConnection& db, const QuerySpec& spec,
                                                                         const QueryEngine& engine,
                                                                         const QueryFilter* paired)
{
    const QueryOrder& first = engine.orders().first();
    const IndexKeyRange range = orderKeyRange(spec, first);
    if (range.isEmpty())
        co_return QList<StoredDocument> {};

    const PgScope scope = pgScopeOf(spec);
    const QByteArray direction = first.descending ? " DESC" : " ASC";
    QList<PgParam> fixed{PgParam::text(m_project), PgParam::text(scope.value), PgParam::text(first.field.canonical()),
                         PgParam::bytes(range.low), PgParam::bytes(range.high)};
    // The index rows of the page are chosen first and only then joined to their documents, so the walk
    // in key order with its limit is the plan whatever the statistics say (a fresh table has none). With
    // an equality filter beside the ordering (the day's queue in position order) the documents with the
    // equal value are found first and the server sorts their order keys, one index look-up each: only the
    // page travels. The look-up's LIMIT keeps it a look-up per document (never a scan of the whole order
    // field), which a planner short of statistics might otherwise choose.
    // Bounds of the whole key space are left out of the statement: the planner would probe the index for
    // its actual ends on every planning (milliseconds on a large table) only to learn that all keys pass.
    const IndexKeyRange everyKey;
    const bool bounded = range.low != everyKey.low || range.high != everyKey.high;
    const auto keyBounds = [bounded](const QByteArray& column) -> QByteArray {
        if (!bounded)
            return "$4::bytea IS NOT NULL AND $5::bytea IS NOT NULL";
        return column + ">=$4 AND " + column + "<=$5";
    };
    // Within one collection the server keeps a paired index of the two fields: the page is one range of it.
    QByteArray walk;
    QByteArray keyColumn = "f.key";
    QByteArray pathColumn = "f.path";
    if (paired && !spec.isCollectionGroup()
        && co_await ensureIndexPair(db, paired->field.canonical(), first.field.canonical())) {
        fixed << PgParam::text(paired->field.canonical()) << PgParam::number(equalityMode(*paired))
              << PgParam::bytes(equalityKeys(*paired).first());
        walk = "SELECT x.ord_key AS key, x.path FROM orvane.pair_index x WHERE x.project=$1 AND x.parent=$2 "
               "AND x.eq_field=$6 AND x.eq_mode=$7 AND x.eq_key=$8 AND x.ord_field=$3 AND "
            + keyBounds("x.ord_key");
        keyColumn = "x.ord_key";
        pathColumn = "x.path";
    } else if (paired) {
        fixed << PgParam::text(paired->field.canonical()) << PgParam::number(equalityMode(*paired))
              << PgParam::bytes(equalityKeys(*paired).first());
        walk = "SELECT o.key, e.path FROM (SELECT e.path FROM " + scope.from("field_index", "e") + " WHERE e.project=$1 AND "
            + scope.condition("e") + " AND e.field=$6 AND e.mode=$7 AND e.key=$8 OFFSET 0) e CROSS JOIN LATERAL "
              "(SELECT f.key FROM orvane.documents d, "
              "unnest(d.index_fields, d.index_modes, d.index_keys) AS f(field, mode, key) WHERE d.project=$1 "
              "AND d.path=e.path AND f.field=$3 AND f.mode=0 AND " + keyBounds("f.key") + " LIMIT 1) o WHERE true";
        keyColumn = "o.key";
        pathColumn = "e.path";
    } else {
        walk = "SELECT f.key, f.path FROM " + scope.from("field_index", "f") + " WHERE f.project=$1 AND "
            + scope.condition("f") + " AND f.field=$3 AND f.mode=0 AND " + keyBounds("f.key");
    }
    const QByteArray cursorFirst = QByteArray::number(fixed.size() + 1);
    const QByteArray cursorSecond = QByteArray::number(fixed.size() + 2);
    const QByteArray after = " AND (" + keyColumn + ", " + pathColumn + (first.descending ? ") < ($" : ") > ($")
        + cursorFirst + ", $" + cursorSecond + ")";
    const QByteArray order = " ORDER BY " + keyColumn + direction + ", " + pathColumn + direction;

    // Rows come in index order of the first orderBy field. Once the limit is reached, rows with the same
    // key may still sort before the last one taken (by a later orderBy field), so those are read too,
    // unless the result is ordered by that field alone (ties by document, as the walk takes them). When
    // the walk's own conditions are all the filters (the paired equality, bounds of the order field) and
    // there is no cursor, every row it gives is a result but those whose key is an exclusive bound (a
    // name prefix's end): the first page is the limit itself, and one more where a bound is exclusive.
    const QList<QueryOrder>& orders = engine.orders();
    const bool inResultOrder = orders.size() == 2 && orders.at(1).field.isDocumentId()
        && orders.at(1).descending == first.descending;
    bool walkFilters = inResultOrder && !spec.startAfter;
    bool exclusiveBound = false;
    for (const QueryFilter& f : spec.filters) {
        const bool bound = f.field == first.field && f.op != Op::Eq && f.op != Op::In && f.op != Op::ArrayContains;
        walkFilters = walkFilters && (&f == paired || bound);
        exclusiveBound = exclusiveBound || (bound && (f.op == Op::Gt || f.op == Op::Lt));
    }
    const int limit = spec.limit.value_or(-1);
    int page = walkFilters && limit > 0 ? limit + (exclusiveBound ? 1 : 0) : firstPage(limit);
    QList<StoredDocument> collected;
    OrderWalk state;
    while (true) {
        QList<PgParam> params = fixed;
        QByteArray pageWalk = walk;
        if (state.last) {
            pageWalk += after;
            params << PgParam::bytes(state.last->first) << PgParam::text(state.last->second);
        }
        pageWalk += order;
        if (page > 0)
            pageWalk += " LIMIT " + QByteArray::number(page);
        const QByteArray sql = "WITH p AS MATERIALIZED (" + pageWalk + ") SELECT p.key, " + documentColumns + " FROM p"
            + scope.lookUpDocuments("d", "p.path") + " ORDER BY p.key" + direction + ", p.path" + direction;
        PgResult r = co_await db.exec(sql, params);
        state.done = page <= 0 || r.rows() < page;
        state.had = collected.size();
        OrderPage taken = co_await takeOrderPage(std::move(r), engine, limit, inResultOrder, state);
        collected.append(std::move(taken.taken));
        state = taken.state;
        if (state.done)
            break;
        page = nextPage(page);
    }
    co_return co_await finished(engine, std::move(collected));
}

QCoro::Task<bool> PostgresDatabaseBackend::ensureIndexPair(PgConnection& db, const QString& equalityField,
                                                          const QString& orderField)
{
    if (m_noIndexPairs)
        co_return false;
    const QString pair = equalityField + QChar(31) + orderField;
    if (m_indexPairs.contains(pair))
        co_return true;
    try {
        co_await db.exec("SELECT orvane.ensure_index_pair($1, $2)",
                         pgParams(PgParam::text(equalityField), PgParam::text(orderField)));
    } catch (const CloudError& e) {
        if (e.code() == QLatin1String("unavailable"))
            throw;
        // Refused (not signed in: the query itself answers that) or a database of an older schema, which
        // has no paired index: the order values are looked up document by document.
        if (e.code() != QLatin1String("permission-denied")) {
            qDebug().noquote() << "[cloud] paired index not available:" << e.message();
            m_noIndexPairs = true;
        }
        co_return false;
    }
    m_indexPairs.insert(pair);
    co_return true;
}

QCoro::Task<void> PostgresDatabaseBackend::refreshStatistics()
{
    // On a connection of its own: taking statistics of a large table takes a while, and the data
    // connection keeps serving meanwhile. The server skips it unless many rows changed.
    const ServerLogin login = m_session->current();
    try {
        const std::shared_ptr<PgConnection> db = co_await PgConnection::open(m_url, login.role, login.password);
        PgConnection::Lease lease = co_await db->lease();
        co_await db->exec("SELECT orvane.refresh_statistics()");
    } catch (const CloudError& e) {
        qDebug().noquote() << "[cloud] statistics not refreshed:" << e.message();
    }
}

QCoro::Task<QList<StoredDocument>> PostgresDatabaseBackend::queryByPath(PgConnection& db, const QuerySpec& spec,
                                                                        const QueryEngine& engine)
{
    const bool descending = engine.orders().first().descending;
    QString after = pathCursor(spec);
    const PgScope scope = pgScopeOf(spec);
    const int limit = spec.limit.value_or(-1);
    int page = firstPage(limit);
    QList<StoredDocument> collected;
    while (true) {
        QByteArray sql = "SELECT " + documentColumns + " FROM " + scope.from("documents", "d")
            + " WHERE d.project=$1 AND " + scope.condition("d");
        QList<PgParam> params { PgParam::text(m_project), PgParam::text(scope.value) };
        if (!after.isEmpty()) {
            sql += descending ? " AND d.path<$3" : " AND d.path>$3";
            params << PgParam::text(after);
        }
        sql += descending ? " ORDER BY d.path DESC" : " ORDER BY d.path ASC";
        if (page > 0)
            sql += " LIMIT " + QByteArray::number(page);
        PgResult r = co_await db.exec(sql, params);
        const int rows = r.rows();
        PathPage taken = co_await takePage(std::move(r), engine, limit, collected.size());
        collected.append(std::move(taken.taken));
        if (!taken.after.isEmpty())
            after = taken.after;
        if (taken.full || page <= 0 || rows < page)
            break;
        page = nextPage(page);
    }
    co_return co_await finished(engine, std::move(collected));
}

QCoro::Task<QList<StoredDocument>> PostgresDatabaseBackend::queryThroughServer(
    PgConnection& db, const QuerySpec& spec, const QueryEngine& engine)
{
    // The server checks the scope and gives its documents in path order; filters, order and limit are
    // applied here. Such a login reads little (a lab its orders).
    const PgScope scope = pgScopeOf(spec);
    const QByteArray sql = "SELECT " + documentColumns + " FROM orvane.query_documents($1, $2, "
        + (scope.group ? "true" : "false") + ", NULLIF($3, ''), false, $4::int4) d";
    const std::optional<QSet<QByteArray>> only = spec.decodedFields();
    constexpr int page = 1000;
    QString after;
    QList<StoredDocument> candidates;
    bool asked = false;
    while (true) {
        QList<PgStatement> statements;
        // Once per query, in the same round trip: whether the login has the tables now (the first
        // administrator once her staff record is written), so that its next queries use them.
        if (!std::exchange(asked, true))
            statements.append(PgStatement { tableRightsSql, {} });
        statements.append(PgStatement { sql,
            pgParams(
                PgParam::text(m_project), PgParam::text(scope.value), PgParam::text(after), PgParam::number(page)) });
        std::vector<PgResult> answers = co_await db.execAll(statements);
        if (answers.size() == 2)
            m_tableRights = answersYes(answers.front(), 0);
        PgResult& r = answers.back();
        const int rows = r.rows();
        if (rows > 0)
            after = r.text(rows - 1, 0);
        const std::optional<QueryEngine> matching(engine);
        QList<StoredDocument> matched = co_await decodeRows(std::move(r), 0, only, matching);
        candidates.append(std::move(matched));
        if (rows < page)
            break;
    }
    co_return co_await finished(engine, std::move(candidates));
}

QCoro::Task<qint64> PostgresDatabaseBackend::runCount(const QuerySpec& spec)
{
    const std::shared_ptr<OfflineStore> store = offlineStore();
    // Offline, or with writes still to send: counted from the answer the documents give here.
    if (store && (m_offline || store->hasPending()))
        co_return (co_await runQuery(spec)).size();
    const PgScope scope = pgScopeOf(spec);
    const qint64 limit = spec.limit ? qint64(*spec.limit) : std::numeric_limits<qint64>::max();
    const bool plain = spec.orders.isEmpty() && !spec.startAfter && spec.filters.isEmpty();
    const std::optional<IndexCount> exact = exactIndexCount(spec);
    if (!plain && !exact)
        co_return (co_await runQuery(spec)).size();

    std::shared_ptr<PgConnection> db = co_await connection();
    if (!m_tableRights)
        co_return (co_await runQuery(spec)).size();
    PgConnection::Lease lease = co_await db->lease();
    QList<PgParam> params{PgParam::text(m_project), PgParam::text(scope.value)};
    QByteArray sql;
    if (plain) {
        sql = "SELECT count(*)::int8 FROM " + scope.from("documents", "d") + " WHERE d.project=$1 AND "
            + scope.condition("d");
    } else {
        sql = "SELECT count(*)::int8 FROM " + scope.from("field_index", "f") + " WHERE f.project=$1 AND "
            + scope.condition("f") + " AND f.field=$3 AND f.mode=$4 AND f.key" + (exact->lowInclusive ? ">=" : ">")
            + "$5 AND f.key" + (exact->highInclusive ? "<=" : "<") + "$6";
        params << PgParam::text(exact->field) << PgParam::number(exact->mode) << PgParam::bytes(exact->low)
               << PgParam::bytes(exact->high);
    }
    const PgResult r = co_await db->exec(sql, params);
    co_return r.rows() > 0 ? std::min(r.int64(0, 0), limit) : 0;
}

QCoro::Task<void> PostgresDatabaseBackend::commit(const QList<Mutation>& mutations, const QList<ReadVersion>& reads)
{
    const KeptWriteIds noIds;
    const std::shared_ptr<bool> alive = m_alive;
    if (!reads.isEmpty() || !offlineStore()) {
        co_await commitWith(mutations, reads, noIds);
        // This backend may have been deleted while the server answered.
        if (*alive)
            keepWritten(offlineStore(), mutations);
        co_return;
    }
    // One at a time, in the order they were made: two writes made together while the connection drops are
    // kept (and land) in that order, and a later one never goes to the server before an earlier one is kept.
    const WriteOrder::Turn turn = co_await m_writeOrder.take();
    if (!*alive)
        throw appDeleted();
    const std::shared_ptr<OfflineStore> store = offlineStore(); // signed out meanwhile: none
    if (!store) {
        co_await commitWith(mutations, reads, noIds);
        co_return;
    }
    const QString id = OfflineStore::newWriteId();
    // While the server is out of reach, and behind writes still waiting: kept, to go in order.
    if (m_offline || store->hasPending()) {
        keep(*store, mutations, id);
        co_return;
    }
    std::optional<qint64> sentAfter; // none while it has not gone
    try {
        sentAfter = co_await serverTimeBeforeSending();
        if (!*alive)
            throw appDeleted();
        KeptWriteIds ids;
        ids.ids = QStringList { id };
        ids.sentAfter = sentAfter;
        co_await commitWith(mutations, reads, ids);
        if (*alive)
            keepWritten(store, mutations);
        co_return;
    } catch (const CloudError& e) {
        if (e.code() != QLatin1String("unavailable"))
            throw;
    }
    // Whether it arrived is not known: with its id the server applies it once either way.
    keep(*store, mutations, id, sentAfter);
}

QCoro::Task<void> PostgresDatabaseBackend::commitWith(
    QList<Mutation> mutations, QList<ReadVersion> reads, KeptWriteIds writeIds)
{
    // Writes that need nothing read first go to the server as one call: one round trip, where a transaction
    // that reads needs two. A transaction's writes are planned here from what it read and go with their
    // version checks in one round trip too (see commitChecked). A refused one goes the long way, which
    // locks what it writes and plans it from what it finds.
    std::optional<QList<DocumentWrite>> blind = reads.isEmpty() ? planBlindWrites(mutations) : std::nullopt;
    bool planHere = !reads.isEmpty();
    // Kept writes are sent by the backend itself, with nobody holding it: it may be deleted while the server
    // answers, and nothing of it is touched after that.
    const std::shared_ptr<bool> alive = m_alive;
    for (int attempt = 1;; ++attempt) {
        if (!*alive)
            throw appDeleted();
        std::shared_ptr<PgConnection> db = co_await connection();
        PgConnection::Lease lease = co_await db->lease();
        if (!*alive)
            throw appDeleted();
        std::exception_ptr failure;
        std::optional<StaleRead> stale;
        bool retry = false;
        bool longWay = false;
        bool alreadyApplied = false;
        bool lostTables = false;
        ChangeSet changes;
        try {
            std::optional<ChangeSet> done;
            if (blind)
                done = co_await commitBlind(*db, *blind, writeIds);
            else if (planHere)
                done = co_await commitChecked(*db, mutations, reads, writeIds);
            if (!done)
                done = co_await commitOnce(*db, mutations, reads, writeIds);
            changes = *done;
        } catch (const StaleRead& s) {
            stale = s;
        } catch (const CloudError& e) {
            // A lost connection leaves it unknown whether COMMIT arrived; only a refused one is retried.
            retry = e.code() == QLatin1String("aborted") && attempt < commitAttempts;
            alreadyApplied = e.code() == QLatin1String("already-applied");
            lostTables = *alive && m_tableRights && e.code() == QLatin1String("permission-denied");
            longWay = (blind || planHere) && e.code() == QLatin1String("permission-denied");
            failure = std::current_exception();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!*alive) {
            if (failure)
                std::rethrow_exception(failure);
            if (stale)
                throw appDeleted();
            co_return; // taken by the server: a kept write sent again later is known there by its id
        }
        if (stale || failure) {
            co_await endFailedTransaction(*db);
            // The login's table rights went with its role meanwhile: it writes through the server.
            if (lostTables && *alive && co_await tableRightsChanged(*db)) {
                --attempt;
                continue;
            }
            if (longWay) {
                blind.reset();
                planHere = false;
                --attempt;
                continue;
            }
            // An earlier sending arrived (its answer was lost): done, once. In a group only that one was:
            // the group rolled back, and its writes go again one by one.
            if (alreadyApplied && writeIds.ids.size() == 1)
                co_return;
            if (stale)
                throw CloudError(QStringLiteral("aborted"),
                                 QStringLiteral("The document %1 changed since the transaction read it.").arg(stale->path));
            if (retry)
                continue;
            std::rethrow_exception(failure);
        }
        // A staff record written may have given the login the tables (the first administrator's own).
        if (!m_tableRights && std::any_of(mutations.cbegin(), mutations.cend(), [](const Mutation& m) {
                return m.path.toString().startsWith(QLatin1String("users/"));
            }))
            co_await tableRightsChanged(*db);
        if (!*alive)
            co_return; // taken by the server
        if (!changes.isEmpty()) {
            tell(changes);
        }
        // A staff member signed in before their users document existed (the first administrator, a new
        // account) was refused the clinic's changes; this commit may have been that document.
        if (!m_hearing && m_session->isSignedIn())
            relisten();
        m_writtenSinceStatistics += mutations.size();
        if (m_writtenSinceStatistics >= documentsBetweenStatistics) {
            m_writtenSinceStatistics = 0;
            refreshStatistics();
        }
        co_return;
    }
}

QCoro::Task<ChangeSet> PostgresDatabaseBackend::commitBlind(
    PgConnection& db, const QList<DocumentWrite>& writes, const KeptWriteIds& writeIds)
{
    // Rows are locked in path order, so that two such commits never wait for each other in a circle.
    QList<DocumentWrite> ordered = writes;
    std::sort(ordered.begin(), ordered.end(),
              [](const DocumentWrite& a, const DocumentWrite& b) { return a.path < b.path; });
    BatchedWrites batch;
    ChangeSet changes;
    for (const DocumentWrite& w : ordered) {
        batch.addReplacing(w);
        changes.addDocument(w.path, w.parent, w.group);
    }
    if (ordered.isEmpty())
        co_return changes;
    QList<PgStatement> statements;
    statements.append(PgStatement{"BEGIN", {}});
    statements.append(PgStatement{commitPlanMode(ordered.size()), {}});
    for (const QString& id : writeIds.ids)
        statements.append(applyOnce(m_project, id, writeIds.sentAfter));
    statements.append(PgStatement{BatchedWrites::statement(), batch.params(m_project, std::nullopt)});
    statements.append(PgStatement{"COMMIT", {}});
    co_await db.execAll(statements);
    co_return changes;
}

QCoro::Task<std::optional<ChangeSet>> PostgresDatabaseBackend::commitChecked(
    PgConnection& db, const QList<Mutation>& mutations, const QList<ReadVersion>& reads, const KeptWriteIds& writeIds)
{
    // Planned here from what the transaction read, at the server's time as its reads tell it (a commit
    // follows its reads by milliseconds); the server checks both. Only when every document it writes was
    // read by it, at the version it read, or is written blind (whole, or deleted: a visit recorded beside
    // the queue entry it closes), which needs nothing stored.
    QSet<QString> readPaths;
    qint64 serverMicros = 0;
    const auto now = std::chrono::steady_clock::now();
    m_retryReads.clear(); // of an earlier commit: no use after this one
    for (const ReadVersion& read : reads) {
        const auto seen = m_transactionReads.constFind(read.path);
        if (seen == m_transactionReads.constEnd() || seen->version != read.version)
            co_return std::nullopt;
        const qint64 since = std::chrono::duration_cast<std::chrono::microseconds>(now - seen->at).count();
        serverMicros = std::max(serverMicros, seen->serverMicros + since);
        readPaths.insert(read.path);
    }
    QList<Mutation> ofRead;
    QList<Mutation> unread;
    for (const Mutation& m : mutations)
        (readPaths.contains(m.path.toString()) ? ofRead : unread).append(m);
    const std::optional<QList<DocumentWrite>> blind = planBlindWrites(unread);
    if (!blind)
        co_return std::nullopt;
    const QHash<QString, TransactionRead> seen = m_transactionReads;
    const QList<DocumentWrite> writes = planDocumentWrites(ofRead, Timestamp{serverMicros},
        [&seen](const QString& path) { return seen.value(path).stored; });

    BatchedWrites batch;
    ChangeSet changes;
    for (const DocumentWrite& w : writes) {
        batch.add(w);
        changes.addDocument(w.path, w.parent, w.group);
    }
    QStringList lockPaths(readPaths.begin(), readPaths.end());
    for (const DocumentWrite& w : *blind) {
        batch.addReplacing(w);
        changes.addDocument(w.path, w.parent, w.group);
        lockPaths.append(w.path);
    }
    std::sort(lockPaths.begin(), lockPaths.end());

    QList<PgStatement> statements;
    statements.append(PgStatement{"BEGIN", {}});
    statements.append(PgStatement{commitPlanMode(writes.size() + blind->size()), {}});
    for (const QString& id : writeIds.ids)
        statements.append(applyOnce(m_project, id, writeIds.sentAfter));
    statements.append(PgStatement{BatchedWrites::statement(), batch.params(m_project, serverMicros, lockPaths, reads)});
    statements.append(PgStatement{"COMMIT", {}});
    const std::shared_ptr<bool> alive = m_alive;
    const std::vector<PgResult> done = co_await db.execAll(statements);
    const PgResult& answer = done.at(done.size() - 2);
    if (answer.rows() < 1)
        throw CloudError(QStringLiteral("internal"), QStringLiteral("The commit was not answered."));
    if (answer.int64(0, 0) == 1)
        co_return changes;
    // Nothing was written. A clock too far from the server's (the computer slept between the reads and
    // the commit) goes the long way; otherwise a document changed since the transaction read it.
    const qint64 answeredAt = answer.int64(0, 1);
    if (std::abs(answeredAt - serverMicros) > 1000000)
        co_return std::nullopt;
    // The transaction runs again at once: what it read (and wrote) stands as the server locked it, missing
    // where no row was locked. Unless the backend was deleted while the server answered.
    if (!*alive)
        throw StaleRead{reads.constFirst().path};
    RetryRead missing;
    missing.read.serverMicros = answeredAt;
    missing.read.at = std::chrono::steady_clock::now();
    for (const QString& path : std::as_const(lockPaths))
        m_retryReads.insert(path, missing);
    for (int row = 0; row < answer.rows(); ++row) {
        if (answer.isNull(row, 2))
            continue;
        RetryRead found = missing;
        found.document = readRow(answer, row, 2);
        found.read.version = found.document->version;
        found.read.stored = StoredState{true, answer.bytes(row, 3), found.document->createTime.micros, 0};
        m_retryReads.insert(found.document->path, found);
    }
    throw StaleRead{reads.constFirst().path};
}

QCoro::Task<ChangeSet> PostgresDatabaseBackend::commitOnce(
    PgConnection& db, const QList<Mutation>& mutations, const QList<ReadVersion>& reads, const KeptWriteIds& writeIds)
{
    // Every document the commit reads or writes, locked in one statement and in path order, so that two
    // commits never wait for each other in a circle.
    QStringList paths;
    for (const ReadVersion& read : reads)
        paths.append(read.path);
    for (const Mutation& m : mutations)
        paths.append(m.path.toString());
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    // Kept writes are sent with nobody holding this backend: after the first round trip nothing of it is
    // touched, as it may have been deleted while the server answered.
    const QString projectId = m_project;
    const PgParam project = PgParam::text(projectId);
    const PgParam pathList = PgParam::textArray(paths);
    // The server's time comes with the locked rows, in the same round trip (a row with no document when none
    // of them exists yet). Rows are locked by the server's function only: no login may lock them itself.
    const QByteArray lockSql = "WITH clock AS MATERIALIZED (" + commitClock
        + ") "
          "SELECT clock.t, d.path, d.version, d.data, d.create_time FROM clock LEFT JOIN "
          "orvane.lock_documents($1, $2) d ON true";
    // BEGIN travels with the locking read, and COMMIT with the writes: two round trips in all.
    QList<PgStatement> opening;
    opening.append(PgStatement{"BEGIN", {}});
    // A commit's statements may keep one plan for all values (queries are planned for theirs): planning
    // the writes again every time was a third of a small commit. Not forced: the first administrator's
    // commit reads before its staff record exists, which only the plans made for its values let pass.
    opening.append(PgStatement{"SET LOCAL plan_cache_mode = auto", {}});
    for (const QString& id : writeIds.ids)
        opening.append(applyOnce(m_project, id, writeIds.sentAfter));
    opening.append(PgStatement{lockSql, pgParams(project, pathList)});
    const std::vector<PgResult> opened = co_await db.execAll(opening);
    const PgResult& locked = opened.back();
    if (locked.rows() == 0)
        throw CloudError(QStringLiteral("internal"), QStringLiteral("The commit number could not be taken."));
    const Timestamp serverTime{locked.int64(0, 0)};
    QHash<QString, qint64> versions;
    QHash<QString, StoredState> stored;
    for (int i = 0; i < locked.rows(); ++i) {
        if (locked.isNull(i, 1))
            continue;
        const QString path = locked.text(i, 1);
        versions.insert(path, locked.int64(i, 2));
        stored.insert(path, StoredState{true, locked.bytes(i, 3), locked.int64(i, 4), 0});
    }
    for (const ReadVersion& read : reads) {
        if (versions.value(read.path, 0) != read.version)
            throw StaleRead{read.path};
    }

    const QList<DocumentWrite> writes = planDocumentWrites(mutations, serverTime, [&stored](const QString& path) {
        return stored.value(path);
    });
    if (writes.isEmpty()) {
        co_await db.exec("COMMIT");
        co_return ChangeSet{};
    }

    // The whole commit goes to the server as one statement of row arrays (a batch of 450 documents with
    // their index rows is one round trip, not thousands).
    BatchedWrites batch;
    ChangeSet changes;
    for (const DocumentWrite& w : writes) {
        batch.add(w);
        changes.addDocument(w.path, w.parent, w.group);
    }
    QList<PgStatement> closing;
    closing.append(PgStatement { BatchedWrites::statement(), batch.params(projectId, serverTime.micros) });
    closing.append(PgStatement { "COMMIT", {} });
    co_await db.execAll(closing);
    co_return changes;
}

void PostgresDatabaseBackend::setPersistence(bool enabled)
{
    m_persistence = enabled;
    if (!enabled) {
        m_store.reset();
        m_storeFile.clear();
    }
}

bool PostgresDatabaseBackend::answersOffline() const
{
    const std::optional<QString>& uid = m_session->signedInUid();
    return m_persistence && m_session->isSignedIn() && uid && !uid->isEmpty();
}

std::shared_ptr<OfflineStore> PostgresDatabaseBackend::offlineStore()
{
    if (!answersOffline()) {
        disconnect(m_bellHeard);
        m_store.reset();
        m_storeFile.clear();
        return nullptr;
    }
    const QString file = OfflineStore::fileFor(m_project, *m_session->signedInUid());
    if (m_store && m_storeFile == file)
        return m_store;
    try {
        m_store = OfflineStore::open(file);
        m_storeFile = file;
        // Writes this person keeps in other windows of the computer show here at once.
        disconnect(m_bellHeard);
        m_bellHeard = connect(m_store->bell(), &SqliteChangeBell::rung, this, [this] { keptElsewhere(); });
        // Writes kept in an earlier run (or another window) go out.
        scheduleSending();
    } catch (const CloudError& e) {
        qDebug().noquote() << "[cloud] offline copy not available:" << e.message();
        m_store.reset();
        m_storeFile.clear();
    }
    return m_store;
}

namespace {

// A kept write that meets this is not refused but waits: the server is out of reach, or no longer takes
// the login it was kept with (a sign-in token ended meanwhile); the person's next sign-in sends it.
bool waitsForServer(const CloudError& e)
{
    return e.code() == QLatin1String("unavailable") || e.code() == QLatin1String("unauthenticated");
}

// The copy keeps what it is given on a worker of its own. Writes waiting to be sent are shown over what it
// kept of their documents: before that, what was handed to it is awaited (the window's thread goes on).
QCoro::Task<void> untilKeptUnderPending(std::shared_ptr<OfflineStore> store)
{
    if (!store->hasPending())
        co_return;
    QFuture<void> kept = store->kept();
    co_await kept;
}

CloudError unreachable()
{
    return CloudError(QStringLiteral("unavailable"), QStringLiteral("The clinic's server cannot be reached."));
}

QStringList pathsOf(const QList<Mutation>& mutations)
{
    QStringList paths;
    for (const Mutation& m : mutations)
        paths.append(m.path.toString());
    return paths;
}

ChangeSet changesOf(const QList<Mutation>& mutations)
{
    ChangeSet changes;
    for (const Mutation& m : mutations) {
        const ResourcePath parent = m.path.parent();
        changes.addDocument(m.path.toString(), parent.toString(), parent.lastSegment());
    }
    return changes;
}

} // namespace

QCoro::Task<std::optional<StoredDocument>> PostgresDatabaseBackend::getDocument(const QString& path)
{
    const std::shared_ptr<OfflineStore> store = offlineStore();
    if (!store)
        co_return co_await serverDocument(path);
    if (!m_offline) {
        std::optional<StoredDocument> found;
        bool answered = false;
        try {
            found = co_await serverDocument(path);
            answered = true;
        } catch (const CloudError& e) {
            if (e.code() != QLatin1String("unavailable"))
                throw;
        }
        if (answered) {
            if (found)
                store->remember({*found});
            else
                store->rememberMissing({path});
            co_await untilKeptUnderPending(store);
            co_return store->withPending(path, std::move(found));
        }
    }
    QFuture<void> kept = store->kept();
    co_await kept;
    const OfflineStore::Kept keptDocument = store->document(path);
    if (!keptDocument.known)
        throw unreachable();
    co_return keptDocument.document;
}

QCoro::Task<std::optional<StoredDocument>> PostgresDatabaseBackend::getDocumentForTransaction(const QString& path)
{
    // A run after a commit that met a change reads what that commit found (its own commit checks it).
    const auto retry = m_retryReads.constFind(path);
    if (retry != m_retryReads.constEnd()) {
        const RetryRead found = retry.value();
        m_retryReads.erase(retry);
        if (std::chrono::steady_clock::now() - found.read.at < std::chrono::seconds(1)) {
            if (m_transactionReads.size() >= maxTransactionReads)
                m_transactionReads.clear();
            m_transactionReads.insert(path, found.read);
            co_return found.document;
        }
    }
    std::shared_ptr<PgConnection> db = co_await connection();
    PgConnection::Lease lease = co_await db->lease();
    const QByteArray sql = "SELECT (extract(epoch FROM clock_timestamp()) * 1000000)::int8, " + documentColumns
        + " FROM (SELECT 1) one LEFT JOIN orvane.read_documents($1, ARRAY[$2]) d ON true";
    const QList<PgParam> params = pgParams(PgParam::text(m_project), PgParam::text(path));
    const PgResult r = co_await readPlannedOnce(*db, sql, params);
    if (r.rows() != 1)
        throw CloudError(QStringLiteral("internal"), QStringLiteral("The server's clock could not be read."));
    // A busy window's transactions read a few documents each: the oldest reads are of no more use.
    if (m_transactionReads.size() >= maxTransactionReads)
        m_transactionReads.clear();
    TransactionRead read;
    read.serverMicros = r.int64(0, 0);
    read.at = std::chrono::steady_clock::now();
    std::optional<StoredDocument> found;
    if (!r.isNull(0, 1)) {
        found = readRow(r, 0, 1);
        read.version = found->version;
        read.stored = StoredState{true, r.bytes(0, 2), found->createTime.micros, 0};
    }
    m_transactionReads.insert(path, read);
    co_return found;
}

QCoro::Task<QList<StoredDocument>> PostgresDatabaseBackend::getDocuments(const QStringList& paths,
                                                                      const QStringList& fields)
{
    const std::shared_ptr<OfflineStore> store = offlineStore();
    if (!store)
        co_return co_await serverDocuments(paths, fields);
    QList<StoredDocument> answer;
    if (!m_offline) {
        QList<StoredDocument> found;
        bool answered = false;
        try {
            found = co_await serverDocuments(paths, fields);
            answered = true;
        } catch (const CloudError& e) {
            if (e.code() != QLatin1String("unavailable"))
                throw;
        }
        if (answered) {
            // Kept once the answer is on its way (a listener's read of what a notice named): a disk write is
            // no part of a change reaching the screen. Rows of some fields only are never kept as if whole.
            if (fields.isEmpty())
                store->rememberIfNewer(found);
            QHash<QString, StoredDocument> byPath;
            for (const StoredDocument& d : std::as_const(found))
                byPath.insert(d.path, d);
            QStringList missing;
            for (const QString& path : paths) {
                const auto it = byPath.constFind(path);
                if (it == byPath.constEnd())
                    missing.append(path);
                std::optional<StoredDocument> shown
                    = store->withPending(path, it == byPath.constEnd() ? std::nullopt : std::optional(it.value()));
                if (shown)
                    answer.append(std::move(*shown));
            }
            store->rememberMissing(missing);
            co_return answer;
        }
    }
    QFuture<void> kept = store->kept();
    co_await kept;
    for (const QString& path : paths) {
        OfflineStore::Kept kept = store->document(path);
        if (kept.document)
            answer.append(std::move(*kept.document));
    }
    co_return answer;
}

QCoro::Task<QList<StoredDocument>> PostgresDatabaseBackend::runQuery(const QuerySpec& spec)
{
    const std::shared_ptr<OfflineStore> store = offlineStore();
    if (!store)
        co_return co_await serverQuery(spec);
    if (!m_offline) {
        QList<StoredDocument> found;
        bool answered = false;
        try {
            found = co_await serverQuery(spec);
            answered = true;
        } catch (const CloudError& e) {
            if (e.code() != QLatin1String("unavailable"))
                throw;
        }
        if (answered) {
            // Kept on the copy's own worker: a disk write is no part of a query's time. Rows of some fields
            // only are never kept as if whole.
            if (spec.fields.isEmpty())
                store->rememberResult(spec, found);
            co_await untilKeptUnderPending(store);
            co_return store->withPending(spec, std::move(found));
        }
    }
    QFuture<void> keptSoFar = store->kept();
    co_await keptSoFar;
    std::optional<QList<StoredDocument>> kept = store->answer(spec);
    if (!kept)
        throw unreachable();
    co_return std::move(*kept);
}

void PostgresDatabaseBackend::rememberAnswer(const QuerySpec& spec, const QList<StoredDocument>& documents)
{
    if (const std::shared_ptr<OfflineStore> store = offlineStore())
        store->rememberResultPaths(spec, documents);
}

void PostgresDatabaseBackend::keepWritten(std::shared_ptr<OfflineStore> store, const QList<Mutation>& mutations)
{
    if (!store)
        return;
    // On the copy's own worker: a disk write is no part of a commit's time. It keeps its place behind the
    // notices already taken (kept the same way) and ahead of any later answer.
    store->rememberWritten(mutations);
}

void PostgresDatabaseBackend::keep(
    OfflineStore& store, const QList<Mutation>& mutations, const QString& writeId, std::optional<qint64> sentAfter)
{
    // Fails with the storage's error: then the write is not acknowledged at all.
    store.enqueue(mutations, writeId, Timestamp::now(), sentAfter);
    tell(changesOf(mutations));
    scheduleSending();
}

void PostgresDatabaseBackend::keptElsewhere()
{
    const std::shared_ptr<OfflineStore> store = m_store;
    if (!store)
        return;
    const QList<Mutation> touched = store->pendingChangedElsewhere();
    if (!touched.isEmpty())
        tell(changesOf(touched));
}

void PostgresDatabaseBackend::scheduleSending()
{
    if (m_sendScheduled || m_sending)
        return;
    m_sendScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_sendScheduled = false;
            sendKept();
        },
        Qt::QueuedConnection);
}

QCoro::Task<void> PostgresDatabaseBackend::sendKept()
{
    if (m_sending || m_offline)
        co_return;
    const std::shared_ptr<OfflineStore> store = offlineStore();
    if (!store) {
        tellReturnIfSent(); // nothing can be kept
        co_return;
    }
    const std::shared_ptr<bool> alive = m_alive;
    m_sending = true;
    QStringList refused;
    QStringList landed;
    bool stop = false;
    bool sentAny = false;
    bool sentAll = false;
    while (!stop) {
        // Signed out, or someone else signed in: the writes wait for their own person.
        if (offlineStore() != store)
            break;
        const QList<OfflineStore::PendingWrite> waiting = store->pending();
        if (waiting.isEmpty()) {
            sentAll = true;
            break;
        }
        for (qsizetype first = 0; first < waiting.size() && !stop;) {
            if (offlineStore() != store) {
                stop = true;
                break;
            }
            // Writes in a row go together, in one server transaction that records every id; a group the
            // server does not take whole (one refused, one applied before) goes again one by one.
            QList<Mutation> together;
            QStringList ids;
            qsizetype end = first;
            while (end < waiting.size() && end - first < keptWritesTogether
                   && together.size() + waiting.at(end).mutations.size() <= maxMutationsTogether) {
                together.append(waiting.at(end).mutations);
                ids.append(waiting.at(end).id);
                ++end;
            }
            if (end == first)
                end = first + 1; // one write larger than a group goes alone
            // Each write says from when it may have been sent, marked on disk before it first goes: the
            // server refuses one kept longer than it remembers the writes it applied.
            QHash<qint64, qint64> sentAfter;
            {
                std::optional<qint64> serverTime;
                try {
                    serverTime = co_await serverTimeBeforeSending();
                } catch (const CloudError&) {
                    // Kept; sent once the server answers again.
                }
                if (!*alive)
                    co_return;
                QList<qint64> seqs;
                for (qsizetype i = first; i < end; ++i)
                    seqs.append(waiting.at(i).seq);
                bool marked = false;
                try {
                    if (serverTime) {
                        sentAfter = store->markSent(seqs, *serverTime);
                        marked = true;
                    }
                } catch (const CloudError& e) {
                    qWarning().noquote() << "[cloud] kept writes not sent, their sending not marked:" << e.message();
                }
                if (!marked) {
                    stop = true;
                    break;
                }
                if (sentAfter.size() != seqs.size())
                    break; // another window sent some meanwhile: the queue is read again
            }
            if (end - first > 1) {
                std::optional<CloudError> failure;
                const QList<ReadVersion> noReads;
                KeptWriteIds groupIds;
                groupIds.ids = ids;
                // The earliest of the group's: a bound for each of them.
                groupIds.sentAfter = *std::min_element(sentAfter.cbegin(), sentAfter.cend());
                try {
                    co_await commitWith(together, noReads, groupIds);
                } catch (const CloudError& e) {
                    failure = e;
                }
                if (!*alive)
                    co_return;
                if (failure && waitsForServer(*failure)) {
                    stop = true;
                    break;
                }
                if (!failure) {
                    ChangeSet changes;
                    sentAny = true;
                    for (qsizetype i = first; i < end; ++i) {
                        store->remove(waiting.at(i).seq);
                        store->rememberWritten(waiting.at(i).mutations);
                        changes.unite(changesOf(waiting.at(i).mutations));
                        landed.append(pathsOf(waiting.at(i).mutations));
                    }
                    tell(changes);
                    first = end;
                    continue;
                }
            }
            for (qsizetype i = first; i < end; ++i) {
                const OfflineStore::PendingWrite& write = waiting.at(i);
                std::optional<CloudError> failure;
                const QList<ReadVersion> noReads;
                KeptWriteIds ids;
                ids.ids = QStringList { write.id };
                ids.sentAfter = sentAfter.value(write.seq);
                try {
                    co_await commitWith(write.mutations, noReads, ids);
                } catch (const CloudError& e) {
                    failure = e;
                }
                if (!*alive)
                    co_return;
                if (failure && waitsForServer(*failure)) {
                    stop = true; // kept; sent once the server answers again, or the person signs in again
                    break;
                }
                if (failure) {
                    const QStringList paths = pathsOf(write.mutations);
                    qWarning().noquote() << "[cloud] a kept write was refused by the server and is dropped:"
                                         << paths.join(QStringLiteral(", ")) << failure->toString();
                    refused.append(paths);
                }
                store->remove(write.seq);
                if (!failure) {
                    landed.append(pathsOf(write.mutations));
                    store->rememberWritten(write.mutations);
                }
                sentAny = true;
                // Listeners show the server's state of these documents from now on.
                tell(changesOf(write.mutations));
            }
            first = end;
        }
    }
    m_sending = false;
    // Other windows show what landed (or was refused) as the server has it now.
    if (sentAny)
        store->ringOthers();
    if (!landed.isEmpty())
        emit queuedWritesLanded(landed);
    if (!refused.isEmpty())
        emit queuedWritesRefused(refused);
    if (sentAll && *alive)
        tellReturnIfSent();
}

} // namespace cloud
