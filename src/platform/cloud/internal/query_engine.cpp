/*
 * Evaluates a query over documents in memory. The constructor fixes the effective orders and the
 * cursor's values, and the const methods then only read them. finish drops candidates by scope,
 * filters and cursor and passes the rest to orderMatched, which sorts and cuts; merge instead
 * updates an earlier result from a set of changed documents, using the same tests. The orders end
 * with the document path, so documents with different paths never tie and a limit cuts at a
 * definite place.
 */
#include "platform/cloud/internal/query_engine.h"

#include <algorithm>
#include <vector>

namespace cloud {

namespace {

// Puts integers and doubles in one rank, so that a range filter of 5 can match 5.5 but not the
// text "6".
int rankOf(const Value& v)
{
    switch (v.kind()) {
    case ValueKind::Integer:
    case ValueKind::Double:
        return int(ValueKind::Integer);
    default:
        return int(v.kind());
    }
}

int sign(std::strong_ordering o)
{
    return o < 0 ? -1 : (o > 0 ? 1 : 0);
}

} // namespace

QueryEngine::QueryEngine(const QuerySpec& spec)
    : m_spec(spec)
    , m_orders(spec.effectiveOrders())
{
    if (!spec.startAfter)
        return;
    m_hasCursor = true;
    const QueryCursor& cursor = *spec.startAfter;
    // A snapshot cursor gets one value for every order, the path included, so it marks a single
    // position. A field the snapshot lacks counts as null.
    if (cursor.documentData) {
        for (const QueryOrder& order : std::as_const(m_orders)) {
            if (order.field.isDocumentId())
                m_cursorValues.append(Value(cursor.documentPath));
            else
                m_cursorValues.append(fieldValue(*cursor.documentData, order.field).value_or(Value()));
        }
        m_cursorPath = cursor.documentPath;
    } else {
        // The size compared against includes the path added by effectiveOrders: ordering by one
        // field allows two values, the second a path. Fewer values are fine, but more would make
        // isAfterCursor index past the orders.
        if (cursor.values.size() > m_orders.size())
            throw CloudError(QStringLiteral("invalid-argument"),
                             QStringLiteral("The cursor has more values than the query has orderBy fields."));
        m_cursorValues = cursor.values;
    }
}

// Walks nested maps one segment at a time. nullopt means the field is absent or a step on the way
// is not a map; a field that holds null is present and comes back as a null Value.
std::optional<Value> QueryEngine::fieldValue(const ValueMap& data, const FieldPath& field)
{
    const QStringList& segments = field.segments();
    const ValueMap* map = &data;
    ValueMap holder;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        auto it = map->constFind(segments.at(i));
        if (it == map->constEnd())
            return std::nullopt;
        if (i + 1 == segments.size())
            return it.value();
        if (!it.value().isMap())
            return std::nullopt;
        // holder keeps the nested map alive while map points at it in the next round.
        holder = it.value().toMap();
        map = &holder;
    }
    // Reached only when the field has no segments.
    return std::nullopt;
}

std::optional<Value> QueryEngine::fieldValue(const StoredDocument& doc, const FieldPath& field)
{
    if (field.isDocumentId())
        return Value(doc.path);
    return fieldValue(doc.data, field);
}

bool QueryEngine::filterMatches(const QueryFilter& filter, const std::optional<Value>& value)
{
    // A missing field fails every operator, even a comparison with null.
    if (!value)
        return false;
    const Value& v = *value;
    switch (filter.op) {
    case Op::Eq:
        return compareValues(v, filter.value) == 0;
    case Op::Lt:
        // compareValues also orders values of different kinds, so without the rank test a null
        // could count as less than 5.
        return rankOf(v) == rankOf(filter.value) && compareValues(v, filter.value) < 0;
    case Op::Le:
        return rankOf(v) == rankOf(filter.value) && compareValues(v, filter.value) <= 0;
    case Op::Gt:
        return rankOf(v) == rankOf(filter.value) && compareValues(v, filter.value) > 0;
    case Op::Ge:
        return rankOf(v) == rankOf(filter.value) && compareValues(v, filter.value) >= 0;
    case Op::In:
        // An empty list matches nothing.
        for (const Value& e : filter.value.toList()) {
            if (compareValues(v, e) == 0)
                return true;
        }
        return false;
    case Op::ArrayContains:
        if (!v.isArray())
            return false;
        for (const Value& e : v.toList()) {
            if (compareValues(e, filter.value) == 0)
                return true;
        }
        return false;
    }
    return false;
}

// Compares the paths as string Values, so that compare agrees with orderMatched and isAfterCursor,
// which compare the path that way.
int QueryEngine::comparePaths(const QString& a, const QString& b)
{
    return sign(compareValues(Value(a), Value(b)));
}

bool QueryEngine::inScope(const QString& documentPath) const
{
    const qsizetype slash = documentPath.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return false;
    if (m_spec.isCollectionGroup()) {
        // In "clinics/7/visits/3" the last slash is at 16 and the one before at 9, which leaves
        // "visits". In "visits/3" there is none before, so before is -1 and the name starts at 0.
        const qsizetype before = documentPath.lastIndexOf(QLatin1Char('/'), slash - 1);
        return QStringView(documentPath).mid(before + 1, slash - before - 1) == m_spec.collectionGroup;
    }
    // Only direct children belong: "clinics/7/visits/3" has the parent "clinics/7/visits" and is
    // not in "clinics".
    return QStringView(documentPath).left(slash) == m_spec.parent.toString();
}

