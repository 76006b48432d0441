#pragma once

#include "models/record_mapping.h"

namespace models {

// A list of nested records under key, each element through Record::fromMap, order kept. With
// Elements::Strict an element that is not a map fails the mapping; with DropOthers it is left out.
template <class Record>
QList<Record> readRecordList(const ValueMap& m, const QString& key, Elements rule = Elements::Strict)
{
    QList<Record> records;
    for (const ValueMap& e : readMapList(m, key, rule))
        records << Record::fromMap(e);
    return records;
}

// The list of each record's toMap().
template <class Record>
Value recordListValue(const QList<Record>& records)
{
    ValueList list;
    list.reserve(records.size());
    for (const Record& r : records)
        list << Value(r.toMap());
    return Value(list);
}

} // namespace models
