#pragma once

#include "http_answer.h"
#include "http_request.h"
#include "http_route.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <memory>

class HttpServer;
class QTemporaryFile;
class QTcpSocket;
class QTimer;

// One client connection of an HttpServer, from its first byte to its closing: reads one request within its
// deadlines and limits, hands it to its route, and writes the answer.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(HttpServer& server, QTcpSocket* socket, QString clientKey);
    ~HttpConnection() override;

    const QString& clientKey() const { return m_clientKey; }
    bool isAnswered() const { return m_state == State::answered || m_state == State::closed; }
    qint64 bufferedBytes() const;

    void send(const HttpAnswer& answer);
    void close();

private:
    enum class State { readingHead, readingBody, waitingForAnswer, answered, closed };

    void read();
    bool parseHead(qsizetype headEnd);
    void dispatch();
    void stopReading();
    void finishSending();
    void discard();
    void refuse(int status, const QByteArray& reason);
    void armDeadline(std::chrono::milliseconds fromStart);
    bool takeBody();
    void releaseBody();

    HttpServer& m_server;
    QTcpSocket* m_socket;
    QString m_clientKey;
    State m_state = State::readingHead;
    QByteArray m_buffer;
    HttpRequest m_request;
    qsizetype m_bodyStart = 0;
    qsizetype m_bodyLength = 0;
    // A large body goes to this file as it arrives; its bytes written so far.
    std::shared_ptr<QTemporaryFile> m_bodyFile;
    qint64 m_bodyWritten = 0;
    // What this connection counts against the server's budgets until it is answered.
    qint64 m_heldBytes = 0;
    bool m_countedInFiles = false;
    bool m_headOnly = false;
    bool m_sendingDone = false;
    qint64 m_discarded = 0;
    HttpRoute m_route;
    QElapsedTimer m_age;
    QTimer* m_deadline = nullptr;
};
