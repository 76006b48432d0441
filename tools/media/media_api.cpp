/*
 * Serves images out of a folder: answer() matches the method and decoded path and hands the
 * request to upload(), destroy() or file(). The two changing routes read their form fields first
 * and go through signatureHolds() before they touch the store, while reads need no signature.
 * Names taken from a request pass isPlainMediaPath() before storedPath() turns them into a disk
 * path. The methods are const and keep nothing between requests but m_settings, so the files on
 * disk are the only lasting state.
 */
#include "media_api.h"

#include "platform/storage/private_files.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QUrl>
#include <QUrlQuery>

namespace {

// What the form's short fields and part heads may add to the file itself.
constexpr qint64 kMediaFormAllowance = 64 * 1024;

// Must hold each extension mediaExtensionOf() can return: file() serves and destroy() looks for
// these alone, so a type missing here could be stored but not fetched or removed.
const QStringList kMediaExtensions{QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("webp"),
                                   QStringLiteral("gif")};

MediaApi::Answer mediaJson(int status, const QJsonObject& object)
{
    return {status, "application/json", QJsonDocument(object).toJson(QJsonDocument::Compact)};
}

// Wraps the message as {"error":{"message":"..."}}, the shape shared by the refusals of all three
// routes.
MediaApi::Answer mediaError(int status, const QString& message)
{
    return mediaJson(status, {{QStringLiteral("error"), QJsonObject{{QStringLiteral("message"), message}}}});
}

// Folder and public-id segments: letters, digits, "_" and "-" only, so a name never leaves the store.
bool isPlainMediaPath(const QString& path, bool allowEmpty)
{
    if (path.isEmpty())
        return allowEmpty;
    // A segment needs at least one character, so "a//b" and a leading or trailing "/" fail on
    // their empty segment, and ".." fails because the dot is not in the set.
    static const QRegularExpression segment(QStringLiteral("^[A-Za-z0-9_-]{1,100}$"));
    const QStringList segments = path.split(QLatin1Char('/'));
    if (segments.size() > 8)
        return false;
    for (const QString& s : segments) {
        if (!segment.match(s).hasMatch())
            return false;
    }
    return true;
}

// Tells the type from the leading bytes alone; the file name and type the client sent play no
// part. An empty result means no known image.
QString mediaExtensionOf(const QByteArray& bytes)
{
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral("jpg");
    if (bytes.startsWith("\x89PNG\r\n\x1A\n"))
        return QStringLiteral("png");
    if (bytes.startsWith("GIF8"))
        return QStringLiteral("gif");
    // RIFF is a general container: bytes 0-3 are "RIFF", 4-7 a length, and only bytes 8-11 say
    // that it holds WebP.
    if (bytes.size() > 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return QStringLiteral("webp");
    return QString();
}

QByteArray mediaContentType(const QString& extension)
{
    // The one extension that differs from its MIME subtype; png, gif and webp can be appended as
    // they are.
    if (extension == QLatin1String("jpg"))
        return "image/jpeg";
    return "image/" + extension.toLatin1();
}

QString randomMediaId()
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString id;
    // bounded(36) gives 0 to 35, one index for each of the 26 letters and 10 digits, so the number
    // must change with the alphabet. Nothing checks whether a name is taken; that rests on the
    // 36^20 possible ids.
    for (int i = 0; i < 20; ++i)
        id.append(QLatin1Char(alphabet[QRandomGenerator::system()->bounded(36)]));
    return id;
}

} // namespace

MediaApi::MediaApi(MediaSettings settings)
    : m_settings(std::move(settings))
{
}

QString MediaApi::signatureFor(const QMap<QString, QString>& parameters, const QString& secret)
{
    QStringList pieces;
    // QMap iterates in key order, which gives the sorting the rule asks for. With folder "a", an
    // empty tag and timestamp "5", the hashed text is "folder=a&timestamp=5" followed directly by
    // the secret.
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        if (!it.value().isEmpty())
            pieces.append(it.key() + QLatin1Char('=') + it.value());
    }
    return QString::fromLatin1(
        QCryptographicHash::hash((pieces.join(QLatin1Char('&')) + secret).toUtf8(), QCryptographicHash::Sha1).toHex());
}

