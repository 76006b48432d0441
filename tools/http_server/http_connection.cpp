/*
 * Reads one HTTP/1.x request from a socket, checks it against the server's limits, runs the
 * matching route's handler and writes one answer. m_state moves forward and decides what a signal
 * may still do: read() collects the bytes, parseHead() picks the route, takeBody() picks the
 * body's place, dispatch() calls the handler, send() answers and close() ends it. Refusals go
 * through send() too, so they also stop reading and give back the body budget. One timer is
 * restarted for each stage.
 */
#include "http_connection.h"

#include "http_reply.h"
#include "http_server.h"

#include <QDir>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <exception>
#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

namespace {

// How far Qt reads from the network ahead of the connection: a client sending more than is taken then waits
// in the network's own buffers, not in this process.
constexpr qint64 kHttpSocketReadAhead = 64 * 1024;
// After the answer, what the client still sends is read and dropped up to this much, so that closing does
// not reset the connection before the client has read the answer (a refused upload, most of all).
constexpr qint64 kHttpDiscardAfterAnswer = 4 * 1024 * 1024;

// Statuses without a case fall back by range: 422 goes out as "Bad Request", 500 and 504 as
// "Internal Server Error".
QByteArray httpReasonOf(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return status < 500 ? "Bad Request" : "Internal Server Error";
    }
}

// A header value fit to write back: no line breaks a handler's data could smuggle in.
QByteArray httpSafeHeaderValue(QByteArray value)
{
    value.replace('\r', ' ');
    value.replace('\n', ' ');
    return value;
}

} // namespace

HttpConnection::HttpConnection(HttpServer& server, QTcpSocket* socket, QString clientKey)
    : QObject(&server), m_server(server), m_socket(socket), m_clientKey(std::move(clientKey))
{
    m_socket->setParent(this);
    m_socket->setReadBufferSize(kHttpSocketReadAhead);
    m_age.start();
    m_deadline = new QTimer(this);
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, [this] {
        switch (m_state) {
        case State::readingHead:
            // A connection that never began a request is one a client opened ahead of need; it is closed
            // unanswered, so the client sends its request on a fresh connection instead of reading a 408.
            if (m_buffer.isEmpty() && m_socket->bytesAvailable() == 0) {
                close();
                break;
            }
            refuse(408, "request took too long");
            break;
        case State::readingBody: refuse(408, "request took too long"); break;
        // This marks the connection answered, so whatever the handler sends later is dropped.
        case State::waitingForAnswer: send(HttpAnswer::text(503, "no answer in time")); break;
        case State::answered:
        case State::closed: close(); break;
        }
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::read);
    connect(m_socket, &QTcpSocket::disconnected, this, &HttpConnection::close);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this] {
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            close();
    });
    armDeadline(m_server.limits().headDeadline);
    // Bytes that came in before readyRead was connected raise no signal here, so a read is queued;
    // it runs from the event loop, once the server has listed this connection.
    if (m_socket->bytesAvailable() > 0)
        QTimer::singleShot(0, this, &HttpConnection::read);
}

HttpConnection::~HttpConnection() = default;

qint64 HttpConnection::bufferedBytes() const
{
    return m_buffer.size() + (m_state == State::closed ? 0 : m_socket->bytesAvailable());
}

void HttpConnection::armDeadline(std::chrono::milliseconds fromStart)
{
    // Counted from the connection's start, not from now: a head complete after 4 s leaves 26 s of
    // a 30 s request deadline. A deadline already past gives 0 and fires at once from the event
    // loop.
    const qint64 left = fromStart.count() - m_age.elapsed();
    m_deadline->start(static_cast<int>(std::max<qint64>(0, left)));
}

void HttpConnection::read()
{
    // The read queued by the constructor can run after a readyRead has already completed or
    // refused the request.
    if (m_state != State::readingHead && m_state != State::readingBody)
        return;
    if (m_bodyFile) {
        // Straight on to the file, at most the socket's read-ahead at a time.
        const QByteArray chunk = m_socket->read(m_bodyLength - m_bodyWritten);
        if (m_bodyFile->write(chunk) != chunk.size()) {
            refuse(503, "cannot hold the request");
            return;
        }
        m_bodyWritten += chunk.size();
        if (m_bodyWritten >= m_bodyLength)
            dispatch();
        return;
    }
    m_buffer += m_socket->readAll();
    const HttpServerLimits& limits = m_server.limits();
    if (m_state == State::readingHead) {
        const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
        // Until the blank line is found, everything buffered counts as head; after that, only the
        // bytes before it. With a limit of 16384, a 300-byte head followed by 20000 bytes of body
        // passes.
        if (headEnd < 0 ? m_buffer.size() > limits.maxHeadBytes : headEnd > limits.maxHeadBytes) {
            refuse(431, "request head too large");
            return;
        }
        if (headEnd < 0 || !parseHead(headEnd))
            return;
        if (m_bodyFile) {
            // The bytes that came with the head may have been the whole body, and then no further
            // readyRead need come.
            if (m_bodyWritten >= m_bodyLength)
                dispatch();
            return;
        }
    }
    // Without a body m_bodyLength is 0, so the request is dispatched as soon as its head is
    // parsed.
    if (m_buffer.size() - m_bodyStart >= m_bodyLength)
        dispatch();
}

