#pragma once

#include <QString>
#include <condition_variable>
#include <mutex>
#include <thread>

struct sqlite3;

namespace cloud {

// Copies the write-ahead log back into the database file on a thread of its own, so that no commit
// waits for the copy and its flush. The writing connection reports the log's size after each commit;
// past a threshold this thread runs a passive checkpoint through its own connection (writers and
// readers carry on meanwhile; the log restarts at the next write once everything is copied).
class SqliteCheckpointer {
public:
    explicit SqliteCheckpointer(const QString& filePath);
    ~SqliteCheckpointer();
    SqliteCheckpointer(const SqliteCheckpointer&) = delete;
    SqliteCheckpointer& operator=(const SqliteCheckpointer&) = delete;

    // Installed as the writing connection's WAL hook in place of the automatic checkpoint.
    void watch(sqlite3* writer);

private:
    static int onCommit(void* self, sqlite3* db, const char* schema, int logPages);
    void run();

    QByteArray m_filePath;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_pending = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace cloud
