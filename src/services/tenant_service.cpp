/*
 * Finds a clinic's configuration by code or address, checks it, keeps it in secure storage and
 * holds one parsed copy in memory for the whole process. A code is tried in the chosen edition's
 * directory and then in the other one; an address is fetched directly. connect and loadSaved fill
 * the copy in memory, from which the text, secret, portal and image getters read, and without it
 * they give nothing or an empty string. revalidate rewrites only the stored copy, while clear
 * empties both. The process-wide edition follows the configuration, so code that replaces or drops
 * one has to treat the other as well.
 */
#include "services/tenant_service.h"

#include "platform/system/package_info.h"

#include "config/app_version.h"
#include "config/connection_settings.h"
#include "platform/net/http_client.h"
#include "platform/net/secure_url.h"
#include "platform/storage/preference_store.h"
#include "platform/storage/secret_store.h"
#include "services/clinic_branding_service.h"
#include "services/config_json.h"
#include "services/directory_cipher.h"
#include "services/stored_keys.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <chrono>

namespace services {
namespace {

// Default names of a project's services when its configuration names none.
const QString kDefaultBucketSuffix = QStringLiteral(".storage.orvane.app");
const QString kDefaultAuthDomainSuffix = QStringLiteral(".auth.orvane.app");
const QString kDefaultWebHostingSuffix = QStringLiteral(".web.orvane.app");

// Given to each request separately: a code lookup that has to try both directories can therefore
// wait twice this long, 40 seconds in all.
constexpr std::chrono::seconds kLookupTimeout{20};
// The re-check asks the one saved directory, so this is the limit for its single request.
constexpr std::chrono::seconds kRevalidateTimeout{12};

// Function-local, so it is created on first use, and handed out by reference so that callers can
// read, replace or reset it. No value means no clinic is loaded, which is different from a
// configuration that is an empty object.
std::optional<QJsonObject>& current()
{
    static std::optional<QJsonObject> config;
    return config;
}

// A missing key or a value that is not an object gives an empty object, so nested sections can be
// read in a chain without checks. A missing section then shows only when a text is looked for
// inside it.
QJsonObject objectAt(const QJsonObject& object, const QString& key)
{
    return object.value(key).toObject();
}

// Checks presence and type only; an empty string is returned like any other text. The section name
// goes into the message: a configuration without a project id fails with "shared.projectId is
// missing or not text".
QString requiredText(const QJsonObject& object, const QString& key, const QString& where)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        throw ConfigTypeError(QStringLiteral("%1.%2 is missing or not text").arg(where, key).toStdString());
    return value.toString();
}

// A value of another type, such as the number 42, reads as empty just like a missing one, so
// callers need only isEmpty() to decide on a default.
QString optionalText(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

QString whatOf(const std::exception& error)
{
    // QString::toStdString, which builds many of these messages, writes UTF-8, so the text is read
    // back the same way.
    return QString::fromUtf8(error.what());
}

// The query value with every byte other than the unreserved characters percent-encoded.
QUrl directoryUrl(AppVertical edition, const QString& code)
{
    const QString endpoint = ConnectionSettings::directoryBase(edition) + QStringLiteral("/clinicConfig");
    // The address is put together from bytes that are already encoded. A code "a&b" is sent as
    // "a%26b" and so cannot begin a second query parameter.
    return QUrl::fromEncoded(endpoint.toUtf8() + "?code=" + code.toUtf8().toPercentEncoding(), QUrl::StrictMode);
}

// The edition is derived from the configuration's "vertical" value in the same call, so a current
// configuration never stands beside the edition of the clinic before it.
void setCurrent(const QJsonObject& config)
{
    current() = config;
    Vertical::setCurrent(Vertical::parse(ConfigJson::textOf(config.value(QStringLiteral("vertical")))));
}

} // namespace

// Keeps the answering edition next to the answer, because connect saves it as the directory that
// later re-checks ask.
struct TenantService::LookupResult {
    AppVertical edition;
    platform::HttpResponse response;
};

// Drops white space inside the text too, not only at the ends: " AB 12 " becomes "AB12". Letter
// case is kept, and text of nothing but spaces becomes empty, which connect and fetchConfig refuse
// as "INVALID".
QString TenantService::normalizeCode(const QString& typed)
{
    QString code;
    code.reserve(typed.size());
    for (const QChar c : typed) {
        if (!c.isSpace())
            code.append(c);
    }
    return code;
}

// The chosen edition comes first and is not repeated: dental gives dental, medical. lookup stops
// at the first usable directory, so this order decides which one wins when both know the code.
QList<AppVertical> TenantService::lookupOrder(AppVertical chosen)
{
    QList<AppVertical> order{chosen};
    for (const AppVertical edition : {AppVertical::medical, AppVertical::dental}) {
        if (edition != chosen)
            order.append(edition);
    }
    return order;
}

QString TenantService::downloadPage()
{
    return ConnectionSettings::webHostBase() + QStringLiteral("/download");
}

bool TenantService::isOlder(const QString& appVersion, const QString& minVersion)
{
    return platform::PackageInfo::isOlder(appVersion, minVersion);
}

// Accepts encrypted and plain bodies alike. The decrypted text is used only when it parses as
// JSON; otherwise the body comes back unchanged, untrimmed, and no error is raised. Callers
// therefore have to parse the result themselves.
QString TenantService::decodeBody(const QString& body)
{
    const QString trimmed = body.trimmed();
    if (const auto decrypted = DirectoryCipher::decrypt(trimmed.toUtf8(), ConnectionSettings::directoryKey())) {
        QJsonParseError error;
        // Parsed for the error alone; the document is thrown away.
        QJsonDocument::fromJson(decrypted->toUtf8(), &error);
        if (error.error == QJsonParseError::NoError)
            return *decrypted;
    }
    return body;
}

// Also serves as the validity test for downloaded configurations, through validConfigFrom, so a
// field made required here makes directory answers without it "INVALID" and stored configurations
// without it unloadable.
cloud::CloudOptions TenantService::optionsFromJson(const QJsonObject& config)
{
    const QJsonValue firebase = config.value(QStringLiteral("firebase"));
    // The sections may sit under "firebase" or directly at the top level; when "firebase" is
    // missing or not an object, the whole configuration is taken as the section.
    const QJsonObject section = firebase.isObject() ? firebase.toObject() : config;
    const QJsonObject shared = objectAt(section, QStringLiteral("shared"));
    const QJsonValue web = section.value(QStringLiteral("web"));
    if (!web.isObject())
        throw ConfigFormatError("No platform config");
    const QJsonObject platformPart = web.toObject();

    cloud::CloudOptions options;
    options.projectId = requiredText(shared, QStringLiteral("projectId"), QStringLiteral("shared"));
    options.storageBucket = optionalText(shared, QStringLiteral("storageBucket"));
    // Missing, non-text and empty values all get the default built from the project id: "demo"
    // gives "demo.storage.orvane.app". The project id therefore has to be read before this.
    if (options.storageBucket.isEmpty())
        options.storageBucket = options.projectId + kDefaultBucketSuffix;
    options.authDomain = optionalText(shared, QStringLiteral("authDomain"));
    if (options.authDomain.isEmpty())
        options.authDomain = options.projectId + kDefaultAuthDomainSuffix;
    options.apiKey = requiredText(platformPart, QStringLiteral("apiKey"), QStringLiteral("web"));
    options.appId = requiredText(platformPart, QStringLiteral("appId"), QStringLiteral("web"));
    options.messagingSenderId = requiredText(shared, QStringLiteral("messagingSenderId"), QStringLiteral("shared"));
    options.measurementId = optionalText(platformPart, QStringLiteral("measurementId"));
    options.iosBundleId = optionalText(platformPart, QStringLiteral("iosBundleId"));
    options.databaseUrl = optionalText(shared, QStringLiteral("databaseUrl"));
    return options;
}

// The configuration of a status-200 body, when it is one from which cloud options can be built.
QJsonObject TenantService::validConfigFrom(const QString& trimmedBody)
{
    QJsonParseError error;
    // The body is decoded only for the check and for the returned object; callers that store the
    // configuration store the body as it arrived.
    const QJsonDocument document = QJsonDocument::fromJson(decodeBody(trimmedBody).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw TenantException(QStringLiteral("INVALID"));
    const QJsonObject config = document.object();
    try {
        // Called for its exceptions only. A configuration that loadSaved could not turn into
        // options at the next start is refused here, before it is stored.
        optionsFromJson(config);
    } catch (const std::exception&) {
        throw TenantException(QStringLiteral("INVALID"));
    }
    return config;
}

// The code is taken by value, so the suspended coroutine owns it and does not depend on the
// caller's string. A refused address comes back as a failed response instead of an exception, so
// callers handle it with the same checks as a network failure.
QCoro::Task<platform::HttpResponse> TenantService::directoryRequest(AppVertical edition, QString code, int timeoutMs)
{
    const QUrl url = directoryUrl(edition, code);
    if (!platform::SecureUrl::isAllowed(url)) {
        co_return platform::HttpResponse::failed(platform::HttpResponse::Failure::Network,
                                                 QStringLiteral("directory address refused: not https"));
    }
    co_return co_await platform::HttpClient::shared().get(
        platform::HttpRequest(url, std::chrono::milliseconds(timeoutMs)));
}

// Only a missing answer or a 404 moves the search to the next directory. Any other status, 500
// included, ends it and is returned for the caller to judge.
QCoro::Task<TenantService::LookupResult> TenantService::lookup(QString code, AppVertical chosen)
{
    std::optional<QString> firstError;
    bool notFound = false;
    for (const AppVertical edition : lookupOrder(chosen)) {
        platform::HttpResponse response = co_await directoryRequest(
            edition, code, static_cast<int>(std::chrono::milliseconds(kLookupTimeout).count()));
        if (!response.answered()) {
            // Only the first error is kept, so when both directories fail the message is about the
            // chosen one.
            if (!firstError)
                firstError = response.errorText();
            continue;
        }
        if (response.status() == 404) {
            notFound = true;
            continue;
        }
        co_return LookupResult{edition, std::move(response)};
    }
    // A network error outranks a 404. If the first directory times out and the second answers 404,
    // the code may still exist in the first, so "NOT_FOUND" would be a wrong answer.
    if (firstError)
        throw TenantException(QStringLiteral("NETWORK: ") + *firstError);
    if (notFound)
        throw TenantException(QStringLiteral("NOT_FOUND"));
    throw TenantException(QStringLiteral("NETWORK"));
}

// Nothing stored or current is touched until the answer has passed every check, so a mistyped code
// or a failed request leaves the existing connection as it was.
QCoro::Task<void> TenantService::connect(QString typed, AppVertical chosen)
{
    const QString code = normalizeCode(typed);
    if (code.isEmpty())
        throw TenantException(QStringLiteral("INVALID"));

    const bool addressMode = code.startsWith(QLatin1String("http"));
    // Stays empty for an address, since no directory was asked. Further down it decides whether
    // the saved code is written or removed.
    std::optional<AppVertical> answering;
    platform::HttpResponse response;
    if (addressMode) {
        const QUrl url(code, QUrl::StrictMode);
        if (!platform::SecureUrl::isAllowed(url))
            throw TenantException(QStringLiteral("INVALID"));
        response = co_await platform::HttpClient::shared().get(platform::HttpRequest(url, kLookupTimeout));
        if (!response.answered())
            throw TenantException(QStringLiteral("NETWORK: ") + response.errorText());
        if (response.status() == 404)
            throw TenantException(QStringLiteral("NOT_FOUND"));
    } else {
        LookupResult result = co_await lookup(code, chosen);
        answering = result.edition;
        response = std::move(result.response);
    }
    // Statuses other than 200 that lookup let through end here: a 500 becomes "NETWORK: status
    // 500".
    if (response.status() != 200)
        throw TenantException(QStringLiteral("NETWORK: status %1").arg(response.status()));

    // Only trimmed, not decoded: a body that came encrypted is also stored encrypted, and
    // loadSaved decodes it when reading.
    const QString body = response.text().trimmed();
    const QJsonObject config = validConfigFrom(body);

    const auto secrets = platform::SecretStore::instance();
    auto& preferences = platform::PreferenceStore::instance();
    if (!answering) {
        // A code saved by an earlier connection names another clinic: the start-up re-check would fetch that
        // clinic's configuration and the next start would load it. It goes before the new configuration is
        // stored, so a failure here leaves the old connection whole.
        if (!preferences.remove(StoredKeys::tenantCodePref) || !preferences.remove(StoredKeys::tenantDirectoryPref))
            throw std::runtime_error("the preference store could not be written");
        co_await secrets->remove(StoredKeys::legacyTenantCode);
    }
    // The configuration carries service secrets, so it is kept in secure storage, not with the preferences.
    co_await secrets->write(StoredKeys::tenantConfigBlob, body);
    // The code is saved together with the directory that answered, which need not be the chosen
    // one, so that revalidate later asks the right place.
    if (answering) {
        if (!preferences.setString(StoredKeys::tenantCodePref, code) || !preferences.setString(StoredKeys::tenantDirectoryPref, Vertical::name(*answering)))
            throw std::runtime_error("the preference store could not be written");
    }

    // Images held in memory belong to the previous clinic and have to go before the new
    // configuration becomes current.
    ClinicBrandingService::clearMemory();
    setCurrent(config);

    // Both images land in the file cache before the application restarts.
    co_await ClinicBrandingService::logo(config);
    co_await ClinicBrandingService::pdfHeader(config);
}

// Tries the current storage item, then the one of older installations. A failed read is logged and
// counts as nothing found, so trouble with the first item does not keep the second from being
// tried.
QCoro::Task<std::optional<cloud::CloudOptions>> TenantService::loadSaved()
{
    const auto secrets = platform::SecretStore::instance();
    std::optional<QString> candidate;
    try {
        const auto blob = co_await secrets->read(StoredKeys::tenantConfigBlob);
        if (blob && !blob->isEmpty())
            candidate = decodeBody(*blob);
    } catch (const std::exception& error) {
        qDebug().noquote() << "[TenantService] loadSaved prefs error: " + whatOf(error);
    }
    if (!candidate) {
        try {
            // Taken as it stands: unlike the current item, this one does not go through decodeBody
            // and has to be plain JSON.
            candidate = co_await secrets->read(StoredKeys::legacyTenantConfig);
        } catch (const std::exception& error) {
            qDebug().noquote() << "[TenantService] loadSaved secure-storage error: " + whatOf(error);
        }
    }
    if (!candidate) {
        current().reset();
        co_return std::nullopt;
    }
    try {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(candidate->toUtf8(), &parseError);
        if (parseError.error != QJsonParseError::NoError)
            throw std::runtime_error(parseError.errorString().toStdString());
        if (!document.isObject())
            throw std::runtime_error("not a JSON object");
        const QJsonObject config = document.object();
        current() = config;
        // Throws when a required value is missing. The handler below then empties the current
        // configuration again, and the edition, which is set only on the next line, keeps its
        // former value.
        cloud::CloudOptions options = optionsFromJson(config);
        setCurrent(config);
        co_return options;
    } catch (const std::exception& error) {
        qDebug().noquote() << "[TenantService] loadSaved parse error: " + whatOf(error);
        current().reset();
        co_return std::nullopt;
    }
}

// An empty result means "carry on" and covers every case but a demanded update: no saved code, no
// answer, an unusable answer or a failed write. After a connection by address no code is saved, so
// no request is made.
QCoro::Task<ClinicCheck> TenantService::revalidate()
{
    const std::optional<QString> code = co_await savedCode();
    if (!code || code->isEmpty())
        co_return ClinicCheck{};
    const platform::HttpResponse response = co_await directoryRequest(
        savedDirectory(), *code, static_cast<int>(std::chrono::milliseconds(kRevalidateTimeout).count()));
    if (!response.answered())
        co_return ClinicCheck{};

    // Looked at before the status, so a directory can demand an update even along with a 404 or
    // 500. When it does, the method returns at once and the stored configuration is not refreshed.
    const auto minVersion = response.header("x-min-version");
    if (minVersion) {
        const QString minimum = QString::fromUtf8(*minVersion).trimmed();
        if (!minimum.isEmpty() && isOlder(AppVersion::current(), minimum))
            co_return ClinicCheck{downloadPage()};
    }

    if (response.status() == 200) {
        const QString body = response.text().trimmed();
        // Only a usable configuration replaces the stored one: a login page of a captive portal or a
        // damaged answer must not disconnect the clinic at the next start.
        bool usable = true;
        try {
            validConfigFrom(body);
        } catch (const TenantException&) {
            usable = false;
            qDebug().noquote() << "[TenantService] revalidate: unusable answer ignored";
        }
        if (usable) {
            try {
                // The raw body is written, as in connect, and the configuration in memory is left
                // alone. A failed write is only logged, because this run does not depend on it.
                co_await platform::SecretStore::instance()->write(StoredKeys::tenantConfigBlob, body);
            } catch (const std::exception& error) {
                qDebug().noquote() << "[TenantService] revalidate: storing failed: " + whatOf(error);
            }
        }
    }
    co_return ClinicCheck{};
}

// Starts with the directory of the current edition and falls back to the other. Neither the
// current configuration nor the edition changes, and the text is always treated as a code, never
// as an address. An unexpected status gives plain "NETWORK", without the number that connect adds.
QCoro::Task<QJsonObject> TenantService::fetchConfig(QString typed)
{
    const QString code = normalizeCode(typed);
    if (code.isEmpty())
        throw TenantException(QStringLiteral("INVALID"));
    const LookupResult result = co_await lookup(code, Vertical::current());
    if (result.response.status() != 200)
        throw TenantException(QStringLiteral("NETWORK"));
    co_return validConfigFrom(result.response.text().trimmed());
}

// The preference wins; the secure-storage item of older installations is read only when the
// preference is missing or empty. A failed read there counts as no code, which makes revalidate do
// nothing.
QCoro::Task<std::optional<QString>> TenantService::savedCode()
{
    const auto preferred = platform::PreferenceStore::instance().getString(StoredKeys::tenantCodePref);
    if (preferred && !preferred->isEmpty())
        co_return preferred;
    try {
        co_return co_await platform::SecretStore::instance()->read(StoredKeys::legacyTenantCode);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

// Turns the edition name that connect saved back into an edition.
AppVertical TenantService::savedDirectory()
{
    return Vertical::parse(platform::PreferenceStore::instance().getString(StoredKeys::tenantDirectoryPref));
}

QString TenantService::directoryFunction(const QString& name)
{
    // The name is appended without encoding, so it has to be a valid path segment already.
    return ConnectionSettings::directoryBase(savedDirectory()) + QLatin1Char('/') + name;
}

QCoro::Task<void> TenantService::clear()
{
    // Every removal is tried, so one failing store does not leave the others' items behind.
    const auto secrets = platform::SecretStore::instance();
    for (const QString& key : {StoredKeys::tenantConfigBlob, StoredKeys::legacyTenantConfig, StoredKeys::legacyTenantCode}) {
        try {
            co_await secrets->remove(key);
        } catch (const std::exception& error) {
            qDebug().noquote() << "[TenantService] clear: removing " + key + " failed: " + whatOf(error);
        }
    }
    auto& preferences = platform::PreferenceStore::instance();
    for (const QString& key : {StoredKeys::tenantCodePref, StoredKeys::tenantDirectoryPref}) {
        // This store reports failure through its return value, not by an exception, hence a test
        // here where the loop above needs a handler.
        if (!preferences.remove(key))
            qDebug().noquote() << "[TenantService] clear: removing " + key + " failed";
    }
    current().reset();
    // With no clinic the edition goes back to medical, the same state that resetProcessState
    // leaves.
    Vertical::setCurrent(AppVertical::medical);
    ClinicBrandingService::clearMemory();
}

// Touches memory only; the stored items remain, so a following loadSaved finds the clinic again.
void TenantService::resetProcessState()
{
    current().reset();
    Vertical::setCurrent(AppVertical::medical);
    ClinicBrandingService::clearMemory();
}

// Returns a copy, which later connects or clears do not change.
std::optional<QJsonObject> TenantService::currentConfig()
{
    return current();
}

std::optional<QString> TenantService::text(const QString& key)
{
    if (!current())
        return std::nullopt;
    return ConfigJson::trimmedText(current()->value(key));
}

// An empty secret counts as none, so callers see one single "absent" case whether the clinic, the
// key or its text is missing.
std::optional<QString> TenantService::secret(const QString& key)
{
    if (!current())
        return std::nullopt;
    const QString value = secretFrom(*current(), key);
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

std::optional<QString> TenantService::clinicName() { return text(QStringLiteral("name")); }
std::optional<QString> TenantService::clinicPhone() { return text(QStringLiteral("phone")); }

std::optional<QString> TenantService::portalUrl()
{
    if (!current())
        return std::nullopt;
    if (const auto explicitUrl = text(QStringLiteral("portalUrl")))
        return explicitUrl;
    const QJsonValue projectId =
        objectAt(objectAt(*current(), QStringLiteral("firebase")), QStringLiteral("shared")).value(QStringLiteral("projectId"));
    if (projectId.isString() && !projectId.toString().isEmpty())
        return QStringLiteral("https://") + projectId.toString() + kDefaultWebHostingSuffix;
    return std::nullopt;
}

// These four getters turn "absent" into an empty string, so an empty result means the service is
// not configured or no clinic is loaded.
QString TenantService::cloudinaryCloudName() { return secret(QStringLiteral("cloudinaryCloudName")).value_or(QString()); }
QString TenantService::cloudinaryApiKey() { return secret(QStringLiteral("cloudinaryApiKey")).value_or(QString()); }
QString TenantService::cloudinaryApiSecret() { return secret(QStringLiteral("cloudinaryApiSecret")).value_or(QString()); }
QString TenantService::geminiApiKey() { return secret(QStringLiteral("geminiApiKey")).value_or(QString()); }

std::optional<QString> TenantService::nameFrom(const QJsonObject& config)
{
    return ConfigJson::trimmedText(config.value(QStringLiteral("name")));
}

QString TenantService::secretFrom(const QJsonObject& config, const QString& key)
{
    // A service key is used exactly as given (no trimming); anything but text counts as absent.
    const QJsonValue value = objectAt(config, QStringLiteral("secrets")).value(key);
    return value.isString() ? value.toString() : QString();
}

// Without a clinic the branding service is not called at all; the same holds for the PDF header
// below.
QCoro::Task<std::optional<QByteArray>> TenantService::clinicLogo()
{
    if (!current())
        co_return std::nullopt;
    co_return co_await ClinicBrandingService::logo(*current());
}

QCoro::Task<std::optional<QByteArray>> TenantService::clinicPdfHeader()
{
    if (!current())
        co_return std::nullopt;
    co_return co_await ClinicBrandingService::pdfHeader(*current());
}

std::optional<QString> TenantService::logoCacheFileNameForConfig(const QJsonObject& config)
{
    return ClinicBrandingService::logoCacheFileNameForConfig(config);
}

std::optional<QString> TenantService::pdfHeaderCacheFileNameForConfig(const QJsonObject& config)
{
    return ClinicBrandingService::pdfHeaderCacheFileNameForConfig(config);
}

} // namespace services