// Returns false only after a refusal has been sent, so the caller must then leave the request
// alone.
bool HttpConnection::parseHead(qsizetype headEnd)
{
    const QList<QByteArray> lines = m_buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    // One space between the pieces, no more: "GET  / HTTP/1.1" with two splits into four and is
    // refused.
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.") || !requestLine[1].startsWith('/')) {
        refuse(400, "bad request");
        return false;
    }
    m_request.method = requestLine[0];
    m_request.target = requestLine[1];
    // With a scheme and host in front, a target such as "//x" is still read as a path, not as a
    // host. path() is percent-decoded, so "/a%20b" meets the routes as "/a b".
    const QUrl url = QUrl::fromEncoded("http://server" + m_request.target);
    if (!url.isValid()) {
        refuse(400, "bad request");
        return false;
    }
    m_request.path = url.path();
    m_request.query = QUrlQuery(url);
    std::optional<qint64> length;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            refuse(400, "bad request");
            return false;
        }
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        m_request.headers.append({name, value});
        const QByteArray lower = name.toLower();
        if (lower == "transfer-encoding") {
            refuse(411, "send the body with a Content-Length");
            return false;
        }
        if (lower == "content-length") {
            bool ok = false;
            const qint64 given = value.toLongLong(&ok);
            // A repeated Content-Length passes if it gives the same number: 5 and 5 is accepted, 5
            // and 6 is refused, since the body's end would be ambiguous.
            if (!ok || given < 0 || (length && *length != given)) {
                refuse(400, "bad Content-Length");
                return false;
            }
            length = given;
        }
    }
    // The route is looked up as GET, but the handler still sees HEAD as the method; send() leaves
    // out the body.
    m_headOnly = m_request.method == "HEAD";
    const HttpServer::RouteMatch match = m_server.match(m_headOnly ? QByteArray("GET") : m_request.method,
                                                        m_request.path);
    if (!match.route) {
        refuse(match.refusal, match.refusal == 405 ? "method not allowed" : "not found");
        return false;
    }
    // Copied, because the match points into the server's route list, which a later
    // HttpServer::route() may move in memory.
    m_route = *match.route;
    if (length.value_or(0) > m_route.maxBodyBytes.value_or(m_server.limits().maxBodyBytes)) {
        refuse(413, "request too large");
        return false;
    }
    m_request.peerAddress = m_socket->peerAddress();
    m_request.localAddress = m_socket->localAddress();
    m_request.localPort = m_socket->localPort();
    m_bodyStart = headEnd + 4;
    m_bodyLength = length.value_or(0);
    // After a refusal the state is already answered and must not go back to readingBody.
    if (!takeBody())
        return false;
    m_state = State::readingBody;
    armDeadline(m_server.limits().requestDeadline);
    return true;
}

// Decides, before any of the body is read, where it will wait: in memory within the server's budget, or in a
// private temporary file while few enough are on their way. Past either, the request is refused.
bool HttpConnection::takeBody()
{
    const HttpServerLimits& limits = m_server.limits();
    if (m_bodyLength <= limits.bodyInMemoryBytes) {
        // The announced length is reserved whole before the bytes arrive: with 32 MiB allowed, 32
        // bodies of 1 MiB fit and the next one that is not empty gets 503. Requests without a body
        // pass even then.
        if (m_bodyLength > 0 && m_server.m_bodyBytesHeld + m_bodyLength > limits.maxBodyBytesHeld) {
            refuse(503, "busy, try again later");
            return false;
        }
        m_heldBytes = m_bodyLength;
        m_server.m_bodyBytesHeld += m_heldBytes;
        return true;
    }
    if (m_server.m_bodiesInFiles >= limits.maxBodiesInFiles) {
        refuse(503, "busy, try again later");
        return false;
    }
    const QString folder = limits.bodyFolder.isEmpty() ? QDir::tempPath() : limits.bodyFolder;
    auto file = std::make_shared<QTemporaryFile>(QDir(folder).filePath(QStringLiteral("http-body-XXXXXX")));
    if (!file->open()) { // made 0600
        refuse(503, "cannot hold the request");
        return false;
    }
    // Recorded before the first write, so that a refusal below lets releaseBody() undo both the
    // file and the count.
    m_bodyFile = std::move(file);
    m_countedInFiles = true;
    ++m_server.m_bodiesInFiles;
    const QByteArray already = m_buffer.mid(m_bodyStart, m_bodyLength);
    m_buffer.clear();
    m_buffer.squeeze();
    if (m_bodyFile->write(already) != already.size()) {
        refuse(503, "cannot hold the request");
        return false;
    }
    m_bodyWritten = already.size();
    return true;
}

