/*
 * Builds and sends the requests to the clinic directory and sorts their outcomes into distinct
 * errors. A caller gets the saved code, builds an ordered body, posts it, and then passes the
 * response to the status check, since the call itself returns a response of any status.
 */
#include "services/directory_function_call.h"

#include "platform/net/http_client.h"
#include "platform/net/secure_url.h"
#include "services/directory_function_error.h"
#include "services/state_error.h"
#include "services/tenant_service.h"
#include "services/timeout_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <chrono>
#include <stdexcept>

namespace services {

namespace {

constexpr std::chrono::seconds kDirectoryFunctionTimeout{20};

QByteArray jsonString(const QString& text)
{
    // QJsonDocument writes arrays and objects, not a lone string, so the text is wrapped in a list
    // and the brackets are cut off: a"b becomes ["a\"b"] and then "a\"b", with the escaping done
    // by Qt.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

QByteArray orderedJsonObject(const QList<std::pair<QString, QString>>& fields)
{
    QByteArray out = "{";
    for (const auto& [key, value] : fields) {
        // A size above 1 means a field already follows the opening brace; an empty list gives {}.
        if (out.size() > 1)
            out += ',';
        out += jsonString(key) + ':' + jsonString(value);
    }
    return out + '}';
}

QCoro::Task<platform::HttpResponse> callDirectoryFunction(QString name, QByteArray body, QString failurePrefix)
{
    // The coroutine takes its arguments by value, so the prefix is still there for the messages
    // built after the await.
    platform::HttpRequest request(QUrl(TenantService::directoryFunction(name)), kDirectoryFunctionTimeout);
    // The body carries a password or an identity token: never over a connection others can read.
    if (!platform::SecureUrl::isAllowed(request.url))
        throw std::runtime_error((failurePrefix + QStringLiteral(" (directory address refused: not https)")).toStdString());
    const QByteArray contentType = "application/json";
    platform::HttpClient& http = platform::HttpClient::shared();
    const platform::HttpResponse response = co_await http.post(request, body, contentType);
    // Tested before the general failure, so that callers can tell a time-out by its type.
    if (response.timedOut())
        throw TimeoutError(response.errorText());
    if (!response.answered())
        throw std::runtime_error((failurePrefix + QStringLiteral(" (") + response.errorText() + QStringLiteral(")"))
                                     .toStdString());
    co_return response;
}

QCoro::Task<QString> requireSavedCode()
{
    const std::optional<QString> code = co_await TenantService::savedCode();
    // An empty saved code counts as none.
    if (!code || code->isEmpty())
        throw StateError(QStringLiteral("No clinic code saved on this device."));
    co_return *code;
}

void failUnlessOk(const platform::HttpResponse& response, const QString& failurePrefix)
{
    if (response.status() == 200)
        return;
    throw DirectoryFunctionError(response.status(),
                                 (failurePrefix + QStringLiteral(" (") + QString::number(response.status())
                                  + QStringLiteral(": ") + QString::fromUtf8(response.body()) + QStringLiteral(")"))
                                     .toStdString());
}

} // namespace services
