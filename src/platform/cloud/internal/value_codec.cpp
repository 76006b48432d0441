/*
 * Turns documents into bytes and back, and makes index keys whose byte order follows the order of
 * values. A stored document is a version byte, an entry count, then names and tagged values, which
 * encodeMap and encodeValue write by calling each other. Reader walks the same layout, checks each
 * length against the bytes left and throws "data-loss" on damage; it can also skip values to
 * decode selected fields only. Index keys are a separate, one-way form: they are for comparing and
 * are not decoded here.
 */
#include "platform/cloud/internal/value_codec.h"

#include "platform/cloud/internal/mutation.h"

#include <QHash>

#include <bit>
#include <cmath>
#include <cstring>

namespace cloud {

namespace {

// Stored kind tags, numbered from 0 in this order: the numbers are part of the file format.
enum Tag : char { TagNull, TagFalse, TagTrue, TagInt, TagDouble, TagTimestamp, TagString, TagBytes, TagArray, TagMap };

// The first byte of an index key: its kind's place in the documented order across kinds, in steps of
// 0x10 (integers and doubles are both numbers).
char keyTag(ValueKind kind)
{
    switch (kind) {
    case ValueKind::Null:
    case ValueKind::Sentinel: return char(0x10);
    case ValueKind::Bool: return char(0x20);
    case ValueKind::Integer:
    case ValueKind::Double: return char(0x30);
    case ValueKind::Timestamp: return char(0x40);
    case ValueKind::String: return char(0x50);
    case ValueKind::Bytes: return char(0x60);
    case ValueKind::Array: return char(0x70);
    case ValueKind::Map: return char(0x80);
    }
    return char(0x10);
}

// The stored tag of a value.
Tag tagOf(const Value& v)
{
    switch (v.kind()) {
    case ValueKind::Null:
    case ValueKind::Sentinel: return TagNull; // never stored: writes resolve markers first
    // The tag alone holds the truth value, so nothing follows it.
    case ValueKind::Bool: return v.toBool() ? TagTrue : TagFalse;
    case ValueKind::Integer: return TagInt;
    case ValueKind::Double: return TagDouble;
    case ValueKind::Timestamp: return TagTimestamp;
    case ValueKind::String: return TagString;
    case ValueKind::Bytes: return TagBytes;
    case ValueKind::Array: return TagArray;
    case ValueKind::Map: return TagMap;
    }
    return TagNull;
}

// Writes seven bits at a time, lowest first, with the high bit set on all but the last byte. 300
// becomes 0xAC, 0x02; anything below 128 takes one byte.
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
    // Copies the machine's own byte order, as Reader::fixed does when reading. Index keys use
    // putBigEndian instead, because their bytes must sort.
    std::memcpy(buf, &v, 8);
    out.append(buf, 8);
}

void putText(QByteArray& out, const QByteArray& bytes)
{
    // The length counts bytes, not characters, so callers convert to UTF-8 first.
    putVarint(out, quint64(bytes.size()));
    out.append(bytes);
}

void encodeValue(QByteArray& out, const Value& v, int depth);

// depth: how many maps and arrays hold the map's entries below the document (the document's own are at 1).
void encodeMap(QByteArray& out, const ValueMap& m, int depth)
{
    putVarint(out, quint64(m.size()));
    for (auto it = m.constBegin(); it != m.constEnd(); ++it) {
        putText(out, it.key().toUtf8());
        encodeValue(out, it.value(), depth);
    }
}

void encodeValue(QByteArray& out, const Value& v, int depth)
{
    // Writes refuse deeper values when they are made; nothing deeper is stored where it could not be read.
    if ((v.isArray() || v.isMap()) && depth >= maxNesting)
        throw CloudError(QStringLiteral("invalid-argument"),
            QStringLiteral("Maps and arrays nest deeper than %1 levels.").arg(maxNesting));
    // The tag goes first because it tells the reader how to read, or skip, what follows.
    out.append(char(tagOf(v)));
    switch (v.kind()) {
    case ValueKind::Null:
    case ValueKind::Sentinel:
    case ValueKind::Bool: break;
    case ValueKind::Integer: putFixed(out, quint64(v.toInteger())); break;
    case ValueKind::Double: putFixed(out, std::bit_cast<quint64>(v.toDouble())); break;
    case ValueKind::Timestamp: putFixed(out, quint64(v.toTimestamp().micros)); break;
    case ValueKind::String: putText(out, v.toString().toUtf8()); break;
    case ValueKind::Bytes: putText(out, v.toBytes()); break;
    case ValueKind::Array: {
        const ValueList list = v.toList();
        putVarint(out, quint64(list.size()));
        for (const Value& e : list)
            encodeValue(out, e, depth + 1);
        break;
    }
    case ValueKind::Map:
        encodeMap(out, v.toMap(), depth + 1);
        break;
    }
}

// Moves through a buffer it does not own, which must outlive it. Every read goes through byte or
// take, and these refuse to pass the end.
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
        // Ten bytes at most, with shifts 0 to 63; if the tenth still announces another, the number
        // is damaged.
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
        quint64 v;
        std::memcpy(&v, take(8), 8);
        return v;
    }

    // The next n bytes, passed over.
    const char* take(quint64 n)
    {
        // Compares with the bytes left instead of adding n to the pointer, since a huge damaged
        // length could overflow that sum.
        if (n > quint64(m_end - m_p))
            corrupt();
        const char* start = m_p;
        m_p += n;
        return start;
    }

    // A length-prefixed run of bytes, passed over; its length in n.
    const char* chunk(qsizetype& n)
    {
        const quint64 length = varint();
        const char* start = take(length);
        n = qsizetype(length);
        return start;
    }

    // The number of entries of an array or map: each takes at least one byte.
    quint64 count()
    {
        const quint64 n = varint();
        // Refuses an impossible count before anyone reserves memory or loops for it.
        if (n > quint64(m_end - m_p))
            corrupt();
        return n;
    }

    QByteArray bytes()
    {
        qsizetype n = 0;
        const char* start = chunk(n);
        return QByteArray(start, n);
    }

    QString text()
    {
        qsizetype n = 0;
        const char* start = chunk(n);
        return QString::fromUtf8(start, n);
    }

    // A field name: every document of a collection repeats the same few, so each is made once per thread
    // and shared.
    QString name()
    {
        qsizetype n = 0;
        const char* start = chunk(n);
        return sharedName(start, n);
    }

    static QString sharedName(const char* start, qsizetype n)
    {
        constexpr qsizetype longestKept = 64;
        constexpr qsizetype namesKept = 4096;
        // One table per thread, so no lock is needed.
        thread_local QHash<QByteArray, QString> names;
        if (n > longestKept)
            return QString::fromUtf8(start, n);
        // The lookup key only borrows the bytes; the one inserted below is a copy, because the
        // buffer may be gone by the next call.
        const auto it = names.constFind(QByteArray::fromRawData(start, n));
        if (it != names.constEnd())
            return *it;
        QString made = QString::fromUtf8(start, n);
        // Once 4096 names are kept, further ones are still made but not remembered, which bounds
        // the memory a thread holds.
        if (names.size() < namesKept)
            names.insert(QByteArray(start, n), made);
        return made;
    }

    // Documents stored before writes checked their nesting may hold one level more than writes allow.
    ValueMap map(int depth)
    {
        // Decoding starts at 0 for the document, so its fields are at 1, as in encoding. The test
        // here is > where encodeValue has >=, which gives the extra level.
        if (depth > maxNesting)
            corrupt();
        const quint64 n = count();
        ValueMap out;
        for (quint64 i = 0; i < n; ++i) {
            // Read in its own statement: arguments are evaluated in no fixed order, and the name's
            // bytes come before the value's.
            const QString key = name();
            // Keys are written in order: each goes in at the end without a search.
            out.insert(out.cend(), key, value(depth + 1));
        }
        return out;
    }

    // Passes over one value without building it. It must consume exactly the bytes that value
    // would, or the next field name would be read from the wrong place.
    void skipValue(int depth)
    {
        const char tag = byte();
        if ((tag == TagArray || tag == TagMap) && depth > maxNesting)
            corrupt();
        switch (tag) {
        case TagNull:
        case TagFalse:
        case TagTrue: return;
        case TagInt:
        case TagDouble:
        case TagTimestamp: take(8); return;
        case TagString:
        case TagBytes: take(varint()); return;
        case TagArray: {
            const quint64 n = count();
            for (quint64 i = 0; i < n; ++i)
                skipValue(depth + 1);
            return;
        }
        case TagMap: {
            const quint64 n = count();
            for (quint64 i = 0; i < n; ++i) {
                // Steps over the entry's name.
                take(varint());
                skipValue(depth + 1);
            }
            return;
        }
        default: corrupt();
        }
    }

    ValueMap selectedFields(const QSet<QByteArray>& names)
    {
        const quint64 n = varint();
        ValueMap out;
        // Stops as soon as every wanted name was found, leaving the rest of the row unread. Names
        // the document lacks are simply absent from the result.
        for (quint64 i = 0; i < n && out.size() < names.size(); ++i) {
            qsizetype length = 0;
            const char* start = chunk(length);
            if (names.contains(QByteArray::fromRawData(start, length)))
                out.insert(out.cend(), sharedName(start, length), value(1)); // keys come in order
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
            if (depth > maxNesting)
                corrupt();
            const quint64 n = count();
            ValueList list;
            // count has already limited n to the bytes left, so a damaged number cannot ask for an
            // enormous list.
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

// Highest byte first, so that comparing the bytes from the left, as unsigned, compares the
// numbers.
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
    // Positive numbers get the top bit set and so sort above negative ones, whose bits are all
    // inverted because a larger magnitude must come earlier. 1.0 starts with 0xBFF0, -1.0 with
    // 0x400F and -2.0 with 0x3FFF.
    return (bits & (quint64(1) << 63)) ? ~bits : bits | (quint64(1) << 63);
}

} // namespace

