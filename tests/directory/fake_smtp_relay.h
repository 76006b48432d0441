/*
 * Speaks just enough SMTP for a client to hand over a message, and keeps the message for a test to
 * read. It works through signals, so its thread must run an event loop while mail is sent. talk()
 * takes what has arrived command by command and answers each one, switching to collecting text
 * after DATA.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

// An SMTP relay on 127.0.0.1 that accepts every mail without encryption or sign-in and keeps what it got.
class FakeSmtpRelay : public QObject {
    Q_OBJECT
public:
    FakeSmtpRelay()
    {
        // Without a port the system picks a free one, which port() reports.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { talk(socket); });
                socket->write("220 fake relay\r\n");
            }
        });
    }

    quint16 port() const { return m_server.serverPort(); }
    const QList<QByteArray>& mails() const { return m_mails; }

signals:
    void mailReceived();

private:
    void talk(QTcpSocket* socket)
    {
        // A read may stop in the middle of a line or a mail. The rest waits in a property of the
        // socket, so connections do not mix.
        QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
        for (;;) {
            if (socket->property("data").toBool()) {
                // A line holding a single dot ends the mail; these five bytes are not kept.
                const qsizetype end = buffer.indexOf("\r\n.\r\n");
                if (end < 0)
                    break;
                m_mails.append(buffer.left(end));
                buffer.remove(0, end + 5);
                socket->setProperty("data", false);
                socket->write("250 queued\r\n");
                emit mailReceived();
                continue;
            }
            const qsizetype end = buffer.indexOf("\r\n");
            if (end < 0)
                break;
            const QByteArray line = buffer.left(end).toUpper();
            buffer.remove(0, end + 2);
            if (line.startsWith("EHLO"))
                socket->write("250-fake relay\r\n250 8BITMIME\r\n");
            else if (line.startsWith("DATA")) {
                socket->setProperty("data", true);
                socket->write("354 go ahead\r\n");
            } else if (line.startsWith("QUIT")) {
                socket->write("221 bye\r\n");
                socket->disconnectFromHost();
                return;
            } else
                socket->write("250 ok\r\n");
        }
        socket->setProperty("buffer", buffer);
    }

    QTcpServer m_server;
    QList<QByteArray> m_mails;
};
