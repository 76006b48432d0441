#pragma once

#include <QByteArray>
#include <QString>

namespace services {

// Compact JSON text written in the order the caller gives its keys (QJsonObject would sort them).
class AiJsonWriter {
public:
    AiJsonWriter& beginObject();
    AiJsonWriter& endObject();
    AiJsonWriter& beginArray();
    AiJsonWriter& endArray();
    AiJsonWriter& key(const QString& name);
    AiJsonWriter& string(const QString& text);
    AiJsonWriter& raw(const QByteArray& literal); // a number or a literal, written as given

    const QByteArray& bytes() const { return m_bytes; }

    // The text as a JSON string, quotes included.
    static QByteArray quoted(const QString& text);

private:
    void separate();

    QByteArray m_bytes;
    bool m_needsComma = false;
};

} // namespace services
