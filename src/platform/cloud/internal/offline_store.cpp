#include "platform/cloud/internal/offline_store.h"

#include "platform/cloud/internal/mutation_codec.h"
#include "platform/cloud/internal/offline_index.h"
#include "platform/cloud/internal/query_engine.h"
#include "platform/cloud/internal/value_codec.h"
#include "platform/cloud/sqlite/sqlite_change_bell.h"
#include "platform/cloud/sqlite/sqlite_connection.h"
#include "platform/storage/app_folders.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QIODevice>
#include <QPromise>
#include <QSet>
#include <QThreadPool>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

namespace cloud {

namespace {

const char* const offlineSchema = R"sql(
-- Version 0: seen, and not there. kept: when the row last changed here (grows with every change), so that
-- a query answered before knows which documents it has not judged yet. seen and used: the last day (since
-- the epoch) a read, a listener or a query's answer needed the row; rows not needed for a while go.
CREATE TABLE IF NOT EXISTS documents(
    path TEXT PRIMARY KEY,
    data BLOB NOT NULL,
    create_time INTEGER NOT NULL,
    update_time INTEGER NOT NULL,
    version INTEGER NOT NULL,
    kept INTEGER NOT NULL DEFAULT 0,
    seen INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS results(
    name BLOB PRIMARY KEY,
    paths BLOB NOT NULL,
    kept INTEGER NOT NULL DEFAULT 0,
    used INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID;
-- sent_after: a server time read before the write was first sent (null: not sent yet).
CREATE TABLE IF NOT EXISTS pending(
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL,
    local_time INTEGER NOT NULL,
    body BLOB NOT NULL,
    digest BLOB NOT NULL,
    sent_after INTEGER);
CREATE TABLE IF NOT EXISTS peers(name BLOB PRIMARY KEY) WITHOUT ROWID;
)sql";

// A kept write is checked against its digest before it is read: a write cut short by a crash is told
// apart from a whole one.
QByteArray pendingDigest(const QString& id, qint64 localTime, const QByteArray& body)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(id.toUtf8());
    hash.addData(QByteArray::number(localTime));
    hash.addData(body);
    return hash.result();
}

// One name per query: what it reads, filters, orders and where it starts and stops.
QByteArray resultName(const QuerySpec& spec)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << spec.parent.toString() << spec.collectionGroup << quint32(spec.filters.size());
    for (const QueryFilter& f : spec.filters)
        out << f.field.canonical() << int(f.op) << MutationCodec::encodeValue(f.value);
    out << quint32(spec.orders.size());
    for (const QueryOrder& o : spec.orders)
        out << o.field.canonical() << o.descending;
    out << spec.limit.value_or(-1) << bool(spec.startAfter);
    if (spec.startAfter) {
        out << spec.startAfter->documentPath << quint32(spec.startAfter->values.size());
        for (const Value& v : spec.startAfter->values)
            out << MutationCodec::encodeValue(v);
        if (spec.startAfter->documentData)
            out << MutationCodec::encodeValue(Value(*spec.startAfter->documentData));
    }
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

QByteArray encodePaths(const QStringList& paths)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << paths;
    return bytes;
}

QStringList decodePaths(const QByteArray& bytes)
{
    QDataStream in(bytes);
    QStringList paths;
    in >> paths;
    return in.status() == QDataStream::Ok ? paths : QStringList();
}

bool hasColumn(SqliteConnection& db, const char* table, const char* column)
{
    SqliteStatement s = db.statement(QByteArray("PRAGMA table_info(") + table + ')');
    bool found = false;
    while (s.step())
        found = found || s.text(1) == QLatin1String(column);
    return found;
}

qint64 dayOf(Timestamp t)
{
    constexpr qint64 microsPerDay = 86'400'000'000;
    return t.micros / microsPerDay;
}

// Files kept by earlier versions lack the change marks: their rows count as older than any answer. They
// lack the days their rows were needed too: those count from the day of the upgrade.
void upgrade(SqliteConnection& db, Timestamp now)
{
    SqliteWriteTransaction transaction(db);
    if (!hasColumn(db, "documents", "kept"))
        db.exec("ALTER TABLE documents ADD COLUMN kept INTEGER NOT NULL DEFAULT 0");
    if (!hasColumn(db, "results", "kept"))
        db.exec("ALTER TABLE results ADD COLUMN kept INTEGER NOT NULL DEFAULT 0");
    if (!hasColumn(db, "documents", "seen")) {
        db.exec("ALTER TABLE documents ADD COLUMN seen INTEGER NOT NULL DEFAULT 0");
        SqliteStatement today = db.statement("UPDATE documents SET seen=?1");
        today.bind(1, dayOf(now)).run();
    }
    if (!hasColumn(db, "results", "used")) {
        db.exec("ALTER TABLE results ADD COLUMN used INTEGER NOT NULL DEFAULT 0");
        SqliteStatement today = db.statement("UPDATE results SET used=?1");
        today.bind(1, dayOf(now)).run();
    }
    if (!hasColumn(db, "pending", "sent_after"))
        db.exec("ALTER TABLE pending ADD COLUMN sent_after INTEGER");
    if (!hasColumn(db, "indexed_fields", "filled_to"))
        db.exec("ALTER TABLE indexed_fields ADD COLUMN filled_to TEXT"); // fields indexed before were filled whole
    db.exec("CREATE INDEX IF NOT EXISTS documents_kept ON documents(kept)");
    db.exec("CREATE INDEX IF NOT EXISTS documents_seen ON documents(seen)");
    transaction.commit();
}

qint64 lastKept(SqliteConnection& db)
{
    SqliteStatement s = db.statement("SELECT coalesce(max(kept), 0) FROM documents");
    const qint64 last = s.step() ? s.integer(0) : 0;
    s.run();
    return last;
}

bool holdsIncrement(const Value& v)
{
    if (const Sentinel* marker = v.sentinel())
        return marker->kind == Sentinel::Kind::IncrementInt || marker->kind == Sentinel::Kind::IncrementDouble;
    if (!v.isMap())
        return false;
    const ValueMap map = v.toMap();
    return std::any_of(map.constBegin(), map.constEnd(), [](const Value& child) { return holdsIncrement(child); });
}

bool holdsIncrement(const Mutation& m)
{
    return holdsIncrement(Value(m.data))
        || std::any_of(m.updates.cbegin(), m.updates.cend(), [](const auto& u) { return holdsIncrement(u.second); });
}

// The queue's promise (a write kept when enqueue returns) holds through a power loss: its commits reach the
// disk before they return. What is kept of the server's documents can be read again, and is committed
// without waiting for the disk.
class SyncedCommits {
public:
    explicit SyncedCommits(SqliteConnection& db)
        : m_db(db)
    {
        m_db.exec("PRAGMA synchronous=FULL");
    }
    ~SyncedCommits()
    {
        try {
            m_db.exec("PRAGMA synchronous=NORMAL");
        } catch (const CloudError&) {
            // Stays synced: slower, never less safe.
        }
    }
    SyncedCommits(const SyncedCommits&) = delete;
    SyncedCommits& operator=(const SyncedCommits&) = delete;

private:
    SqliteConnection& m_db;
};

OfflineStore::Kept keptIn(SqliteConnection& db, const QString& path)
{
    OfflineStore::Kept kept;
    SqliteStatement get
        = db.statement("SELECT path, data, create_time, update_time, version FROM documents WHERE path=?1");
    get.bind(1, path);
    if (get.step()) {
        kept.known = true;
        if (get.integer(4) != 0)
            kept.document = OfflineIndex::readDocument(get, 0);
    }
    return kept;
}

std::map<QString, std::weak_ptr<OfflineStore>>& openStores()
{
    static std::map<QString, std::weak_ptr<OfflineStore>> stores;
    return stores;
}

} // namespace

