/*
 * Opens SQLite files for the cloud backends and wraps the C API so that results come back as Qt
 * types and errors as exceptions. Opening a path again reuses its live connection; otherwise the
 * folder, file, handle, checkpoints and schema are made ready before the connection is shared.
 * Statements are prepared once per SQL text and lent out through short-lived wrappers, which must
 * be gone before the connection is. Writes that belong together run under a transaction object
 * that rolls back unless its commit succeeded.
 */
#include "platform/cloud/sqlite/sqlite_connection.h"

#include "platform/cloud/sqlite/sqlite_checkpointer.h"
#include "platform/cloud/value.h"
#include "platform/storage/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <map>
#include <sqlite3.h>
#include <sys/stat.h>

namespace cloud {

namespace {

// How long SQLite keeps retrying a locked file before it gives up with SQLITE_BUSY, which callers
// see as "unavailable".
constexpr int busyTimeoutMs = 5000;

// A project file holds the clinic's records: only this computer's user who runs the program may read it,
// its log and its folder. Files made before are narrowed when opened.
void restrictProjectFilesToOwner(const QString& file)
{
    const QByteArray name = QFile::encodeName(file);
    // Made here so that SQLite finds it, and makes its log and shared-memory files alike.
    if (!QFileInfo::exists(file))
        platform::PrivateFiles::touch(file);
    for (const char* suffix : { "", "-wal", "-shm", "-journal" }) {
        const QByteArray path = name + suffix;
        struct stat status { };
        // Files that do not exist fail stat and are skipped. Mode 0644 has group and other bits
        // (044), so it becomes 0600; a file already at 0600 is left alone.
        if (::stat(path.constData(), &status) == 0 && (status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
            ::chmod(path.constData(), S_IRUSR | S_IWUSR);
    }
}

// Run on new files and on every upgrade, so each statement must tolerate what is already there. IF
// NOT EXISTS leaves an existing table as it is: a column added here also needs an ALTER TABLE in
// ensureSchema().
const char* const schema = R"sql(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL);
INSERT OR IGNORE INTO meta(key, value) VALUES('commit', 0);
CREATE TABLE IF NOT EXISTS documents(
    id INTEGER PRIMARY KEY,
    path TEXT NOT NULL UNIQUE,
    parent TEXT NOT NULL,
    grp TEXT NOT NULL,
    data BLOB NOT NULL,
    create_time INTEGER NOT NULL,
    update_time INTEGER NOT NULL,
    version INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS documents_parent ON documents(parent, path);
CREATE INDEX IF NOT EXISTS documents_group ON documents(grp, path);
-- The fields queries use, per collection (kind 0, name = collection path) or collection group (kind 1,
-- name = collection id); only these are entered in the indexes below. A field is filled in path order:
-- filled_to is the path of the last document entered so far ('' for none), NULL once all are.
CREATE TABLE IF NOT EXISTS indexed_fields(
    id INTEGER PRIMARY KEY,
    kind INTEGER NOT NULL,
    name TEXT NOT NULL,
    field TEXT NOT NULL,
    order_field TEXT NOT NULL DEFAULT '',
    filled_to TEXT,
    UNIQUE(kind, name, field, order_field));
-- Rows of every indexed field, under the field's id (which stands for its collection or group too).
CREATE TABLE IF NOT EXISTS field_index(
    field_id INTEGER NOT NULL,
    mode INTEGER NOT NULL,
    key BLOB NOT NULL,
    path TEXT NOT NULL,
    PRIMARY KEY(field_id, mode, key, path)) WITHOUT ROWID;
-- What each commit changed, read by the other processes of the file: a row per changed document, or one
-- row without a path for a collection changed in many documents at once (and from writers before version 5).
CREATE TABLE IF NOT EXISTS changes(
    commit_seq INTEGER NOT NULL,
    parent TEXT NOT NULL,
    grp TEXT NOT NULL,
    path TEXT);
CREATE INDEX IF NOT EXISTS changes_seq ON changes(commit_seq);
-- The change-bell names of the processes that have the file open.
CREATE TABLE IF NOT EXISTS peers(name BLOB PRIMARY KEY) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS accounts(
    uid TEXT PRIMARY KEY,
    email TEXT NOT NULL,
    email_key TEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL,
    created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS tokens(
    token_hash BLOB PRIMARY KEY,
    uid TEXT NOT NULL,
    expires_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS tokens_uid ON tokens(uid);
-- Sign-in tokens a computer keeps instead of the password (version 4), only as digests.
CREATE TABLE IF NOT EXISTS sign_in_tokens(
    token_hash BLOB PRIMARY KEY,
    uid TEXT NOT NULL,
    expires_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS sign_in_tokens_uid ON sign_in_tokens(uid);
CREATE TABLE IF NOT EXISTS password_resets(
    id INTEGER PRIMARY KEY,
    email TEXT NOT NULL,
    uid TEXT,
    requested_at INTEGER NOT NULL);
)sql";

// Weak pointers, so the map does not keep a file open once its last user lets go. There is no lock
// around it: calls that open shared connections must not overlap.
std::map<QString, std::weak_ptr<SqliteConnection>>& openConnections()
{
    static std::map<QString, std::weak_ptr<SqliteConnection>> connections;
    return connections;
}

} // namespace

QString SqliteConnection::errorCode(int sqliteCode)
{
    // The low byte is the primary code; extended codes add detail above it. For example 517
    // (SQLITE_BUSY_SNAPSHOT) & 0xff = 5, SQLITE_BUSY.
    switch (sqliteCode & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_PROTOCOL:
        return QStringLiteral("unavailable");
    case SQLITE_FULL:
        return QStringLiteral("resource-exhausted");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QStringLiteral("data-loss");
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("permission-denied");
    case SQLITE_TOOBIG:
        return QStringLiteral("invalid-argument");
    default:
        return QStringLiteral("internal");
    }
}

void SqliteConnection::fail(int code, const char* context) const
{
    // The handle describes its most recent failed call, so fail() must come before any other call
    // on it. Without a handle only the general text for the code is left.
    const char* detail = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(code);
    throw CloudError(errorCode(code),
        QStringLiteral("%1 (%2): %3")
            .arg(QString::fromUtf8(context), QFileInfo(m_filePath).fileName(), QString::fromUtf8(detail)));
}

SqliteConnection::SqliteConnection(QString filePath)
    : m_filePath(std::move(filePath))
{
}

SqliteConnection::~SqliteConnection()
{
    // The checkpointer goes first, while the handle its hook is installed on is still open.
    // Statements are finalized before the close, since sqlite3_close_v2 would otherwise keep the
    // handle alive until they are.
    m_checkpointer.reset();
    for (sqlite3_stmt* s : std::as_const(m_statements))
        sqlite3_finalize(s);
    if (m_db)
        sqlite3_close_v2(m_db);
}

std::shared_ptr<SqliteConnection> SqliteConnection::open(const QString& filePath)
{
    return open(filePath, true);
}

std::shared_ptr<SqliteConnection> SqliteConnection::openPrivate(const QString& filePath)
{
    return open(filePath, false);
}

// The first opening of a path decides whether it gets the project tables; while that connection
// lives, projectSchema is not looked at again.
std::shared_ptr<SqliteConnection> SqliteConnection::open(const QString& filePath, bool projectSchema)
{
    const QString key = QFileInfo(filePath).absoluteFilePath();
    auto& connections = openConnections();
    auto it = connections.find(key);
    if (it != connections.end()) {
        if (auto existing = it->second.lock())
            return existing;
    }
    // The constructor is private, which rules out std::make_shared.
    std::shared_ptr<SqliteConnection> connection(new SqliteConnection(key));
    if (!platform::PrivateFiles::makeFolder(QFileInfo(key).absolutePath()))
        throw CloudError(QStringLiteral("unavailable"),
            QStringLiteral("Cannot create the folder of %1.").arg(QFileInfo(key).fileName()));
    restrictProjectFilesToOwner(key);
    connection->openHandle(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    connection->exec("PRAGMA journal_mode=WAL");
    // In WAL mode this skips the flush at each commit: a power cut may lose the latest commits but
    // does not damage the file.
    connection->exec("PRAGMA synchronous=NORMAL");
    // Checkpoints copy the log back into the file and flush it: done on a thread of its own, not inside
    // the commit that fills the log.
    connection->m_checkpointer = std::make_unique<SqliteCheckpointer>(key);
    // Watching starts before the schema is written, so that an upgrade's commit is reported too.
    connection->m_checkpointer->watch(connection->m_db);
    if (projectSchema)
        connection->ensureSchema();
    // Entered only once everything above succeeded; after an exception the next open() starts
    // afresh.
    connections[key] = connection;
    return connection;
}

std::unique_ptr<SqliteConnection> SqliteConnection::openReader(const QString& filePath)
{
    std::unique_ptr<SqliteConnection> connection(new SqliteConnection(QFileInfo(filePath).absoluteFilePath()));
    // Without SQLITE_OPEN_CREATE a missing file is an error ("unavailable") instead of a new empty
    // database.
    connection->openHandle(SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    return connection;
}

void SqliteConnection::openHandle(int flags)
{
    const int rc = sqlite3_open_v2(m_filePath.toUtf8().constData(), &m_db, flags, nullptr);
    // SQLite usually hands back a handle even when opening fails; fail() takes the message from it
    // and the destructor closes it.
    if (rc != SQLITE_OK)
        fail(rc, "open");
    sqlite3_extended_result_codes(m_db, 0);
    sqlite3_busy_timeout(m_db, busyTimeoutMs);
    exec("PRAGMA temp_store=MEMORY");
    // A negative size is in KiB: 65536 KiB is 64 MiB of page cache at most, for each connection.
    exec("PRAGMA cache_size=-65536");
}

void SqliteConnection::ensureSchema()
{
    qint64 version = 0;
    {
        // The inner scope resets the statement, so this read is over before the tables are
        // altered. A new file reports version 0.
        SqliteStatement s = statement("PRAGMA user_version");
        if (s.step())
            version = s.integer(0);
    }
    if (version == schemaVersion)
        return;
    if (version > schemaVersion)
        throw CloudError(QStringLiteral("failed-precondition"),
            QStringLiteral("%1 was written by a newer version of the application.")
                .arg(QFileInfo(m_filePath).fileName()));
    // The steps and the new version number commit together, so a failed upgrade leaves the file as
    // it was. A version 3 file, for example, keeps its indexes, gains the two columns if they are
    // missing, gets sign_in_tokens from the schema and ends at 6.
    SqliteWriteTransaction tx(*this);
    // Version 1 indexes have another layout; they are rebuilt on demand from the documents.
    if (version == 1)
        exec("DROP TABLE indexed_fields; DROP TABLE field_index; DROP TABLE group_index;");
    // Version 5 names the changed documents in the change log.
    if (version >= 1 && !hasColumn("changes", "path"))
        exec("ALTER TABLE changes ADD COLUMN path TEXT");
    // Version 6 fills new fields in slices; the fields of earlier versions are filled whole (NULL).
    if (version >= 2 && !hasColumn("indexed_fields", "filled_to"))
        exec("ALTER TABLE indexed_fields ADD COLUMN filled_to TEXT");
    exec(schema);
    exec(QByteArray("PRAGMA user_version=" + QByteArray::number(schemaVersion)).constData());
    tx.commit();
}

bool SqliteConnection::hasColumn(const char* table, const char* column)
{
    // Column 1 of table_info is the column's name. A table that does not exist gives no rows,
    // hence false.
    SqliteStatement s = statement(QByteArray("PRAGMA table_info(") + table + ')');
    while (s.step()) {
        if (s.text(1) == QLatin1String(column))
            return true;
    }
    return false;
}

SqliteStatement SqliteConnection::statement(const char* sql)
{
    return statement(QByteArray::fromRawData(sql, qsizetype(std::strlen(sql))));
}

SqliteStatement SqliteConnection::statement(const QByteArray& sql)
{
    // Equal text yields the same sqlite3_stmt, so two live wrappers must not share one SQL text:
    // the inner one would move and reset the outer one's cursor. Entries stay until the connection
    // closes, so bind values instead of writing them into the SQL.
    sqlite3_stmt* s = m_statements.value(sql);
    if (!s) {
        const int rc
            = sqlite3_prepare_v3(m_db, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &s, nullptr);
        if (rc != SQLITE_OK)
            fail(rc, "prepare");
        // The key is a deep copy: the text may be a raw view of the caller's memory, which the
        // cache outlives.
        m_statements.insert(QByteArray(sql.constData(), sql.size()), s);
    }
    return SqliteStatement(*this, s);
}

// Runs every statement in the text in turn and stops at the first failure; outside a transaction
// the earlier ones stay done.
void SqliteConnection::exec(const char* sql)
{
    char* error = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &error);
    sqlite3_free(error);
    if (rc != SQLITE_OK)
        fail(rc, "statement");
}

qint64 SqliteConnection::changes() const
{
    // Counts the rows of the latest INSERT, UPDATE or DELETE, so read it before the next write.
    return sqlite3_changes64(m_db);
}

SqliteStatement::SqliteStatement(SqliteConnection& connection, sqlite3_stmt* statement)
    : m_connection(connection)
    , m_statement(statement)
{
}

SqliteStatement::~SqliteStatement()
{
    // Ends a read left before its last row, which would otherwise hold on to its snapshot. Reset
    // keeps the bound values, so they are cleared separately, or the next borrower would inherit
    // them.
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

// Parameters count from 1, result columns from 0. Bind before the first step() or after reset().
SqliteStatement& SqliteStatement::bind(int index, qint64 value)
{
    sqlite3_bind_int64(m_statement, index, value);
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, const QString& text)
{
    return bindUtf8(index, text.toUtf8());
}

SqliteStatement& SqliteStatement::bindUtf8(int index, const QByteArray& text)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes: the temporary from bind() is gone before the
    // statement runs.
    sqlite3_bind_text(m_statement, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    return *this;
}

SqliteStatement& SqliteStatement::bindBlob(int index, const QByteArray& blob)
{
    sqlite3_bind_blob(m_statement, index, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
    return *this;
}

bool SqliteStatement::step()
{
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    // Callers stop here: stepping a finished statement again would run it from the start.
    if (rc == SQLITE_DONE)
        return false;
    m_connection.fail(rc, "step");
}

void SqliteStatement::run()
{
    while (step()) { }
}

void SqliteStatement::reset()
{
    // The bound values stay, so a loop need only bind those that change.
    sqlite3_reset(m_statement);
}

qint64 SqliteStatement::integer(int column) const
{
    // NULL reads as 0; use isNull() where the difference matters.
    return sqlite3_column_int64(m_statement, column);
}

QString SqliteStatement::text(int column) const
{
    // The text is fetched before its length, since fetching may convert the value and change its
    // size. NULL gives a null string.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    return QString::fromUtf8(p, sqlite3_column_bytes(m_statement, column));
}

QByteArray SqliteStatement::blob(int column) const
{
    return QByteArray(blobData(column), blobSize(column));
}

// Points into SQLite's own memory, valid only until the next step or reset; blob() makes a copy
// that lasts.
const char* SqliteStatement::blobData(int column) const
{
    return static_cast<const char*>(sqlite3_column_blob(m_statement, column));
}

int SqliteStatement::blobSize(int column) const
{
    return sqlite3_column_bytes(m_statement, column);
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

SqliteWriteTransaction::SqliteWriteTransaction(SqliteConnection& connection)
    : m_connection(connection)
{
    // Takes the write lock at the start, so waiting happens here and what is read inside cannot be
    // changed by another writer before the commit. Transactions do not nest: a second BEGIN on the
    // connection fails.
    m_connection.exec("BEGIN IMMEDIATE");
}

SqliteWriteTransaction::~SqliteWriteTransaction()
{
    if (!m_done) {
        try {
            m_connection.exec("ROLLBACK");
        } catch (const CloudError&) {
            // A failed commit may already have ended the transaction.
        }
    }
}

void SqliteWriteTransaction::commit()
{
    m_connection.exec("COMMIT");
    // Set only after COMMIT succeeded; if it throws, the destructor still tries to roll back.
    m_done = true;
}

} // namespace cloud
