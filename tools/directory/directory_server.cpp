/*
 * Runs one HTTP server per edition and answers its requests from the settings, the files they name
 * and the directory functions. start() opens the ports through listen(), which also binds the
 * edition into the route handlers, so the port a request came in on decides which edition it
 * concerns. Configurations and plain files are answered at once; function calls run as coroutines
 * and reply when they finish.
 */
#include "directory_server.h"

#include "clinic_config_file.h"
#include "http_reply.h"
#include "http_request.h"
#include "http_server.h"
#include "services/directory_cipher.h"

#include <QCoroTask>
#include <QFile>
#include <QJsonDocument>
#include <QTextStream>
#include <QUrl>

// The settings are moved in first and m_functions then reads them from the member, which relies on
// m_settings being declared before m_functions.
DirectoryServer::DirectoryServer(DirectorySettings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_functions(m_settings.folder, m_settings.functions)
{
}

DirectoryServer::~DirectoryServer() = default;

bool DirectoryServer::start()
{
    if (!listen(AppVertical::medical, m_settings.medicalPort))
        return false;
    // A negative dental port counts as success without a dental server. When the dental port
    // fails, the medical server is already listening although start() returns false.
    return m_settings.dentalPort < 0 || listen(AppVertical::dental, m_settings.dentalPort);
}

bool DirectoryServer::listen(AppVertical edition, int port)
{
    // Owned by this object through the parent; the member pointer is set only once listening has
    // worked, so port() gives 0 for an edition that did not start.
    auto* server = new HttpServer(HttpServerLimits(), this);
    if (!server->listen(m_settings.bind, static_cast<quint16>(port))) {
        QTextStream(stderr) << "orvane-directory: cannot listen on " << m_settings.bind.toString() << ":" << port
                            << ": " << server->errorString() << Qt::endl;
        return false;
    }
    (edition == AppVertical::dental ? m_dental : m_medical) = server;
    server->route("GET", QStringLiteral("/clinicConfig"), [this, edition](const HttpRequest& request, HttpReply reply) {
        reply.send(clinicConfig(edition, request.query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded)));
    });
    server->route("GET", QStringLiteral("/update.json"), [this](const HttpRequest&, HttpReply reply) {
        reply.send(fileAnswer(m_settings.manifest, "application/json"));
    });
    server->route("GET", QStringLiteral("/download"), [this](const HttpRequest&, HttpReply reply) {
        reply.send(fileAnswer(m_settings.downloadPage, "text/html; charset=utf-8"));
    });
    routeFunctions(*server, edition);
    return true;
}

quint16 DirectoryServer::port(AppVertical edition) const
{
    const HttpServer* server = edition == AppVertical::dental ? m_dental : m_medical;
    return server ? server->port() : 0;
}

void DirectoryServer::routeFunctions(HttpServer& server, AppVertical edition)
{
    for (const QString& path : DirectoryFunctions::paths()) {
        // Every method reaches the function, which answers those it does not serve itself.
        server.route({}, path, [this, edition](const HttpRequest& request, HttpReply reply) {
            // The reset link names the address this request reached, never one the request itself claims (Host).
            QUrl own;
            own.setScheme(QStringLiteral("http"));
            own.setHost(request.localAddress.toString());
            own.setPort(request.localPort);
            FunctionCall call{edition,
                              request.method,
                              request.path,
                              request.query,
                              request.body,
                              own.toString(QUrl::StripTrailingSlash),
                              request.peerAddress.toString()};
            // The reply is copied into the callback, so it outlasts this handler while the
            // function is still running. With this object as context, the callback is dropped if
            // the server object goes away first.
            QCoro::connect(m_functions.answer(std::move(call)), this, [reply](const FunctionAnswer& result) {
                HttpAnswer answer;
                answer.status = result.status;
                answer.contentType = result.contentType;
                answer.body = result.body;
                reply.send(answer);
            });
        });
    }
}

HttpAnswer DirectoryServer::clinicConfig(AppVertical edition, const QString& code) const
{
    HttpAnswer answer;
    // Added before any return, so the 404 and 500 answers carry the minimum version too.
    if (!m_settings.minVersion.isEmpty())
        answer.headers.append({"x-min-version", m_settings.minVersion.toUtf8()});
    const std::optional<QString> path = ClinicConfigFile::path(m_settings.folder, edition, code);
    // A code that gives no path and a file that cannot be opened get the same 404.
    QFile file(path.value_or(QString()));
    if (!path || !file.open(QIODevice::ReadOnly)) {
        answer.status = 404;
        answer.body = "unknown clinic code\n";
        return answer;
    }
    const QByteArray content = file.readAll();
    QJsonParseError error;
    // Parsing is only a check: the file's own text is sent on, not a rewritten document.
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

HttpAnswer DirectoryServer::fileAnswer(const QString& path, const QByteArray& contentType)
{
    QFile file(path);
    // An unset path is answered like a missing file. The file is read anew for each request, so a
    // replaced one is served without a restart.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return HttpAnswer::text(404, "not found");
    HttpAnswer answer;
    answer.status = 200;
    answer.contentType = contentType;
    answer.body = file.readAll();
    return answer;
}