// What the window's thread and the store's worker tell each other: how far the work handed over has come,
// and that the window's thread waits to write. SQLite's busy wait sleeps between tries, so a worker going
// from one transaction to the next would always be first; it lets the window's write go before it instead.
class OfflineTurns {
public:
    qint64 handOver()
    {
        const std::lock_guard lock(m_lock);
        return ++m_handedOver;
    }
    void finished(qint64 work)
    {
        {
            const std::lock_guard lock(m_lock);
            m_finished = work;
        }
        m_changed.notify_all();
    }
    void untilHandedOverFinished()
    {
        std::unique_lock lock(m_lock);
        const qint64 last = m_handedOver;
        m_changed.wait(lock, [this, last] { return m_finished >= last; });
    }
    // On the worker, before each write transaction.
    void giveWay()
    {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [this] { return m_windowWrites == 0; });
    }

    // For as long as it lives, the worker starts no write transaction.
    class WindowWrite {
    public:
        explicit WindowWrite(OfflineTurns& turns)
            : m_turns(turns)
        {
            const std::lock_guard lock(m_turns.m_lock);
            ++m_turns.m_windowWrites;
        }
        ~WindowWrite()
        {
            {
                const std::lock_guard lock(m_turns.m_lock);
                --m_turns.m_windowWrites;
            }
            m_turns.m_changed.notify_all();
        }
        WindowWrite(const WindowWrite&) = delete;
        WindowWrite& operator=(const WindowWrite&) = delete;

    private:
        OfflineTurns& m_turns;
    };

    std::atomic<bool> m_closing = false;
    std::atomic<bool> m_filling = false; // a fill of the index is under way or queued

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    qint64 m_handedOver = 0;
    qint64 m_finished = 0;
    int m_windowWrites = 0;
};

// The worker's side of the store: its own connection and field index, used on that thread only.
class OfflineKeeper {
public:
    OfflineKeeper(const QString& filePath, OfflineTurns& turns)
        : m_db(SqliteConnection::openReader(filePath))
        , m_index(*m_db)
        , m_turns(turns)
    {
    }

