#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>
#include <chrono>
#include <utility>

namespace platform {

// One outgoing request. Every request carries its own time-out: the whole exchange (connect, send,
// wait, receive) must finish within it, otherwise the request is abandoned and answers Timeout.
struct HttpRequest {
    QUrl url;
    std::chrono::milliseconds timeout{std::chrono::seconds(30)};
    QList<std::pair<QByteArray, QByteArray>> headers; // sent as given, after the ones the body sets
    // Answers larger than this many bytes are abandoned while they arrive (Failure::Network); 0: no cap.
    qint64 maxBodyBytes = 0;

    HttpRequest() = default;
    HttpRequest(QUrl url, std::chrono::milliseconds timeout) : url(std::move(url)), timeout(timeout) {}
    HttpRequest& withHeader(QByteArray name, QByteArray value)
    {
        headers.append({std::move(name), std::move(value)});
        return *this;
    }
};

} // namespace platform
