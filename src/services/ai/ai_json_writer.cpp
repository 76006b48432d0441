/*
 * Appends JSON to one byte buffer, with a single flag deciding where commas go. Opening a
 * container or writing a key clears the flag, so the next piece follows directly; a finished value
 * or container sets it. The caller balances begins and ends and gives a key before each value in
 * an object.
 */
#include "services/ai/ai_json_writer.h"

namespace services {

void AiJsonWriter::separate()
{
    if (m_needsComma)
        m_bytes += ',';
}

AiJsonWriter& AiJsonWriter::beginObject()
{
    separate();
    m_bytes += '{';
    m_needsComma = false;
    return *this;
}

AiJsonWriter& AiJsonWriter::endObject()
{
    m_bytes += '}';
    m_needsComma = true;
    return *this;
}

AiJsonWriter& AiJsonWriter::beginArray()
{
    separate();
    m_bytes += '[';
    m_needsComma = false;
    return *this;
}

AiJsonWriter& AiJsonWriter::endArray()
{
    m_bytes += ']';
    m_needsComma = true;
    return *this;
}

AiJsonWriter& AiJsonWriter::key(const QString& name)
{
    separate();
    m_bytes += quoted(name);
    m_bytes += ':';
    m_needsComma = false;
    return *this;
}

AiJsonWriter& AiJsonWriter::string(const QString& text)
{
    separate();
    m_bytes += quoted(text);
    m_needsComma = true;
    return *this;
}

AiJsonWriter& AiJsonWriter::raw(const QByteArray& literal)
{
    separate();
    m_bytes += literal;
    m_needsComma = true;
    return *this;
}

QByteArray AiJsonWriter::quoted(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out += '"';
    // Works byte by byte on UTF-8: the bytes of a multi-byte character are 0x80 or above, so they
    // match no escape and pass unchanged.
    for (const char c : utf8) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[(c >> 4) & 0xF];
                out += hex[c & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

} // namespace services
