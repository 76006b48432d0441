#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <compare>
#include <stdexcept>
#include <variant>

namespace cloud {

// A point in time with microsecond precision, UTC. Records convert to QDateTime at their edge only.
struct Timestamp {
    qint64 micros = 0; // since the Unix epoch

    static Timestamp fromDateTime(const QDateTime& dt);
    static Timestamp now();
    QDateTime toDateTime() const; // local time, millisecond precision (what screens show)
    QDateTime toUtc() const;

    friend auto operator<=>(const Timestamp&, const Timestamp&) = default;
};

class Value;
using ValueList = QList<Value>;
using ValueMap = QMap<QString, Value>; // null and absent stay different: absent keys are simply not in the map

// Write-only markers the database resolves when it applies a write.
struct Sentinel {
    enum class Kind { ServerTimestamp, DeleteField, IncrementInt, IncrementDouble, ArrayUnion, ArrayRemove };
    Kind kind = Kind::ServerTimestamp;
    qint64 intOperand = 0;
    double doubleOperand = 0;
    QList<Value> elements; // array union / remove
    friend bool operator==(const Sentinel& a, const Sentinel& b);
};

enum class ValueKind { Null, Bool, Integer, Double, Timestamp, String, Bytes, Array, Map, Sentinel };

// One document value. Integers and doubles are kept apart: 5 and 5.0 are different kinds that compare
// equal by value in queries.
class Value {
public:
    Value() = default; // null
    Value(std::nullptr_t) { }
    Value(bool b) : m_data(b) { }
    Value(int i) : m_data(qint64(i)) { }
    Value(qint64 i) : m_data(i) { }
    Value(double d) : m_data(d) { }
    Value(Timestamp t) : m_data(t) { }
    Value(const QString& s) : m_data(s) { }
    Value(const char* s) : m_data(QString::fromUtf8(s)) { }
    Value(const QByteArray& b) : m_data(b) { }
    Value(const ValueList& l) : m_data(l) { }
    Value(const ValueMap& m) : m_data(m) { }
    Value(const Sentinel& s) : m_data(s) { }

    ValueKind kind() const { return ValueKind(m_data.index()); }
    bool isNull() const { return kind() == ValueKind::Null; }
    bool isBool() const { return kind() == ValueKind::Bool; }
    bool isInteger() const { return kind() == ValueKind::Integer; }
    bool isDouble() const { return kind() == ValueKind::Double; }
    bool isNumber() const { return isInteger() || isDouble(); }
    bool isTimestamp() const { return kind() == ValueKind::Timestamp; }
    bool isString() const { return kind() == ValueKind::String; }
    bool isBytes() const { return kind() == ValueKind::Bytes; }
    bool isArray() const { return kind() == ValueKind::Array; }
    bool isMap() const { return kind() == ValueKind::Map; }
    bool isSentinel() const { return kind() == ValueKind::Sentinel; }

    // Unchecked reads: the caller has checked the kind. A wrong kind gives the kind's empty value.
    bool toBool() const;
    qint64 toInteger() const;
    double toDouble() const; // integers widen
    Timestamp toTimestamp() const;
    QString toString() const;
    QByteArray toBytes() const;
    ValueList toList() const;
    ValueMap toMap() const;
    const Sentinel* sentinel() const;

    QString kindName() const; // "null", "bool", "int", "double", "timestamp", "string", "bytes", "array", "map"

    friend bool operator==(const Value& a, const Value& b); // same kind and same content (1 != 1.0)

private:
    std::variant<std::monostate, bool, qint64, double, Timestamp, QString, QByteArray, ValueList, ValueMap, Sentinel>
        m_data;
};

// The order every query and ordering uses across kinds:
// null < bool < numbers (by value, whatever their kind) < timestamps < strings (by UTF-8 bytes) < bytes
// < arrays (element by element) < maps (by sorted key, then value).
std::strong_ordering compareValues(const Value& a, const Value& b);

namespace FieldValue {
Value serverTimestamp();
Value deleteField();
Value increment(qint64 by);
Value increment(int by);
Value increment(double by);
Value arrayUnion(const ValueList& elements);
Value arrayRemove(const ValueList& elements);
} // namespace FieldValue

// A failure of the cloud layer. code() is one of the texts screens test:
// "not-found", "already-exists", "permission-denied", "unavailable", "aborted", "invalid-argument",
// "failed-precondition", "resource-exhausted", "internal", "unauthenticated", "duplicate-app",
// and the user directory's "email-already-in-use", "email-held-by-portal-login", "invalid-email",
// "weak-password", "invalid-credential".
class CloudError : public std::runtime_error {
public:
    CloudError(QString code, QString message);
    const QString& code() const { return m_code; }
    const QString& message() const { return m_message; }
    QString toString() const; // "[code] message", the text screens search for "permission-denied"

private:
    QString m_code;
    QString m_message;
};

} // namespace cloud
