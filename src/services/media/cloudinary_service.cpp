/*
 * Uploads images to the image host and deletes them there, signing requests with an account's
 * secret. An upload from a path is read and compressed first, while one from bytes goes out as
 * given; both then meet in _sendUpload, which signs, checks the address, posts the form and reads
 * the answer. A delete must first pass isDestroyAllowed and then builds its own signed form. The
 * inner steps report trouble by throwing, and the upload and delete calls turn that into no result
 * or false. No state is kept between calls: the account travels by value, so one request keeps the
 * same credentials throughout.
 */
#include "services/media/cloudinary_service.h"

#include "config/outside_services_settings.h"
#include "platform/crypto/digest.h"
#include "platform/net/http_client.h"
#include "platform/net/multipart_form.h"
#include "platform/net/secure_url.h"
#include "services/tenant_service.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <stdexcept>

namespace services {

namespace {

// Compared whole and case-sensitively with the first segment of a public id, so "Lab_results" does
// not match.
const QStringList kDestroyableFolders{QStringLiteral("lab_results"), QStringLiteral("old_records"),
                                      QStringLiteral("visit_items")};

// Seconds since the epoch as decimal text, independent of the computer's time zone. Callers take
// it once per request, because the signed value and the sent value must be identical.
QString imageHostTimestamp()
{
    return QString::number(QDateTime::currentSecsSinceEpoch());
}

// What the host answered, fit for a debug line: the host may quote the text it expected to be signed.
QString redactedHostAnswer(const QByteArray& body, const CloudinaryAccount& account, const QString& signature)
{
    QString text = QString::fromUtf8(body);
    static const QRegularExpression signedText(QStringLiteral("String to sign - '[^']*'"));
    text.replace(signedText, QStringLiteral("String to sign - '…'"));
    // The empty checks matter here and below: replacing an empty text would insert the mark
    // between the characters of the answer.
    if (!account.apiSecret.isEmpty())
        text.replace(account.apiSecret, QStringLiteral("…"));
    if (!signature.isEmpty())
        text.replace(signature, QStringLiteral("…"));
    return text;
}

// The cloud name is percent-encoded so that it stays one path segment: a "/" in it becomes %2F
// instead of starting a new segment. Strict parsing turns a malformed address into an invalid QUrl
// rather than a repaired one.
QUrl imageHostAddress(const QString& cloudName, const QString& action)
{
    const QString encodedName = QString::fromLatin1(QUrl::toPercentEncoding(cloudName));
    return QUrl(OutsideServicesSettings::imageHostBase() + QStringLiteral("/v1_1/") + encodedName
                    + QStringLiteral("/image/") + action,
                QUrl::StrictMode);
}

// Throws, so it must be called inside a try or by a coroutine whose caller catches. Both senders
// call it before the request that carries the key and signature goes out.
void requireSafeImageHost(const QUrl& url)
{
    if (!platform::SecureUrl::isAllowed(url))
        throw std::runtime_error("the image host address is neither https nor on this computer");
}

// Accepts only a JSON object with both values as strings; anything else throws. A status of 200 is
// therefore not enough for an upload to count as done.
CloudinaryUploadResult uploadResultFrom(const QByteArray& body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (!document.isObject())
        throw std::runtime_error("unreadable answer: " + parseError.errorString().toStdString());
    const QJsonValue secureUrl = document.object().value(QStringLiteral("secure_url"));
    const QJsonValue publicId = document.object().value(QStringLiteral("public_id"));
    if (!secureUrl.isString() || !publicId.isString())
        throw std::runtime_error("the answer lacks secure_url or public_id");
    return CloudinaryUploadResult{secureUrl.toString(), publicId.toString()};
}

} // namespace

CloudinaryAccount CloudinaryAccount::tenant()
{
    // The values are matched to the fields by position, and all three are texts, so a changed
    // order would still compile and send the wrong value in each place.
    return CloudinaryAccount{TenantService::cloudinaryCloudName(), TenantService::cloudinaryApiKey(),
                             TenantService::cloudinaryApiSecret()};
}

// For folder "lab_results/p1" and timestamp "1700000000" the signed text is
// "folder=lab_results/p1&timestamp=1700000000" followed directly by the secret, with no "&"
// between. Values go in raw, without percent-encoding.
QString CloudinaryService::_generateSignature(const QMap<QString, QString>& parameters, const QString& apiSecret)
{
    // QMap keeps its keys sorted by character code.
    QStringList pieces;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        // An empty value is left out together with its name, so no "name=" piece remains in the
        // signed text.
        if (!it.value().isEmpty())
            pieces.append(it.key() + QLatin1Char('=') + it.value());
    }
    const QByteArray toSign = (pieces.join(QLatin1Char('&')) + apiSecret).toUtf8();
    return QString::fromLatin1(platform::Digest::sha1Hex(toSign));
}

