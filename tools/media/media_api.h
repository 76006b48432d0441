#pragma once

#include "http_request.h"
#include "media_settings.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <utility>

// The image host's requests, answered from a folder: signed multipart uploads ("/v1_1/<cloud>/image/upload"),
// signed destroys ("/v1_1/<cloud>/image/destroy") and the stored files ("/<cloud>/image/upload/<public id>.<ext>").
// Signatures follow the host's rule: every signed parameter but the file, the API key and the signature itself,
// non-empty ones sorted by name as "name=value" joined by "&", the secret appended, SHA-1 in hex. A wrong
// key or signature, or a timestamp more than an hour off, answers 401; a destroy of an image it does not
// hold answers 200 with "not found". Independent of the HTTP transport, so tests can drive it directly.
class MediaApi {
public:
    // Only the method, target (path and query as sent), headers and body are read.
    using Request = HttpRequest;
    struct Answer {
        int status = 404;
        QByteArray contentType = "application/json";
        QByteArray body;
    };

    explicit MediaApi(MediaSettings settings);

    Answer answer(const Request& request) const;

    // The signing rule (shared with the tests that check it from the outside).
    static QString signatureFor(const QMap<QString, QString>& parameters, const QString& secret);
    // Multipart form-data fields: text fields by name; the file part's bytes under "file" (not a copy: valid
    // while the request lives).
    static bool formFields(const Request& request, QMap<QString, QString>& fields, QByteArray& file);

private:
    Answer upload(const Request& request) const;
    Answer destroy(const Request& request) const;
    Answer file(const QString& publicPath) const;
    bool signatureHolds(const QMap<QString, QString>& fields, QString& failure) const;
    QString storedPath(const QString& publicIdWithExtension) const;

    MediaSettings m_settings;
};
