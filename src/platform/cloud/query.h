#pragma once

#include "platform/cloud/document_snapshot.h"
#include "platform/cloud/field_path.h"
#include "platform/cloud/listener.h"
#include "platform/cloud/query_snapshot.h"
#include "platform/cloud/value.h"

#include <QCoroTask>
#include <QStringList>
#include <functional>
#include <memory>

namespace cloud {

class DatabaseCore;
struct QuerySpec;

// Comparison of a query filter. "In" takes an array of at most 30 values.
enum class Op { Eq, Lt, Le, Gt, Ge, In, ArrayContains };

using QuerySnapshotCallback = std::function<void(const QuerySnapshot&)>;
using ErrorCallback = std::function<void(const CloudError&)>;

// A query over one collection or over every collection with one id (a collection group). Immutable:
// every call returns a new query. A filter or ordering on a field only keeps documents in which the
// field exists; a range filter (<, <=, >, >=) only keeps values of the same kind as its operand
// (all numbers are one kind). Results are ordered by the orderBy fields, then by the document path.
class Query {
public:
    Query() = default;

    Query where(const QString& field, Op op, const Value& value) const;
    Query where(const FieldPath& field, Op op, const Value& value) const;
    Query orderBy(const QString& field, bool descending = false) const;
    Query orderBy(const FieldPath& field, bool descending = false) const;
    Query limit(int n) const;
    // Reads only these top-level fields of each document (and those the query filters and orders by): for a
    // long read of which a few fields matter. The documents answered hold at least these fields; such a
    // query is read with get() (listening to it fails "invalid-argument").
    Query select(const QStringList& fields) const;
    // Starts after that document of an earlier result (by the orderBy values and the document path).
    Query startAfter(const DocumentSnapshot& document) const;
    // Starts after the given values of the orderBy fields, in order (fewer values than orderBy fields
    // compare the leading fields only).
    Query startAfter(const ValueList& values) const;

    // Answers of more documents than this are made into their snapshot on a worker.
    static constexpr qsizetype snapshotsMadeInPlace = 256;

    QCoro::Task<QuerySnapshot> get() const;
    QCoro::Task<qint64> count() const;
    std::unique_ptr<Listener> listen(QuerySnapshotCallback onSnapshot, ErrorCallback onError = {},
                                     bool includeMetadataChanges = false) const;
    // Tells only that the result changed, its first answer counting as one, and hands over no result: for a
    // listener that reads again by itself, where building and comparing a long result for each change is
    // the cost of the change. The first answer is not told when get() of the same query, ending after this
    // call and before the answer, gave the very same result each time, and none is under way (the reader
    // listening has it already).
    std::unique_ptr<Listener> listenForChanges(std::function<void()> onChange, ErrorCallback onError = {}) const;

    const QuerySpec& spec() const { return *m_spec; }

protected:
    Query(std::shared_ptr<DatabaseCore> core, std::shared_ptr<const QuerySpec> spec);
    std::shared_ptr<DatabaseCore> m_core;
    std::shared_ptr<const QuerySpec> m_spec;

private:
    friend class Database;
    friend class CollectionRef;
    Query withSpec(QuerySpec spec) const;
};

} // namespace cloud
