#include "ai_api.h"
#include "ai_settings.h"
#include "http_server.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

// The local generative-language service: answers generateContent requests of one API key.
int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvane-ai"));
    const std::optional<AiSettings> settings = AiSettings::fromArguments(QCoreApplication::arguments());
    if (!settings)
        return 2;

    HttpServerLimits limits;
    limits.answerDeadline = std::chrono::milliseconds(settings->delayMs) + std::chrono::seconds(60);
    HttpServer server(limits);
    if (!server.listen(settings->bind, quint16(settings->port))) {
        QTextStream(stderr) << "orvane-ai: cannot listen on " << settings->bind.toString() << ":" << settings->port
                            << ": " << server.errorString() << Qt::endl;
        return 1;
    }
    const AiApi api(*settings);
    const int delayMs = settings->delayMs;
    // Bodies up to twice the limit still reach the API, which refuses them with its own error object; the
    // server refuses anything larger before reading it.
    server.route(
        "POST", QStringLiteral("/v1beta/models/*"),
        [&api, delayMs](const HttpRequest& request, HttpReply reply) {
            const AiApi::Answer answer = api.answer(request);
            HttpAnswer sent;
            sent.status = answer.status;
            sent.contentType = answer.contentType;
            sent.body = answer.body;
            if (delayMs > 0)
                QTimer::singleShot(delayMs, [reply, sent] { reply.send(sent); });
            else
                reply.send(sent);
        },
        2 * qsizetype(settings->maxRequestBytes));

    QTextStream(stdout) << "orvane-ai: on " << settings->bind.toString() << ":" << server.port() << Qt::endl;
    return QCoreApplication::exec();
}