    // One change of what is kept (rows of version 0: known missing), the index following.
    enum class Keeping { Answer, Written, IfNewer };
    void keepRows(const QList<StoredDocument>& rows, Keeping keeping, qint64 today);
    void touch(const QString& path, qint64 today);
    // judgedUpTo: the documents kept up to then were in the answer or not by the server's judgement.
    void keepResult(const QuerySpec& spec, const QList<StoredDocument>& documents, qint64 judgedUpTo, qint64 today);
    void rememberWritten(const QList<Mutation>& mutations, Timestamp now);
    // One slice of the index's filling; false when nothing is left to fill.
    bool fillIndex();

    std::unique_ptr<SqliteConnection> m_db;
    OfflineIndex m_index;

private:
    static constexpr qsizetype kRowsPerTransaction = 256;
    // A fill reads one field of each document: this many take a few milliseconds. Smaller slices cost more
    // than they save, each commit writing again the index pages the one before wrote.
    static constexpr qsizetype kDocumentsPerFill = 1024;
    OfflineTurns& m_turns;
    void keepSlice(const QList<StoredDocument>& rows, qsizetype from, qsizetype to, Keeping keeping, qint64 today);
};

QString OfflineStore::fileFor(const QString& projectId, const QString& uid)
{
    // The project id was checked to be a plain name when the app was made; an account id is the
    // server's own (hex), but is kept to a file name whatever it holds.
    const QString account = QString::fromLatin1(QCryptographicHash::hash(uid.toUtf8(), QCryptographicHash::Sha256)
                                                    .toHex()
                                                    .left(32));
    return QDir(platform::AppFolders::applicationSupport())
        .filePath(QStringLiteral("offline/%1/%2.sqlite").arg(projectId, account));
}

std::shared_ptr<OfflineStore> OfflineStore::open(const QString& filePath)
{
    auto& stores = openStores();
    const auto it = stores.find(filePath);
    if (it != stores.end()) {
        if (std::shared_ptr<OfflineStore> existing = it->second.lock())
            return existing;
    }
    std::shared_ptr<SqliteConnection> db = SqliteConnection::openPrivate(filePath);
    db->exec(offlineSchema);
    OfflineIndex::createTables(*db);
    upgrade(*db, Timestamp::now());
    std::shared_ptr<OfflineStore> store(new OfflineStore(std::move(db)));
    store->m_bell = std::make_unique<SqliteChangeBell>(filePath);
    store->enterPeers();
    store->forgetUnused();
    store->fillIndexLater(); // a fill the program left when it ended goes on
    stores[filePath] = store;
    return store;
}

OfflineStore::OfflineStore(std::shared_ptr<SqliteConnection> db)
    : m_db(std::move(db))
    , m_index(std::make_unique<OfflineIndex>(*m_db))
    , m_clock([] { return Timestamp::now(); })
    , m_turns(std::make_unique<OfflineTurns>())
    , m_worker(std::make_unique<QThreadPool>())
{
    m_worker->setMaxThreadCount(1); // one after another, in the order handed over
    QPromise<void> nothingYet;
    m_kept = nothingYet.future();
    nothingYet.start();
    nothingYet.finish();
}

void OfflineStore::setClockForTesting(std::function<Timestamp()> now)
{
    m_clock = now ? std::move(now) : std::function<Timestamp()>([] { return Timestamp::now(); });
}

void OfflineStore::forgetUnused()
{
    catchUp();
    try {
        const qint64 before = dayOf(m_clock()) - keptUnusedDays;
        refreshPending();
        QSet<QString> waiting; // the documents the queue's writes are applied over stay
        for (const PendingWrite& w : std::as_const(m_pending)) {
            for (const Mutation& m : w.mutations)
                waiting.insert(m.path.toString());
        }
        const OfflineTurns::WindowWrite turn(*m_turns);
        SqliteWriteTransaction transaction(*m_db);
        m_index->refresh();
        SqliteStatement results = m_db->statement("DELETE FROM results WHERE used<?1");
        results.bind(1, before).run();
        QList<std::pair<QString, std::optional<ValueMap>>> unused;
        {
            SqliteStatement s = m_db->statement("SELECT path, data, version FROM documents WHERE seen<?1");
            s.bind(1, before);
            while (s.step()) {
                const QString path = s.text(0);
                if (waiting.contains(path))
                    continue;
                std::optional<ValueMap> data;
                if (s.integer(2) != 0 && m_index->indexes(path)) {
                    try {
                        data = ValueCodec::decodeDocument(s.blobData(1), s.blobSize(1));
                    } catch (const CloudError&) {
                        // Its index rows name a document that is gone: the query engine passes them over.
                    }
                }
                unused.append({ path, std::move(data) });
            }
        }
        SqliteStatement drop = m_db->statement("DELETE FROM documents WHERE path=?1");
        for (const auto& [path, data] : std::as_const(unused)) {
            m_index->follow(path, data, std::nullopt);
            drop.bind(1, path);
            drop.run();
            drop.reset();
        }
        transaction.commit();
    } catch (const CloudError& e) {
        qDebug().noquote() << "[cloud] offline copy not trimmed:" << e.message();
    }
}

