#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUrlQuery>
#include <optional>
#include <utility>

// One part of a multipart/form-data body.
struct HttpFormPart {
    QByteArray name;
    QByteArray fileName;
    QByteArray contentType;
    QByteArray body;
};

// One complete request as the server received it: the head parsed, the body whole.
struct HttpRequest {
    QByteArray method;
    QByteArray target;
    QString path;
    QUrlQuery query;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QHostAddress peerAddress;
    QHostAddress localAddress;
    quint16 localPort = 0;

    // The first header of that name (names compare without case); empty when there is none.
    QByteArray header(const QByteArray& name) const;
    // The parts of a multipart/form-data body; nothing when the body is not one or is malformed.
    std::optional<QList<HttpFormPart>> formParts() const;
};
