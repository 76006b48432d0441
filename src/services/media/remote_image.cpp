/*
 * Downloads a hosted image through the shared HTTP client once its address has passed SecureUrl,
 * and gives back the body or nothing.
 */
#include "services/media/remote_image.h"

#include "platform/net/http_client.h"
#include "platform/net/secure_url.h"

#include <QDebug>
#include <QUrl>

namespace services {

bool RemoteImage::isAllowedAddress(const QUrl& url)
{
    return platform::SecureUrl::isAllowed(url);
}

QCoro::Task<std::optional<QByteArray>> RemoteImage::fetch(QString address, std::chrono::milliseconds timeout,
                                                          qint64 maxBytes)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!isAllowedAddress(url)) {
        // Only the scheme is logged, not the address itself. A malformed address fails strict
        // parsing and may show an empty scheme.
        qDebug().noquote() << "[image] refused to fetch an address that is not https: " + url.scheme();
        co_return std::nullopt;
    }
    platform::HttpRequest request(url, timeout);
    // Set on the request, so that the limit belongs to the download itself and isn't checked only
    // afterwards.
    request.maxBodyBytes = maxBytes;
    const platform::HttpResponse response = co_await platform::HttpClient::shared().get(request);
    if (!response.answered() || response.status() != 200) {
        qDebug().noquote() << "[image] could not fetch an image: "
                + (response.answered() ? QString::number(response.status()) : response.errorText());
        co_return std::nullopt;
    }
    co_return response.body();
}

} // namespace services
