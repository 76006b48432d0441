/*
 * Resolves the application's folders, either below an override root or at the platform's standard
 * locations. Each getter consults the shared override on every call, so a change affects later
 * calls only, and paths already handed out stay as they were.
 */
#include "platform/storage/app_folders.h"

#include "platform/storage/private_files.h"

#include <QDir>
#include <QStandardPaths>

namespace platform {
namespace {

// A function-local static is constructed at first use, so it is ready even for calls made during
// static initialisation.
QString& rootOverride()
{
    static QString root;
    return root;
}

QString ensured(const QString& path)
{
    QDir().mkpath(path);
    return path;
}

// The application's own data (the embedded database, the save journal, the dictionary) is the owner's only.
QString ensuredPrivate(const QString& path)
{
    PrivateFiles::makeFolder(path);
    return path;
}

} // namespace

QString AppFolders::applicationSupport()
{
    if (!rootOverride().isEmpty())
        return ensuredPrivate(rootOverride() + QStringLiteral("/support"));
    return ensuredPrivate(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

QString AppFolders::temporary()
{
    if (!rootOverride().isEmpty())
        return ensured(rootOverride() + QStringLiteral("/tmp"));
    return ensured(QStandardPaths::writableLocation(QStandardPaths::TempLocation));
}

QString AppFolders::downloads()
{
    if (!rootOverride().isEmpty())
        return ensured(rootOverride() + QStringLiteral("/downloads"));
    QString path = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Where the platform names no download folder, files go to the home folder.
    if (path.isEmpty())
        path = QDir::homePath();
    return ensured(path);
}

void AppFolders::overrideRoot(const QString& root)
{
    // Only stores the path; the folders below it are made when a getter asks for them.
    rootOverride() = root;
}

QString AppFolders::overriddenRoot()
{
    return rootOverride();
}

} // namespace platform
