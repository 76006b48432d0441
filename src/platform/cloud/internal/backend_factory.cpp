/*
 * Chooses where an app's documents and users are kept: a PostgreSQL server when the options carry
 * a database URL, otherwise an SQLite file on this computer. Both functions make the same test and
 * the embedded pair uses the same file path, so documents and users end up in the same place.
 */
#include "platform/cloud/internal/database_core.h"
#include "platform/cloud/internal/directory_backend.h"
#include "platform/cloud/internal/server_session.h"
#include "platform/cloud/postgres/postgres_database_backend.h"
#include "platform/cloud/postgres/postgres_directory_backend.h"
#include "platform/cloud/sqlite/sqlite_connection.h"
#include "platform/cloud/sqlite/sqlite_database_backend.h"
#include "platform/cloud/sqlite/sqlite_directory_backend.h"
#include "platform/storage/app_folders.h"

#include <QDir>

namespace cloud {

namespace {

// The embedded project file: "cloud/<projectId>.sqlite" in the application-data folder. The project id
// was checked to be a plain name when the app was initialised.
QString embeddedFile(const CloudOptions& options)
{
    return QDir(platform::AppFolders::applicationSupport()).filePath(QStringLiteral("cloud/%1.sqlite").arg(options.projectId));
}

} // namespace

std::shared_ptr<DatabaseBackend> openDatabaseBackend(const CloudOptions& options,
                                                     const std::shared_ptr<ServerSession>& session)
{
    // Keep this test the same as in openDirectoryBackend(), or an app could have its documents on
    // the server and its users in the local file.
    if (!options.databaseUrl.isEmpty())
        return PostgresDatabaseBackend::open(options.databaseUrl, options.projectId, session);
    return SqliteDatabaseBackend::open(embeddedFile(options));
}

std::shared_ptr<DirectoryBackend> openDirectoryBackend(const CloudOptions& options,
                                                       const std::shared_ptr<ServerSession>& session)
{
    if (!options.databaseUrl.isEmpty()) {
        // A caller without a session gets a new one made from the options, which is then not
        // shared with the database backend. Pass the same session to both functions where they
        // should share it.
        return std::make_shared<PostgresDirectoryBackend>(
            options.databaseUrl, options.projectId, session ? session : std::make_shared<ServerSession>(options));
    }
    // The embedded branch needs no session, so the argument is ignored here.
    return std::make_shared<SqliteDirectoryBackend>(SqliteConnection::open(embeddedFile(options)));
}

} // namespace cloud
