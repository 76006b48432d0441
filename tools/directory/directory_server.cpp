#include "directory_server.h"

#include "services/directory_cipher.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QUrl>
#include <QUrlQuery>

namespace {

constexpr qsizetype kMaxRequestHead = 16 * 1024;

QByteArray reasonOf(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 431: return "Request Header Fields Too Large";
    default: return "Internal Server Error";
    }
}

DirectoryServer::Answer plain(int status, const QByteArray& text)
{
    DirectoryServer::Answer answer;
    answer.status = status;
    answer.body = text + "\n";
    return answer;
}

void write(QTcpSocket* socket, const DirectoryServer::Answer& answer, bool withBody)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " " + reasonOf(answer.status) + "\r\n";
    head += "Content-Type: " + answer.contentType + "\r\n";
    for (const auto& [name, value] : answer.headers)
        head += name + ": " + value + "\r\n";
    head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n";
    socket->write(head);
    if (withBody)
        socket->write(answer.body);
    socket->disconnectFromHost();
}

} // namespace

DirectoryServer::DirectoryServer(DirectorySettings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings))
{
}

bool DirectoryServer::start()
{
    if (!listen(AppVertical::medical, m_settings.medicalPort))
        return false;
    return m_settings.dentalPort < 0 || listen(AppVertical::dental, m_settings.dentalPort);
}

bool DirectoryServer::listen(AppVertical edition, int port)
{
    auto* server = new QTcpServer(this);
    if (!server->listen(m_settings.bind, static_cast<quint16>(port))) {
        QTextStream(stderr) << "orvane-directory: cannot listen on " << m_settings.bind.toString() << ":" << port
                            << ": " << server->errorString() << Qt::endl;
        return false;
    }
    (edition == AppVertical::dental ? m_dental : m_medical) = server;
    connect(server, &QTcpServer::newConnection, this, [this, server, edition] {
        while (QTcpSocket* socket = server->nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, edition] { serve(socket, edition); });
        }
    });
    return true;
}

quint16 DirectoryServer::port(AppVertical edition) const
{
    const QTcpServer* server = edition == AppVertical::dental ? m_dental : m_medical;
    return server ? server->serverPort() : 0;
}

void DirectoryServer::serve(QTcpSocket* socket, AppVertical edition)
{
    if (socket->property("answered").toBool())
        return;
    QByteArray buffered = socket->property("buffered").toByteArray() + socket->readAll();
    const qsizetype end = buffered.indexOf("\r\n\r\n");
    if (end < 0) {
        if (buffered.size() > kMaxRequestHead) {
            socket->setProperty("answered", true);
            write(socket, plain(431, "request too large"), true);
        } else {
            socket->setProperty("buffered", buffered);
        }
        return;
    }
    socket->setProperty("answered", true);
    const QList<QByteArray> requestLine = buffered.left(buffered.indexOf("\r\n")).split(' ');
    if (requestLine.size() != 3) {
        write(socket, plain(400, "bad request"), true);
        return;
    }
    const QByteArray method = requestLine[0];
    write(socket, answer(edition, method, requestLine[1]), method != "HEAD");
}

DirectoryServer::Answer DirectoryServer::answer(AppVertical edition, const QByteArray& method,
                                                const QByteArray& target) const
{
    if (method != "GET" && method != "HEAD")
        return plain(405, "only GET is served");
    const QUrl url = QUrl::fromEncoded("http://directory" + target, QUrl::StrictMode);
    if (!url.isValid())
        return plain(400, "bad request");
    const QString path = url.path();
    if (path == QLatin1String("/clinicConfig"))
        return clinicConfig(edition, QUrlQuery(url).queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded));
    if (path == QLatin1String("/update.json"))
        return fileAnswer(m_settings.manifest, "application/json");
    if (path == QLatin1String("/download"))
        return fileAnswer(m_settings.downloadPage, "text/html; charset=utf-8");
    return plain(404, "not found");
}

DirectoryServer::Answer DirectoryServer::clinicConfig(AppVertical edition, const QString& code) const
{
    Answer answer;
    if (!m_settings.minVersion.isEmpty())
        answer.headers.append({"x-min-version", m_settings.minVersion.toUtf8()});
    // A code names a file only when it cannot leave the edition's folder.
    static const QRegularExpression safeCode(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]{0,127}$"));
    QFile file(m_settings.folder + QLatin1Char('/') + Vertical::name(edition) + QLatin1Char('/') + code
               + QStringLiteral(".json"));
    if (!safeCode.match(code).hasMatch() || !file.open(QIODevice::ReadOnly)) {
        answer.status = 404;
        answer.body = "unknown clinic code\n";
        return answer;
    }
    const QByteArray content = file.readAll();
    QJsonParseError error;
    if (QJsonDocument::fromJson(content, &error).isNull()) {
        answer.status = 500;
        answer.body = "configuration file is not JSON\n";
        return answer;
    }
    answer.status = 200;
    if (m_settings.encrypt) {
        const auto encrypted = services::DirectoryCipher::encrypt(QString::fromUtf8(content), m_settings.directoryKey);
        if (!encrypted) {
            answer.status = 500;
            answer.body = "encryption failed\n";
            return answer;
        }
        answer.contentType = "text/plain; charset=us-ascii";
        answer.body = *encrypted;
    } else {
        answer.contentType = "application/json";
        answer.body = content;
    }
    return answer;
}

DirectoryServer::Answer DirectoryServer::fileAnswer(const QString& path, const QByteArray& contentType)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return plain(404, "not found");
    Answer answer;
    answer.status = 200;
    answer.contentType = contentType;
    answer.body = file.readAll();
    return answer;
}
