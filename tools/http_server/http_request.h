#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUrlQuery>
#include <memory>
#include <optional>
#include <utility>

// One part of a multipart/form-data body.
struct HttpFormPart {
    QByteArray name;
    QByteArray fileName;
    QByteArray contentType;
    QByteArray body;
};

class QTemporaryFile;

// One complete request as the server received it: the head parsed, the body whole.
struct HttpRequest {
    QByteArray method;
    QByteArray target;
    QString path;
    QUrlQuery query;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // A body too large to hold in memory waits here instead (body is then empty). The file is the owner's
    // only and is removed when the last copy of the request is gone.
    std::shared_ptr<QTemporaryFile> bodyFile;
    QHostAddress peerAddress;
    QHostAddress localAddress;
    quint16 localPort = 0;

    // The first header of that name (names compare without case); empty when there is none.
    QByteArray header(const QByteArray& name) const;
    // The parts of a multipart/form-data body; nothing when the body is not one or is malformed.
    std::optional<QList<HttpFormPart>> formParts() const;
    // The same without copying: the parts' bodies point into the body in memory or into its file mapped in,
    // and stay valid while this request lives. Only what a handler reads of them comes into memory.
    std::optional<QList<HttpFormPart>> formPartsInPlace() const;
};
