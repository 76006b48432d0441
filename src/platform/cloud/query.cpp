/*
 * Builds queries step by step and runs them. Each builder method copies the specification, changes
 * the copy and returns a new Query on the same core, so an existing Query keeps its meaning and
 * several can branch from it. Bad arguments throw while the query is built; what depends on the
 * whole specification is checked by constructing a QueryEngine from it, before the backend or the
 * listener registry is asked. Reads go to the core's backend, listening to its registry, which is
 * also told when a get() begins and ends.
 */
#include "platform/cloud/query.h"

#include "platform/cloud/internal/database_core.h"
#include "platform/cloud/internal/listener_registry.h"
#include "platform/cloud/internal/query_engine.h"
#include "platform/cloud/listener.h"
#include "platform/system/off_thread.h"

namespace cloud {

namespace {

constexpr int maxInValues = 30;

[[noreturn]] void invalidQuery(const QString& message)
{
    throw CloudError(QStringLiteral("invalid-argument"), message);
}

// Descends into arrays and maps, so a marker deep inside a value is refused as well as a bare one.
void checkQueryValue(const Value& v)
{
    if (v.isSentinel())
        invalidQuery(QStringLiteral("A field value marker cannot be used in a query."));
    if (v.isArray()) {
        for (const Value& e : v.toList())
            checkQueryValue(e);
    } else if (v.isMap()) {
        for (const Value& e : v.toMap())
            checkQueryValue(e);
    }
}

// Document-id values name a document of the query's collection by id; collection-group queries need
// the document's whole path.
Value documentIdValue(const QuerySpec& spec, const Value& v)
{
    if (!v.isString())
        invalidQuery(QStringLiteral("A document id in a query must be a text."));
    // Both branches give a full path as text. With the parent "clinics/c1/patients", the id "p7"
    // becomes "clinics/c1/patients/p7"; a collection group has no single parent to complete an id
    // with.
    if (spec.isCollectionGroup()) {
        const ResourcePath path = ResourcePath::parse(v.toString());
        if (!path.isDocument())
            invalidQuery(QStringLiteral("\"%1\" is not a document path.").arg(v.toString()));
        return Value(path.toString());
    }
    return Value(spec.parent.child(v.toString()).toString());
}

} // namespace

Query::Query(std::shared_ptr<DatabaseCore> core, std::shared_ptr<const QuerySpec> spec)
    : m_core(std::move(core))
    , m_spec(std::move(spec))
{
}

Query Query::withSpec(QuerySpec spec) const
{
    return Query(m_core, std::make_shared<const QuerySpec>(std::move(spec)));
}

Query Query::where(const QString& field, Op op, const Value& value) const
{
    // The reserved name must be caught before the dotted parse: only a document-id field gets its
    // values turned into paths below.
    return where(field == QLatin1String("__name__") ? FieldPath::documentId() : FieldPath::fromDotted(field), op,
                 value);
}

Query Query::where(const FieldPath& field, Op op, const Value& value) const
{
    checkQueryValue(value);
    QuerySpec spec = *m_spec;
    QueryFilter filter{field, op, value};
    // 1 and 30 values pass, 0 and 31 are refused. The document-id branch below relies on this
    // having proved the value an array.
    if (op == Op::In) {
        if (!value.isArray() || value.toList().isEmpty() || value.toList().size() > maxInValues)
            invalidQuery(QStringLiteral("An \"in\" filter takes an array of 1 to %1 values.").arg(maxInValues));
    }
    if (field.isDocumentId()) {
        if (op == Op::ArrayContains)
            invalidQuery(QStringLiteral("A document id cannot be filtered with array-contains."));
        // Each element is converted by itself, as documentIdValue takes only a text; one bad id
        // refuses the whole filter.
        if (op == Op::In) {
            ValueList ids;
            for (const Value& v : value.toList())
                ids.append(documentIdValue(spec, v));
            filter.value = ids;
        } else {
            filter.value = documentIdValue(spec, value);
        }
    }
    spec.filters.append(filter);
    return withSpec(std::move(spec));
}

Query Query::orderBy(const QString& field, bool descending) const
{
    return orderBy(field == QLatin1String("__name__") ? FieldPath::documentId() : FieldPath::fromDotted(field),
                   descending);
}

Query Query::orderBy(const FieldPath& field, bool descending) const
{
    QuerySpec spec = *m_spec;
    // Appended, so the order of the calls is the order of the keys; limit() and select() replace
    // what was set before.
    spec.orders.append({field, descending});
    return withSpec(std::move(spec));
}

Query Query::limit(int n) const
{
    if (n <= 0)
        invalidQuery(QStringLiteral("A query limit must be above 0."));
    QuerySpec spec = *m_spec;
    spec.limit = n;
    return withSpec(std::move(spec));
}

Query Query::select(const QStringList& fields) const
{
    QuerySpec spec = *m_spec;
    for (const QString& field : fields) {
        if (field.isEmpty())
            invalidQuery(QStringLiteral("A selected field needs a name."));
    }
    spec.fields = fields;
    return withSpec(std::move(spec));
}

Query Query::startAfter(const DocumentSnapshot& document) const
{
    if (!document.exists())
        invalidQuery(QStringLiteral("A query cannot start after a document that does not exist."));
    QuerySpec spec = *m_spec;
    // A cursor from a document carries its path and data and no values; the overload below fills
    // in only the values.
    spec.startAfter = QueryCursor{{}, document.path(), document.data()};
    return withSpec(std::move(spec));
}

Query Query::startAfter(const ValueList& values) const
{
    QuerySpec spec = *m_spec;
    ValueList checked;
    // Values are matched to the orders by position, as they stand now, so orderBy() belongs before
    // this call. Ordered by date and then document id, the second value is completed to a path; a
    // later orderBy() converts nothing again. Values beyond the orders are kept as given.
    const QList<QueryOrder> orders = spec.effectiveOrders();
    for (qsizetype i = 0; i < values.size(); ++i) {
        checkQueryValue(values.at(i));
        if (i < orders.size() && orders.at(i).field.isDocumentId())
            checked.append(documentIdValue(spec, values.at(i)));
        else
            checked.append(values.at(i));
    }
    spec.startAfter = QueryCursor{checked, QString(), std::nullopt};
    return withSpec(std::move(spec));
}

QCoro::Task<QuerySnapshot> Query::get() const
{
    // The coroutine keeps its own references, so the Query it was called on may be gone by the
    // time the backend answers.
    const std::shared_ptr<DatabaseCore> core = m_core;
    const std::shared_ptr<const QuerySpec> spec = m_spec;
    core->checkReadable(spec->isCollectionGroup() ? spec->collectionGroup : spec->parent.toString());
    QueryEngine check(*spec); // cursor checks fail here, before the backend is asked
    DatabaseBackend& backend = core->backend();
    // The listeners of the same query hear what this read gave: a change listener answering the same need
    // not make its reader read again.
    struct Witnessed {
        std::shared_ptr<ListenerRegistry> listeners;
        std::shared_ptr<const QuerySpec> spec;
        bool ended = false;
        void end(const QList<StoredDocument>& found)
        {
            // Set before the call, so the destructor cannot report the same read a second time.
            ended = true;
            listeners->readEnds(*spec, &found);
        }
        // Also runs when the coroutine is destroyed while it waits. The null pointer tells a read
        // without a result from one that found no documents.
        ~Witnessed()
        {
            if (!ended)
                listeners->readEnds(*spec, nullptr); // failed, or dropped unfinished
        }
    };
    // Begun only after the checks above, so a refused query leaves no read open; the guard on the
    // next line then ends it on every way out.
    core->listeners()->readBegins(*spec);
    Witnessed witnessed { core->listeners(), spec };
    QList<StoredDocument> found = co_await backend.runQuery(*spec);
    // Must come before the list is moved into the lambda below, as must taking its size.
    witnessed.end(found);
    const SnapshotMetadata metadata{backend.servesFromCache(), false};
    const qsizetype size = found.size();
    // Owns all it uses, so it can run here or on a worker after this scope has moved on.
    auto snapshotOf = [core, found = std::move(found), metadata] {
        QList<DocumentSnapshot> docs;
        QList<DocumentChange> changes;
        docs.reserve(found.size());
        changes.reserve(found.size());
        for (const StoredDocument& d : found) {
            docs.append(DocumentSnapshot::fromStored(core, d, metadata));
            // A single read has no earlier result to compare with: every document counts as added,
            // with -1 as its old index and its position as the new one, 0 for the first and 2 for
            // the third.
            changes.append({DocumentChange::Type::Added, docs.last(), -1, int(docs.size() - 1)});
        }
        return QuerySnapshot(std::move(docs), std::move(changes), metadata);
    };
    if (size <= snapshotsMadeInPlace)
        co_return snapshotOf();
    // A year of documents (a report's read) is made into its snapshot, and what was read let go, on a worker.
    co_return co_await platform::offThread(std::move(snapshotOf));
}

QCoro::Task<qint64> Query::count() const
{
    const std::shared_ptr<DatabaseCore> core = m_core;
    const std::shared_ptr<const QuerySpec> spec = m_spec;
    // Unlike get(), this names no collection to the core's check and tells the listeners nothing.
    core->checkUsable();
    QueryEngine check(*spec);
    co_return co_await core->backend().runCount(*spec);
}

std::unique_ptr<Listener> Query::listen(QuerySnapshotCallback onSnapshot, ErrorCallback onError,
                                        bool includeMetadataChanges) const
{
    // Built only for the checks its constructor makes, so a bad query throws here, to the caller,
    // and not through onError.
    QueryEngine check(*m_spec);
    if (!m_spec->fields.isEmpty())
        invalidQuery(QStringLiteral("A query that selects fields is read with get(), not listened to."));
    return m_core->listeners()->addQuery(m_spec, std::move(onSnapshot), std::move(onError), includeMetadataChanges);
}

std::unique_ptr<Listener> Query::listenForChanges(std::function<void()> onChange, ErrorCallback onError) const
{
    QueryEngine check(*m_spec);
    if (!m_spec->fields.isEmpty())
        invalidQuery(QStringLiteral("A query that selects fields is read with get(), not listened to."));
    // Takes the same checks as listen(), but the callback gets no snapshot: a reader that wants
    // the documents calls get().
    return m_core->listeners()->addQueryChanges(m_spec, std::move(onChange), std::move(onError));
}

} // namespace cloud
