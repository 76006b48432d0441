#pragma once

#include "services/media/image_compression_service.h"

#include <QByteArray>
#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QUrl>
#include <optional>

namespace services {

// The credentials of one image-host account. The secret only signs requests: it is never sent, written to a
// document or a log line.
struct CloudinaryAccount {
    QString cloudName;
    QString apiKey;
    QString apiSecret;

    // The clinic's own account, from the "secrets" of its configuration (empty texts when missing).
    static CloudinaryAccount tenant();
};

struct CloudinaryUploadResult {
    QString secureUrl;
    QString publicId;
};

// The only code that talks to the image host: signed multipart uploads and signed destroys. The host's
// address is a setting (OutsideServicesSettings::imageHostBase): https, or plain http on this computer only.
// Nothing here throws: failures come back as no result or false, with a debug line that never carries the
// secret, a signature or the text that was signed.
class CloudinaryService {
public:
    static constexpr int uploadTimeoutMs = 60000;
    static constexpr int destroyTimeoutMs = 20000;

    static QCoro::Task<std::optional<CloudinaryUploadResult>> uploadImageBytes(QByteArray bytes, QString fileName,
                                                                               QString folder);
    static QCoro::Task<std::optional<CloudinaryUploadResult>> uploadImage(QString path, QString folder);
    static QCoro::Task<std::optional<CloudinaryUploadResult>> uploadImageFor(CloudinaryAccount account, QString path,
                                                                             QString folder);
    static QCoro::Task<bool> deleteImage(QString publicId);
    static QCoro::Task<bool> deleteImageFor(CloudinaryAccount account, QString publicId);

    // Only images this system stored may be destroyed: public ids under "lab_results/", "old_records/" or
    // "visit_items/" followed by a patient id and a further path. Ids come from documents, and a changed
    // document must not reach the account's other images.
    static bool isDestroyAllowed(const QString& publicId);

    // The host's signing rule: non-empty parameters sorted by name, "name=value" joined by "&", the secret
    // appended, SHA-1 as 40 lower-case hex digits.
    static QString _generateSignature(const QMap<QString, QString>& parameters, const QString& apiSecret);
    static QCoro::Task<CompressedImage> _prepareFile(QString path);
    static QUrl _uploadUrl(const QString& cloudName);
    static QUrl _destroyUrl(const QString& cloudName);
    // The part of a path after its last "/" or "\", cut at its first "."; fallback when that is empty.
    static QString baseNameOf(const QString& path, const QString& fallback);

private:
    static QCoro::Task<std::optional<CloudinaryUploadResult>> _sendUpload(CloudinaryAccount account, QByteArray bytes,
                                                                          QString fileName, QString folder,
                                                                          QString failureLine);
};

} // namespace services
