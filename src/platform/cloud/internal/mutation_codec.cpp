/*
 * Turns a list of writes into bytes and back with QDataStream. encode puts a version byte and a
 * count in front, then for each write its kind, its path and what that kind carries; decode reads
 * the same items in the same order, so the two have to change together. Enumerators are stored as
 * numbers, so renumbering one would change the meaning of bytes already kept. decode checks the
 * stream as it goes and reports damage as "data-loss", and one damaged write fails the whole list.
 */
#include "platform/cloud/internal/mutation_codec.h"

#include <QDataStream>
#include <QIODevice>
#include <algorithm>

namespace cloud {

namespace {

constexpr quint8 codecVersion = 1;

void writeValue(QDataStream& out, const Value& value);

void writeList(QDataStream& out, const ValueList& list)
{
    out << quint32(list.size());
    for (const Value& v : list)
        writeValue(out, v);
}

void writeMap(QDataStream& out, const ValueMap& map)
{
    out << quint32(map.size());
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        out << it.key();
        writeValue(out, it.value());
    }
}

void writeValue(QDataStream& out, const Value& value)
{
    // The kind goes first because readValue chooses by it what to read. Each type written below
    // has to match the one read there, in width too.
    out << quint8(value.kind());
    switch (value.kind()) {
    case ValueKind::Null: break;
    case ValueKind::Bool: out << value.toBool(); break;
    case ValueKind::Integer: out << value.toInteger(); break;
    case ValueKind::Double: out << value.toDouble(); break;
    case ValueKind::Timestamp: out << value.toTimestamp().micros; break;
    case ValueKind::String: out << value.toString(); break;
    case ValueKind::Bytes: out << value.toBytes(); break;
    case ValueKind::Array: writeList(out, value.toList()); break;
    case ValueKind::Map: writeMap(out, value.toMap()); break;
    case ValueKind::Sentinel: {
        const Sentinel& s = *value.sentinel();
        // Both operands and the element list are written for every marker kind, used or not, so
        // the reader needs no branch per kind.
        out << quint8(s.kind) << s.intOperand << s.doubleOperand;
        writeList(out, s.elements);
        break;
    }
    }
}

[[noreturn]] void damagedWrite()
{
    throw CloudError(QStringLiteral("data-loss"), QStringLiteral("A kept write is damaged."));
}

// A QDataStream keeps its first error until it is reset, so one check after several reads covers
// them all. It has to come before the values read are relied on.
void checkStream(const QDataStream& in)
{
    if (in.status() != QDataStream::Ok)
        damagedWrite();
}

Value readValue(QDataStream& in, int depth);

ValueList readList(QDataStream& in, int depth)
{
    quint32 n = 0;
    in >> n;
    checkStream(in);
    ValueList list;
    // The count comes from the bytes and no room is reserved for it: one larger than the data ends
    // in damagedWrite at the first missing value.
    for (quint32 i = 0; i < n; ++i) {
        list.append(readValue(in, depth + 1));
        checkStream(in);
    }
    return list;
}

ValueMap readMap(QDataStream& in, int depth)
{
    quint32 n = 0;
    in >> n;
    checkStream(in);
    ValueMap map;
    for (quint32 i = 0; i < n; ++i) {
        QString key;
        in >> key;
        checkStream(in);
        map.insert(key, readValue(in, depth + 1));
    }
    return map;
}

// depth: how many maps hold the value below the document (a top-level field's value is at 1). Kept
// writes nest as deep as documents may (writes deeper are refused when made), and read back as deep as
// stored documents do.
Value readValue(QDataStream& in, int depth)
{
    quint8 kind = 0;
    in >> kind;
    checkStream(in);
    // Only the kinds that recurse are bounded: at depth 101 a number is still read, an array is
    // refused. Without this, damaged bytes could nest until the stack runs out.
    if (depth > maxNesting
        && (ValueKind(kind) == ValueKind::Array || ValueKind(kind) == ValueKind::Map
            || ValueKind(kind) == ValueKind::Sentinel))
        damagedWrite();
    switch (ValueKind(kind)) {
    case ValueKind::Null: return Value();
    case ValueKind::Bool: { bool b = false; in >> b; checkStream(in); return Value(b); }
    case ValueKind::Integer: { qint64 i = 0; in >> i; checkStream(in); return Value(i); }
    case ValueKind::Double: { double d = 0; in >> d; checkStream(in); return Value(d); }
    case ValueKind::Timestamp: { qint64 t = 0; in >> t; checkStream(in); return Value(Timestamp{t}); }
    case ValueKind::String: { QString s; in >> s; checkStream(in); return Value(s); }
    case ValueKind::Bytes: { QByteArray b; in >> b; checkStream(in); return Value(b); }
    case ValueKind::Array: return Value(readList(in, depth));
    case ValueKind::Map: return Value(readMap(in, depth));
    case ValueKind::Sentinel: {
        Sentinel s;
        quint8 sentinelKind = 0;
        in >> sentinelKind >> s.intOperand >> s.doubleOperand;
        checkStream(in);
        // Tested before the cast below. ArrayRemove is taken as the highest number, so a marker
        // kind placed after it has to take its place here.
        if (sentinelKind > quint8(Sentinel::Kind::ArrayRemove))
            damagedWrite();
        s.kind = Sentinel::Kind(sentinelKind);
        s.elements = readList(in, depth);
        return Value(s);
    }
    }
    // Reached when the kind byte fits no case above.
    damagedWrite();
}

void writeFieldPath(QDataStream& out, const FieldPath& field)
{
    // The segments are written as a list, not as one joined text, so a dot inside a name needs no
    // escaping.
    out << field.segments();
}

FieldPath readFieldPath(QDataStream& in)
{
    QStringList segments;
    in >> segments;
    checkStream(in);
    return FieldPath(segments);
}

} // namespace

