/*
 * Builds the response values and turns body bytes into text. The content type is split into media
 * type and character set, and decodeText picks the decoder from them: UTF-8 for JSON, otherwise
 * the named set, otherwise Latin-1. A named set is tried with Qt first, then with iconv where the
 * platform has it, and ends at Latin-1, so decoding yields text even for unknown names.
 */
#include "platform/net/http_response.h"

#include <QStringDecoder>

#if __has_include(<iconv.h>)
#include <cerrno>
#include <iconv.h>
#define ORVANE_HAVE_ICONV 1
#endif

namespace platform {
namespace {

struct ContentType {
    QByteArray mediaType; // lower case, no parameters
    QByteArray charset;   // as named, unquoted; empty when none
};

// For example, Text/HTML; Charset="windows-1256" gives text/html and windows-1256. When charset is
// repeated, the last one wins; an empty value leaves both fields empty.
ContentType parseContentType(QByteArrayView value)
{
    ContentType result;
    const QList<QByteArray> parts = value.toByteArray().split(';');
    result.mediaType = parts.value(0).trimmed().toLower();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts.at(i).trimmed();
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0 || parameter.left(equals).trimmed().toLower() != "charset")
            continue;
        QByteArray charset = parameter.mid(equals + 1).trimmed();
        // A single quote character both starts and ends the text, so the size check keeps it from
        // being taken for a pair.
        if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
            charset = charset.mid(1, charset.size() - 2);
        result.charset = charset.trimmed();
    }
    return result;
}

// Expects the lower-case, parameter-free form that parseContentType produces; the suffix covers
// types such as application/problem+json.
bool isJson(const QByteArray& mediaType)
{
    return mediaType == "application/json" || mediaType.endsWith("+json");
}

#ifdef ORVANE_HAVE_ICONV
// Character sets Qt itself does not know (windows-1256, us-ascii, ...) through the C library's converter.
std::optional<QString> decodeWithIconv(const QByteArray& body, const QByteArray& charset)
{
    iconv_t cd = iconv_open("UTF-8", charset.constData());
    if (cd == iconv_t(-1))
        return std::nullopt;
    QByteArray out;
    out.reserve(body.size() * 2);
    // iconv wants a writable input pointer, so it walks over a copy.
    QByteArray input = body;
    char* in = input.data();
    size_t inLeft = size_t(input.size());
    char buffer[4096];
    // Each round converts as much as fits the buffer. E2BIG only means that the buffer is full,
    // and the next round continues where the input stopped.
    while (inLeft > 0) {
        char* o = buffer;
        size_t oLeft = sizeof buffer;
        const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        // Output is kept before the error check, since iconv has already converted everything
        // ahead of the bad byte. In us-ascii, the bytes a, b, FF, c, d give "ab", then the
        // replacement mark, then "cd".
        out.append(buffer, qsizetype(sizeof buffer - oLeft));
        if (r == size_t(-1) && errno != E2BIG) {
            // An invalid or cut-off sequence: mark it and go on after the byte, like the UTF-8 decoder does.
            out.append("\xEF\xBF\xBD");
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    return QString::fromUtf8(out);
}
#endif

QString decodeCharset(const QByteArray& body, const QByteArray& charset)
{
    // The System encoding is passed over because it would decode by this machine's locale, not by
    // what the server named.
    if (const auto encoding = QStringConverter::encodingForName(charset.constData());
        encoding && *encoding != QStringConverter::System) {
        QStringDecoder decoder(*encoding);
        return decoder.decode(body);
    }
#ifdef ORVANE_HAVE_ICONV
    if (auto text = decodeWithIconv(body, charset))
        return *text;
#endif
    // A character set nobody knows: read it as if none were named.
    return QString::fromLatin1(body);
}

} // namespace

HttpResponse HttpResponse::answer(int status, QList<std::pair<QByteArray, QByteArray>> headers, QByteArray body)
{
    HttpResponse response;
    response.m_status = status;
    response.m_headers = std::move(headers);
    response.m_body = std::move(body);
    return response;
}

HttpResponse HttpResponse::failed(Failure failure, QString errorText)
{
    // The status keeps its default of 0, and headers and body stay empty.
    HttpResponse response;
    response.m_failure = failure;
    response.m_errorText = std::move(errorText);
    return response;
}

std::optional<QByteArray> HttpResponse::header(QByteArrayView name) const
{
    // When a header occurs more than once, the first one is returned.
    for (const auto& [key, value] : m_headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

QString HttpResponse::text() const
{
    return decodeText(m_body, header("Content-Type").value_or(QByteArray()));
}

QString HttpResponse::decodeText(const QByteArray& body, QByteArrayView contentType)
{
    const ContentType type = parseContentType(contentType);
    if (isJson(type.mediaType))
        return QStringDecoder(QStringConverter::Utf8).decode(body);
    if (!type.charset.isEmpty())
        return decodeCharset(body, type.charset);
    return QString::fromLatin1(body);
}

} // namespace platform
