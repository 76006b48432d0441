#pragma once

#include "http_request.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

class HttpReply;

using HttpHandler = std::function<void(const HttpRequest&, HttpReply)>;

// Where requests of one method and path go. An empty method takes every method; a path ending in '*' takes
// every path it starts with.
struct HttpRoute {
    QByteArray method;
    QString path;
    HttpHandler handler;
    // The body size this route accepts; the server's limit when unset.
    std::optional<qsizetype> maxBodyBytes;

    bool matchesPath(const QString& requestPath) const
    {
        return path.endsWith(QLatin1Char('*')) ? requestPath.startsWith(path.chopped(1)) : requestPath == path;
    }
};
