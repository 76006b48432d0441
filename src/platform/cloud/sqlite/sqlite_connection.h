#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace cloud {

class SqliteCheckpointer;
class SqliteConnection;

// A prepared statement borrowed from the connection's cache; reset when the borrower is done.
class SqliteStatement {
public:
    SqliteStatement(SqliteConnection& connection, sqlite3_stmt* statement);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    SqliteStatement& bind(int index, qint64 value);
    SqliteStatement& bind(int index, const QString& text);
    SqliteStatement& bindUtf8(int index, const QByteArray& text);
    SqliteStatement& bindBlob(int index, const QByteArray& blob);

    bool step(); // true while there is a row
    void run(); // steps to the end
    void reset(); // to bind and run again

    qint64 integer(int column) const;
    QString text(int column) const;
    QByteArray blob(int column) const;
    const char* blobData(int column) const;
    int blobSize(int column) const;
    bool isNull(int column) const;

private:
    SqliteConnection& m_connection;
    sqlite3_stmt* m_statement;
};

// One SQLite file of a project, opened once per process and shared by its database and directory
// backends. Creates and migrates the schema. Every SQLite failure becomes a CloudError with a code
// callers can act on ("unavailable" when locked, "resource-exhausted" when the disk is full,
// "data-loss" when the file is damaged).
class SqliteConnection {
public:
    static std::shared_ptr<SqliteConnection> open(const QString& filePath);
    // A private file of this computer's user with no project schema: the caller makes its own tables.
    static std::shared_ptr<SqliteConnection> openPrivate(const QString& filePath);
    // One more connection to a file that open() or openPrivate() made ready, for work on another thread
    // (reads of a project file, the upkeep of an offline copy): not shared, used by one thread at a time.
    static std::unique_ptr<SqliteConnection> openReader(const QString& filePath);
    ~SqliteConnection();

    static constexpr int schemaVersion = 6;

    SqliteStatement statement(const char* sql);
    SqliteStatement statement(const QByteArray& sql);
    void exec(const char* sql);
    qint64 changes() const;
    const QString& filePath() const { return m_filePath; }

    [[noreturn]] void fail(int code, const char* context) const;
    static QString errorCode(int sqliteCode);

private:
    explicit SqliteConnection(QString filePath);
    static std::shared_ptr<SqliteConnection> open(const QString& filePath, bool projectSchema);
    void openHandle(int flags);
    void ensureSchema();
    bool hasColumn(const char* table, const char* column);

    QString m_filePath;
    sqlite3* m_db = nullptr;
    QHash<QByteArray, sqlite3_stmt*> m_statements;
    std::unique_ptr<SqliteCheckpointer> m_checkpointer;
};

// BEGIN IMMEDIATE ... COMMIT; rolled back when left without commit().
class SqliteWriteTransaction {
public:
    explicit SqliteWriteTransaction(SqliteConnection& connection);
    ~SqliteWriteTransaction();
    void commit();

private:
    SqliteConnection& m_connection;
    bool m_done = false;
};

} // namespace cloud
