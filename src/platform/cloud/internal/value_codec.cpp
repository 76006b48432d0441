#include "platform/cloud/internal/value_codec.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace cloud {

namespace {

enum Tag : char {
    TagNull = 0,
    TagFalse = 1,
    TagTrue = 2,
    TagInt = 3,
    TagDouble = 4,
    TagTimestamp = 5,
    TagString = 6,
    TagBytes = 7,
    TagArray = 8,
    TagMap = 9,
};

// Kind bytes of index keys, in the documented order across kinds.
enum KeyTag : unsigned char {
    KeyNull = 0x10,
    KeyBool = 0x20,
    KeyNumber = 0x30,
    KeyTimestamp = 0x40,
    KeyString = 0x50,
    KeyBytes = 0x60,
    KeyArray = 0x70,
    KeyMap = 0x80,
};

void putVarint(QByteArray& out, quint64 v)
{
    while (v >= 0x80) {
        out.append(char(v | 0x80));
        v >>= 7;
    }
    out.append(char(v));
}

void putFixed(QByteArray& out, quint64 v)
{
    char buf[8];
    std::memcpy(buf, &v, 8);
    out.append(buf, 8);
}

void putText(QByteArray& out, const QByteArray& bytes)
{
    putVarint(out, quint64(bytes.size()));
    out.append(bytes);
}

void encodeValue(QByteArray& out, const Value& v);

void encodeMap(QByteArray& out, const ValueMap& m)
{
    putVarint(out, quint64(m.size()));
    for (auto it = m.constBegin(); it != m.constEnd(); ++it) {
        putText(out, it.key().toUtf8());
        encodeValue(out, it.value());
    }
}

void encodeValue(QByteArray& out, const Value& v)
{
    switch (v.kind()) {
    case ValueKind::Null:
    case ValueKind::Sentinel: // never stored: writes resolve markers first
        out.append(char(TagNull));
        break;
    case ValueKind::Bool:
        out.append(char(v.toBool() ? TagTrue : TagFalse));
        break;
    case ValueKind::Integer:
        out.append(char(TagInt));
        putFixed(out, quint64(v.toInteger()));
        break;
    case ValueKind::Double:
        out.append(char(TagDouble));
        putFixed(out, std::bit_cast<quint64>(v.toDouble()));
        break;
    case ValueKind::Timestamp:
        out.append(char(TagTimestamp));
        putFixed(out, quint64(v.toTimestamp().micros));
        break;
    case ValueKind::String:
        out.append(char(TagString));
        putText(out, v.toString().toUtf8());
        break;
    case ValueKind::Bytes:
        out.append(char(TagBytes));
        putText(out, v.toBytes());
        break;
    case ValueKind::Array: {
        out.append(char(TagArray));
        const ValueList list = v.toList();
        putVarint(out, quint64(list.size()));
        for (const Value& e : list)
            encodeValue(out, e);
        break;
    }
    case ValueKind::Map:
        out.append(char(TagMap));
        encodeMap(out, v.toMap());
        break;
    }
}

class Reader {
public:
    Reader(const char* data, qsizetype size)
        : m_p(data)
        , m_end(data + size)
    {
    }

    bool atEnd() const { return m_p == m_end; }

    [[noreturn]] static void corrupt()
    {
        throw CloudError(QStringLiteral("data-loss"), QStringLiteral("A stored document is damaged."));
    }

    char byte()
    {
        if (m_p >= m_end)
            corrupt();
        return *m_p++;
    }

    quint64 varint()
    {
        quint64 v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const unsigned char b = static_cast<unsigned char>(byte());
            v |= quint64(b & 0x7f) << shift;
            if (!(b & 0x80))
                return v;
        }
        corrupt();
    }

    quint64 fixed()
    {
        if (m_end - m_p < 8)
            corrupt();
        quint64 v;
        std::memcpy(&v, m_p, 8);
        m_p += 8;
        return v;
    }

    QByteArray bytes()
    {
        const quint64 n = varint();
        if (n > quint64(m_end - m_p))
            corrupt();
        QByteArray out(m_p, qsizetype(n));
        m_p += n;
        return out;
    }

    QString text()
    {
        const quint64 n = varint();
        if (n > quint64(m_end - m_p))
            corrupt();
        QString out = QString::fromUtf8(m_p, qsizetype(n));
        m_p += n;
        return out;
    }

    ValueMap map(int depth)
    {
        if (depth > 100)
            corrupt();
        const quint64 n = varint();
        if (n > quint64(m_end - m_p))
            corrupt();
        ValueMap out;
        for (quint64 i = 0; i < n; ++i) {
            QString key = text();
            out.insert(key, value(depth + 1));
        }
        return out;
    }

    void skip(quint64 n)
    {
        if (n > quint64(m_end - m_p))
            corrupt();
        m_p += n;
    }

    void skipValue(int depth)
    {
        if (depth > 100)
            corrupt();
        switch (byte()) {
        case TagNull:
        case TagFalse:
        case TagTrue: return;
        case TagInt:
        case TagDouble:
        case TagTimestamp: skip(8); return;
        case TagString:
        case TagBytes: skip(varint()); return;
        case TagArray: {
            const quint64 n = varint();
            for (quint64 i = 0; i < n; ++i)
                skipValue(depth + 1);
            return;
        }
        case TagMap: {
            const quint64 n = varint();
            for (quint64 i = 0; i < n; ++i) {
                skip(varint());
                skipValue(depth + 1);
            }
            return;
        }
        default: corrupt();
        }
    }

