/*
 * Wakes the other processes that have the same file open and hears their wake-ups. The constructor
 * opens either a datagram socket or a local server and sets the name only once that is bound;
 * incoming rings of both kinds end in the rung() signal, their content unread. ring() sends over
 * the kind this process opened and returns the peers found gone. Without an open bell it does
 * nothing and returns an empty list.
 */
#include "platform/cloud/sqlite/sqlite_change_bell.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#ifdef Q_OS_LINUX
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace cloud {

namespace {

// The names of local-server bells start so; the others are abstract socket names.
const QByteArray kLocalBell = "local:";
// How long a ring waits for a peer to take it before passing on (a live peer answers at once).
constexpr int kRingWaitMs = 200;

#ifdef Q_OS_LINUX
// An abstract address: a leading zero byte, then the name (no terminator).
socklen_t abstractAddress(const QByteArray& name, sockaddr_un& address)
{
    // Zeroing the whole address also sets the leading zero byte that marks the name as abstract.
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // A name too long for the address is cut; binding and sending both come through here, so they
    // cut it alike.
    const size_t n = std::min(size_t(name.size()), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name.constData(), n);
    // The length is part of an abstract name: passing the full structure size would add the
    // trailing zeros to it and name another socket.
    return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + n);
}
#endif

} // namespace

SqliteChangeBell::SqliteChangeBell(const QString& filePath)
{
    // The same path text gives the same 32 hex digits in each process, and a fixed length however
    // long the path is.
    const QByteArray file = QCryptographicHash::hash(filePath.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
#ifdef Q_OS_LINUX
    if (qEnvironmentVariable("ORVANE_CHANGE_BELL") == QLatin1String("local")) {
        listenLocally(file);
        return;
    }
    const QByteArray name = "orvane-cloud:" + file + ':' + QByteArray::number(qint64(::getpid()));
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address;
    const socklen_t length = abstractAddress(name, address);
    // The name is taken over only after a successful bind, so a name that nobody listens on is
    // never given out.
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
    // Marks the bell as closed: ring() returns early and the destructor closes nothing twice.
    m_fd = -1;
#else
    listenLocally(file);
#endif
}

void SqliteChangeBell::listenLocally(const QByteArray& file)
{
    const QByteArray own = "orvane-bell-" + file.left(16) + '-' + QByteArray::number(QCoreApplication::applicationPid())
        + '-' + QByteArray::number(QRandomGenerator::system()->generate64(), 36);
    QString name = QString::fromLatin1(own);
#ifndef Q_OS_WIN
    // A socket file in the user's own runtime folder (made private by Qt), not the shared temporary one.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Returning here leaves m_server null and the name empty, so ring() sends nothing.
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        qWarning() << "[cloud] no private folder for the change bell - other windows' changes will not arrive";
        return;
    }
    name = QDir(folder).filePath(name);
#endif
    m_server = new QLocalServer(this);
    // Has to be set before listen(), which creates the socket with these access rights.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(name)) {
        qWarning() << "[cloud] cannot open the change bell:" << m_server->errorString()
                   << "- other windows' changes will not arrive";
        // ring() picks its way by m_server, so a server that failed to listen must not stay set.
        delete m_server;
        m_server = nullptr;
        return;
    }
    m_name = kLocalBell + name.toUtf8();
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        bool rang = false;
        // Takes all waiting connections and signals once: three rings queued together cause one
        // reading of the change log.
        while (QLocalSocket* ring = m_server->nextPendingConnection()) {
            connect(ring, &QLocalSocket::disconnected, ring, &QObject::deleteLater);
            // The bytes are dropped, as the connection itself is the wake-up.
            connect(ring, &QLocalSocket::readyRead, ring, [ring] { ring->readAll(); });
            rang = true;
        }
        if (rang)
            emit rung();
    });
}

SqliteChangeBell::~SqliteChangeBell()
{
    delete m_server;
    // The notifier goes before the descriptor is closed, so it never watches a closed or reused
    // number.
    delete m_notifier;
#ifdef Q_OS_LINUX
    if (m_fd >= 0)
        ::close(m_fd);
#endif
}

void SqliteChangeBell::drain()
{
    // One reading of the change log answers every datagram queued so far.
#ifdef Q_OS_LINUX
    char buffer[64];
    // Reads until the queue is empty, or the notifier would fire again for what is left. An empty
    // datagram returns 0 and must not end the loop.
    while (::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT) >= 0) {
    }
#endif
    emit rung();
}

QList<QByteArray> SqliteChangeBell::ring(const QList<QByteArray>& peers, qint64 commit) const
{
    if (m_server)
        return ringLocally(peers, commit);
    QList<QByteArray> gone;
#ifdef Q_OS_LINUX
    if (m_fd < 0)
        return gone;
    char message[sizeof commit];
    std::memcpy(message, &commit, sizeof commit);
    for (const QByteArray& peer : peers) {
        // Skips ourselves and the local-server names, which are no abstract addresses.
        if (peer == m_name || peer.startsWith(kLocalBell))
            continue;
        sockaddr_un address;
        const socklen_t length = abstractAddress(peer, address);
        // Never blocks. Only a refused or unknown address counts as gone; a full queue also fails
        // the send, but its owner is alive and stays in the table.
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

// Blocks the caller while it rings one peer after another: each may take up to kRingWaitMs to
// connect and as long again to write, so three peers that do not answer can cost about 600 ms.
QList<QByteArray> SqliteChangeBell::ringLocally(const QList<QByteArray>& peers, qint64 commit) const
{
    QList<QByteArray> gone;
    const QByteArray message(reinterpret_cast<const char*>(&commit), sizeof commit);
    for (const QByteArray& peer : peers) {
        if (peer == m_name || !peer.startsWith(kLocalBell))
            continue;
        QLocalSocket ring;
        ring.connectToServer(QString::fromUtf8(peer.mid(kLocalBell.size())), QIODevice::WriteOnly);
        if (!ring.waitForConnected(kRingWaitMs)) {
            // A timeout is not proof that the peer has ended, so only these two errors report it
            // as gone.
            if (ring.error() == QLocalSocket::ServerNotFoundError || ring.error() == QLocalSocket::ConnectionRefusedError) {
                gone.append(peer);
                // What a process that ended without closing its bell left in the private folder (only a
                // bell's own file there, whatever the peer table says).
                const QString path = QString::fromUtf8(peer.mid(kLocalBell.size()));
                const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
                if (!folder.isEmpty() && QFileInfo(path).absolutePath() == QDir(folder).absolutePath()
                    && QFileInfo(path).fileName().startsWith(QLatin1String("orvane-bell-")))
                    QLocalServer::removeServer(path);
            }
            continue;
        }
        ring.write(message);
        // The socket is destroyed at the end of this pass and no event loop runs in between, so
        // the bytes have to be pushed out here.
        ring.waitForBytesWritten(kRingWaitMs);
        ring.disconnectFromServer();
    }
    return gone;
}

} // namespace cloud
