#pragma once

#include "http_answer.h"
#include "http_reply.h"
#include "http_request.h"
#include "http_route.h"
#include "http_server_limits.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <optional>

class HttpConnection;
class QTcpServer;
class QTimer;

// An HTTP/1.1 server on one address and port, one request per connection ("Connection: close"). Requests go
// to the handler of their route; a handler answers now or later through its HttpReply. Whatever a client
// does, it costs the server a bounded time, memory and number of connections (HttpServerLimits): reading
// stops once a request is complete, heads and bodies over their limits are refused, and connections past
// their deadlines are closed.
class HttpServer : public QObject {
    Q_OBJECT
public:
    explicit HttpServer(HttpServerLimits limits = {}, QObject* parent = nullptr);
    ~HttpServer() override;

    // Requests of that method to that path (a path ending in '*' matches every path it starts with). An empty
    // method takes every method; HEAD goes to the GET route and gets the head of its answer. maxBodyBytes
    // overrides the limits' body size for this route.
    void route(const QByteArray& method, const QString& path, HttpHandler handler,
               std::optional<qsizetype> maxBodyBytes = std::nullopt);

    bool listen(const QHostAddress& address, quint16 port);
    QString errorString() const;
    quint16 port() const;

    int connectionCount() const;
    // What the open connections hold of requests in memory, the sockets' own buffers included.
    qint64 bufferedBytes() const;
    // The in-memory body budget taken by the requests whose bodies are on their way or waiting for an answer.
    qint64 bodyBytesHeld() const { return m_bodyBytesHeld; }

    const HttpServerLimits& limits() const { return m_limits; }

private:
    friend class HttpConnection;

    // The route of a request head: the matching route, or the status to refuse it with (404, 405).
    struct RouteMatch {
        const HttpRoute* route = nullptr;
        int refusal = 404;
    };

    void acceptPending();
    void acceptFailed();
    void connectionClosed(HttpConnection* connection);
    RouteMatch match(const QByteArray& method, const QString& path) const;

    HttpServerLimits m_limits;
    QTcpServer* m_server = nullptr;
    QTimer* m_acceptPause = nullptr;
    std::chrono::milliseconds m_nextBackoff;
    QList<HttpRoute> m_routes;
    QList<HttpConnection*> m_connections;
    QHash<QString, int> m_perClient;
    // Bodies the connections hold in memory (by their announced length) and bodies on their way to files.
    qint64 m_bodyBytesHeld = 0;
    int m_bodiesInFiles = 0;
};
