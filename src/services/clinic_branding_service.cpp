/*
 * Turns the branding part of a clinic's configuration into image bytes for the logo and the PDF
 * header. A request picks an inline text, an address and a cache file name out of the JSON, then
 * goes through resolve(), which tries memory, the inline text, the cached file and the download in
 * that order. Memory holds one logo and one header, each under a key, so another configuration
 * replaces what was kept. A header that gives no image falls back to the logo.
 */
#include "services/clinic_branding_service.h"

#include "platform/crypto/base64.h"
#include "platform/crypto/digest.h"
#include "platform/net/http_client.h"
#include "platform/net/secure_url.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/private_files.h"
#include "services/config_json.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <chrono>

namespace services {
namespace {

constexpr std::chrono::seconds kDownloadTimeout{15};
const QString kHeaderRole = QStringLiteral("header");

struct MemoryEntry {
    // No key means an emptied entry, which matches no request. A key without bytes means the image
    // is still being fetched or could not be had, so the next request tries again.
    std::optional<QString> key;
    std::optional<QByteArray> bytes;
};

MemoryEntry& logoMemory()
{
    static MemoryEntry entry;
    return entry;
}

MemoryEntry& headerMemory()
{
    static MemoryEntry entry;
    return entry;
}

std::optional<QString> brandingText(const QJsonObject& branding, const QString& key)
{
    return ConfigJson::trimmedText(branding.value(key));
}

bool isAddress(const QString& text)
{
    return text.startsWith(QLatin1String("https://")) || text.startsWith(QLatin1String("http://"));
}

std::optional<QJsonObject> brandingOf(const QJsonObject& config)
{
    const QJsonValue branding = config.value(QStringLiteral("branding"));
    if (!branding.isObject())
        return std::nullopt;
    return branding.toObject();
}

// An address gives the cache file's name as the key. Without one the key is a digest of the inline
// text, so a changed text gets a new key; the prefix keeps logo and header keys apart.
QString cacheKey(const std::optional<QString>& fileName, const std::optional<QString>& inlineText, const QString& prefix)
{
    if (fileName)
        return *fileName;
    return prefix + QString::fromLatin1(platform::Digest::sha256Hex(inlineText.value_or(QString()).toUtf8()));
}

// Answers the memory's bytes for this key, or resolves them and keeps them unless the memory moved on
// (another key, or emptied) while the request was running.
QCoro::Task<std::optional<QByteArray>> resolve(MemoryEntry& memory, QString key, std::optional<QString> inlineText,
                                               std::optional<QString> url, std::optional<QString> fileName)
{
    if (memory.key == key && memory.bytes) {
        // A named copy: GCC 12 moves from the operand of "co_return memory.bytes", emptying the memory.
        std::optional<QByteArray> kept = memory.bytes;
        co_return kept;
    }
    // The key is claimed before the co_await below, because the comparison after it is how this
    // request learns whether the entry is still its own.
    memory = MemoryEntry{key, std::nullopt};
    if (auto decoded = ClinicBrandingService::decodeBrandingImage(inlineText)) {
        memory.bytes = decoded;
        co_return decoded;
    }
    std::optional<QByteArray> fetched;
    if (url && fileName)
        fetched = co_await ClinicBrandingService::cachedRemoteBrandingImage(*url, *fileName);
    // If B claims the entry while A downloads, A's caller still gets A's bytes but B's entry is
    // left alone. clearMemory() has the same effect, as it leaves no key to match.
    if (memory.key == key)
        memory.bytes = fetched;
    co_return fetched;
}

} // namespace

QString ClinicBrandingService::cacheFolder()
{
    const QString folder = platform::AppFolders::applicationSupport() + QStringLiteral("/clinic_logos");
    platform::PrivateFiles::makeFolder(folder);
    return folder;
}

// Cached files stay on disk, so the next request for a downloaded image reads its file again
// without the network.
void ClinicBrandingService::clearMemory()
{
    logoMemory() = MemoryEntry{};
    headerMemory() = MemoryEntry{};
}

std::optional<QByteArray> ClinicBrandingService::decodeBrandingImage(const std::optional<QString>& inlineText)
{
    if (!inlineText || inlineText->isEmpty())
        return std::nullopt;
    QString text = *inlineText;
    // A data address keeps only what follows its first comma: "data:image/png;base64,AAAA" becomes
    // "AAAA". Other text is taken as plain base64.
    if (text.startsWith(QLatin1String("data:image/")) && text.contains(QLatin1Char(',')))
        text = text.mid(text.indexOf(QLatin1Char(',')) + 1);
    static const QRegularExpression whitespace(QStringLiteral("\\s"));
    // Base64 is often wrapped over several lines, so line breaks and spaces go before decoding.
    text.remove(whitespace);
    auto bytes = platform::Base64::decode(text.toLatin1());
    // Text that decodes to nothing counts as no image, which lets resolve() go on to the address.
    if (!bytes || bytes->isEmpty())
        return std::nullopt;
    return bytes;
}

// The digest of the address is part of the name, so a new address gets a new file and the old one
// is never read for it. Project "my clinic.1" with role "header" gives "my_clinic_1_header_", 20
// hex digits and ".image"; an empty role leaves its part out.
QString ClinicBrandingService::brandingCacheFileName(const QJsonObject& config, const QString& url,
                                                    const QString& role)
{
    const QJsonValue projectId = config.value(QStringLiteral("firebase"))
                                     .toObject()
                                     .value(QStringLiteral("shared"))
                                     .toObject()
                                     .value(QStringLiteral("projectId"));
    QString clinic = ConfigJson::trimmedText(projectId).value_or(QStringLiteral("clinic"));
    // Anything outside this set, slashes and dots included, becomes an underscore, so the project
    // id can't lead out of the cache folder.
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_-]"));
    clinic.replace(unsafe, QStringLiteral("_"));
    const QString rolePart = role.isEmpty() ? QString() : QStringLiteral("_") + role;
    const QString digest = QString::fromLatin1(platform::Digest::sha256Hex(url.toUtf8()).left(20));
    return clinic + rolePart + QStringLiteral("_") + digest + QStringLiteral(".image");
}

