/*
 * Runs the image host's request handling inside the test process, over a temporary folder. Client
 * calls reach the loopback server, whose upload and destroy handlers turn each request into an
 * HttpRequest, pass it to the MediaApi and send its answer back; fetch skips the server and asks
 * the MediaApi directly. The client learns the address from an environment variable and the
 * account from the saved tenant configuration. Both are process-wide, so two fixtures alive at
 * once would disturb each other.
 */
#pragma once
// The image host for the client's tests: the image host's own request handling (orvane-media's) behind a
// loopback server, the client pointed at it, and a clinic configuration carrying the account's credentials.

#include "media_api.h"
#include "platform/storage/secret_store.h"
#include "services/media/cloudinary_service.h"
#include "services/tenant_service.h"
#include "support/loopback_server.h"
#include "support/wait_for.h"

#include <QBuffer>
#include <QDirIterator>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <memory>

namespace testing_support {

inline const QString kMediaCloud = QStringLiteral("demo-cloud");
inline const QString kMediaKey = QStringLiteral("4242");
inline const QString kMediaSecret = QStringLiteral("media-secret-do-not-log");

// A small plain JPEG photo for uploads.
inline QByteArray smallTestJpeg(QSize size = QSize(40, 30), Qt::GlobalColor colour = Qt::darkCyan, int quality = 70)
{
    QImage image(size, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so without the fill the photo would differ from run to
    // run.
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}

class MediaHostFixture {
public:
    MediaHostFixture()
    {
        // The temporary folder and the server are members, so both exist before this body asks for
        // their path and address.
        MediaSettings settings;
        settings.folder = m_store.path();
        settings.cloudName = kMediaCloud;
        settings.apiKey = kMediaKey;
        settings.apiSecret = kMediaSecret;
        settings.publicBase = server.url().toString(QUrl::StripTrailingSlash);
        api = std::make_unique<MediaApi>(settings);
        for (const QString& action : {QStringLiteral("upload"), QStringLiteral("destroy")}) {
            // The handler keeps a pointer to the fixture, which its unique_ptr and declared
            // destructor keep from being copied or moved. With the cloud name above, the first
            // path is /v1_1/demo-cloud/image/upload.
            server.setHandler(QStringLiteral("/v1_1/%1/image/%2").arg(kMediaCloud, action), [this](const LoopbackServer::Request& r) {
                const MediaApi::Answer a = api->answer(hostRequest(r.method, r.target, r.headers, r.body));
                return LoopbackServer::Response{a.status, {{"Content-Type", a.contentType}}, a.body};
            });
        }
        // This is the same address as publicBase, so the client sends its uploads to the host that
        // hands out the addresses.
        qputenv("ORVANE_IMAGE_HOST_BASE", server.url().toString(QUrl::StripTrailingSlash).toUtf8());
        useTenantAccount(services::CloudinaryAccount{kMediaCloud, kMediaKey, kMediaSecret});
    }
    ~MediaHostFixture()
    {
        qunsetenv("ORVANE_IMAGE_HOST_BASE");
        services::TenantService::resetProcessState();
    }

    static HttpRequest hostRequest(const QByteArray& method, const QByteArray& target,
                                   const QList<std::pair<QByteArray, QByteArray>>& headers, const QByteArray& body)
    {
        HttpRequest request;
        request.method = method;
        request.target = target;
        request.headers = headers;
        request.body = body;
        return request;
    }

    // Static, so a test that runs a host of its own can set the account without building a
    // fixture. The configuration goes through the secret store and is loaded from there, and the
    // write is waited for first so that the load can't overtake it.
    static void useTenantAccount(const services::CloudinaryAccount& account)
    {
        const QJsonObject config{
            {QStringLiteral("name"), QStringLiteral("Media clinic")},
            {QStringLiteral("firebase"),
             QJsonObject{{QStringLiteral("shared"), QJsonObject{{QStringLiteral("projectId"), QStringLiteral("media-clinic")},
                                                                {QStringLiteral("messagingSenderId"), QStringLiteral("42")}}},
                         {QStringLiteral("web"), QJsonObject{{QStringLiteral("apiKey"), QStringLiteral("key")},
                                                             {QStringLiteral("appId"), QStringLiteral("app")}}}}},
            {QStringLiteral("secrets"), QJsonObject{{QStringLiteral("cloudinaryCloudName"), account.cloudName},
                                                    {QStringLiteral("cloudinaryApiKey"), account.apiKey},
                                                    {QStringLiteral("cloudinaryApiSecret"), account.apiSecret}}},
        };
        testing_support::waitFor(platform::SecretStore::instance()->write(
            QStringLiteral("tenant_config_blob"), QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact))));
        testing_support::waitFor(services::TenantService::loadSaved());
    }

    // The stored file behind a hosted address, as the image host serves it.
    MediaApi::Answer fetch(const QString& secureUrl) const
    {
        const QUrl url(secureUrl);
        // Only the path counts; scheme, host and port are dropped. A fully encoded path is plain
        // ASCII, so toLatin1 loses nothing.
        return api->answer(hostRequest("GET", url.path(QUrl::FullyEncoded).toLatin1(), {}, {}));
    }
    QList<LoopbackServer::Request> uploads() const
    {
        // Must match the path the constructor registers, or the list stays empty.
        return server.requestsTo(QStringLiteral("/v1_1/%1/image/upload").arg(kMediaCloud));
    }
    QList<LoopbackServer::Request> destroys() const
    {
        return server.requestsTo(QStringLiteral("/v1_1/%1/image/destroy").arg(kMediaCloud));
    }

    QString storeFolder() const { return m_store.path(); }
    int storedFiles() const
    {
        int count = 0;
        // Counts at every depth, but without QDir::Hidden, so dot files are left out.
        QDirIterator it(m_store.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++count;
        }
        return count;
    }

    LoopbackServer server;
    std::unique_ptr<MediaApi> api;

private:
    QTemporaryDir m_store;
};

} // namespace testing_support
