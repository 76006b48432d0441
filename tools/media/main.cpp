#include "http_server.h"
#include "media_api.h"
#include "media_settings.h"
#include "platform/storage/private_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

namespace {

void answerMediaRequest(const MediaApi& api, const HttpRequest& request, const HttpReply& reply)
{
    const MediaApi::Answer answer = api.answer(request);
    HttpAnswer sent;
    sent.status = answer.status;
    sent.contentType = answer.contentType;
    sent.body = answer.body;
    reply.send(sent);
}

} // namespace

// The local image host: one account's signed uploads and destroys, and the stored files served back.
int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvane-media"));
    std::optional<MediaSettings> settings = MediaSettings::fromArguments(QCoreApplication::arguments());
    if (!settings)
        return 2;
    if (!platform::PrivateFiles::makeFolder(settings->folder)) {
        QTextStream(stderr) << "orvane-media: cannot create the folder " << settings->folder << Qt::endl;
        return 1;
    }

    HttpServer server;
    if (!server.listen(settings->bind, quint16(settings->port))) {
        QTextStream(stderr) << "orvane-media: cannot listen on " << settings->bind.toString() << ":" << settings->port
                            << ": " << server.errorString() << Qt::endl;
        return 1;
    }
    if (settings->publicBase.isEmpty()) {
        const QString host = settings->bind.protocol() == QAbstractSocket::IPv6Protocol
                                 ? QLatin1Char('[') + settings->bind.toString() + QLatin1Char(']')
                                 : settings->bind.toString();
        settings->publicBase = QStringLiteral("http://%1:%2").arg(host).arg(server.port());
    }
    const MediaApi api(*settings);
    const auto handler = [&api](const HttpRequest& request, HttpReply reply) { answerMediaRequest(api, request, reply); };
    const QString apiPrefix = QStringLiteral("/v1_1/") + settings->cloudName + QStringLiteral("/image/");
    // An upload carries the file and a few short fields around it; a large one waits in a private temporary
    // file until it is whole, so many of them at once cost disk for a moment, not memory.
    server.route("POST", apiPrefix + QStringLiteral("upload"), handler, qsizetype(settings->maxUploadBytes) + 64 * 1024);
    server.route("POST", apiPrefix + QStringLiteral("destroy"), handler);
    server.route("GET", QLatin1Char('/') + settings->cloudName + QStringLiteral("/image/upload/*"), handler);

    QTextStream(stdout) << "orvane-media: " << settings->cloudName << " on " << settings->bind.toString() << ":"
                        << server.port() << Qt::endl;
    return QCoreApplication::exec();
}
