/*
 * Turns an HttpRequest into an HttpResponse over Qt's network stack, as coroutines. The public
 * operations only shape the body and its content type, then all meet in send. There the headers
 * are checked, the transfer is started, a size cap is attached and the time-out runs. Whatever
 * ends the wait is translated into one response value, and responseFrom tells answers from
 * transport errors.
 */
#include "platform/net/http_client.h"

#include "platform/net/multipart_form.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <memory>

namespace platform {
namespace {

// Deletion is left to the event loop because the coroutine may resume from inside one of the
// reply's own signals.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const
    {
        if (reply)
            reply->deleteLater();
    }
};

bool isSafeHeaderText(const QByteArray& text)
{
    return !text.contains('\r') && !text.contains('\n') && !text.contains('\0');
}

HttpResponse responseFrom(QNetworkReply* reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // Errors below 200 are transport errors (connection, TLS, proxy): whatever arrived is no answer.
    // Content, protocol and server errors (404, 500, ...) come with the status and are answers.
    const bool transportError = error != QNetworkReply::NoError && int(error) < 200;
    // A connection that drops halfway through a 200 has a valid status but error 2
    // (RemoteHostClosedError), so it fails here instead of passing a cut-off body on as an answer.
    if (!status.isValid() || transportError)
        return HttpResponse::failed(HttpResponse::Failure::Network,
                                    reply->errorString().isEmpty() ? QStringLiteral("Network error")
                                                                   : reply->errorString());
    QList<std::pair<QByteArray, QByteArray>> headers;
    for (const auto& pair : reply->rawHeaderPairs())
        headers.append({pair.first, pair.second});
    return HttpResponse::answer(status.toInt(), std::move(headers), reply->readAll());
}

} // namespace

HttpClient::HttpClient() : m_manager(std::make_unique<QNetworkAccessManager>()) {}

// Defined here because the header only forward-declares QNetworkAccessManager, and unique_ptr
// needs the full type to delete it.
HttpClient::~HttpClient() = default;

HttpClient& HttpClient::shared()
{
    // Ends with the application object rather than at static destruction, when Qt is already gone.
    static HttpClient* client = nullptr;
    if (!client) {
        client = new HttpClient;
        // The routine runs when the application object is destroyed. Clearing the pointer lets a
        // later application object in the same process get a fresh client.
        qAddPostRoutine([] {
            delete client;
            client = nullptr;
        });
    }
    return *client;
}

QCoro::Task<HttpResponse> HttpClient::get(HttpRequest request)
{
    const QByteArray none;
    co_return co_await send(Verb::Get, std::move(request), none, none, nullptr);
}

QCoro::Task<HttpResponse> HttpClient::post(HttpRequest request, QByteArray body, QByteArray contentType)
{
    co_return co_await send(Verb::Post, std::move(request), std::move(body), std::move(contentType), nullptr);
}

QCoro::Task<HttpResponse> HttpClient::postJson(HttpRequest request, QJsonDocument body)
{
    co_return co_await send(Verb::Post, std::move(request), body.toJson(QJsonDocument::Compact),
                            QByteArrayLiteral("application/json; charset=utf-8"), nullptr);
}

QCoro::Task<HttpResponse> HttpClient::postMultipart(HttpRequest request, MultipartForm form)
{
    const QByteArray none;
    // The form lives in this coroutine's frame, which stays suspended until send ends, so the
    // pointer remains valid throughout.
    co_return co_await send(Verb::Post, std::move(request), none, none, &form);
}

QCoro::Task<HttpResponse> HttpClient::send(Verb verb, HttpRequest request, QByteArray body, QByteArray contentType,
                                           const MultipartForm* form)
{
    QNetworkRequest networkRequest(request.url);
    // Set before the caller's headers: setRawHeader replaces an earlier value of the same name, so
    // a Content-Type in request.headers wins.
    if (!contentType.isEmpty())
        networkRequest.setRawHeader("Content-Type", contentType);
    for (const auto& [name, value] : request.headers) {
        // A line break in a header would let the text write further headers or a second request.
        if (name.isEmpty() || !isSafeHeaderText(name) || !isSafeHeaderText(value))
            co_return HttpResponse::failed(HttpResponse::Failure::Network,
                                           QStringLiteral("Invalid header %1").arg(QString::fromLatin1(name)));
        networkRequest.setRawHeader(name, value);
    }

    std::unique_ptr<QNetworkReply, ReplyDeleter> reply;
    if (verb == Verb::Get) {
        reply.reset(m_manager->get(networkRequest));
    } else if (form) {
        QHttpMultiPart* multi = form->build();
        reply.reset(m_manager->post(networkRequest, multi));
        // Qt does not take ownership of the multipart body and reads it while sending, so it has
        // to live as long as the reply.
        multi->setParent(reply.get());
    } else {
        reply.reset(m_manager->post(networkRequest, body));
    }

    // Shared with the lambda because the reply, deleted later, can outlive this coroutine's
    // locals.
    auto oversized = std::make_shared<bool>(false);
    if (request.maxBodyBytes > 0) {
        QNetworkReply* raw = reply.get();
        const qint64 cap = request.maxBodyBytes;
        QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [raw, cap, oversized](qint64 received, qint64 total) {
            // The total is -1 while the length is unknown, and then only received bytes count.
            // With a cap of 1000, an announced 5000 stops at the first progress signal, while
            // exactly 1000 passes. The flag is set before abort so that a nested signal does not
            // abort twice.
            if (!*oversized && (received > cap || total > cap)) {
                *oversized = true;
                raw->abort();
            }
        });
    }

    // Zero and negative time-outs become 1 ms, so the wait has a positive limit.
    const auto timeout = std::max(request.timeout, std::chrono::milliseconds(1));
    const bool finished = co_await qCoro(reply.get()).waitForFinished(timeout);
    // Tested first, because abort also finishes the reply and would otherwise be reported as a
    // cancelled operation.
    if (*oversized)
        co_return HttpResponse::failed(HttpResponse::Failure::Network,
                                       QStringLiteral("answer larger than %1 bytes").arg(request.maxBodyBytes));
    if (!finished) {
        reply->abort();
        co_return HttpResponse::failed(HttpResponse::Failure::Timeout,
                                       QStringLiteral("timed out after %1 ms").arg(request.timeout.count()));
    }
    co_return responseFrom(reply.get());
}

} // namespace platform
