#include "directory_server.h"

#include "clinic_config_file.h"
#include "services/directory_cipher.h"

#include <QCoroTask>
#include <QFile>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QUrl>
#include <QUrlQuery>

namespace {

constexpr qsizetype kMaxRequestHead = 16 * 1024;
constexpr qsizetype kMaxFunctionBody = 64 * 1024;

QByteArray reasonOf(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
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
    : QObject(parent), m_settings(std::move(settings)), m_functions(m_settings.folder, m_settings.functions)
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
    const QList<QByteArray> requestLine = buffered.left(buffered.indexOf("\r\n")).split(' ');
    if (requestLine.size() == 3
        && DirectoryFunctions::serves(QUrl::fromEncoded("http://directory" + requestLine[1]).path())) {
        serveFunction(socket, edition, buffered, end);
        return;
    }
    socket->setProperty("answered", true);
    if (requestLine.size() != 3) {
        write(socket, plain(400, "bad request"), true);
        return;
    }
    const QByteArray method = requestLine[0];
    write(socket, answer(edition, method, requestLine[1]), method != "HEAD");
}

void DirectoryServer::serveFunction(QTcpSocket* socket, AppVertical edition, const QByteArray& buffered,
                                    qsizetype headEnd)
{
    const QList<QByteArray> headLines = buffered.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = headLines.first().trimmed().split(' ');
    const QByteArray method = requestLine[0];
    qsizetype length = 0;
    for (const QByteArray& line : headLines.mid(1)) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length") {
            bool ok = false;
            length = line.mid(colon + 1).trimmed().toLongLong(&ok);
            if (!ok || length < 0)
                length = kMaxFunctionBody + 1;
        } else if (colon > 0 && line.left(colon).trimmed().toLower() == "transfer-encoding") {
            socket->setProperty("answered", true);
            write(socket, plain(411, "send the body with a Content-Length"), true);
            return;
        }
    }
    if (length > kMaxFunctionBody) {
        socket->setProperty("answered", true);
        write(socket, plain(413, "request too large"), true);
        return;
    }
    const qsizetype bodyStart = headEnd + 4;
    if (buffered.size() - bodyStart < length) {
        socket->setProperty("buffered", buffered);
        return;
    }
    socket->setProperty("answered", true);
    const QUrl url = QUrl::fromEncoded("http://directory" + requestLine[1]);
    // The reset link names the address this request reached, never one the request itself claims (Host).
    QUrl own;
    own.setScheme(QStringLiteral("http"));
    own.setHost(socket->localAddress().toString());
    own.setPort(socket->localPort());
    FunctionCall call{edition,
                      method,
                      url.path(),
                      QUrlQuery(url),
                      buffered.mid(bodyStart, length),
                      own.toString(QUrl::StripTrailingSlash),
                      socket->peerAddress().toString()};
    QCoro::connect(m_functions.answer(std::move(call)), socket, [socket, method](const FunctionAnswer& result) {
        Answer answer;
        answer.status = result.status;
        answer.contentType = result.contentType;
        answer.body = result.body;
        write(socket, answer, method != "HEAD");
    });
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
    const std::optional<QString> path = ClinicConfigFile::path(m_settings.folder, edition, code);
    QFile file(path.value_or(QString()));
    if (!path || !file.open(QIODevice::ReadOnly)) {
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