bool MediaApi::formFields(const Request& request, QMap<QString, QString>& fields, QByteArray& file)
{
    // The file part is not copied: it points into the request's body, in memory or in its file.
    const std::optional<QList<HttpFormPart>> parts = request.formPartsInPlace();
    if (!parts || parts->isEmpty())
        return false;
    for (const HttpFormPart& part : *parts) {
        if (part.name.isEmpty())
            return false;
        // The file stays out of the fields, and so out of the signed text. When a name comes
        // twice, the later part wins.
        if (part.name == "file")
            file = part.body;
        else
            fields.insert(QString::fromUtf8(part.name), QString::fromUtf8(part.body));
    }
    return true;
}

bool MediaApi::signatureHolds(const QMap<QString, QString>& fields, QString& failure) const
{
    // A missing field reads as an empty string and would equal an empty configured key, hence the
    // second test.
    if (fields.value(QStringLiteral("api_key")) != m_settings.apiKey || m_settings.apiKey.isEmpty()) {
        failure = QStringLiteral("Unknown API key");
        return false;
    }
    bool numeric = false;
    const qint64 timestamp = fields.value(QStringLiteral("timestamp")).toLongLong(&numeric);
    // A missing or non-numeric timestamp is refused too. The skew counts both ways: with 3600, a
    // time 3600 seconds off passes and 3601 does not.
    if (!numeric || qAbs(QDateTime::currentSecsSinceEpoch() - timestamp) > m_settings.maxTimestampSkewSeconds) {
        failure = QStringLiteral("Stale request - reported time is too far from the server's time");
        return false;
    }
    // Works on a copy, since the sent signature is still needed from fields below. Whatever else
    // the client sent stays in, so an unsigned extra field breaks the match.
    QMap<QString, QString> signedFields = fields;
    signedFields.remove(QStringLiteral("api_key"));
    signedFields.remove(QStringLiteral("signature"));
    const QString expected = signatureFor(signedFields, m_settings.apiSecret);
    if (fields.value(QStringLiteral("signature")) != expected) {
        // Must skip and join exactly as signatureFor() does, or the text shown would not be the
        // one that was hashed.
        QStringList pieces;
        for (auto it = signedFields.cbegin(); it != signedFields.cend(); ++it) {
            if (!it.value().isEmpty())
                pieces.append(it.key() + QLatin1Char('=') + it.value());
        }
        // As the hosted service answers: the text it expected to be signed, never the secret.
        failure = QStringLiteral("Invalid Signature %1. String to sign - '%2'.")
                      .arg(fields.value(QStringLiteral("signature")), pieces.join(QLatin1Char('&')));
        return false;
    }
    return true;
}

// With folder "/srv/m" and cloud name "demo", "a/x.jpg" becomes "/srv/m/demo/a/x.jpg". It checks
// nothing itself; callers do that first.
QString MediaApi::storedPath(const QString& publicIdWithExtension) const
{
    return QDir(m_settings.folder).filePath(m_settings.cloudName + QLatin1Char('/') + publicIdWithExtension);
}

MediaApi::Answer MediaApi::answer(const Request& request) const
{
    const QUrl url(QString::fromLatin1(request.target));
    // Leaves out the query and decodes percent escapes, so "%2e%2e" is already ".." when the path
    // checks see it.
    const QString path = url.path(QUrl::FullyDecoded);
    const QString apiPrefix = QStringLiteral("/v1_1/") + m_settings.cloudName + QStringLiteral("/image/");
    if (request.method == "POST" && path == apiPrefix + QStringLiteral("upload"))
        return upload(request);
    if (request.method == "POST" && path == apiPrefix + QStringLiteral("destroy"))
        return destroy(request);
    const QString filePrefix = QLatin1Char('/') + m_settings.cloudName + QStringLiteral("/image/upload/");
    // HEAD gets the same Answer as GET, body included.
    if ((request.method == "GET" || request.method == "HEAD") && path.startsWith(filePrefix))
        return file(path.mid(filePrefix.size()));
    return mediaError(404, QStringLiteral("Resource not found"));
}

