#include "platform/cloud/sqlite/sqlite_change_bell.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace cloud {

namespace {

#ifdef Q_OS_LINUX
// An abstract address: a leading zero byte, then the name (no terminator).
socklen_t abstractAddress(const QByteArray& name, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const size_t n = std::min(size_t(name.size()), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name.constData(), n);
    return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + n);
}
#endif

} // namespace

SqliteChangeBell::SqliteChangeBell(const QString& filePath)
{
#ifdef Q_OS_LINUX
    const QByteArray file = QCryptographicHash::hash(filePath.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    const QByteArray name = "orvane-cloud:" + file + ':' + QByteArray::number(qint64(::getpid()));
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address;
    const socklen_t length = abstractAddress(name, address);
    if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
        m_name = name;
        m_notifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { drain(); });
        return;
    }
    qWarning() << "[cloud] cannot open the change bell:" << std::strerror(errno)
               << "- other windows' changes will not arrive";
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
#else
    Q_UNUSED(filePath);
    qWarning() << "[cloud] no change bell on this system - other windows' changes will not arrive";
#endif
}

SqliteChangeBell::~SqliteChangeBell()
{
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

void SqliteChangeBell::drain()
{
    // One reading of the change log answers every datagram queued so far.
    char buffer[64];
    while (::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT) >= 0) {
    }
    emit rung();
}

QList<QByteArray> SqliteChangeBell::ring(const QList<QByteArray>& peers, qint64 commit) const
{
    QList<QByteArray> gone;
#ifdef Q_OS_LINUX
    if (m_fd < 0)
        return gone;
    char message[sizeof commit];
    std::memcpy(message, &commit, sizeof commit);
    for (const QByteArray& peer : peers) {
        if (peer == m_name)
            continue;
        sockaddr_un address;
        const socklen_t length = abstractAddress(peer, address);
        if (::sendto(m_fd, message, sizeof message, MSG_DONTWAIT | MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&address), length)
                < 0
            && (errno == ECONNREFUSED || errno == ENOENT))
            gone.append(peer);
    }
#else
    Q_UNUSED(peers);
    Q_UNUSED(commit);
#endif
    return gone;
}

} // namespace cloud