QByteArray MutationCodec::encode(const QList<Mutation>& mutations)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Pins the stream format, so that a later Qt writes the same bytes; decode has to set the same
    // version.
    out.setVersion(QDataStream::Qt_6_0);
    out << codecVersion << quint32(mutations.size());
    for (const Mutation& m : mutations) {
        out << quint8(m.kind) << m.path.toString();
        switch (m.kind) {
        case Mutation::Kind::Set:
            out << quint8(m.options.mode) << quint32(m.options.fields.size());
            for (const FieldPath& f : m.options.fields)
                writeFieldPath(out, f);
            writeMap(out, m.data);
            break;
        case Mutation::Kind::Update:
        case Mutation::Kind::Unless:
            out << quint32(m.updates.size());
            for (const auto& [field, value] : m.updates) {
                writeFieldPath(out, field);
                writeValue(out, value);
            }
            break;
        case Mutation::Kind::Create:
            writeMap(out, m.data);
            break;
        // A deletion is its kind and path alone, and decode has no branch for it either.
        case Mutation::Kind::Delete:
            break;
        }
    }
    return bytes;
}

QByteArray MutationCodec::encodeValue(const Value& value)
{
    // Neither the version byte nor a count goes in front, so decode cannot read the result.
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    writeValue(out, value);
    return bytes;
}

QList<Mutation> MutationCodec::decode(const QByteArray& bytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    quint8 version = 0;
    quint32 count = 0;
    in >> version >> count;
    checkStream(in);
    // Only the current version is read: raising codecVersion makes bytes kept before fail as
    // damaged.
    if (version != codecVersion)
        damagedWrite();
    QList<Mutation> mutations;
    for (quint32 i = 0; i < count; ++i) {
        quint8 kind = 0;
        QString path;
        in >> kind >> path;
        checkStream(in);
        // The bound is the last enumerator of Kind and has to move when one is added behind it.
        if (kind > quint8(Mutation::Kind::Unless))
            damagedWrite();
        Mutation m;
        m.kind = Mutation::Kind(kind);
        // An error from parse is replaced by "data-loss", so a bad path looks to the caller like
        // any other damage.
        try {
            m.path = ResourcePath::parse(path);
        } catch (const CloudError&) {
            damagedWrite();
        }
        if (m.kind == Mutation::Kind::Set) {
            quint8 mode = 0;
            quint32 fields = 0;
            in >> mode >> fields;
            checkStream(in);
            if (mode > quint8(SetOptions::Mode::MergeFields))
                damagedWrite();
            m.options.mode = SetOptions::Mode(mode);
            for (quint32 f = 0; f < fields; ++f)
                m.options.fields.append(readFieldPath(in));
            m.data = readMap(in, 0);
        } else if (m.kind == Mutation::Kind::Create) {
            m.data = readMap(in, 0);
        } else if (m.kind == Mutation::Kind::Update || m.kind == Mutation::Kind::Unless) {
            quint32 n = 0;
            in >> n;
            checkStream(in);
            for (quint32 u = 0; u < n; ++u) {
                FieldPath field = readFieldPath(in);
                // Counts as Mutation::update does: the value of a.b is at depth 2, below the
                // document and the map a. It is worked out before the field is moved from in the
                // next statement.
                const int depth = int(std::min<qsizetype>(field.segments().size(), maxNesting + 1));
                m.updates.append({ std::move(field), readValue(in, depth) });
            }
        }
        mutations.append(std::move(m));
    }
    // Bytes left over mean that a count and the content disagree.
    if (!in.atEnd())
        damagedWrite();
    return mutations;
}

} // namespace cloud