OfflineStore::~OfflineStore()
{
    m_turns->m_closing = true; // a fill under way stops after its slice and goes on when the file is opened again
    catchUp(); // keeps what waits (a failure is logged there)
    m_worker->waitForDone();
    if (!m_bell || m_bell->name().isEmpty())
        return;
    try {
        SqliteStatement drop = m_db->statement("DELETE FROM peers WHERE name=?1");
        drop.bindBlob(1, m_bell->name()).run();
    } catch (const CloudError&) {
        // Rung once more, it refuses and is dropped then.
    }
}

void OfflineStore::enterPeers()
{
    if (m_bell->name().isEmpty())
        return; // no bell: this window learns of the others' writes on its next read
    try {
        SqliteStatement put = m_db->statement("INSERT OR REPLACE INTO peers(name) VALUES(?1)");
        put.bindBlob(1, m_bell->name()).run();
    } catch (const CloudError& e) {
        qDebug().noquote() << "[cloud] offline copy not shared with other windows:" << e.message();
    }
}

QString OfflineStore::newWriteId()
{
    return QUuid::createUuid().toString(QUuid::Id128) + QUuid::createUuid().toString(QUuid::Id128).left(8);
}

SqliteChangeBell* OfflineStore::bell() const
{
    return m_bell.get();
}

void OfflineStore::ringOthers()
{
    if (!m_bell || m_bell->name().isEmpty())
        return;
    try {
        QList<QByteArray> peers;
        {
            SqliteStatement s = m_db->statement("SELECT name FROM peers");
            while (s.step())
                peers.append(s.blob(0));
        }
        for (const QByteArray& gone : m_bell->ring(peers, 0)) {
            SqliteStatement drop = m_db->statement("DELETE FROM peers WHERE name=?1");
            drop.bindBlob(1, gone).run();
        }
    } catch (const CloudError& e) {
        qDebug().noquote() << "[cloud] other windows not told of a kept write:" << e.message();
    }
}

QList<Mutation> OfflineStore::pendingChangedElsewhere()
{
    refreshPending();
    // Against what the last ring found, not against what reads since have loaded.
    QHash<qint64, QList<Mutation>> before = std::move(m_heard);
    m_heard.clear();
    QList<Mutation> changed;
    for (const PendingWrite& w : std::as_const(m_pending)) {
        m_heard.insert(w.seq, w.mutations);
        if (!before.remove(w.seq))
            changed.append(w.mutations);
    }
    for (const QList<Mutation>& gone : std::as_const(before))
        changed.append(gone);
    return changed;
}

OfflineKeeper& OfflineStore::keeper()
{
    if (!m_keeper)
        m_keeper = std::make_unique<OfflineKeeper>(m_db->filePath(), *m_turns);
    return *m_keeper;
}

void OfflineStore::later(std::function<void(OfflineKeeper&, Timestamp)> work)
{
    auto done = std::make_shared<QPromise<void>>();
    m_kept = done->future();
    done->start();
    const Timestamp now = m_clock();
    const qint64 number = m_turns->handOver();
    m_worker->start([this, done, now, number, work = std::move(work)] {
        try {
            work(keeper(), now);
        } catch (const CloudError& e) {
            qDebug().noquote() << "[cloud] offline copy not kept:" << e.message();
        }
        m_turns->finished(number);
        done->finish();
    });
}

void OfflineStore::fillIndexLater()
{
    if (m_turns->m_filling.exchange(true))
        return; // the fill under way goes on with every field added
    m_worker->start([this] {
        bool more = false;
        try {
            more = !m_turns->m_closing && keeper().fillIndex();
        } catch (const CloudError& e) {
            // Tried again with the next answer kept, or when the file is opened again.
            qDebug().noquote() << "[cloud] offline index not filled:" << e.message();
        }
        m_turns->m_filling = false;
        if (more)
            fillIndexLater(); // behind the work handed over meanwhile
    });
}

QFuture<void> OfflineStore::kept() const
{
    return m_kept;
}

void OfflineStore::catchUp()
{
    // Counted, not the future: a future's wait may turn to the application's shared pool, which is gone when
    // the last window's store closes at exit. Not the pool's waitForDone either: that would wait for a whole
    // fill of the index.
    m_turns->untilHandedOverFinished();
}

void OfflineStore::remember(const QList<StoredDocument>& documents)
{
    if (documents.isEmpty())
        return;
    later([documents](OfflineKeeper& keeper, Timestamp now) {
        keeper.keepRows(documents, OfflineKeeper::Keeping::Answer, dayOf(now));
    });
}

void OfflineStore::rememberIfNewer(const QList<StoredDocument>& documents)
{
    if (documents.isEmpty())
        return;
    later([documents](OfflineKeeper& keeper, Timestamp now) {
        keeper.keepRows(documents, OfflineKeeper::Keeping::IfNewer, dayOf(now));
    });
}

void OfflineStore::rememberMissing(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    QList<StoredDocument> missing;
    missing.reserve(paths.size());
    for (const QString& path : paths) {
        StoredDocument row; // version 0: known missing
        row.path = path;
        missing.append(std::move(row));
    }
    later([missing](OfflineKeeper& keeper, Timestamp now) {
        keeper.keepRows(missing, OfflineKeeper::Keeping::Answer, dayOf(now));
    });
}