std::optional<QString> ClinicBrandingService::logoCacheFileNameForConfig(const QJsonObject& config)
{
    const auto branding = brandingOf(config);
    if (!branding)
        return std::nullopt;
    const auto url = brandingText(*branding, QStringLiteral("logoUrl"));
    if (!url)
        return std::nullopt;
    return brandingCacheFileName(config, *url, QString());
}

// Uses the same pdfHeaderUrl() as pdfHeader(), so the name and the address downloaded into it
// belong together.
std::optional<QString> ClinicBrandingService::pdfHeaderCacheFileNameForConfig(const QJsonObject& config)
{
    const auto branding = brandingOf(config);
    if (!branding)
        return std::nullopt;
    const auto url = pdfHeaderUrl(*branding);
    if (!url)
        return std::nullopt;
    return brandingCacheFileName(config, *url, kHeaderRole);
}

// "header" may be an object with a "url" or a plain text. When neither holds an address,
// "headerUrl" is tried, also for an object whose "url" is missing or unusable.
std::optional<QString> ClinicBrandingService::pdfHeaderUrl(const QJsonObject& branding)
{
    const QJsonValue header = branding.value(QStringLiteral("header"));
    if (header.isObject()) {
        const auto url = ConfigJson::trimmedText(header.toObject().value(QStringLiteral("url")));
        if (url && isAddress(*url))
            return url;
    } else if (const auto text = ConfigJson::trimmedText(header); text && isAddress(*text)) {
        return text;
    }
    const auto headerUrl = brandingText(branding, QStringLiteral("headerUrl"));
    if (headerUrl && isAddress(*headerUrl))
        return headerUrl;
    return std::nullopt;
}

