/*
 * Accepts connections, hands each admitted one to an HttpConnection and finds the route for a
 * request. A connection counts in m_connections and m_perClient from acceptPending() until its
 * close() calls connectionClosed(); the two must change together, or the limits no longer fit what
 * is open. Failed accepts pause the listening socket, and a timer resumes it.
 */
#include "http_server.h"

#include "http_connection.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

HttpServer::HttpServer(HttpServerLimits limits, QObject* parent)
    : QObject(parent), m_limits(limits), m_server(new QTcpServer(this)), m_acceptPause(new QTimer(this)),
      m_nextBackoff(limits.acceptBackoff)
{
    m_acceptPause->setSingleShot(true);
    connect(m_server, &QTcpServer::newConnection, this, &HttpServer::acceptPending);
    connect(m_server, &QTcpServer::acceptError, this, &HttpServer::acceptFailed);
    connect(m_acceptPause, &QTimer::timeout, this, [this] {
        m_server->resumeAccepting();
        acceptPending();
    });
}

HttpServer::~HttpServer() = default;

void HttpServer::route(const QByteArray& method, const QString& path, HttpHandler handler,
                       std::optional<qsizetype> maxBodyBytes)
{
    m_routes.append(HttpRoute{method, path, std::move(handler), maxBodyBytes});
}

bool HttpServer::listen(const QHostAddress& address, quint16 port)
{
    return m_server->listen(address, port);
}

QString HttpServer::errorString() const
{
    return m_server->errorString();
}

quint16 HttpServer::port() const
{
    return m_server->serverPort();
}

int HttpServer::connectionCount() const
{
    return static_cast<int>(m_connections.size());
}

qint64 HttpServer::bufferedBytes() const
{
    qint64 total = 0;
    for (const HttpConnection* connection : m_connections)
        total += connection->bufferedBytes();
    return total;
}

void HttpServer::acceptPending()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        // A successful accept ends the run of failures, so the next pause starts from the shortest
        // again.
        m_nextBackoff = m_limits.acceptBackoff;
        const QString client = socket->peerAddress().toString();
        // Clients are told apart by address without port, so all connections from one address
        // share one count.
        if (m_connections.size() >= m_limits.maxConnections || m_perClient.value(client) >= m_limits.maxConnectionsPerClient) {
            // Refused at once, so a busy client costs no more than the moment of its accept.
            socket->write("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->flush();
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++m_perClient[client];
        m_connections.append(new HttpConnection(*this, socket, client));
    }
}

void HttpServer::acceptFailed()
{
    // Out of file descriptors (or the like): accepting again at once would fail again at once, so wait, longer
    // each time it keeps failing, and let the open connections finish meanwhile.
    m_server->pauseAccepting();
    m_acceptPause->start(m_nextBackoff);
    // With the default limits the pauses are 50, 100, 200, 400, 800, 1600 and then 2000 ms each
    // time.
    m_nextBackoff = std::min(m_nextBackoff * 2, m_limits.longestAcceptBackoff);
}

void HttpServer::connectionClosed(HttpConnection* connection)
{
    m_connections.removeOne(connection);
    const auto count = m_perClient.find(connection->clientKey());
    // An entry that reaches zero is removed, so the hash holds only clients with an open
    // connection.
    if (count != m_perClient.end() && --count.value() <= 0)
        m_perClient.erase(count);
}

HttpServer::RouteMatch HttpServer::match(const QByteArray& method, const QString& path) const
{
    RouteMatch found;
    // Routes are tried in the order they were added, so a specific path must come before a
    // wildcard that covers it.
    for (const HttpRoute& route : m_routes) {
        if (!route.matchesPath(path))
            continue;
        if (route.method.isEmpty() || route.method == method) {
            found.route = &route;
            return found;
        }
        // The search goes on, as a later route may take this method; 405 remains only if the path
        // matched and no method did.
        found.refusal = 405;
    }
    return found;
}