void OfflineStore::rememberResult(const QuerySpec& spec, const QList<StoredDocument>& documents)
{
    later([this, spec, documents](OfflineKeeper& keeper, Timestamp now) {
        // Its own documents count as changed after it: they are in it anyway.
        const qint64 before = lastKept(*keeper.m_db);
        if (!documents.isEmpty())
            keeper.keepRows(documents, OfflineKeeper::Keeping::Answer, dayOf(now));
        keeper.keepResult(spec, documents, before, dayOf(now));
        fillIndexLater();
    });
}

void OfflineStore::rememberResultPaths(const QuerySpec& spec, const QList<StoredDocument>& documents)
{
    later([this, spec, documents](OfflineKeeper& keeper, Timestamp now) {
        keeper.keepResult(spec, documents, lastKept(*keeper.m_db), dayOf(now));
        fillIndexLater();
    });
}

void OfflineStore::rememberWritten(const QList<Mutation>& mutations)
{
    later([mutations](OfflineKeeper& keeper, Timestamp now) { keeper.rememberWritten(mutations, now); });
}

OfflineStore::Kept OfflineStore::keptAsServed(const QString& path)
{
    return keptIn(*m_db, path);
}

OfflineStore::Kept OfflineStore::document(const QString& path)
{
    catchUp();
    Kept kept = keptAsServed(path);
    refreshPending();
    const bool touched = std::any_of(m_pending.cbegin(), m_pending.cend(), [&path](const PendingWrite& w) {
        return std::any_of(w.mutations.cbegin(), w.mutations.cend(),
                           [&path](const Mutation& m) { return m.path.toString() == path; });
    });
    if (touched) {
        kept.document = withPending(path, kept.document);
        kept.known = true;
    }
    return kept;
}

QList<StoredDocument> OfflineStore::documents(const QStringList& paths)
{
    QList<StoredDocument> found;
    SqliteStatement get = m_db->statement(
        "SELECT path, data, create_time, update_time, version FROM documents WHERE path=?1 AND version<>0");
    for (const QString& path : paths) {
        get.bind(1, path);
        if (get.step())
            found.append(OfflineIndex::readDocument(get, 0));
        get.reset();
    }
    return found;
}

std::optional<QList<StoredDocument>> OfflineStore::answer(const QuerySpec& spec)
{
    catchUp();
    std::optional<QStringList> paths;
    qint64 judgedUpTo = 0;
    {
        SqliteStatement s = m_db->statement("SELECT paths, kept FROM results WHERE name=?1");
        s.bindBlob(1, resultName(spec));
        if (s.step()) {
            paths = decodePaths(s.blob(0));
            judgedUpTo = s.integer(1);
        }
    }
    if (!paths) {
        // Never asked here: answered as the server would from the documents of its collection kept here,
        // once any query of that collection was answered (until then, what is kept does not speak for it).
        if (spec.isCollectionGroup() || !m_index->answered(spec.parent.toString()))
            return std::nullopt;
        const QueryEngine engine(spec);
        refreshPending();
        int slack = 0; // each pending write of its scope may take a place of the answer away
        for (const PendingWrite& w : std::as_const(m_pending)) {
            for (const Mutation& m : w.mutations)
                slack += engine.inScope(m.path.toString()) ? 1 : 0;
        }
        return engine.finish(withPending(spec, m_index->candidates(spec, engine, slack)));
    }
    // The documents may have changed since, and others of its collection come or go (this computer's
    // writes, other listeners, other reads): the query decides again over its last answer and every
    // document of its scope kept since.
    const QueryEngine engine(spec);
    QList<StoredDocument> candidates = documents(*paths);
    const QSet<QString> answered(paths->cbegin(), paths->cend());
    SqliteStatement since = m_db->statement(
        "SELECT path, data, create_time, update_time, version FROM documents WHERE kept>?1 AND version<>0");
    since.bind(1, judgedUpTo);
    while (since.step()) {
        const QString path = since.text(0);
        if (engine.inScope(path) && !answered.contains(path))
            candidates.append(OfflineIndex::readDocument(since, 0));
    }
    since.run();
    return engine.finish(withPending(spec, std::move(candidates)));
}

std::optional<StoredDocument> OfflineStore::withPending(const QString& path, std::optional<StoredDocument> base)
{
    refreshPending();
    if (m_pending.isEmpty())
        return base;
    catchUp();
    QList<PendingWrite> touching;
    for (const PendingWrite& w : std::as_const(m_pending)) {
        for (const Mutation& m : w.mutations) {
            if (m.path.toString() == path) {
                touching.append(w);
                break;
            }
        }
    }
    if (touching.isEmpty())
        return base;
    const auto under = [&base](const QString&) { return base; };
    return applyPending(touching, under).value(path);
}