std::optional<QString> ClinicBrandingService::pdfHeaderBase64(const QJsonObject& branding)
{
    if (auto inlineText = brandingText(branding, QStringLiteral("headerBase64")))
        return inlineText;
    const QJsonValue header = branding.value(QStringLiteral("header"));
    if (header.isObject())
        return ConfigJson::trimmedText(header.toObject().value(QStringLiteral("base64")));
    const auto text = ConfigJson::trimmedText(header);
    // A plain "header" text is either an address or base64. pdfHeaderUrl() takes the first kind
    // and this method the second, so one text is never used as both.
    if (text && !isAddress(*text))
        return text;
    return std::nullopt;
}

QCoro::Task<std::optional<QByteArray>> ClinicBrandingService::cachedRemoteBrandingImage(QString url, QString fileName)
{
    if (url.isEmpty() || fileName.isEmpty())
        co_return std::nullopt;
    const QString path = cacheFolder() + QLatin1Char('/') + fileName;
    {
        QFile cached(path);
        if (cached.exists()) {
            // A cached file that exists but can't be opened ends the request here; no download is
            // tried.
            if (!cached.open(QIODevice::ReadOnly))
                co_return std::nullopt;
            co_return cached.readAll();
        }
    }
    // Strict parsing makes a malformed address invalid instead of repairing it. isAddress() only
    // tells an address from base64; whether it may be fetched is decided here.
    const QUrl address(url, QUrl::StrictMode);
    if (!platform::SecureUrl::isAllowed(address)) {
        qDebug().noquote() << "[TenantService] branding image refused: not an https address";
        co_return std::nullopt;
    }
    const platform::HttpResponse response =
        co_await platform::HttpClient::shared().get(platform::HttpRequest(address, kDownloadTimeout));
    // A cached file is never fetched again, so an error page or an empty body must not reach the
    // folder.
    if (!response.answered() || response.status() != 200 || response.body().isEmpty())
        co_return std::nullopt;

    // Written whole or not at all: another window may read the folder at any moment.
    QSaveFile file(path);
    // The order matters: commit() puts the file in its place only after the whole body was
    // written, and a short write stops before it.
    if (platform::PrivateFiles::open(file) && file.write(response.body()) == response.body().size() && file.commit())
        co_return response.body();
    file.cancelWriting();
    if (QFile::exists(path))
        co_return response.body(); // another writer finished first
    co_return std::nullopt;
}

QCoro::Task<std::optional<QByteArray>> ClinicBrandingService::logo(QJsonObject config)
{
    const auto branding = brandingOf(config);
    if (!branding)
        co_return std::nullopt;
    const auto inlineText = brandingText(*branding, QStringLiteral("logoBase64"));
    const auto url = brandingText(*branding, QStringLiteral("logoUrl"));
    const auto fileName = logoCacheFileNameForConfig(config);
    const QString key = cacheKey(fileName, inlineText, QStringLiteral("inline-logo-"));
    co_return co_await resolve(logoMemory(), key, inlineText, url, fileName);
}

QCoro::Task<std::optional<QByteArray>> ClinicBrandingService::pdfHeader(QJsonObject config)
{
    const auto branding = brandingOf(config);
    const auto inlineText = branding ? pdfHeaderBase64(*branding) : std::nullopt;
    const auto url = branding ? pdfHeaderUrl(*branding) : std::nullopt;
    // With neither form of header configured, the logo is used and the header memory stays
    // untouched.
    if (!inlineText && !url)
        co_return co_await logo(config);
    const auto fileName = pdfHeaderCacheFileNameForConfig(config);
    const QString key = cacheKey(fileName, inlineText, QStringLiteral("inline-header-"));
    auto header = co_await resolve(headerMemory(), key, inlineText, url, fileName);
    if (!header)
        co_return co_await logo(config);
    co_return header;
}

} // namespace services
