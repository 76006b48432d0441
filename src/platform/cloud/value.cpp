/*
 * Reads, compares and orders document values held in one variant, and builds the write markers and
 * errors that go with them. The typed readers look into the variant and fall back to an empty
 * value; only the two number kinds convert into each other. compareValues ranks the kinds first,
 * then passes two values of one rank to that kind's comparison and calls itself for what arrays
 * and maps contain. Equality takes a separate path straight through the variant, so it can tell
 * apart values that the ordering treats as equal.
 */
#include "platform/cloud/value.h"

#include <QTimeZone>

namespace cloud {

Timestamp Timestamp::fromDateTime(const QDateTime& dt)
{
    return Timestamp{dt.toMSecsSinceEpoch() * 1000};
}

Timestamp Timestamp::now()
{
    return Timestamp{std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count()};
}

QDateTime Timestamp::toDateTime() const
{
    // Floor division keeps times before the epoch on the right millisecond.
    qint64 ms = micros / 1000;
    // Division rounds toward zero, so a negative remainder means one millisecond too late: -1500
    // micros gives -1 with remainder -500 and becomes -2, while -2000 leaves no remainder and
    // stays -2.
    if (micros % 1000 < 0)
        --ms;
    return QDateTime::fromMSecsSinceEpoch(ms);
}

QDateTime Timestamp::toUtc() const
{
    return toDateTime().toUTC();
}

// Compares the operands a marker's kind doesn't use as well; the FieldValue functions leave those
// zero or empty, so they don't disturb the result.
bool operator==(const Sentinel& a, const Sentinel& b)
{
    return a.kind == b.kind && a.intOperand == b.intOperand && a.doubleOperand == b.doubleOperand
        && a.elements == b.elements;
}

bool Value::toBool() const
{
    const bool* b = std::get_if<bool>(&m_data);
    return b ? *b : false;
}

qint64 Value::toInteger() const
{
    if (const qint64* i = std::get_if<qint64>(&m_data))
        return *i;
    // The cast drops the fraction toward zero: 2.9 reads as 2 and -2.9 as -2.
    if (const double* d = std::get_if<double>(&m_data))
        return qint64(*d);
    return 0;
}

double Value::toDouble() const
{
    if (const double* d = std::get_if<double>(&m_data))
        return *d;
    if (const qint64* i = std::get_if<qint64>(&m_data))
        return double(*i);
    return 0;
}

Timestamp Value::toTimestamp() const
{
    const Timestamp* t = std::get_if<Timestamp>(&m_data);
    return t ? *t : Timestamp{};
}

QString Value::toString() const
{
    const QString* s = std::get_if<QString>(&m_data);
    return s ? *s : QString();
}

QByteArray Value::toBytes() const
{
    const QByteArray* b = std::get_if<QByteArray>(&m_data);
    return b ? *b : QByteArray();
}

ValueList Value::toList() const
{
    const ValueList* l = std::get_if<ValueList>(&m_data);
    return l ? *l : ValueList();
}

ValueMap Value::toMap() const
{
    const ValueMap* m = std::get_if<ValueMap>(&m_data);
    return m ? *m : ValueMap();
}

// Null for every other kind. The pointer leads into this value's own storage, so it must not
// outlive the value or an assignment to it.
const Sentinel* Value::sentinel() const
{
    return std::get_if<Sentinel>(&m_data);
}

QString Value::kindName() const
{
    // Indexed by the variant's alternative, as kind() is: this table, ValueKind and the variant's
    // type list must keep the same order, and a new kind has to be added to all three.
    static const char* names[] = {"null", "bool", "int", "double", "timestamp", "string", "bytes", "array", "map",
                                  "sentinel"};
    return QString::fromLatin1(names[m_data.index()]);
}

bool operator==(const Value& a, const Value& b)
{
    return a.m_data == b.m_data;
}

namespace {

// Integers and doubles share a rank so that they meet in compareNumbers; with ranks of their own,
// 7 would sort before 5.0.
int kindRank(const Value& v)
{
    switch (v.kind()) {
    case ValueKind::Null: return 0;
    case ValueKind::Bool: return 1;
    case ValueKind::Integer:
    case ValueKind::Double: return 2;
    case ValueKind::Timestamp: return 3;
    case ValueKind::String: return 4;
    case ValueKind::Bytes: return 5;
    case ValueKind::Array: return 6;
    case ValueKind::Map: return 7;
    case ValueKind::Sentinel: return 8;
    }
    return 8;
}

// Two integers never pass through double, where 2^53 and 2^53 + 1 become the same number. A mixed
// pair is compared as doubles first and as integers only on a tie: the integer 2^53 + 1 ties with
// the double 2^53, then comes out greater.
std::strong_ordering compareNumbers(const Value& a, const Value& b)
{
    if (a.isInteger() && b.isInteger())
        return a.toInteger() <=> b.toInteger();
    const double x = a.toDouble();
    const double y = b.toDouble();
    // NaN sorts before every other number so the order stays total.
    const bool xn = x != x;
    const bool yn = y != y;
    // The operands are swapped on purpose: with only a NaN, false <=> true gives less. Two NaNs
    // come out equal.
    if (xn || yn)
        return yn <=> xn;
    if (x < y)
        return std::strong_ordering::less;
    if (x > y)
        return std::strong_ordering::greater;
    // Equal as doubles: an integer beyond 2^53 still orders exactly against its neighbour.
    if (a.isInteger() && b.isDouble())
        return a.toInteger() <=> qint64(y);
    if (a.isDouble() && b.isInteger())
        return qint64(x) <=> b.toInteger();
    // Only two doubles get here, so 0.0 and -0.0 count as equal.
    return std::strong_ordering::equal;
}

// memcmp reads the bytes as unsigned, which UTF-8 order needs. When one array is the start of the
// other, the shorter comes first.
std::strong_ordering compareBytes(const QByteArray& a, const QByteArray& b)
{
    const int c = std::memcmp(a.constData(), b.constData(), size_t(std::min(a.size(), b.size())));
    if (c != 0)
        return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.size() <=> b.size();
}

bool isSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDFFF;
}

// The order of the strings' UTF-8 bytes (code point order), read from their UTF-16 units without
// converting them: below the surrogates the units are the code points. Where surrogates decide (a
// character beyond U+FFFF, or a lone surrogate, which UTF-8 writes as a replacement character), the bytes
// are compared after all.
std::strong_ordering compareStrings(QStringView a, QStringView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    qsizetype i = 0;
    while (i < common && a[i] == b[i])
        ++i;
    if (i < common) {
        // Unit order would go wrong with surrogates: U+1F600 starts with the unit D83D, below
        // U+FFFD, yet its UTF-8 bytes start with F0, above EF. A high surrogate just before the
        // difference also leaves the decision to the bytes.
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (!isSurrogate(x) && !isSurrogate(y) && (i == 0 || !a[i - 1].isHighSurrogate()))
            return x <=> y;
    } else if (i == 0 || !a[i - 1].isHighSurrogate()) {
        return a.size() <=> b.size();
    }
    return compareBytes(a.toUtf8(), b.toUtf8());
}

} // namespace