QList<StoredDocument> OfflineStore::withPending(const QuerySpec& spec, QList<StoredDocument> serverAnswer)
{
    refreshPending();
    if (m_pending.isEmpty())
        return serverAnswer;
    catchUp();
    const QueryEngine engine(spec);
    QHash<QString, StoredDocument> known;
    for (StoredDocument& d : serverAnswer)
        known.insert(d.path, std::move(d));
    // Only the writes of the query's scope count; a document they touch that the answer lacks is taken
    // from what is kept.
    QList<PendingWrite> inScope;
    for (const PendingWrite& w : std::as_const(m_pending)) {
        PendingWrite mine = w;
        mine.mutations.clear();
        for (const Mutation& m : w.mutations) {
            if (engine.inScope(m.path.toString()))
                mine.mutations.append(m);
        }
        if (!mine.mutations.isEmpty())
            inScope.append(std::move(mine));
    }
    const auto under = [this, &known](const QString& path) -> std::optional<StoredDocument> {
        const auto it = known.constFind(path);
        return it != known.constEnd() ? std::optional(it.value()) : keptAsServed(path).document;
    };
    const QHash<QString, std::optional<StoredDocument>> changed = applyPending(inScope, under);
    for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
        if (it.value())
            known.insert(it.key(), *it.value());
        else
            known.remove(it.key());
    }
    return engine.finish(known.values());
}

QHash<QString, std::optional<StoredDocument>> OfflineStore::applyPending(
    const QList<PendingWrite>& writes, const std::function<std::optional<StoredDocument>(const QString&)>& base)
{
    QHash<QString, std::optional<StoredDocument>> current;
    for (const PendingWrite& w : writes) {
        for (const Mutation& m : w.mutations) {
            const QString path = m.path.toString();
            if (!current.contains(path))
                current.insert(path, base(path));
            std::optional<StoredDocument>& doc = current[path];
            if (m.kind == Mutation::Kind::Unless) {
                try {
                    m.applyTo(doc ? std::optional(doc->data) : std::nullopt, w.localTime);
                } catch (const CloudError&) {
                    break; // the server will skip this write too (its check comes first in the write)
                }
                continue;
            }
            std::optional<ValueMap> data;
            try {
                // Server times show this computer's time until the server gives its own.
                data = m.applyTo(doc ? std::optional(doc->data) : std::nullopt, w.localTime);
            } catch (const CloudError&) {
                continue; // the server will refuse it too (an update of a missing document)
            }
            if (!data) {
                doc.reset();
                continue;
            }
            StoredDocument next;
            next.path = path;
            next.data = std::move(*data);
            next.createTime = doc ? doc->createTime : w.localTime;
            next.updateTime = w.localTime;
            // A version no server document has, new with every pending write: listeners see each change.
            next.version = -w.seq;
            next.pendingWrite = true;
            doc = std::move(next);
        }
    }
    return current;
}

OfflineStore::PendingWrite OfflineStore::enqueue(
    const QList<Mutation>& mutations, const QString& id, Timestamp localTime, std::optional<qint64> sentAfter)
{
    const QByteArray body = MutationCodec::encode(mutations);
    std::optional<OfflineTurns::WindowWrite> turn(std::in_place, *m_turns);
    const SyncedCommits synced(*m_db);
    SqliteStatement put
        = m_db->statement("INSERT INTO pending(id, local_time, body, digest, sent_after) VALUES(?1, ?2, ?3, ?4, ?5)");
    put.bind(1, id).bind(2, localTime.micros).bindBlob(3, body).bindBlob(4, pendingDigest(id, localTime.micros, body));
    if (sentAfter)
        put.bind(5, *sentAfter);
    put.run();
    PendingWrite w;
    SqliteStatement last = m_db->statement("SELECT last_insert_rowid()");
    if (last.step())
        w.seq = last.integer(0);
    last.run();
    turn.reset();
    w.id = id;
    w.localTime = localTime;
    w.mutations = mutations;
    w.sentAfter = sentAfter;
    // Kept in memory as in the file: only other windows' changes make the queue be read again.
    refreshPending();
    if (!std::any_of(m_pending.cbegin(), m_pending.cend(), [&w](const PendingWrite& p) { return p.seq == w.seq; }))
        m_pending.append(w);
    ringOthers();
    return w;
}

void OfflineStore::refreshPending()
{
    qint64 version = -1;
    {
        SqliteStatement s = m_db->statement("PRAGMA data_version");
        if (s.step())
            version = s.integer(0);
        s.run();
    }
    // data_version tells only other connections' commits: this one's own are read back after each.
    if (version == m_dataVersion && !m_ownChange)
        return;
    m_dataVersion = version;
    m_ownChange = false;
    QList<PendingWrite> writes;
    QList<qint64> damaged;
    SqliteStatement s
        = m_db->statement("SELECT seq, id, local_time, body, digest, sent_after FROM pending ORDER BY seq");
    while (s.step()) {
        PendingWrite w;
        w.seq = s.integer(0);
        w.id = s.text(1);
        w.localTime = Timestamp{s.integer(2)};
        if (!s.isNull(5))
            w.sentAfter = s.integer(5);
        const QByteArray body = s.blob(3);
        bool whole = s.blob(4) == pendingDigest(w.id, w.localTime.micros, body);
        if (whole) {
            try {
                w.mutations = MutationCodec::decode(body);
            } catch (const CloudError&) {
                whole = false;
            }
        }
        if (whole && !w.mutations.isEmpty())
            writes.append(std::move(w));
        else
            damaged.append(w.seq);
    }
    s.run();
    for (qint64 seq : std::as_const(damaged)) {
        qWarning().noquote() << "[cloud] a kept write was damaged (cut short by a crash) and is dropped:" << seq;
        remove(seq);
    }
    m_pending = std::move(writes);
}

