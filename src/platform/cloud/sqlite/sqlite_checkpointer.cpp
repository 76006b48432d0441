#include "platform/cloud/sqlite/sqlite_checkpointer.h"

#include <QDebug>
#include <sqlite3.h>
#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace cloud {

namespace {

// Log pages (4 KiB each) after which a checkpoint is started.
constexpr int checkpointPages = 4096;

} // namespace

SqliteCheckpointer::SqliteCheckpointer(const QString& filePath)
    : m_filePath(filePath.toUtf8())
    , m_thread([this] { run(); })
{
}

SqliteCheckpointer::~SqliteCheckpointer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void SqliteCheckpointer::watch(sqlite3* writer)
{
    sqlite3_wal_hook(writer, &SqliteCheckpointer::onCommit, this);
}

int SqliteCheckpointer::onCommit(void* self, sqlite3*, const char*, int logPages)
{
    if (logPages >= checkpointPages) {
        auto* checkpointer = static_cast<SqliteCheckpointer*>(self);
        {
            std::lock_guard lock(checkpointer->m_mutex);
            checkpointer->m_pending = true;
        }
        checkpointer->m_wake.notify_one();
    }
    return SQLITE_OK;
}

void SqliteCheckpointer::run()
{
#ifdef Q_OS_LINUX
    // Copying the log can wait; the windows' own threads (commits, live updates) go first when the
    // computer is busy.
    setpriority(PRIO_PROCESS, id_t(::gettid()), 10);
#endif
    sqlite3* db = nullptr;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_pending || m_stopping; });
            if (m_stopping)
                break;
            m_pending = false;
        }
        if (!db) {
            // A connection learns that the file is in WAL mode from its first read; until then a
            // checkpoint through it does nothing at all (and says so only by a log size of -1).
            if (sqlite3_open_v2(m_filePath.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
                    != SQLITE_OK
                || sqlite3_exec(db, "SELECT 1 FROM sqlite_schema LIMIT 1", nullptr, nullptr, nullptr) != SQLITE_OK) {
                qWarning() << "[cloud] cannot open the database for checkpoints:" << sqlite3_errmsg(db);
                sqlite3_close_v2(db);
                db = nullptr;
                continue;
            }
        }
        // A busy log is left for the next round; the commit that crosses the threshold again retries.
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
    if (db)
        sqlite3_close_v2(db);
}

} // namespace cloud
