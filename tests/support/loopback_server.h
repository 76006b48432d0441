#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

class QTcpServer;
class QTcpSocket;

namespace testing_support {

// A small HTTP/1.1 server on 127.0.0.1 (a free port) standing in for an outside service in tests.
// Each path answers a canned response or a handler's; unknown paths answer 404. Every request is recorded.
// Speaks what QNetworkAccessManager sends: keep-alive connections, bodies with Content-Length or chunked.
class LoopbackServer : public QObject {
    Q_OBJECT
public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    struct Request {
        QByteArray method;
        QString path;   // decoded, without the query
        QUrlQuery query;
        QByteArray target; // the request target exactly as sent
        Headers headers;
        QByteArray body;
        std::optional<QByteArray> header(QByteArrayView name) const; // names compare without regard to case
    };

    struct Response {
        int status = 200;
        Headers headers; // Content-Length and Connection are added
        QByteArray body;
        std::chrono::milliseconds delay{0};
        bool dropConnection = false; // close the connection without answering
    };

    using Handler = std::function<Response(const Request&)>;

    explicit LoopbackServer(QObject* parent = nullptr);
    ~LoopbackServer() override;

    quint16 port() const;
    // The server's address with the given path (and query) appended: url("/clinicConfig?code=x").
    QUrl url(const QString& pathAndQuery = QString()) const;

    void setResponse(const QString& path, Response response);
    void setHandler(const QString& path, Handler handler);
    void clear(); // forgets responses, handlers and recorded requests

    const QList<Request>& requests() const { return m_requests; }
    QList<Request> requestsTo(const QString& path) const;
    int connectionCount() const { return m_connections; }
    // Requests whose answer was written, or was due but found its connection gone (a delayed one included).
    int answered() const { return m_answered; }

signals:
    void requestReceived();

private:
    void accept();
    void process(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Request& request);
    static void write(QTcpSocket* socket, const Response& response, bool close);

    QTcpServer* m_server = nullptr;
    QHash<QString, Handler> m_handlers;
    QList<Request> m_requests;
    int m_connections = 0;
    int m_answered = 0;
};

} // namespace testing_support
