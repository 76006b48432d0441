#pragma once

#include "ai_settings.h"
#include "http_request.h"

#include <QByteArray>
#include <QString>

// The generative-language requests, answered on this computer: POST /v1beta/models/<model>:generateContent
// with the key in the "x-goog-api-key" header. A wrong or missing key answers 401, a body over the size
// limit 413, a body of the wrong shape 400, each with an error object. Otherwise the answer is made from the
// request alone, the same every time: a single prompt gets bullets naming how many visits its record holds,
// a chat turn a reply quoting the doctor's last question; both in Arabic when the request asks for Arabic.
// Independent of the HTTP transport, so tests can drive it directly. Nothing of a request is ever logged.
class AiApi {
public:
    // Only the method, path, headers and body are read.
    using Request = HttpRequest;
    struct Answer {
        int status = 404;
        QByteArray contentType = "application/json";
        QByteArray body;
    };

    explicit AiApi(AiSettings settings);

    Answer answer(const Request& request) const;

    static bool isGeneratePath(const QString& path);

private:
    AiSettings m_settings;
};
