/*
 * Converts between stored values and C++ types for the record classes, and between values and JSON
 * text. The read functions look a key up and pass the value to the matching conversion, which
 * returns a fallback or nothing when it is absent and, for most kinds, throws RecordTypeError when
 * the kind is wrong. The write helpers either store null for a missing value or, in the sparse
 * variants, leave the key out. JSON output walks a value recursively with a chosen key order; JSON
 * input rebuilds values from the kinds JSON knows, so timestamps and bytes come back as text.
 */
#include "models/record_mapping.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <vector>

namespace models {

// The base class is built before the members, so the message is made while the three texts are
// still intact; only then are they moved into the fields.
RecordTypeError::RecordTypeError(QString key, QString expected, QString actual)
    : std::runtime_error(QStringLiteral("type error in \"%1\": expected %2, found %3")
                             .arg(key, expected, actual)
                             .toStdString())
    , m_key(std::move(key))
    , m_expected(std::move(expected))
    , m_actual(std::move(actual))
{
}

MissingDocumentError::MissingDocumentError(QString id)
    : std::runtime_error(QStringLiteral("document \"%1\" does not exist").arg(id).toStdString())
    , m_id(std::move(id))
{
}

namespace {

// Marked as never returning, so the callers can go straight on to read the value after their kind
// check.
[[noreturn]] void wrongKind(const QString& key, const char* expected, const Value& v)
{
    throw RecordTypeError(key, QLatin1String(expected), v.kindName());
}

// A missing key gives a shared null value that outlives the call, so missing and stored null look
// the same to the readers. Otherwise the reference points into m and must not outlive it.
const Value& valueOrNull(const ValueMap& m, const QString& key)
{
    static const Value null;
    const auto it = m.constFind(key);
    return it == m.constEnd() ? null : *it;
}

} // namespace

// A sentinel stands in for something that is not readable yet, so readers treat it like null
// instead of reporting a wrong kind.
bool isAbsent(const Value& v)
{
    return v.isNull() || v.isSentinel();
}

// The fallback replaces an absent value only; a stored empty text is returned as it is.
QString textOf(const Value& v, const QString& key, const QString& fallback)
{
    if (isAbsent(v))
        return fallback;
    if (!v.isString())
        wrongKind(key, "string", v);
    return v.toString();
}

std::optional<QString> optionalTextOf(const Value& v, const QString& key)
{
    if (isAbsent(v))
        return std::nullopt;
    return textOf(v, key);
}

// Stricter than the double readers: they ask isNumber, this one asks isInteger, so a fraction is
// never cut off silently.
qint64 intOf(const Value& v, const QString& key, qint64 fallback)
{
    if (isAbsent(v))
        return fallback;
    if (!v.isInteger())
        wrongKind(key, "int", v);
    return v.toInteger();
}

double doubleOf(const Value& v, const QString& key, double fallback)
{
    return optionalDoubleOf(v, key).value_or(fallback);
}

std::optional<double> optionalDoubleOf(const Value& v, const QString& key)
{
    if (isAbsent(v))
        return std::nullopt;
    if (!v.isNumber())
        wrongKind(key, "number", v);
    return v.toDouble();
}

bool boolOf(const Value& v, const QString& key, bool fallback)
{
    if (isAbsent(v))
        return fallback;
    if (!v.isBool())
        wrongKind(key, "bool", v);
    return v.toBool();
}

QDateTime timeOf(const Value& v, const QString& key)
{
    // A creation time the server has not assigned yet (a local write) holds no value: it reads as now.
    return optionalTimeOf(v, key).value_or(QDateTime::currentDateTime());
}

std::optional<QDateTime> optionalTimeOf(const Value& v, const QString& key)
{
    if (isAbsent(v))
        return std::nullopt;
    if (!v.isTimestamp())
        wrongKind(key, "timestamp", v);
    return v.toTimestamp().toDateTime();
}

// A plain text form for any value, with strings unquoted at every level. The text "a, b" inside an
// array therefore looks like two elements, and the result cannot be parsed back.
QString textForm(const Value& v)
{
    switch (v.kind()) {
    case cloud::ValueKind::Null:
        return QStringLiteral("null");
    case cloud::ValueKind::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case cloud::ValueKind::Integer:
        return QString::number(v.toInteger());
    case cloud::ValueKind::Double: {
        const double d = v.toDouble();
        // Whole doubles keep a ".0" so they stay apart from integers: the double 5 gives "5.0",
        // the integer 5 gives "5". From 1e21 on the shortest form is used instead of a long row of
        // digits.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e21)
            return QString::number(d, 'f', 0) + QStringLiteral(".0");
        if (std::isnan(d))
            return QStringLiteral("NaN");
        if (std::isinf(d))
            return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case cloud::ValueKind::Timestamp:
        return v.toTimestamp().toDateTime().toString(Qt::ISODateWithMs);
    case cloud::ValueKind::String:
        return v.toString();
    case cloud::ValueKind::Bytes:
        return QString::fromLatin1(v.toBytes().toBase64());
    case cloud::ValueKind::Array: {
        QStringList parts;
        for (const Value& e : v.toList())
            parts << textForm(e);
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case cloud::ValueKind::Map: {
        QStringList parts;
        const ValueMap map = v.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            parts << it.key() + QStringLiteral(": ") + textForm(it.value());
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    case cloud::ValueKind::Sentinel:
        return QStringLiteral("null");
    }
    return QString();
}

// Accepts an optional sign and ASCII digits, with blanks around them: " +12 " gives 12, while
// "1.5", "1e3" and "1 000" give nothing.
std::optional<qint64> parseWholeNumber(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    int start = (t.front() == QLatin1Char('+') || t.front() == QLatin1Char('-')) ? 1 : 0;
    // A lone sign has no digits for the loop below to refuse, so it is turned away here.
    if (start == t.size())
        return std::nullopt;
    for (int i = start; i < t.size(); ++i) {
        if (t.at(i) < QLatin1Char('0') || t.at(i) > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    // After the digit check only the size can still fail: a number beyond 64 bits gives nothing
    // instead of a wrapped value.
    const qint64 n = t.toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

QString readText(const ValueMap& m, const QString& key, const QString& fallback)
{
    return textOf(valueOrNull(m, key), key, fallback);
}

std::optional<QString> readOptionalText(const ValueMap& m, const QString& key)
{
    return optionalTextOf(valueOrNull(m, key), key);
}

// A text of blanks becomes an empty text, not an absent one; callers that want nothing for it must
// test for that themselves.
std::optional<QString> readOptionalTrimmedText(const ValueMap& m, const QString& key)
{
    auto text = readOptionalText(m, key);
    if (text)
        *text = text->trimmed();
    return text;
}

qint64 readInt(const ValueMap& m, const QString& key, qint64 fallback)
{
    return intOf(valueOrNull(m, key), key, fallback);
}

// Absence is tested before intOf, whose fallback could not be told from the same number stored in
// the field.
std::optional<qint64> readOptionalInt(const ValueMap& m, const QString& key)
{
    const Value& v = valueOrNull(m, key);
    if (isAbsent(v))
        return std::nullopt;
    return intOf(v, key);
}

double readDouble(const ValueMap& m, const QString& key, double fallback)
{
    return doubleOf(valueOrNull(m, key), key, fallback);
}

std::optional<double> readOptionalDouble(const ValueMap& m, const QString& key)
{
    return optionalDoubleOf(valueOrNull(m, key), key);
}

bool readBool(const ValueMap& m, const QString& key, bool fallback)
{
    return boolOf(valueOrNull(m, key), key, fallback);
}

// Unlike readBool this never throws: anything but a stored true, such as the text "true" or the
// number 1, reads as false.
bool readTrueFlag(const ValueMap& m, const QString& key)
{
    const Value& v = valueOrNull(m, key);
    return v.isBool() && v.toBool();
}

QDateTime readTime(const ValueMap& m, const QString& key)
{
    return timeOf(valueOrNull(m, key), key);
}

std::optional<QDateTime> readOptionalTime(const ValueMap& m, const QString& key)
{
    return optionalTimeOf(valueOrNull(m, key), key);
}

// Absent and empty look alike here; readOptionalList keeps them apart.
ValueList readList(const ValueMap& m, const QString& key)
{
    return readOptionalList(m, key).value_or(ValueList());
}

std::optional<ValueList> readOptionalList(const ValueMap& m, const QString& key)
{
    const Value& v = valueOrNull(m, key);
    if (isAbsent(v))
        return std::nullopt;
    if (!v.isArray())
        wrongKind(key, "array", v);
    return v.toList();
}

ValueMap readMap(const ValueMap& m, const QString& key)
{
    return readOptionalMap(m, key).value_or(ValueMap());
}

std::optional<ValueMap> readOptionalMap(const ValueMap& m, const QString& key)
{
    const Value& v = valueOrNull(m, key);
    if (isAbsent(v))
        return std::nullopt;
    if (!v.isMap())
        wrongKind(key, "map", v);
    return v.toMap();
}

// The rule covers single elements only: a field that is not an array throws under either rule. A
// null element counts as a wrong one, so it throws under Strict and is skipped otherwise.
QStringList readTextList(const ValueMap& m, const QString& key, Elements rule)
{
    QStringList out;
    for (const Value& e : readList(m, key)) {
        if (e.isString())
            out << e.toString();
        else if (rule == Elements::Strict)
            wrongKind(key, "string element", e);
    }
    return out;
}

QList<ValueMap> readMapList(const ValueMap& m, const QString& key, Elements rule)
{
    QList<ValueMap> out;
    for (const Value& e : readList(m, key)) {
        if (e.isMap())
            out << e.toMap();
        else if (rule == Elements::Strict)
            wrongKind(key, "map element", e);
    }
    return out;
}

// Goes through the text form, so 12 and "12" both give 12. The double 12 becomes "12.0" and is
// dropped, as are null, other texts and numbers outside the int range. No element makes it throw,
// though a field that is not an array does.
QList<int> readWholeNumberList(const ValueMap& m, const QString& key)
{
    QList<int> out;
    for (const Value& e : readList(m, key)) {
        const auto n = parseWholeNumber(textForm(e));
        if (n && *n >= std::numeric_limits<int>::min() && *n <= std::numeric_limits<int>::max())
            out << int(*n);
    }
    return out;
}

Value timeValue(const QDateTime& t)
{
    return Value(cloud::Timestamp::fromDateTime(t));
}

// Nothing becomes a null value, so the key is still written and can replace what was stored. The
// optional helpers below do the same; putSparse is for leaving the key out.
Value optionalTimeValue(const std::optional<QDateTime>& t)
{
    return t ? timeValue(*t) : Value();
}

Value optionalTextValue(const std::optional<QString>& t)
{
    return t ? Value(*t) : Value();
}

Value optionalDoubleValue(const std::optional<double>& d)
{
    return d ? Value(*d) : Value();
}

Value optionalIntValue(const std::optional<qint64>& i)
{
    return i ? Value(*i) : Value();
}

Value textListValue(const QStringList& list)
{
    ValueList out;
    out.reserve(list.size());
    for (const QString& s : list)
        out << Value(s);
    return Value(out);
}

Value intListValue(const QList<int>& list)
{
    ValueList out;
    out.reserve(list.size());
    for (int n : list)
        out << Value(n);
    return Value(out);
}

Value serverTime()
{
    return cloud::FieldValue::serverTimestamp();
}

// Rewrite adds nothing, but it does not remove a time already in m either.
void putCreationTime(ValueMap& m, const QString& key, WriteKind kind)
{
    if (kind == WriteKind::Create)
        m.insert(key, serverTime());
}

// The map is taken by value, so the caller's own map keeps its keys.
ValueMap withoutKeys(ValueMap m, const QStringList& keys)
{
    for (const QString& k : keys)
        m.remove(k);
    return m;
}

// The sparse writers skip an empty value and leave m untouched, so an entry already under the key
// stays. Only emptiness counts here: a text of blanks is written.
void putSparse(ValueMap& m, const QString& key, const std::optional<QString>& text)
{
    if (text && !text->isEmpty())
        m.insert(key, *text);
}

void putSparse(ValueMap& m, const QString& key, const QString& text)
{
    if (!text.isEmpty())
        m.insert(key, text);
}

void putSparse(ValueMap& m, const QString& key, const QStringList& list)
{
    if (!list.isEmpty())
        m.insert(key, textListValue(list));
}

void putSparse(ValueMap& m, const QString& key, const ValueList& list)
{
    if (!list.isEmpty())
        m.insert(key, list);
}

void putSparse(ValueMap& m, const QString& key, const ValueMap& map)
{
    if (!map.isEmpty())
        m.insert(key, map);
}

// Zero is a real number and is written; only a missing one is skipped.
void putSparse(ValueMap& m, const QString& key, const std::optional<double>& number)
{
    if (number)
        m.insert(key, *number);
}

// False is expressed by the missing key, which readTrueFlag reads back as false.
void putSparseFlag(ValueMap& m, const QString& key, bool flag)
{
    if (flag)
        m.insert(key, true);
}

// ---- JSON ------------------------------------------------------------------------------------------------

namespace {

// The bounds check covers a high surrogate in the last place, which has no partner to look at.
bool isLowSurrogateAt(const QString& s, qsizetype i)
{
    return i < s.size() && s.at(i).isLowSurrogate();
}

// As QJsonDocument escapes a string (quotes, backslash and the control characters; a lone surrogate as a
// lower-case hexadecimal escape), without building a document for every string: large saves hold
// thousands of them.
QString jsonString(const QString& s)
{
    static const char hexDigits[] = "0123456789abcdef";
    QString out;
    out.reserve(s.size() + 2);
    out += QLatin1Char('"');
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t u = s.at(i).unicode();
        // Most characters leave the loop here. Surrogates are held back because a pair is copied
        // whole, while a lone one has to be escaped.
        if (u >= 0x20 && u != u'"' && u != u'\\' && !QChar::isSurrogate(u)) {
            out += QChar(u);
            continue;
        }
        if (QChar::isHighSurrogate(u) && isLowSurrogateAt(s, i + 1)) {
            out += QChar(u);
            // Advancing i takes the second half of the pair along, so the loop does not meet it
            // again as a lone surrogate.
            out += s.at(++i);
            continue;
        }
        out += QLatin1Char('\\');
        switch (u) {
        case u'"': out += QLatin1Char('"'); break;
        case u'\\': out += QLatin1Char('\\'); break;
        case 0x08: out += QLatin1Char('b'); break;
        case 0x0c: out += QLatin1Char('f'); break;
        case 0x0a: out += QLatin1Char('n'); break;
        case 0x0d: out += QLatin1Char('r'); break;
        case 0x09: out += QLatin1Char('t'); break;
        default:
            out += QLatin1Char('u');
            for (int shift = 12; shift >= 0; shift -= 4)
                out += QLatin1Char(hexDigits[(u >> shift) & 0xf]);
        }
    }
    out += QLatin1Char('"');
    return out;
}

// JSON has no NaN or infinity, so both become null. A whole double is written without a fraction,
// 5.0 as 5, and fromJsonText reads that as an integer.
QString jsonNumber(double d)
{
    if (!std::isfinite(d))
        return QStringLiteral("null");
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

// Where a key goes in a written object: its place in the caller's order, else after all of those.
using JsonKeyRanks = QHash<QString, int>;

// Appends v to out; the caller has already written the padding in front of it. With an indent of 2
// at depth 1, elements get 4 spaces and the closing bracket 2. An indent of 0 empties the padding
// and line breaks, which gives compact text on one line.
void writeJson(QString& out, const Value& v, const JsonKeyRanks& ranks, int indent, int depth)
{
    const QString pad = indent > 0 ? QString(indent * (depth + 1), QLatin1Char(' ')) : QString();
    const QString closePad = indent > 0 ? QString(indent * depth, QLatin1Char(' ')) : QString();
    const QString nl = indent > 0 ? QStringLiteral("\n") : QString();
    const QString colon = indent > 0 ? QStringLiteral(": ") : QStringLiteral(":");
    switch (v.kind()) {
    case cloud::ValueKind::Null:
    case cloud::ValueKind::Sentinel:
        out += QStringLiteral("null");
        return;
    case cloud::ValueKind::Bool:
        out += v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        return;
    case cloud::ValueKind::Integer:
        out += QString::number(v.toInteger());
        return;
    case cloud::ValueKind::Double:
        out += jsonNumber(v.toDouble());
        return;
    case cloud::ValueKind::Timestamp:
        // Written in UTC, so the text does not depend on the time zone of the machine.
        out += jsonString(v.toTimestamp().toUtc().toString(Qt::ISODateWithMs));
        return;
    case cloud::ValueKind::String:
        out += jsonString(v.toString());
        return;
    case cloud::ValueKind::Bytes:
        out += jsonString(QString::fromLatin1(v.toBytes().toBase64()));
        return;
    case cloud::ValueKind::Array: {
        const ValueList list = v.toList();
        if (list.isEmpty()) {
            out += QStringLiteral("[]");
            return;
        }
        out += QLatin1Char('[');
        out += nl;
        for (qsizetype i = 0; i < list.size(); ++i) {
            out += pad;
            writeJson(out, list.at(i), ranks, indent, depth + 1);
            if (i + 1 < list.size())
                out += QLatin1Char(',');
            out += nl;
        }
        out += closePad;
        out += QLatin1Char(']');
        return;
    }
    case cloud::ValueKind::Map: {
        const ValueMap map = v.toMap();
        if (map.isEmpty()) {
            out += QStringLiteral("{}");
            return;
        }
        // The ordered keys first, in their order; the others after them in the map's own order.
        std::vector<ValueMap::const_iterator> entries;
        entries.reserve(size_t(map.size()));
        // The iterators point into the local map, which must stay unchanged until the entries are
        // written.
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            entries.push_back(it);
        if (!ranks.isEmpty()) {
            // Ranks run from 0 to size - 1, so the size itself places unlisted keys last, and the
            // stable sort keeps their order. With the key order b, a, a map of a, b, c is written
            // as b, a, c.
            const int unranked = int(ranks.size());
            std::stable_sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
                return ranks.value(a.key(), unranked) < ranks.value(b.key(), unranked);
            });
        }
        out += QLatin1Char('{');
        out += nl;
        for (size_t i = 0; i < entries.size(); ++i) {
            out += pad;
            out += jsonString(entries[i].key());
            out += colon;
            // The same ranks go down to nested objects, so a listed key is moved forward at every
            // level.
            writeJson(out, entries[i].value(), ranks, indent, depth + 1);
            if (i + 1 < entries.size())
                out += QLatin1Char(',');
            out += nl;
        }
        out += closePad;
        out += QLatin1Char('}');
        return;
    }
    }
}

// Builds a value from parsed JSON, level by level. Null and undefined both end as a null value.
Value fromJsonValue(const QJsonValue& j)
{
    switch (j.type()) {
    case QJsonValue::Bool:
        return Value(j.toBool());
    case QJsonValue::Double: {
        const double d = j.toDouble();
        // JSON has a single number type, so whole numbers are turned back into integers: 3 and 3.0
        // give the integer 3, while 2.5 stays a double. The bound also keeps the cast within the
        // range of qint64; larger numbers stay doubles.
        if (d == std::floor(d) && std::fabs(d) <= 9007199254740992.0)
            return Value(qint64(d));
        return Value(d);
    }
    case QJsonValue::String:
        return Value(j.toString());
    case QJsonValue::Array: {
        ValueList list;
        for (const QJsonValue& e : j.toArray())
            list << fromJsonValue(e);
        return Value(list);
    }
    case QJsonValue::Object: {
        ValueMap map;
        // Kept in a variable so that both ends of the loop belong to the same object.
        const QJsonObject o = j.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            map.insert(it.key(), fromJsonValue(it.value()));
        return Value(map);
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return Value();
}

} // namespace

QString toJsonText(const Value& v, const QStringList& keyOrder, int indent)
{
    // Each new key takes the current size as its rank, so the ranks count up from 0 without gaps,
    // which the writer relies on to place unlisted keys.
    JsonKeyRanks ranks;
    for (const QString& key : keyOrder)
        if (!ranks.contains(key)) // a repeated key keeps its first place
            ranks.insert(key, int(ranks.size()));
    QString out;
    writeJson(out, v, ranks, indent, 0);
    return out;
}

std::optional<Value> fromJsonText(const QString& text)
{
    // A bare scalar is valid JSON too: wrap it so that QJsonDocument accepts every top-level value.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(("[" + text + "\n]").toUtf8(), &error);
    // The size check belongs to the wrapping: "1, 2" would pass as an array of two and an empty
    // text as an array of none, and neither is a single JSON value.
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    return fromJsonValue(doc.array().at(0));
}

} // namespace models
