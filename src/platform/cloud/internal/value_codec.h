#pragma once

#include "platform/cloud/value.h"

#include <QByteArray>
#include <QSet>

namespace cloud {

// Compact binary form of document data (what backends store), and order-preserving index keys.
class ValueCodec {
public:
    static QByteArray encodeDocument(const ValueMap& data);
    // Fails with "data-loss" when the bytes are not a document this codec wrote.
    static ValueMap decodeDocument(const char* data, qsizetype size);
    // Only the top-level fields named (skipping the others unread): what a query needs to match and
    // order a candidate.
    static ValueMap decodeFields(const char* data, qsizetype size, const QSet<QString>& names);

    // An index key: comparing two keys byte by byte never contradicts compareValues of their values
    // (a < b gives key(a) <= key(b)). Equal values give equal keys; long strings and bytes are cut and
    // arrays and maps keep only their kind, so equal keys may still differ in value: callers re-check.
    static QByteArray indexKey(const Value& value);
    // Whether indexKey(value) tells value apart from every other value (not cut, not a container).
    static bool isExactKey(const Value& value);
    // The first key of value's kind class (numbers are one class), and the first key after it.
    static QByteArray kindStart(const Value& value);
    static QByteArray kindEnd(const Value& value);

    static constexpr qsizetype maxKeyTextBytes = 128;
};

} // namespace cloud