QList<OfflineStore::PendingWrite> OfflineStore::pending()
{
    refreshPending();
    return m_pending;
}

bool OfflineStore::hasPending()
{
    refreshPending();
    return !m_pending.isEmpty();
}

QHash<qint64, qint64> OfflineStore::markSent(const QList<qint64>& seqs, qint64 serverTime)
{
    QHash<qint64, qint64> marks;
    {
        const OfflineTurns::WindowWrite turn(*m_turns);
        const SyncedCommits synced(*m_db);
        SqliteWriteTransaction transaction(*m_db);
        SqliteStatement mark = m_db->statement("UPDATE pending SET sent_after=?2 WHERE seq=?1 AND sent_after IS NULL");
        SqliteStatement read = m_db->statement("SELECT sent_after FROM pending WHERE seq=?1");
        for (qint64 seq : seqs) {
            mark.bind(1, seq).bind(2, serverTime);
            mark.run();
            mark.reset();
            read.bind(1, seq);
            if (read.step() && !read.isNull(0))
                marks.insert(seq, read.integer(0));
            read.reset();
        }
        transaction.commit();
    }
    m_ownChange = true;
    for (PendingWrite& w : m_pending) {
        if (marks.contains(w.seq))
            w.sentAfter = marks.value(w.seq);
    }
    return marks;
}

void OfflineStore::remove(qint64 seq)
{
    const OfflineTurns::WindowWrite turn(*m_turns);
    SqliteStatement drop = m_db->statement("DELETE FROM pending WHERE seq=?1");
    drop.bind(1, seq);
    drop.run();
    m_pending.removeIf([seq](const PendingWrite& w) { return w.seq == seq; });
}

void OfflineKeeper::keepRows(const QList<StoredDocument>& rows, Keeping keeping, qint64 today)
{
    // A slice of rows a transaction: a write queued on the window's thread waits for one slice at most, never
    // for a year's answer. Each slice counts as kept after the one before.
    for (qsizetype from = 0; from < rows.size(); from += kRowsPerTransaction)
        keepSlice(rows, from, std::min(rows.size(), from + kRowsPerTransaction), keeping, today);
}

void OfflineKeeper::keepSlice(const QList<StoredDocument>& rows, qsizetype from, qsizetype to, Keeping keeping,
                              qint64 today)
{
    const bool overSameVersion = keeping == Keeping::Written;
    m_turns.giveWay();
    SqliteWriteTransaction transaction(*m_db);
    m_index.refresh();
    const qint64 kept = lastKept(*m_db) + 1;
    // A row the same version as the kept one is left as it is unless overSameVersion (this computer's own
    // writes carry no version of the server's); only the day it was needed moves.
    SqliteStatement put = m_db->statement(overSameVersion
            ? "INSERT INTO documents(path, data, create_time, update_time, version, kept, seen) "
              "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(path) DO UPDATE SET data=excluded.data, "
              "create_time=excluded.create_time, update_time=excluded.update_time, version=excluded.version, "
              "kept=excluded.kept, seen=excluded.seen"
            : keeping == Keeping::IfNewer
            // Server versions count up from 1; this computer's own writes are kept below 0, gone ones at 0.
            ? "INSERT INTO documents(path, data, create_time, update_time, version, kept, seen) "
              "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(path) DO UPDATE SET data=excluded.data, "
              "create_time=excluded.create_time, update_time=excluded.update_time, version=excluded.version, "
              "kept=excluded.kept, seen=excluded.seen WHERE documents.version <> 0 AND documents.version < "
              "excluded.version"
            : "INSERT INTO documents(path, data, create_time, update_time, version, kept, seen) "
              "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(path) DO UPDATE SET data=excluded.data, "
              "create_time=excluded.create_time, update_time=excluded.update_time, version=excluded.version, "
              "kept=excluded.kept, seen=excluded.seen WHERE documents.version <> excluded.version");
    for (qsizetype i = from; i < to; ++i) {
        const StoredDocument& d = rows.at(i);
        std::optional<ValueMap> before;
        const bool indexed = m_index.indexes(d.path);
        if (indexed) {
            SqliteStatement old = m_db->statement("SELECT data, version FROM documents WHERE path=?1");
            old.bind(1, d.path);
            if (old.step() && old.integer(1) != 0) {
                if (!overSameVersion && old.integer(1) == d.version) {
                    old.run();
                    touch(d.path, today);
                    continue;
                }
                before = ValueCodec::decodeDocument(old.blobData(0), old.blobSize(0));
            }
            old.run();
        }
        put.bind(1, d.path)
            .bindBlob(2, d.version != 0 ? ValueCodec::encodeDocument(d.data) : QByteArray())
            .bind(3, d.createTime.micros)
            .bind(4, d.updateTime.micros)
            .bind(5, d.version)
            .bind(6, kept)
            .bind(7, today);
        put.run();
        put.reset();
        if (m_db->changes() == 0)
            touch(d.path, today);
        else if (indexed)
            m_index.follow(d.path, before, d.version != 0 ? std::optional(d.data) : std::nullopt);
    }
    transaction.commit();
}

