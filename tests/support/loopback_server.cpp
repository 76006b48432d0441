/*
 * Answers HTTP requests on a local port from handlers looked up by path. Incoming bytes are
 * gathered per connection until a request is complete; it is then recorded, announced by signal
 * and answered, at once or after a delay. What must last between reads, the unread bytes and the
 * mark that an answer is pending, is kept as properties on the socket itself. Everything runs
 * through the event loop, so a test has to keep that loop running while it waits for an answer.
 */
#include "support/loopback_server.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace testing_support {
namespace {

const char* const kBufferProperty = "loopbackBuffer";
const char* const kBusyProperty = "loopbackBusy";

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

std::optional<QByteArray> findHeader(const LoopbackServer::Headers& headers, QByteArrayView name)
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

// Decodes a chunked body from data; answers how many bytes it used, or -1 while incomplete.
qsizetype dechunk(const QByteArray& data, qsizetype from, QByteArray& body)
{
    qsizetype pos = from;
    // With "5\r\nhello\r\n0\r\n\r\n" from 0, the first round reads size 5, takes the five bytes at
    // 3 and moves on to 10. The second reads size 0 and answers 15, the whole length.
    for (;;) {
        const qsizetype lineEnd = data.indexOf("\r\n", pos);
        if (lineEnd < 0)
            return -1;
        bool ok = false;
        // Sizes are hexadecimal, and anything after a semicolon is a chunk extension, which is
        // dropped.
        const qsizetype size = data.mid(pos, lineEnd - pos).split(';').first().trimmed().toLongLong(&ok, 16);
        if (!ok)
            return -1;
        pos = lineEnd + 2;
        if (size == 0) {
            // Steps back two bytes to the line end of the zero size, since that is the first half
            // of the blank line searched for.
            const qsizetype end = data.indexOf("\r\n\r\n", pos - 2); // no trailers expected
            return end < 0 ? -1 : end + 4;
        }
        if (data.size() < pos + size + 2)
            return -1;
        body += data.mid(pos, size);
        pos += size + 2;
    }
}

} // namespace

std::optional<QByteArray> LoopbackServer::Request::header(QByteArrayView name) const
{
    return findHeader(headers, name);
}

LoopbackServer::LoopbackServer(QObject* parent) : QObject(parent), m_server(new QTcpServer(this))
{
    // Port 0 lets the system choose a free port, so port() is the way to learn which one.
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        qFatal("loopback server: cannot listen: %s", qPrintable(m_server->errorString()));
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackServer::accept);
}

LoopbackServer::~LoopbackServer() = default;

quint16 LoopbackServer::port() const
{
    return m_server->serverPort();
}

QUrl LoopbackServer::url(const QString& pathAndQuery) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(pathAndQuery));
}

void LoopbackServer::setResponse(const QString& path, Response response)
{
    // A fixed response is stored as a handler too, so answer() has one kind of lookup. A later
    // call for the same path replaces the earlier one.
    m_handlers.insert(path, [response](const Request&) { return response; });
}

void LoopbackServer::setHandler(const QString& path, Handler handler)
{
    m_handlers.insert(path, std::move(handler));
}

// The counts of connections and answers are kept, so a test that clears midway must compare them
// with their earlier values.
void LoopbackServer::clear()
{
    m_handlers.clear();
    m_requests.clear();
}

QList<LoopbackServer::Request> LoopbackServer::requestsTo(const QString& path) const
{
    QList<Request> out;
    for (const Request& r : m_requests) {
        if (r.path == path)
            out.append(r);
    }
    return out;
}

void LoopbackServer::accept()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        ++m_connections;
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { process(socket); });
        // The deletion waits for the event loop, so process() can still store its buffer on a
        // socket that an answer has just aborted.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

// Takes every complete request off the connection's buffer, one at a time: a delayed answer holds back
// the requests behind it, as a real HTTP/1.1 connection would.
void LoopbackServer::process(QTcpSocket* socket)
{
    QByteArray buffer = socket->property(kBufferProperty).toByteArray() + socket->readAll();
    // The state is tested again each round because an answer may have closed the connection;
    // requests behind it are then left unanswered.
    while (socket->state() == QAbstractSocket::ConnectedState && !socket->property(kBusyProperty).toBool()) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            break;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        Request request;
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        qsizetype consumed = headerEnd + 4;
        if (request.header("Transfer-Encoding").value_or(QByteArray()).toLower().contains("chunked")) {
            consumed = dechunk(buffer, consumed, request.body);
            // An incomplete body ends the loop with the buffer untouched. The request built so far
            // is dropped and read again from its start when more bytes come.
            if (consumed < 0)
                break;
        } else {
            // Without a length the body counts as empty, so a plain GET is complete at its blank
            // line.
            const qsizetype length = request.header("Content-Length").value_or("0").toLongLong();
            if (buffer.size() < consumed + length)
                break;
            request.body = buffer.mid(consumed, length);
            consumed += length;
        }
        buffer.remove(0, consumed);
        const QUrl url(QString::fromUtf8(request.target));
        request.path = url.path();
        request.query = QUrlQuery(url);
        // Recorded before the signal and the handler, so both already find the request in the
        // list.
        m_requests.append(request);
        emit requestReceived();
        answer(socket, request);
    }
    // Keeps half a request, or those waiting behind a delayed answer, for the next call.
    socket->setProperty(kBufferProperty, buffer);
}

void LoopbackServer::answer(QTcpSocket* socket, const Request& request)
{
    Response response;
    if (const auto handler = m_handlers.constFind(request.path); handler != m_handlers.constEnd())
        response = (*handler)(request);
    else
        response.status = 404;
    const bool close = request.header("Connection").value_or(QByteArray()).toLower() == "close";
    if (response.delay.count() <= 0) {
        write(socket, response, close);
        ++m_answered;
        return;
    }
    socket->setProperty(kBusyProperty, true);
    // The client may hang up during the delay and the socket delete itself; the guard then becomes
    // null. The timer is bound to the server and dies with it.
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(response.delay, this, [this, guard, response, close] {
        ++m_answered;
        if (!guard || guard->state() != QAbstractSocket::ConnectedState)
            return;
        write(guard, response, close);
        // Cleared before process() is called, whose loop would otherwise stop at once and leave
        // the waiting requests unread.
        guard->setProperty(kBusyProperty, false);
        process(guard); // requests that arrived meanwhile
    });
}

void LoopbackServer::write(QTcpSocket* socket, const Response& response, bool close)
{
    if (response.dropConnection) {
        socket->abort();
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    // On a connection that stays open, the length tells the client where this answer ends.
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    out += "\r\n" + response.body;
    socket->write(out);
    // Unlike abort() above, this lets the bytes just written go out before the connection closes.
    if (close)
        socket->disconnectFromHost();
}

} // namespace testing_support
