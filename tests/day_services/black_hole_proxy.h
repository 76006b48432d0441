#pragma once
// A network path to the test cluster that can go dark: a loopback port whose connections are carried to the
// cluster's socket, until darken() makes it take every byte (and every new connection) and pass nothing on,
// refusing nothing, as a network that drops everything does. light() carries new connections again; the
// connections of the dark time lost bytes on the way and are ended.

#include <QHostAddress>
#include <QList>
#include <QLocalSocket>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

class BlackHoleProxy : public QObject {
public:
    // serverSocket: the cluster's Unix socket file.
    explicit BlackHoleProxy(QString serverSocket)
        : m_serverSocket(std::move(serverSocket))
    {
        m_listener.listen(QHostAddress::LocalHost, 0);
        connect(&m_listener, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = m_listener.nextPendingConnection())
                carry(client);
        });
    }
    ~BlackHoleProxy() override { endAll(); }

    // The cluster's socket file, from the test database's address ("postgresql:///db?host=DIR&...").
    static QString socketOf(const QString& url)
    {
        const QString dir = QUrlQuery(QUrl(url)).queryItemValue(QStringLiteral("host"));
        return dir + QStringLiteral("/.s.PGSQL.5432");
    }
    // The test database's address through this path.
    QString url(const QString& through) const
    {
        const QString database = QUrl(through).path();
        return QStringLiteral("postgresql://127.0.0.1:%1%2").arg(m_listener.serverPort()).arg(database);
    }
    bool isListening() const { return m_listener.isListening(); }

    void darken() { m_dark = true; }
    void light()
    {
        m_dark = false;
        endAll();
    }

private:
    struct Path {
        QPointer<QTcpSocket> client;
        QPointer<QLocalSocket> server;
    };

    void carry(QTcpSocket* client)
    {
        client->setParent(this);
        auto* server = new QLocalSocket(this);
        m_paths.append({client, server});
        connect(client, &QTcpSocket::readyRead, this, [this, client, server] {
            const QByteArray bytes = client->readAll();
            if (!m_dark && server->state() == QLocalSocket::ConnectedState)
                server->write(bytes);
        });
        connect(server, &QLocalSocket::readyRead, this, [this, client, server] {
            const QByteArray bytes = server->readAll();
            if (!m_dark)
                client->write(bytes);
        });
        // An end is told only while the path carries: a dark path tells nothing.
        connect(server, &QLocalSocket::disconnected, this, [this, client] {
            if (!m_dark)
                client->disconnectFromHost();
        });
        connect(client, &QTcpSocket::disconnected, server, &QLocalSocket::disconnectFromServer);
        if (!m_dark) {
            server->connectToServer(m_serverSocket);
            server->waitForConnected(5000); // on this computer: at once; the client's first bytes go after it
        }
    }

    void endAll()
    {
        for (const Path& path : std::as_const(m_paths)) {
            if (path.client) {
                path.client->abort();
                path.client->deleteLater();
            }
            if (path.server) {
                path.server->abort();
                path.server->deleteLater();
            }
        }
        m_paths.clear();
    }

    QString m_serverSocket;
    QTcpServer m_listener;
    QList<Path> m_paths;
    bool m_dark = false;
};
