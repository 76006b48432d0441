#pragma once
// Shared readers and writers every record uses to map itself to and from stored documents.
//
// Reading: an absent key or a null value gives the field's fallback; a present value of another kind than
// the field's throws RecordTypeError (strict fields). The "lenient" readers never throw for a wrong kind.
// Writing: full keys are always written (absent optional values as null); the put* helpers write sparse
// keys only when they hold something.

#include "platform/cloud/value.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <optional>
#include <stdexcept>

namespace models {

using cloud::Value;
using cloud::ValueList;
using cloud::ValueMap;

// A stored value of another kind than its field expects. Reaches the service that asked for the record.
class RecordTypeError : public std::runtime_error {
public:
    RecordTypeError(QString key, QString expected, QString actual);
    const QString& key() const { return m_key; }
    const QString& expected() const { return m_expected; }
    const QString& actual() const { return m_actual; }

private:
    QString m_key;
    QString m_expected;
    QString m_actual;
};

// Mapping a document that does not exist. Services check existence first and answer "nothing" instead.
class MissingDocumentError : public std::runtime_error {
public:
    explicit MissingDocumentError(QString id);
    const QString& id() const { return m_id; }

private:
    QString m_id;
};

// Whether a full map is written for a new document or rewrites one that exists.
// Create stamps the creation key with the server-time marker; Rewrite leaves the creation key out, so a
// merge write keeps the creation time the document already has.
enum class WriteKind { Create, Rewrite };

// ---- value-level readers (key names the field in the error) ---------------------------------------------

bool isAbsent(const Value& v); // null, or a pending write marker that has no value yet
QString textOf(const Value& v, const QString& key, const QString& fallback = {});
std::optional<QString> optionalTextOf(const Value& v, const QString& key);
qint64 intOf(const Value& v, const QString& key, qint64 fallback = 0);
double doubleOf(const Value& v, const QString& key, double fallback = 0.0); // any number
std::optional<double> optionalDoubleOf(const Value& v, const QString& key);
bool boolOf(const Value& v, const QString& key, bool fallback = false);
QDateTime timeOf(const Value& v, const QString& key); // absent: the current local time
std::optional<QDateTime> optionalTimeOf(const Value& v, const QString& key);

// The text form of any value, as a generic "to string" gives it: 11 -> "11", 11.0 -> "11.0", true -> "true",
// null -> "null". Used where a field turns whatever is stored into text.
QString textForm(const Value& v);
// A whole number written in decimal, surrounding blanks and a leading sign allowed; nothing otherwise.
std::optional<qint64> parseWholeNumber(const QString& text);

// ---- map readers -----------------------------------------------------------------------------------------

QString readText(const ValueMap& m, const QString& key, const QString& fallback = {});
std::optional<QString> readOptionalText(const ValueMap& m, const QString& key);
// An optional text, trimmed; a text that is blank after trimming stays as the empty text.
std::optional<QString> readOptionalTrimmedText(const ValueMap& m, const QString& key);
qint64 readInt(const ValueMap& m, const QString& key, qint64 fallback = 0);
std::optional<qint64> readOptionalInt(const ValueMap& m, const QString& key);
double readDouble(const ValueMap& m, const QString& key, double fallback = 0.0); // an integer reads as a double
std::optional<double> readOptionalDouble(const ValueMap& m, const QString& key);
bool readBool(const ValueMap& m, const QString& key, bool fallback = false);
bool readTrueFlag(const ValueMap& m, const QString& key); // lenient: only the boolean true is true
QDateTime readTime(const ValueMap& m, const QString& key); // absent: the current local time
std::optional<QDateTime> readOptionalTime(const ValueMap& m, const QString& key);

ValueList readList(const ValueMap& m, const QString& key); // strict array; absent: empty
std::optional<ValueList> readOptionalList(const ValueMap& m, const QString& key);
ValueMap readMap(const ValueMap& m, const QString& key); // strict map; absent: empty
std::optional<ValueMap> readOptionalMap(const ValueMap& m, const QString& key);

enum class Elements {
    Strict, // an element of another kind fails the mapping
    DropOthers, // an element of another kind is left out
};
QStringList readTextList(const ValueMap& m, const QString& key, Elements rule = Elements::Strict);
QList<ValueMap> readMapList(const ValueMap& m, const QString& key, Elements rule);
// Tooth numbers and the like: each element's text form parsed as a whole number; others dropped.
QList<int> readWholeNumberList(const ValueMap& m, const QString& key);

// ---- enumerations by wire name ---------------------------------------------------------------------------

template <class E>
struct EnumWire {
    E value;
    const char* name;
};

template <class E, std::size_t N>
std::optional<E> enumFromWireOpt(const QString& text, const EnumWire<E> (&table)[N],
                                 Qt::CaseSensitivity cs = Qt::CaseSensitive)
{
    for (const auto& entry : table) {
        if (text.compare(QLatin1String(entry.name), cs) == 0)
            return entry.value;
    }
    return std::nullopt;
}

template <class E, std::size_t N>
E enumFromWire(const QString& text, const EnumWire<E> (&table)[N], E fallback,
               Qt::CaseSensitivity cs = Qt::CaseSensitive)
{
    return enumFromWireOpt(text, table, cs).value_or(fallback);
}

template <class E, std::size_t N>
QString enumToWire(E value, const EnumWire<E> (&table)[N])
{
    for (const auto& entry : table) {
        if (entry.value == value)
            return QLatin1String(entry.name);
    }
    return QString();
}

// Absent: fallback; a text that names no value: fallback; another kind: RecordTypeError.
template <class E, std::size_t N>
E readEnum(const ValueMap& m, const QString& key, const EnumWire<E> (&table)[N], E fallback,
           Qt::CaseSensitivity cs = Qt::CaseSensitive)
{
    const auto text = readOptionalText(m, key);
    return text ? enumFromWire(*text, table, fallback, cs) : fallback;
}

// Absent or a text that names no value: nothing.
template <class E, std::size_t N>
std::optional<E> readOptionalEnum(const ValueMap& m, const QString& key, const EnumWire<E> (&table)[N],
                                  Qt::CaseSensitivity cs = Qt::CaseSensitive)
{
    const auto text = readOptionalText(m, key);
    return text ? enumFromWireOpt(*text, table, cs) : std::nullopt;
}

// ---- writers ---------------------------------------------------------------------------------------------

Value timeValue(const QDateTime& t); // a timestamp of the same instant
Value optionalTimeValue(const std::optional<QDateTime>& t);
Value optionalTextValue(const std::optional<QString>& t);
Value optionalDoubleValue(const std::optional<double>& d);
Value optionalIntValue(const std::optional<qint64>& i);
Value textListValue(const QStringList& list);
Value intListValue(const QList<int>& list);
Value serverTime(); // the server-time marker

// The creation key: the server-time marker on Create, left out on Rewrite.
void putCreationTime(ValueMap& m, const QString& key, WriteKind kind);
// Rewrites a full map for an existing document: drops the creation keys the record stamped.
ValueMap withoutKeys(ValueMap m, const QStringList& keys);

// Sparse keys: written only when set (texts, lists, maps: non-empty; flags: true).
void putSparse(ValueMap& m, const QString& key, const std::optional<QString>& text);
void putSparse(ValueMap& m, const QString& key, const QString& text);
void putSparse(ValueMap& m, const QString& key, const QStringList& list);
void putSparse(ValueMap& m, const QString& key, const ValueList& list);
void putSparse(ValueMap& m, const QString& key, const ValueMap& map);
void putSparse(ValueMap& m, const QString& key, const std::optional<double>& number);
void putSparseFlag(ValueMap& m, const QString& key, bool flag);

// ---- JSON ------------------------------------------------------------------------------------------------

// JSON text of a value. Keys named in keyOrder come first, in that order, at every level; the rest follow
// sorted. indent 0 gives compact text. Timestamps are written as ISO-8601 UTC texts; bytes as base64.
QString toJsonText(const Value& v, const QStringList& keyOrder = {}, int indent = 2);
// A value from JSON text; nothing on any decoding error. Whole numbers read as integers.
std::optional<Value> fromJsonText(const QString& text);

// ---- documents -------------------------------------------------------------------------------------------

// Record from a document snapshot (anything with exists(), id() and data()): fails for a missing document.
template <class Record, class Snapshot>
Record fromDocument(const Snapshot& snap)
{
    if (!snap.exists())
        throw MissingDocumentError(snap.id());
    return Record::fromFirestore(snap.id(), snap.data());
}

} // namespace models
