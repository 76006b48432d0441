#pragma once

#include "platform/cloud/internal/query_engine.h"
#include "platform/cloud/value.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace cloud {

// The field-index rows of a document, as server-style backends store them next to the document: one
// per field value (mode 0, nested map fields included) and one per distinct array element (mode 1).
struct IndexRow {
    QString field;
    int mode = 0;
    QByteArray key;

    friend bool operator<(const IndexRow& a, const IndexRow& b)
    {
        if (a.field != b.field)
            return a.field < b.field;
        if (a.mode != b.mode)
            return a.mode < b.mode;
        return a.key < b.key;
    }
    friend bool operator==(const IndexRow& a, const IndexRow& b)
    {
        return a.mode == b.mode && a.field == b.field && a.key == b.key;
    }
};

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

} // namespace cloud