std::strong_ordering compareValues(const Value& a, const Value& b)
{
    const int ra = kindRank(a);
    const int rb = kindRank(b);
    if (ra != rb)
        return ra <=> rb;
    // Switching on one side is enough: equal ranks mean equal kinds, except for integer and
    // double, which share a branch.
    switch (a.kind()) {
    case ValueKind::Null:
    // Markers have no order among themselves, so two different ones tie here although operator==
    // tells them apart.
    case ValueKind::Sentinel:
        return std::strong_ordering::equal;
    case ValueKind::Bool:
        return a.toBool() <=> b.toBool();
    case ValueKind::Integer:
    case ValueKind::Double:
        return compareNumbers(a, b);
    case ValueKind::Timestamp:
        return a.toTimestamp() <=> b.toTimestamp();
    case ValueKind::String:
        return compareStrings(a.toString(), b.toString());
    case ValueKind::Bytes:
        return compareBytes(a.toBytes(), b.toBytes());
    case ValueKind::Array: {
        const ValueList x = a.toList();
        const ValueList y = b.toList();
        // The first unequal pair decides and length only breaks a tie: [1, 2] sorts before [1, 2,
        // 0], but [2] after both.
        for (qsizetype i = 0; i < std::min(x.size(), y.size()); ++i) {
            const auto c = compareValues(x.at(i), y.at(i));
            if (c != 0)
                return c;
        }
        return x.size() <=> y.size();
    }
    case ValueKind::Map: {
        const ValueMap x = a.toMap();
        const ValueMap y = b.toMap();
        auto i = x.constBegin();
        auto j = y.constBegin();
        // Keys decide before values, and size only after every shared position ties: {a: 2} sorts
        // after {a: 1, b: 5}, because 2 > 1 is found first.
        for (; i != x.constEnd() && j != y.constEnd(); ++i, ++j) {
            const auto k = compareBytes(i.key().toUtf8(), j.key().toUtf8());
            if (k != 0)
                return k;
            const auto c = compareValues(i.value(), j.value());
            if (c != 0)
                return c;
        }
        return x.size() <=> y.size();
    }
    }
    return std::strong_ordering::equal;
}

namespace FieldValue {

Value serverTimestamp()
{
    return Sentinel{Sentinel::Kind::ServerTimestamp, 0, 0, {}};
}

Value deleteField()
{
    return Sentinel{Sentinel::Kind::DeleteField, 0, 0, {}};
}

Value increment(qint64 by)
{
    return Sentinel{Sentinel::Kind::IncrementInt, by, 0, {}};
}

// Without this overload a plain increment(1) would not compile, since int converts equally well to
// qint64 and double.
Value increment(int by)
{
    return increment(qint64(by));
}

Value increment(double by)
{
    return Sentinel{Sentinel::Kind::IncrementDouble, 0, by, {}};
}

Value arrayUnion(const ValueList& elements)
{
    return Sentinel{Sentinel::Kind::ArrayUnion, 0, 0, elements};
}

Value arrayRemove(const ValueList& elements)
{
    return Sentinel{Sentinel::Kind::ArrayRemove, 0, 0, elements};
}

} // namespace FieldValue

// The base class is built before the members, so it reads both texts before they are moved from.
CloudError::CloudError(QString code, QString message)
    : std::runtime_error((QStringLiteral("[") + code + QStringLiteral("] ") + message).toStdString())
    , m_code(std::move(code))
    , m_message(std::move(message))
{
}

QString CloudError::toString() const
{
    return QStringLiteral("[") + m_code + QStringLiteral("] ") + m_message;
}

} // namespace cloud