QUrl CloudinaryService::_uploadUrl(const QString& cloudName)
{
    return imageHostAddress(cloudName, QStringLiteral("upload"));
}

QUrl CloudinaryService::_destroyUrl(const QString& cloudName)
{
    return imageHostAddress(cloudName, QStringLiteral("destroy"));
}

QString CloudinaryService::baseNameOf(const QString& path, const QString& fallback)
{
    // Without a separator both searches give -1, and mid(0) below then keeps the whole text.
    const qsizetype slash = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    QString name = path.mid(slash + 1);
    // The cut is at the first dot, not the last: "scans/a.b.jpg" gives "a". A name such as ".jpg"
    // is cut to nothing and yields the fallback.
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    return name.isEmpty() ? fallback : name;
}

bool CloudinaryService::isDestroyAllowed(const QString& publicId)
{
    const QStringList segments = publicId.split(QLatin1Char('/'));
    // "lab_results/p1/scan" has three segments and goes on to the checks below; "lab_results/p1"
    // has two and is refused.
    if (segments.size() < 3 || !kDestroyableFolders.contains(segments.first()))
        return false;
    for (const QString& segment : segments) {
        // An empty segment comes from a doubled, leading or trailing slash, as in
        // "lab_results//scan". Dot segments are refused because path handling could resolve them
        // to another folder: "lab_results/../x" would leave the permitted one.
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return false;
        for (const QChar c : segment) {
            if (c.category() == QChar::Other_Control || c == QLatin1Char('\\'))
                return false;
        }
    }
    return true;
}

// Reads the whole file into memory and compresses it with the clinical profile. Throws when the
// file can't be opened, which uploadImageFor catches; a failed compression still gives back the
// original bytes.
QCoro::Task<CompressedImage> CloudinaryService::_prepareFile(QString path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("could not read %1: %2").arg(path, file.errorString()).toStdString());
    const QByteArray bytes = file.readAll();
    // Closed before the wait, so the file isn't held open while the worker compresses.
    file.close();
    const QString baseName = baseNameOf(path, QStringLiteral("upload"));
    const CompressedImage compressed = co_await ImageCompressionService::compress(bytes, baseName, ImageKind::clinical);
    co_return compressed;
}

// The parameters are values because a coroutine keeps them in its frame across the wait;
// references could dangle by then. A status other than 200 is logged with failureLine and gives no
// result, while a missing answer or an unreadable one throws to the caller.
QCoro::Task<std::optional<CloudinaryUploadResult>> CloudinaryService::_sendUpload(CloudinaryAccount account,
                                                                                  QByteArray bytes, QString fileName,
                                                                                  QString folder, QString failureLine)
{
    const QString timestamp = imageHostTimestamp();
    // Only timestamp and folder are signed. Both must go into the form below with exactly these
    // values, or the signature no longer fits the request.
    const QString signature = _generateSignature(
        {{QStringLiteral("timestamp"), timestamp}, {QStringLiteral("folder"), folder}}, account.apiSecret);
    const QUrl url = _uploadUrl(account.cloudName);
    requireSafeImageHost(url);
    platform::MultipartForm form;
    form.addField(QStringLiteral("api_key"), account.apiKey)
        .addField(QStringLiteral("timestamp"), timestamp)
        .addField(QStringLiteral("signature"), signature)
        .addField(QStringLiteral("folder"), folder)
        .addFile(QStringLiteral("file"), fileName, QByteArrayLiteral("application/octet-stream"), bytes);
    const platform::HttpResponse response = co_await platform::HttpClient::shared().postMultipart(
        platform::HttpRequest(url, std::chrono::milliseconds(uploadTimeoutMs)), std::move(form));
    // No answer at all, as opposed to a bad status, has no body to log, so the client's own error
    // text is thrown instead.
    if (!response.answered())
        throw std::runtime_error(response.errorText().toStdString());
    if (response.status() != 200) {
        qDebug().noquote() << failureLine + redactedHostAnswer(response.body(), account, signature);
        co_return std::nullopt;
    }
    co_return uploadResultFrom(response.body());
}

