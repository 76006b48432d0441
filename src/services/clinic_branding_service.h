#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace services {

// The clinic's logo and PDF header image, given in its configuration inline (base64) or by address.
// Downloaded images are cached as files in "clinic_logos" (never deleted) and decoded bytes in memory for
// the life of the process. Nothing here fails: every failure answers nullopt, and a failed download is
// tried again at the next request.
class ClinicBrandingService {
public:
    static QCoro::Task<std::optional<QByteArray>> logo(QJsonObject config);
    // The header image, else the logo.
    static QCoro::Task<std::optional<QByteArray>> pdfHeader(QJsonObject config);
    // Empties both memory caches (a new or forgotten clinic).
    static void clearMemory();

    static std::optional<QString> logoCacheFileNameForConfig(const QJsonObject& config);
    static std::optional<QString> pdfHeaderCacheFileNameForConfig(const QJsonObject& config);
    static QString cacheFolder();

    static std::optional<QByteArray> decodeBrandingImage(const std::optional<QString>& inlineText);
    static QString brandingCacheFileName(const QJsonObject& config, const QString& url, const QString& role);
    // The image at the address, from the file cache or downloaded into it.
    static QCoro::Task<std::optional<QByteArray>> cachedRemoteBrandingImage(QString url, QString fileName);

private:
    static std::optional<QString> pdfHeaderUrl(const QJsonObject& branding);
    static std::optional<QString> pdfHeaderBase64(const QJsonObject& branding);
};

} // namespace services
