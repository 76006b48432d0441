/*
 * Fetches a JSON manifest from the web host and returns its Windows entry when that version is
 * newer than the running one. The check throws when the manifest can't be fetched or parsed, and
 * answers nullopt when it is readable but offers nothing usable; checkForUpdate turns the first
 * case into the second.
 */
#include "services/update_service.h"

#include "config/app_version.h"
#include "config/connection_settings.h"
#include "platform/net/http_client.h"
#include "platform/net/secure_url.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>

namespace services {
namespace {

constexpr std::chrono::seconds kManifestTimeout{8};

// Digits are checked by hand because toLongLong would also accept a sign: "-3" and "3-beta" both
// give 0. An empty part or a number too large for 64 bits fails the conversion and gives 0 too.
qint64 plainNumber(const QString& part)
{
    bool ok = false;
    const QString trimmed = part.trimmed();
    for (const QChar c : trimmed) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    }
    const qint64 value = trimmed.toLongLong(&ok);
    return ok ? value : 0;
}

} // namespace

QString UpdateService::manifestUrl()
{
    return ConnectionSettings::webHostBase() + QStringLiteral("/update.json");
}

// Compares part by part as numbers, and the first difference decides: "1.10" is newer than "1.9.5"
// because 10 > 9. Missing parts count as 0, so "2.0" and "2" are equal and the answer is false.
bool UpdateService::isNewer(const QString& manifestVersion, const QString& appVersion)
{
    const QStringList manifest = manifestVersion.split(QLatin1Char('.'));
    const QStringList app = appVersion.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(manifest.size(), app.size()); ++i) {
        const qint64 m = i < manifest.size() ? plainNumber(manifest[i]) : 0;
        const qint64 a = i < app.size() ? plainNumber(app[i]) : 0;
        if (m != a)
            return m > a;
    }
    return false;
}

QCoro::Task<std::optional<AvailableUpdate>> UpdateService::check()
{
    const QUrl url(manifestUrl(), QUrl::StrictMode);
    // Checked before anything is sent, so a refused address causes no request.
    if (!platform::SecureUrl::isAllowed(url))
        throw UpdateCheckError("update manifest address refused: not https");
    const platform::HttpResponse response =
        co_await platform::HttpClient::shared().get(platform::HttpRequest(url, kManifestTimeout));
    // No answer at all is told apart from an answer with a bad status, so each error carries its
    // own text.
    if (!response.answered())
        throw UpdateCheckError(response.errorText().toStdString());
    if (response.status() != 200)
        throw UpdateCheckError(QStringLiteral("update manifest returned %1").arg(response.status()).toStdString());

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(response.body(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw UpdateCheckError(parseError.errorString().toStdString());
    if (!document.isObject())
        throw UpdateCheckError("update manifest is not a JSON object");

    const QJsonValue windows = document.object().value(QStringLiteral("windows"));
    if (!windows.isObject())
        co_return std::nullopt;
    // toString gives an empty string for a missing or non-string value, so a version written as a
    // JSON number ends in the nullopt below.
    const QString version = windows.toObject().value(QStringLiteral("version")).toString().trimmed();
    const QString address = windows.toObject().value(QStringLiteral("url")).toString().trimmed();
    if (version.isEmpty() || address.isEmpty())
        co_return std::nullopt;
    // The user's browser opens this address: only over https (plain http only on this computer).
    if (!platform::SecureUrl::isAllowed(QUrl(address, QUrl::StrictMode))) {
        qDebug().noquote() << "[UpdateService] download address refused: not https";
        co_return std::nullopt;
    }
    if (!isNewer(version, AppVersion::current()))
        co_return std::nullopt;
    co_return AvailableUpdate{version, address};
}

QCoro::Task<std::optional<AvailableUpdate>> UpdateService::checkForUpdate()
{
    try {
        // Awaited inside the try: handing back the task itself would let its exception pass this
        // handler.
        co_return co_await check();
    } catch (const std::exception& error) {
        qDebug().noquote() << "[UpdateService] check failed: " + QString::fromUtf8(error.what());
    }
    co_return std::nullopt;
}

} // namespace services