void OfflineKeeper::touch(const QString& path, qint64 today)
{
    SqliteStatement s = m_db->statement("UPDATE documents SET seen=?2 WHERE path=?1 AND seen<?2");
    s.bind(1, path).bind(2, today).run();
}

void OfflineKeeper::keepResult(
    const QuerySpec& spec, const QList<StoredDocument>& documents, qint64 judgedUpTo, qint64 today)
{
    QStringList paths;
    paths.reserve(documents.size());
    for (const StoredDocument& d : documents)
        paths.append(d.path);
    try {
        // Its documents are needed as long as it is: they are marked first, a slice a transaction, and the
        // answer is kept once all of them are.
        for (qsizetype from = 0; from < paths.size(); from += kRowsPerTransaction) {
            m_turns.giveWay();
            SqliteWriteTransaction slice(*m_db);
            const qsizetype to = std::min(paths.size(), from + kRowsPerTransaction);
            for (qsizetype i = from; i < to; ++i)
                touch(paths.at(i), today);
            slice.commit();
        }
        m_turns.giveWay();
        SqliteWriteTransaction transaction(*m_db);
        SqliteStatement put
            = m_db->statement("INSERT OR REPLACE INTO results(name, paths, kept, used) VALUES(?1, ?2, ?3, ?4)");
        put.bindBlob(1, resultName(spec)).bindBlob(2, encodePaths(paths)).bind(3, judgedUpTo).bind(4, today);
        put.run();
        transaction.commit();
        m_turns.giveWay();
        m_index.indexFor(spec);
    } catch (const CloudError& e) {
        qDebug().noquote() << "[cloud] offline copy not kept:" << e.message();
    }
}

bool OfflineKeeper::fillIndex()
{
    m_turns.giveWay();
    return m_index.fillSlice(kDocumentsPerFill);
}

void OfflineKeeper::rememberWritten(const QList<Mutation>& mutations, Timestamp now)
{
    // Applied here to what is kept, as the server applied them to what it holds. A document whose result
    // depends on what is not kept (an update of one never read) stays as it is; one that was counted up
    // stays too: what is kept may already hold the count (a later read brings the server's).
    try {
        QHash<QString, OfflineStore::Kept> after;
        QSet<QString> counted;
        QStringList order;
        for (const Mutation& m : mutations) {
            const QString path = m.path.toString();
            if (!after.contains(path)) {
                after.insert(path, keptIn(*m_db, path));
                order.append(path);
            }
            OfflineStore::Kept& doc = after[path];
            if (holdsIncrement(m))
                counted.insert(path);
            const bool whole = m.kind == Mutation::Kind::Delete
                || (m.kind == Mutation::Kind::Set && m.options.mode == SetOptions::Mode::Overwrite);
            if (m.kind == Mutation::Kind::Create && doc.document)
                continue; // the one there stays
            if (!doc.known && !whole) {
                if (m.kind == Mutation::Kind::Unless)
                    return; // whether the server skipped the write is not known here
                continue;
            }
            try {
                const std::optional<ValueMap> base = doc.document ? std::optional(doc.document->data) : std::nullopt;
                const std::optional<ValueMap> data = m.applyTo(base, now);
                if (m.kind == Mutation::Kind::Unless)
                    continue;
                if (!data) {
                    doc = OfflineStore::Kept { true, std::nullopt };
                    continue;
                }
                StoredDocument next;
                next.path = path;
                next.data = *data;
                next.createTime = doc.document ? doc.document->createTime : now;
                next.updateTime = now;
                // No version of the server's (those count up from 1): the server's copy replaces it when read.
                next.version = -now.micros;
                doc = OfflineStore::Kept { true, std::move(next) };
            } catch (const CloudError& e) {
                if (m.kind == Mutation::Kind::Unless && e.code() == QLatin1String("already-applied"))
                    return; // skipped whole by the server as well
                doc.known = false; // what is kept was not what the server holds
            }
        }
        QList<StoredDocument> rows;
        for (const QString& path : std::as_const(order)) {
            const OfflineStore::Kept& doc = after[path];
            if (!doc.known || counted.contains(path))
                continue;
            StoredDocument row = doc.document.value_or(StoredDocument {}); // version 0: known missing
            row.path = path;
            rows.append(std::move(row));
        }
        keepRows(rows, Keeping::Written, dayOf(now));
    } catch (const CloudError& e) {
        qDebug().noquote() << "[cloud] offline copy not kept:" << e.message();
    }
}

} // namespace cloud