QByteArray ValueCodec::encodeDocument(const ValueMap& data)
{
    QByteArray out;
    out.reserve(256);
    out.append(char(1)); // format version
    // {"a": 1} is stored as the version 1, the count 1, the name length 1, the letter a, the
    // integer tag 3 and eight bytes of number.
    encodeMap(out, data, 1);
    return out;
}

ValueMap ValueCodec::decodeDocument(const char* data, qsizetype size)
{
    Reader reader(data, size);
    if (reader.byte() != 1)
        Reader::corrupt();
    ValueMap out = reader.map(0);
    // Bytes left over after the last entry mean damage too. decodeFields has no such test, as it
    // may stop early.
    if (!reader.atEnd())
        Reader::corrupt();
    return out;
}

ValueMap ValueCodec::decodeFields(const char* data, qsizetype size, const QSet<QByteArray>& names)
{
    Reader reader(data, size);
    if (reader.byte() != 1)
        Reader::corrupt();
    return reader.selectedFields(names);
}

// Tells whether indexKey holds the whole value. When false, different values can share a key, so
// equal keys do not prove equal values.
bool ValueCodec::isExactKey(const Value& value)
{
    switch (value.kind()) {
    case ValueKind::String:
        // A UTF-16 unit takes at most three bytes in UTF-8, so short texts pass without being
        // converted; only longer ones are measured exactly.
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
    QByteArray out(1, keyTag(value.kind()));
    switch (value.kind()) {
    case ValueKind::Null:
    case ValueKind::Sentinel:
    case ValueKind::Array:
    case ValueKind::Map: break; // the kind alone
    case ValueKind::Bool: out.append(char(value.toBool() ? 1 : 0)); break;
    case ValueKind::Integer: {
        const qint64 i = value.toInteger();
        const double d = double(i);
        putBigEndian(out, orderedDouble(d));
        // Integers beyond 2^53 that share a double keep their exact order in a second part.
        const __int128 rest = __int128(i) - __int128(d);
        // Flipping the sign bit makes signed numbers sort as unsigned ones: -1 becomes 0x7FFF… and
        // 0 becomes 0x8000….
        putBigEndian(out, quint64(qint64(rest)) ^ (quint64(1) << 63));
        break;
    }
    case ValueKind::Double:
        putBigEndian(out, orderedDouble(value.toDouble()));
        // The rest of a double is 0, written as an integer writes it, so 5 and 5.0 have the same
        // key.
        putBigEndian(out, quint64(1) << 63);
        break;
    case ValueKind::Timestamp: putBigEndian(out, quint64(value.toTimestamp().micros) ^ (quint64(1) << 63)); break;
    // Long text is cut to its first bytes, possibly inside a character, which does no harm to a
    // key that is only compared.
    case ValueKind::String: out.append(value.toString().toUtf8().left(maxKeyTextBytes)); break;
    case ValueKind::Bytes: out.append(value.toBytes().left(maxKeyTextBytes)); break;
    }
    return out;
}

// The lower bound of all keys of the value's kind: the tag alone sorts before any longer key that
// begins with it.
QByteArray ValueCodec::kindStart(const Value& value)
{
    return indexKey(value).left(1);
}

QByteArray ValueCodec::kindEnd(const Value& value)
{
    QByteArray start = kindStart(value);
    // The upper bound, itself not included: text starts at 0x50 and ends before 0x51. Tags are
    // 0x10 apart, so this reaches no other kind.
    start[0] = char(static_cast<unsigned char>(start[0]) + 1);
    return start;
}

} // namespace cloud