MediaApi::Answer MediaApi::upload(const Request& request) const
{
    // A first bound on the whole body, before it is parsed: 25 MiB plus 64 KiB by default. The
    // file's exact limit is checked once its part is known.
    const qint64 size = request.bodyFile ? request.bodyFile->size() : request.body.size();
    if (size > m_settings.maxUploadBytes + kMediaFormAllowance)
        return mediaError(413, QStringLiteral("File size too large"));
    QMap<QString, QString> fields;
    QByteArray bytes;
    if (!formFields(request, fields, bytes))
        return mediaError(400, QStringLiteral("Invalid request"));
    // Refused before any of the file is looked at; its bytes go with the request.
    QString failure;
    if (!signatureHolds(fields, failure))
        return mediaError(401, failure);
    if (bytes.size() > m_settings.maxUploadBytes)
        return mediaError(413, QStringLiteral("File size too large"));
    const QString folder = fields.value(QStringLiteral("folder"));
    if (!isPlainMediaPath(folder, true))
        return mediaError(400, QStringLiteral("Invalid folder"));
    const QString extension = mediaExtensionOf(bytes);
    if (extension.isEmpty())
        return mediaError(400, QStringLiteral("Invalid image file"));

    const QString publicId = folder.isEmpty() ? randomMediaId() : folder + QLatin1Char('/') + randomMediaId();
    const QString target = storedPath(publicId + QLatin1Char('.') + extension);
    // QSaveFile writes to a temporary file beside the target and renames it on commit(), so a
    // failed write leaves no half image under the public name. The folder must therefore exist
    // before the open, which the order of the || chain ensures.
    QSaveFile out(target);
    if (!platform::PrivateFiles::makeFolder(QFileInfo(target).absolutePath()) || !platform::PrivateFiles::open(out)
        || out.write(bytes) != bytes.size() || !out.commit())
        return mediaError(500, QStringLiteral("Could not store the file"));

    // Must keep the form that answer() takes apart with filePrefix, or the returned address would
    // not lead back to the file.
    const QString address = m_settings.publicBase + QLatin1Char('/') + m_settings.cloudName
        + QStringLiteral("/image/upload/") + publicId + QLatin1Char('.') + extension;
    return mediaJson(200, {{QStringLiteral("public_id"), publicId},
                           {QStringLiteral("secure_url"), address},
                           {QStringLiteral("url"), address},
                           {QStringLiteral("format"), extension},
                           {QStringLiteral("bytes"), qint64(bytes.size())},
                           {QStringLiteral("resource_type"), QStringLiteral("image")}});
}

MediaApi::Answer MediaApi::destroy(const Request& request) const
{
    QMap<QString, QString> fields;
    // In form encoding "+" means a space. It is replaced before decoding, so a real plus sent as
    // "%2B" survives.
    const QUrlQuery form(QString::fromUtf8(request.body).replace(QLatin1Char('+'), QLatin1Char(' ')));
    for (const auto& [key, value] : form.queryItems(QUrl::FullyDecoded))
        fields.insert(key, value);
    QString failure;
    if (!signatureHolds(fields, failure))
        return mediaError(401, failure);
    const QString publicId = fields.value(QStringLiteral("public_id"));
    if (isPlainMediaPath(publicId, false)) {
        // A public id carries no extension, so each known one is tried and the first file removed
        // ends the search.
        for (const QString& extension : kMediaExtensions) {
            QFile stored(storedPath(publicId + QLatin1Char('.') + extension));
            if (stored.exists() && stored.remove())
                return mediaJson(200, {{QStringLiteral("result"), QStringLiteral("ok")}});
        }
    }
    return mediaJson(200, {{QStringLiteral("result"), QStringLiteral("not found")}});
}

MediaApi::Answer MediaApi::file(const QString& publicPath) const
{
    const qsizetype dot = publicPath.lastIndexOf(QLatin1Char('.'));
    // For "a/b.jpg" the dot is at 3, giving "jpg" and the id "a/b". Without a dot the extension is
    // empty and the list test below refuses it. The match is case-sensitive, so "JPG" is not
    // found.
    const QString extension = dot > 0 ? publicPath.mid(dot + 1) : QString();
    if (!kMediaExtensions.contains(extension) || !isPlainMediaPath(publicPath.left(dot), false))
        return mediaError(404, QStringLiteral("Resource not found"));
    QFile stored(storedPath(publicPath));
    if (!stored.open(QIODevice::ReadOnly))
        return mediaError(404, QStringLiteral("Resource not found"));
    return {200, mediaContentType(extension), stored.readAll()};
}
