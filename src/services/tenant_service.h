#pragma once

#include "branding/app_vertical.h"
#include "platform/cloud/cloud_options.h"
#include "services/tenant_exception.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace platform {
class HttpResponse;
}

namespace services {

// The outcome of the start-up re-check: the download page when the directory demands a newer program.
struct ClinicCheck {
    std::optional<QString> updateUrl;
};

// This window's connection to its clinic. Process-wide: every window process loads its own copy from the
// same stored items. All operations run on the main thread; callers do not run connect/loadSaved/clear
// concurrently.
class TenantService {
public:
    // Fetches the clinic's configuration by code (or by full address when the text begins "http"),
    // stores it and makes it current. Fails with TenantException.
    static QCoro::Task<void> connect(QString code, AppVertical chosen);
    // Loads the stored configuration; nullopt when there is none usable. Never fails.
    static QCoro::Task<std::optional<cloud::CloudOptions>> loadSaved();
    // Re-asks the saved directory for the saved code; refreshes the stored copy for the next start only.
    static QCoro::Task<ClinicCheck> revalidate();
    // Another clinic's configuration, not stored. Fails with TenantException.
    static QCoro::Task<QJsonObject> fetchConfig(QString code);

    // Fails with ConfigFormatError ("No platform config") or ConfigTypeError.
    static cloud::CloudOptions optionsFromJson(const QJsonObject& config);

    static QCoro::Task<std::optional<QString>> savedCode();
    static AppVertical savedDirectory();
    static QString directoryFunction(const QString& name);
    // Forgets the clinic: stored items, current configuration, edition, image memory. Never fails.
    static QCoro::Task<void> clear();

    static std::optional<QString> clinicName();
    static std::optional<QString> clinicPhone();
    static std::optional<QString> portalUrl();
    static QString cloudinaryCloudName();
    static QString cloudinaryApiKey();
    static QString cloudinaryApiSecret();
    static QString geminiApiKey();
    static std::optional<QString> nameFrom(const QJsonObject& config);
    static QString secretFrom(const QJsonObject& config, const QString& key);

    static QCoro::Task<std::optional<QByteArray>> clinicLogo();
    static QCoro::Task<std::optional<QByteArray>> clinicPdfHeader();
    static std::optional<QString> logoCacheFileNameForConfig(const QJsonObject& config);
    static std::optional<QString> pdfHeaderCacheFileNameForConfig(const QJsonObject& config);

    static std::optional<QJsonObject> currentConfig();

    // Helpers with rules of their own.
    static QString normalizeCode(const QString& typed);
    static QList<AppVertical> lookupOrder(AppVertical chosen);
    static bool isOlder(const QString& appVersion, const QString& minVersion);
    // Where a newer version of the program is downloaded.
    static QString downloadPage();
    static QString decodeBody(const QString& body);

    // Drops the in-memory state as a new process would start (tests simulating a restart).
    static void resetProcessState();

private:
    struct LookupResult;
    static QCoro::Task<LookupResult> lookup(QString code, AppVertical chosen);
    static QCoro::Task<platform::HttpResponse> directoryRequest(AppVertical edition, QString code, int timeoutMs);
    static QJsonObject validConfigFrom(const QString& trimmedBody);
    static std::optional<QString> text(const QString& key);
    static std::optional<QString> secret(const QString& key);
};

} // namespace services
