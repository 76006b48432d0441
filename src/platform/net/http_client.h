#pragma once

#include "platform/net/http_request.h"
#include "platform/net/http_response.h"

#include <QCoroTask>
#include <memory>

class QJsonDocument;
class QNetworkAccessManager;
class QNetworkReply;

namespace platform {

class MultipartForm;

// Asynchronous HTTP over one QNetworkAccessManager; nothing here blocks the calling thread.
// These operations never throw for HTTP trouble: every outcome, failures included, is an HttpResponse
// (see there for the three shapes: answered with a status, Timeout, Network).
// A client belongs to the thread that made it and must outlive the requests it runs.
class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The process-wide client of the main thread, which every service uses.
    static HttpClient& shared();

    QCoro::Task<HttpResponse> get(HttpRequest request);
    QCoro::Task<HttpResponse> post(HttpRequest request, QByteArray body, QByteArray contentType);
    QCoro::Task<HttpResponse> postJson(HttpRequest request, QJsonDocument body);
    QCoro::Task<HttpResponse> postMultipart(HttpRequest request, MultipartForm form);

private:
    enum class Verb { Get, Post };
    QCoro::Task<HttpResponse> send(Verb verb, HttpRequest request, QByteArray body, QByteArray contentType,
                                   const MultipartForm* form);

    std::unique_ptr<QNetworkAccessManager> m_manager;
};

} // namespace platform
