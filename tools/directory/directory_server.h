#pragma once

#include "branding/app_vertical.h"
#include "directory_functions.h"
#include "directory_settings.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <utility>

class QTcpServer;
class QTcpSocket;

// A small HTTP/1.1 server (one request per connection) answering the clinic directory of one edition per
// port: "/clinicConfig?code=", "/update.json" and "/download", and the directory functions (DirectoryFunctions).
class DirectoryServer : public QObject {
    Q_OBJECT
public:
    struct Answer {
        int status = 404;
        QByteArray contentType = "text/plain; charset=utf-8";
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
    };

    explicit DirectoryServer(DirectorySettings settings, QObject* parent = nullptr);

    // Starts listening; false (with a message on stderr) when a port cannot be opened.
    bool start();
    quint16 port(AppVertical edition) const;

    Answer answer(AppVertical edition, const QByteArray& method, const QByteArray& target) const;

private:
    bool listen(AppVertical edition, int port);
    void serve(QTcpSocket* socket, AppVertical edition);
    // A request for a directory function: waits for the whole body, answers when the function has.
    void serveFunction(QTcpSocket* socket, AppVertical edition, const QByteArray& buffered, qsizetype headEnd);
    Answer clinicConfig(AppVertical edition, const QString& code) const;
    static Answer fileAnswer(const QString& path, const QByteArray& contentType);

    DirectorySettings m_settings;
    DirectoryFunctions m_functions;
    QTcpServer* m_medical = nullptr;
    QTcpServer* m_dental = nullptr;
};