    ValueMap selectedFields(const QSet<QString>& names)
    {
        const quint64 n = varint();
        ValueMap out;
        for (quint64 i = 0; i < n && out.size() < names.size(); ++i) {
            QString key = text();
            if (names.contains(key))
                out.insert(key, value(1));
            else
                skipValue(1);
        }
        return out;
    }

    Value value(int depth)
    {
        switch (byte()) {
        case TagNull: return Value();
        case TagFalse: return Value(false);
        case TagTrue: return Value(true);
        case TagInt: return Value(qint64(fixed()));
        case TagDouble: return Value(std::bit_cast<double>(fixed()));
        case TagTimestamp: return Value(Timestamp{qint64(fixed())});
        case TagString: return Value(text());
        case TagBytes: return Value(bytes());
        case TagArray: {
            if (depth > 100)
                corrupt();
            const quint64 n = varint();
            if (n > quint64(m_end - m_p))
                corrupt();
            ValueList list;
            list.reserve(qsizetype(n));
            for (quint64 i = 0; i < n; ++i)
                list.append(value(depth + 1));
            return Value(list);
        }
        case TagMap: return Value(map(depth));
        default: corrupt();
        }
    }

private:
    const char* m_p;
    const char* m_end;
};

void putBigEndian(QByteArray& out, quint64 v)
{
    char buf[8];
    for (int i = 7; i >= 0; --i) {
        buf[i] = char(v & 0xff);
        v >>= 8;
    }
    out.append(buf, 8);
}

quint64 orderedDouble(double d)
{
    if (std::isnan(d))
        return 0; // before every other number, as compareValues has it
    if (d == 0)
        d = 0; // -0 equals 0
    const quint64 bits = std::bit_cast<quint64>(d);
    return (bits & (quint64(1) << 63)) ? ~bits : bits | (quint64(1) << 63);
}

} // namespace

QByteArray ValueCodec::encodeDocument(const ValueMap& data)
{
    QByteArray out;
    out.reserve(256);
    out.append(char(1)); // format version
    encodeMap(out, data);
    return out;
}

ValueMap ValueCodec::decodeDocument(const char* data, qsizetype size)
{
    Reader reader(data, size);
    if (reader.byte() != 1)
        Reader::corrupt();
    ValueMap out = reader.map(0);
    if (!reader.atEnd())
        Reader::corrupt();
    return out;
}

ValueMap ValueCodec::decodeFields(const char* data, qsizetype size, const QSet<QString>& names)
{
    Reader reader(data, size);
    if (reader.byte() != 1)
        Reader::corrupt();
    return reader.selectedFields(names);
}

bool ValueCodec::isExactKey(const Value& value)
{
    switch (value.kind()) {
    case ValueKind::String:
        return value.toString().size() * 3 <= maxKeyTextBytes || value.toString().toUtf8().size() <= maxKeyTextBytes;
    case ValueKind::Bytes:
        return value.toBytes().size() <= maxKeyTextBytes;
    case ValueKind::Array:
    case ValueKind::Map:
    case ValueKind::Sentinel:
        return false;
    default:
        return true;
    }
}

QByteArray ValueCodec::indexKey(const Value& value)
{
    QByteArray out;
    switch (value.kind()) {
    case ValueKind::Null:
    case ValueKind::Sentinel:
        out.append(char(KeyNull));
        break;
    case ValueKind::Bool:
        out.append(char(KeyBool));
        out.append(char(value.toBool() ? 1 : 0));
        break;
    case ValueKind::Integer: {
        out.append(char(KeyNumber));
        const qint64 i = value.toInteger();
        const double d = double(i);
        putBigEndian(out, orderedDouble(d));
        // Integers beyond 2^53 that share a double keep their exact order in a second part.
        const __int128 rest = __int128(i) - __int128(d);
        putBigEndian(out, quint64(qint64(rest)) ^ (quint64(1) << 63));
        break;
    }
    case ValueKind::Double: {
        out.append(char(KeyNumber));
        putBigEndian(out, orderedDouble(value.toDouble()));
        putBigEndian(out, quint64(1) << 63);
        break;
    }
    case ValueKind::Timestamp:
        out.append(char(KeyTimestamp));
        putBigEndian(out, quint64(value.toTimestamp().micros) ^ (quint64(1) << 63));
        break;
    case ValueKind::String:
        out.append(char(KeyString));
        out.append(value.toString().toUtf8().left(maxKeyTextBytes));
        break;
    case ValueKind::Bytes:
        out.append(char(KeyBytes));
        out.append(value.toBytes().left(maxKeyTextBytes));
        break;
    case ValueKind::Array:
        out.append(char(KeyArray));
        break;
    case ValueKind::Map:
        out.append(char(KeyMap));
        break;
    }
    return out;
}

QByteArray ValueCodec::kindStart(const Value& value)
{
    return indexKey(value).left(1);
}

QByteArray ValueCodec::kindEnd(const Value& value)
{
    QByteArray start = kindStart(value);
    start[0] = char(static_cast<unsigned char>(start[0]) + 1);
    return start;
}

} // namespace cloud
