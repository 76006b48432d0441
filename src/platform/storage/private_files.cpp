#include "platform/storage/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform {
namespace {

#ifdef Q_OS_UNIX
// The process's file-creation mask is shared by all its threads: one holder at a time narrows it.
QMutex& creationMaskLock()
{
    static QMutex lock;
    return lock;
}

void closeToOthers(const QByteArray& path)
{
    struct stat status {};
    if (::stat(path.constData(), &status) == 0 && (status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        ::chmod(path.constData(), status.st_mode & S_IRWXU);
}
#endif

} // namespace

bool PrivateFiles::makeFolder(const QString& path)
{
    if (path.isEmpty())
        return false;
#ifdef Q_OS_UNIX
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo(absolute).isDir()) {
        closeToOthers(QFile::encodeName(absolute));
        return true;
    }
    const QString parent = QFileInfo(absolute).path();
    if (parent != absolute && !QFileInfo(parent).isDir() && !makeFolder(parent))
        return false;
    if (::mkdir(QFile::encodeName(absolute).constData(), S_IRWXU) == 0)
        return true;
    return QFileInfo(absolute).isDir(); // made meanwhile by another thread or process
#else
    return QDir().mkpath(path);
#endif
}

bool PrivateFiles::open(QSaveFile& file)
{
#ifdef Q_OS_UNIX
    // QSaveFile gives its new file the mode of the one it replaces, else 0666 less the creation mask.
    closeToOthers(QFile::encodeName(file.fileName()));
    const QMutexLocker locker(&creationMaskLock());
    const mode_t before = ::umask(S_IRWXG | S_IRWXO);
    const bool opened = file.open(QIODevice::WriteOnly);
    ::umask(before);
    return opened;
#else
    return file.open(QIODevice::WriteOnly);
#endif
}

void PrivateFiles::closeFileToOthers(const QString& path)
{
#ifdef Q_OS_UNIX
    closeToOthers(QFile::encodeName(path));
#else
    Q_UNUSED(path);
#endif
}

bool PrivateFiles::touch(const QString& path)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
#else
    QFile file(path);
    return file.open(QIODevice::ReadWrite);
#endif
}

} // namespace platform