void HttpConnection::releaseBody()
{
    // Both send() and close() come through here; the exchanges zero what was counted, so a second
    // call subtracts nothing.
    m_server.m_bodyBytesHeld -= std::exchange(m_heldBytes, 0);
    if (std::exchange(m_countedInFiles, false))
        --m_server.m_bodiesInFiles;
    m_bodyFile.reset(); // the file goes with the last copy of the request
}

void HttpConnection::dispatch()
{
    if (m_bodyFile) {
        // Bytes still in the file object's own buffer would be missing when formPartsInPlace()
        // maps the file.
        if (!m_bodyFile->flush()) {
            refuse(503, "cannot hold the request");
            return;
        }
        m_request.bodyFile = m_bodyFile;
    } else {
        m_request.body = m_buffer.mid(m_bodyStart, m_bodyLength);
    }
    // Comes after the body is copied out, since it clears m_buffer. State and deadline are set
    // before the handler runs because the handler may answer at once, and send() then sets both
    // for the next stage.
    stopReading();
    m_state = State::waitingForAnswer;
    m_deadline->start(m_server.limits().answerDeadline);
    const HttpRequest request = std::exchange(m_request, HttpRequest());
    try {
        m_route.handler(request, HttpReply(this));
    } catch (const std::exception&) {
        // Has no effect if the handler had already answered before it threw.
        send(HttpAnswer::text(500, "internal error"));
    }
}

void HttpConnection::stopReading()
{
    // Whatever the client sends after its request stays in the network's buffers: nothing more is read.
    disconnect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::read);
    m_buffer.clear();
    m_buffer.squeeze();
}

void HttpConnection::refuse(int status, const QByteArray& reason)
{
    send(HttpAnswer::text(status, reason));
}

void HttpConnection::send(const HttpAnswer& answer)
{
    if (isAnswered())
        return;
    stopReading();
    releaseBody();
    m_state = State::answered;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " " + httpReasonOf(answer.status) + "\r\n";
    head += "Content-Type: " + httpSafeHeaderValue(answer.contentType) + "\r\n";
    for (const auto& [name, value] : answer.headers)
        head += httpSafeHeaderValue(name) + ": " + httpSafeHeaderValue(value) + "\r\n";
    // The length is that of the full body even for HEAD, whose answer ends with these headers.
    head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n";
    m_socket->write(head);
    if (!m_headOnly)
        m_socket->write(answer.body);
    m_deadline->start(m_server.limits().sendDeadline);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &HttpConnection::finishSending);
    // Also called directly, in case nothing is left to write and no bytesWritten follows.
    finishSending();
}

void HttpConnection::finishSending()
{
    if (m_state != State::answered || m_sendingDone || m_socket->bytesToWrite() > 0)
        return;
    m_sendingDone = true;
#ifdef Q_OS_UNIX
    // Our side is done: the client reads the answer to its end and closes; what it still sends is dropped.
    ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
    // From here the client's own close, the send deadline or too much discarded data leads to
    // close().
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::discard);
    discard();
#else
    m_socket->disconnectFromHost();
#endif
}

void HttpConnection::discard()
{
    m_discarded += m_socket->skip(m_socket->bytesAvailable());
    if (m_discarded > kHttpDiscardAfterAnswer)
        close();
}

void HttpConnection::close()
{
    if (m_state == State::closed)
        return;
    // Set before abort(), which can emit disconnected and so enter close() again.
    m_state = State::closed;
    m_deadline->stop();
    releaseBody();
    m_buffer.clear();
    m_socket->abort();
    // The server still reads clientKey() here. Deletion is put off because close() may be running
    // inside a signal of its own socket or timer, or beneath the handler call in dispatch().
    m_server.connectionClosed(this);
    deleteLater();
}
