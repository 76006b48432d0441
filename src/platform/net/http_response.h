#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace platform {

// What a request ended with. Exactly one of three shapes:
//  - answered: failure() == Failure::None and status() is the server's HTTP status, whatever it is
//    (a 404 or 500 is an answer, not a failure; isSuccess() tells 2xx apart);
//  - Failure::Timeout: no complete answer within the request's time-out; status() is 0;
//  - Failure::Network: no answer at all (refused, unreachable, name not found, TLS, connection dropped,
//    a request that could not be sent); status() is 0.
// errorText() is a short English text of the failure for logs ("Connection refused", "timed out after
// 20000 ms"); it is empty for an answer. Headers and body are those of the answer.
class HttpResponse {
public:
    enum class Failure { None, Timeout, Network };

    static HttpResponse answer(int status, QList<std::pair<QByteArray, QByteArray>> headers, QByteArray body);
    static HttpResponse failed(Failure failure, QString errorText);

    Failure failure() const { return m_failure; }
    bool answered() const { return m_failure == Failure::None; }
    bool isSuccess() const { return answered() && m_status >= 200 && m_status < 300; }
    bool timedOut() const { return m_failure == Failure::Timeout; }
    QString errorText() const { return m_errorText; }

    int status() const { return m_status; }
    const QList<std::pair<QByteArray, QByteArray>>& headers() const { return m_headers; }
    // Header names compare without regard to case; nullopt when the answer has no such header.
    std::optional<QByteArray> header(QByteArrayView name) const;
    const QByteArray& body() const { return m_body; }

    // The body as text: decoded by the character set the content type names; when it names none, UTF-8
    // for JSON and Latin-1 for anything else. JSON (application/json, */*+json) is always decoded as
    // UTF-8, whatever character set its content type claims, since JSON on the wire is UTF-8.
    QString text() const;
    static QString decodeText(const QByteArray& body, QByteArrayView contentType);

private:
    Failure m_failure = Failure::None;
    QString m_errorText;
    int m_status = 0;
    QList<std::pair<QByteArray, QByteArray>> m_headers;
    QByteArray m_body;
};

} // namespace platform
