#pragma once

#include "platform/cloud/internal/query_engine.h"
#include "platform/cloud/value.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace cloud {

// One row of a field index: the field (by name, or by the id a backend keeps it under), the mode (0: the
// field's value, 1: one element of an array value; backends may add their own) and the value's key.
// Each field type is a type of its own, so backends that key rows differently never share a name.
template <class Field>
struct FieldIndexRow {
    Field field{};
    int mode = 0;
    QByteArray key;

    friend bool operator<(const FieldIndexRow& a, const FieldIndexRow& b)
    {
        if (a.field != b.field)
            return a.field < b.field;
        if (a.mode != b.mode)
            return a.mode < b.mode;
        return a.key < b.key;
    }
    friend bool operator==(const FieldIndexRow& a, const FieldIndexRow& b)
    {
        return a.mode == b.mode && a.field == b.field && a.key == b.key;
    }
};

// The field-index rows of a document, as server-style backends store them next to the document: one
// per field value (mode 0, nested map fields included) and one per distinct array element (mode 1).
using IndexRow = FieldIndexRow<QString>;

// Sorted, without duplicates; empty for a missing document.
std::vector<IndexRow> indexRows(const std::optional<ValueMap>& data);

// The index key range [low, high] (both inclusive) that holds every value the range filters on the
// first ordering field and the cursor can accept; low > high when nothing can match.
struct IndexKeyRange {
    QByteArray low = QByteArray(1, '\0');
    QByteArray high = QByteArray(1, char(0xff));
    bool isEmpty() const { return low > high; }
};
IndexKeyRange orderKeyRange(const QuerySpec& spec, const QueryOrder& first);

// The equality filter (==, in, array-contains) on a field that drives an index lookup, or none.
const QueryFilter* equalityDriver(const QuerySpec& spec);
// The distinct index keys an equality filter looks up, and the index mode it reads.
QList<QByteArray> equalityKeys(const QueryFilter& filter);
int equalityMode(const QueryFilter& filter);

// A count the index answers alone (one filter whose keys decide exactly, no order or cursor).
struct IndexCount {
    QString field;
    int mode = 0;
    QByteArray low;
    QByteArray high;
    bool lowInclusive = true;
    bool highInclusive = true;
};
std::optional<IndexCount> exactIndexCount(const QuerySpec& spec);

bool isRangeOp(Op op);

// The document path a query ordered by document id resumes after; empty when it starts at the beginning.
QString pathCursor(const QuerySpec& spec);

} // namespace cloud
