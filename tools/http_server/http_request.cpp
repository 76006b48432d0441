/*
 * Looks up request headers and splits multipart/form-data bodies into their parts. A body in a
 * file is mapped into memory first, so one parser serves both kinds of body. It gives up at the
 * first malformed delimiter and then returns nothing, not the parts found so far.
 */
#include "http_request.h"

#include <QTemporaryFile>

namespace {

// The value of one parameter ("boundary", "name", ...) of a header value such as `form-data; name="x"`.
QByteArray httpHeaderParameter(const QByteArray& value, const QByteArray& parameter)
{
    // The first piece is the value itself, so the search starts at the second: `form-data;
    // name="x"` gives x, without its quotes. The parameter must be passed in lower case, as only
    // the piece's own name is lowered.
    const QList<QByteArray> pieces = value.split(';');
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const QByteArray piece = pieces[i].trimmed();
        const qsizetype equals = piece.indexOf('=');
        if (equals <= 0 || piece.left(equals).trimmed().toLower() != parameter)
            continue;
        QByteArray found = piece.mid(equals + 1).trimmed();
        // The size check keeps a lone quote from counting as both the opening and the closing one.
        if (found.size() >= 2 && found.startsWith('"') && found.endsWith('"'))
            found = found.mid(1, found.size() - 2);
        return found;
    }
    return {};
}

} // namespace

QByteArray HttpRequest::header(const QByteArray& name) const
{
    const QByteArray wanted = name.toLower();
    for (const auto& [key, value] : headers) {
        if (key.toLower() == wanted)
            return value;
    }
    return {};
}

namespace {

// The parts of a multipart/form-data body; each part's body a copy, or a view into data when inPlace.
std::optional<QList<HttpFormPart>> httpFormParts(const QByteArray& type, const QByteArray& body, bool inPlace)
{
    if (!type.trimmed().toLower().startsWith("multipart/form-data"))
        return std::nullopt;
    const QByteArray boundary = httpHeaderParameter(type, "boundary");
    // With an empty boundary, any "--" at a line's start would pass as a delimiter.
    if (boundary.isEmpty() || boundary.size() > 70)
        return std::nullopt;
    const QByteArray delimiter = "--" + boundary;
    // The first delimiter opens the body or follows a preamble; each later one follows a line break.
    qsizetype at = 0;
    if (body.startsWith(delimiter)) {
        at = delimiter.size();
    } else {
        at = body.indexOf("\r\n" + delimiter);
        if (at < 0)
            return std::nullopt;
        at += 2 + delimiter.size();
    }
    QList<HttpFormPart> parts;
    for (;;) {
        // Here at stands just past a delimiter: "--" marks the last one, a line break starts a
        // part, and anything else is malformed.
        if (body.mid(at, 2) == "--")
            return parts;
        if (body.mid(at, 2) != "\r\n")
            return std::nullopt;
        at += 2;
        const qsizetype headEnd = body.indexOf("\r\n\r\n", at);
        const qsizetype next = body.indexOf("\r\n" + delimiter, at);
        if (headEnd < 0 || next < 0 || headEnd > next)
            return std::nullopt;
        HttpFormPart part;
        for (const QByteArray& line : body.mid(at, headEnd - at).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-disposition") {
                part.name = httpHeaderParameter(value, "name");
                part.fileName = httpHeaderParameter(value, "filename");
            } else if (name == "content-type") {
                part.contentType = value;
            }
        }
        const qsizetype start = headEnd + 4;
        part.body = inPlace ? QByteArray::fromRawData(body.constData() + start, next - start)
                            : body.mid(start, next - start);
        parts.append(part);
        // The line break before a delimiter belongs to the delimiter, not to the part. With the
        // boundary "b", this steps over the 5 bytes of "\r\n--b".
        at = next + 2 + delimiter.size();
    }
}

} // namespace

std::optional<QList<HttpFormPart>> HttpRequest::formParts() const
{
    if (bodyFile) {
        std::optional<QList<HttpFormPart>> parts = formPartsInPlace();
        if (parts) {
            // This constructor copies the bytes, so the parts no longer depend on the mapped file
            // and may outlive the request.
            for (HttpFormPart& part : *parts)
                part.body = QByteArray(part.body.constData(), part.body.size());
        }
        return parts;
    }
    return httpFormParts(header("content-type"), body, false);
}

std::optional<QList<HttpFormPart>> HttpRequest::formPartsInPlace() const
{
    if (!bodyFile)
        return httpFormParts(header("content-type"), body, true);
    const qint64 size = bodyFile->size();
    uchar* mapped = size > 0 ? bodyFile->map(0, size) : nullptr;
    // An empty file or a failed mapping gives the same result as a malformed body.
    if (!mapped)
        return std::nullopt;
    // Unmapped when the file closes, with the last copy of the request.
    const QByteArray view = QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), qsizetype(size));
    // The view may go out of scope: the parts point at the mapped memory itself, not at this
    // QByteArray.
    return httpFormParts(header("content-type"), view, true);
}
