#pragma once

#include <QByteArray>
#include <QList>
#include <utility>

// What the server sends back: a status, its headers and a body. Content-Length and Connection are the
// server's own and are never taken from here.
struct HttpAnswer {
    int status = 200;
    QByteArray contentType = "text/plain; charset=utf-8";
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // A short plain-text answer ending in a line break.
    static HttpAnswer text(int status, const QByteArray& reason)
    {
        HttpAnswer answer;
        answer.status = status;
        answer.body = reason + "\n";
        return answer;
    }
};