bool QueryEngine::matches(const StoredDocument& doc) const
{
    for (const QueryFilter& f : m_spec.filters) {
        if (!filterMatches(f, fieldValue(doc, f.field)))
            return false;
    }
    // A document without one of the ordering fields is left out rather than sorted as null. The
    // path always exists and needs no test.
    for (const QueryOrder& o : m_orders) {
        if (!o.field.isDocumentId() && !fieldValue(doc.data, o.field))
            return false;
    }
    return true;
}

int QueryEngine::compare(const StoredDocument& a, const StoredDocument& b) const
{
    for (const QueryOrder& o : m_orders) {
        int c;
        if (o.field.isDocumentId())
            c = comparePaths(a.path, b.path);
        else
            c = sign(compareValues(fieldValue(a.data, o.field).value_or(Value()),
                                   fieldValue(b.data, o.field).value_or(Value())));
        if (c != 0)
            return o.descending ? -c : c;
    }
    return 0;
}

bool QueryEngine::isAfterCursor(const StoredDocument& doc) const
{
    if (!m_hasCursor)
        return true;
    // The first differing value decides. Ordered by age descending after 5, a document with 3
    // compares as -1, is flipped to 1 and comes after. With 5 it is equal on every given value and
    // is passed over, unless a path is among the values to separate it.
    for (qsizetype i = 0; i < m_cursorValues.size(); ++i) {
        const QueryOrder& o = m_orders.at(i);
        const Value v = fieldValue(doc, o.field).value_or(Value());
        int c = sign(compareValues(v, m_cursorValues.at(i)));
        if (o.descending)
            c = -c;
        if (c != 0)
            return c > 0;
    }
    return false; // equal on every cursor value: not after
}

QList<StoredDocument> QueryEngine::finish(QList<StoredDocument> candidates) const
{
    // Scope is tested first because it looks at the path alone.
    candidates.removeIf([this](const StoredDocument& d) { return !inScope(d.path) || !matches(d) || !isAfterCursor(d); });
    return orderMatched(std::move(candidates));
}

QList<StoredDocument> QueryEngine::orderMatched(QList<StoredDocument> candidates) const
{
    // Each document's order values are looked up once, not at every comparison; candidates read from an
    // index often come in result order already.
    struct Keyed {
        ValueList values;
        // The position in candidates, so that sorting moves these small entries and not whole
        // documents.
        qsizetype at;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(candidates.size()));
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        Keyed k{{}, i};
        k.values.reserve(m_orders.size());
        for (const QueryOrder& o : m_orders)
            k.values.append(fieldValue(candidates.at(i), o.field).value_or(Value()));
        keyed.push_back(std::move(k));
    }
    // Must give the same order as compare, since merge sorts with compare and takes results
    // ordered here as its starting point.
    const auto before = [this](const Keyed& a, const Keyed& b) {
        for (qsizetype i = 0; i < m_orders.size(); ++i) {
            const int c = sign(compareValues(a.values.at(i), b.values.at(i)));
            if (c != 0)
                return m_orders.at(i).descending ? c > 0 : c < 0;
        }
        return false;
    };
    if (!std::is_sorted(keyed.begin(), keyed.end(), before)) {
        std::sort(keyed.begin(), keyed.end(), before);
        QList<StoredDocument> ordered;
        ordered.reserve(candidates.size());
        // Each position occurs once in keyed, so no document is moved from twice.
        for (const Keyed& k : keyed)
            ordered.append(std::move(candidates[k.at]));
        candidates = std::move(ordered);
    }
    // The cut comes after the sort; earlier it could drop documents that belong at the front.
    if (m_spec.limit && candidates.size() > *m_spec.limit)
        candidates.resize(*m_spec.limit);
    return candidates;
}

std::optional<QList<StoredDocument>> QueryEngine::merge(
    const QList<StoredDocument>& last, const QHash<QString, std::optional<StoredDocument>>& changed) const
{
    // Such a result is always empty, and the code below relies on a limit of at least 1 when it
    // reads last.last() and position limit - 1.
    if (m_spec.limit && *m_spec.limit <= 0)
        return QList<StoredDocument>{};
    QList<StoredDocument> merged;
    merged.reserve(last.size() + changed.size());
    for (const StoredDocument& d : last) {
        // Changed documents are all taken out, and those that still qualify are added again below
        // in their new form. This way none appears twice and deleted ones stay out.
        if (!changed.contains(d.path))
            merged.append(d);
    }
    for (auto it = changed.constBegin(); it != changed.constEnd(); ++it) {
        const std::optional<StoredDocument>& d = it.value();
        if (d && inScope(d->path) && matches(*d) && isAfterCursor(*d))
            merged.append(*d);
    }
    std::sort(merged.begin(), merged.end(),
              [this](const StoredDocument& a, const StoredDocument& b) { return compare(a, b) < 0; });
    // A result shorter than its limit held every matching document, so nothing outside it can enter. A
    // full one held only those up to its last member: every document it did not hold sorts after that
    // one (as it was), and the new result is known only while its places are all taken at or before it.
    if (!m_spec.limit || last.size() < *m_spec.limit)
        return merged;
    const qsizetype limit = *m_spec.limit;
    // With limit 2 and a last result of 10, 20: adding 15 gives 10, 15, 20, whose second place is
    // not beyond 20, so 10, 15 is certain. Changing 10 to 30 gives 20, 30, and an unread 25 might
    // belong between them, so the answer is nullopt.
    if (merged.size() < limit || compare(merged.at(limit - 1), last.last()) > 0)
        return std::nullopt;
    merged.resize(limit);
    return merged;
}

} // namespace cloud