// Skips _prepareFile: the bytes and the file name are sent exactly as the caller passes them.
QCoro::Task<std::optional<CloudinaryUploadResult>> CloudinaryService::uploadImageBytes(QByteArray bytes,
                                                                                       QString fileName, QString folder)
{
    try {
        // The co_await inside the try is needed: returning the task itself would let its
        // exceptions surface outside this catch.
        co_return co_await _sendUpload(CloudinaryAccount::tenant(), std::move(bytes), std::move(fileName),
                                       std::move(folder), QStringLiteral("Cloudinary bytes upload failed: "));
    } catch (const std::exception& error) {
        qDebug().noquote() << "Cloudinary service error: " + QString::fromUtf8(error.what());
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<CloudinaryUploadResult>> CloudinaryService::uploadImage(QString path, QString folder)
{
    // The account is read before the file work begins, so a change of clinic during compression
    // doesn't redirect the upload.
    co_return co_await uploadImageFor(CloudinaryAccount::tenant(), std::move(path), std::move(folder));
}

QCoro::Task<std::optional<CloudinaryUploadResult>> CloudinaryService::uploadImageFor(CloudinaryAccount account,
                                                                                     QString path, QString folder)
{
    try {
        const CompressedImage prepared = co_await _prepareFile(path);
        // Signing starts only after compression has finished, so the timestamp doesn't age while a
        // large photo is being shrunk.
        co_return co_await _sendUpload(std::move(account), prepared.bytes, prepared.fileName, std::move(folder),
                                       QStringLiteral("Cloudinary upload failed: "));
    } catch (const std::exception& error) {
        qDebug().noquote() << "Cloudinary service error: " + QString::fromUtf8(error.what());
    }
    co_return std::nullopt;
}

QCoro::Task<bool> CloudinaryService::deleteImage(QString publicId)
{
    co_return co_await deleteImageFor(CloudinaryAccount::tenant(), std::move(publicId));
}

// Gives true only when the host confirms the removal. The id is tested before anything is signed,
// so a refused id causes no request.
QCoro::Task<bool> CloudinaryService::deleteImageFor(CloudinaryAccount account, QString publicId)
{
    if (!isDestroyAllowed(publicId)) {
        qDebug().noquote() << "Cloudinary delete refused: " + publicId + " is outside the folders this system writes";
        co_return false;
    }
    try {
        const QString timestamp = imageHostTimestamp();
        const QString signature = _generateSignature(
            {{QStringLiteral("public_id"), publicId}, {QStringLiteral("timestamp"), timestamp}}, account.apiSecret);
        const QUrl url = _destroyUrl(account.cloudName);
        requireSafeImageHost(url);
        // The id is signed raw but sent percent-encoded: "lab_results/p1/scan" travels as
        // "lab_results%2Fp1%2Fscan" and is decoded by the form rules. Timestamp and signature are
        // plain digits and hex, so they need no encoding.
        const QByteArray form = "public_id=" + QUrl::toPercentEncoding(publicId) + "&api_key="
            + QUrl::toPercentEncoding(account.apiKey) + "&timestamp=" + timestamp.toLatin1() + "&signature="
            + signature.toLatin1();
        const platform::HttpResponse response = co_await platform::HttpClient::shared().post(
            platform::HttpRequest(url, std::chrono::milliseconds(destroyTimeoutMs)),
            form, QByteArrayLiteral("application/x-www-form-urlencoded"));
        if (!response.answered())
            throw std::runtime_error(response.errorText().toStdString());
        if (response.status() != 200) {
            qDebug().noquote() << "Cloudinary delete failed: " + redactedHostAnswer(response.body(), account, signature);
            co_return false;
        }
        const QJsonDocument answer = QJsonDocument::fromJson(response.body());
        // Status 200 alone doesn't count as deleted. A missing or non-text "result" reads as an
        // empty text and gives false.
        co_return answer.isObject() && answer.object().value(QStringLiteral("result")).toString() == QLatin1String("ok");
    } catch (const std::exception& error) {
        qDebug().noquote() << "Cloudinary delete error: " + QString::fromUtf8(error.what());
    }
    co_return false;
}

} // namespace services
