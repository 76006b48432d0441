#pragma once

#include "http_answer.h"

#include <QPointer>

class HttpConnection;

// The way back to the client of one request. Copies share the connection; the first answer sent wins, and an
// answer for a connection that is gone (closed by the client, past its deadline) is dropped.
class HttpReply {
public:
    HttpReply() = default;
    explicit HttpReply(HttpConnection* connection);

    void send(const HttpAnswer& answer) const;
    // False once the connection is closed or answered.
    bool isOpen() const;

private:
    QPointer<HttpConnection> m_connection;
};
