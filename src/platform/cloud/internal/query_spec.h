#pragma once

#include "platform/cloud/field_path.h"
#include "platform/cloud/query.h"
#include "platform/cloud/resource_path.h"
#include "platform/cloud/value.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QStringList>
#include <optional>

namespace cloud {

struct QueryFilter {
    FieldPath field;
    Op op = Op::Eq;
    Value value;
};

struct QueryOrder {
    FieldPath field;
    bool descending = false;
};

// Where a query starts: after these orderBy values, and after this document path among equal values
// (empty path: after every document with equal values).
struct QueryCursor {
    ValueList values;
    QString documentPath;
    std::optional<ValueMap> documentData; // cursor from a snapshot: values are taken at run time
};

// Everything a backend needs to run a query. Checked when the query is built.
struct QuerySpec {
    ResourcePath parent;      // the collection; empty for a collection-group query
    QString collectionGroup;  // the collection id of a collection-group query
    QList<QueryFilter> filters;
    QList<QueryOrder> orders; // as given
    std::optional<int> limit;
    std::optional<QueryCursor> startAfter;
    // The top-level fields the reader looks at (none: whole documents). Rows then hold at least these and
    // the fields the query filters and orders by; such rows are never kept as if they were whole.
    QStringList fields;

    bool isCollectionGroup() const { return !collectionGroup.isEmpty(); }
    // The orderBy fields as given, or the inequality field when none is given; the document path last,
    // in the direction of the last one.
    QList<QueryOrder> effectiveOrders() const;
    // Whether documents directly inside this collection path belong to the query's scope.
    bool coversCollection(const QString& collectionPath, const QString& collectionId) const;
    // The top-level fields (UTF-8) a backend decodes of each row: `fields` with those filtered and ordered
    // by; none when whole documents are read.
    std::optional<QSet<QByteArray>> decodedFields() const;
};

} // namespace cloud
