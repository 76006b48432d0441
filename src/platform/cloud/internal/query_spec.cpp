/*
 * Derives from a query's description the complete sort order, the collections it covers and the
 * top-level fields that must be decoded. The functions only read the description and return new
 * values, and the three answers do not depend on calls made before.
 */
#include "platform/cloud/internal/query_spec.h"

namespace cloud {

namespace {

bool isInequality(Op op)
{
    return op == Op::Lt || op == Op::Le || op == Op::Gt || op == Op::Ge;
}

} // namespace

QList<QueryOrder> QuerySpec::effectiveOrders() const
{
    QList<QueryOrder> out = orders;
    if (out.isEmpty()) {
        // Only the first inequality sets the order: a filter age > 5 gives age, then path, both
        // ascending.
        for (const QueryFilter& f : filters) {
            if (isInequality(f.op)) {
                out.append({f.field, false});
                break;
            }
        }
    }
    // Ordering by name descending also makes the path descending.
    if (out.isEmpty() || !out.last().field.isDocumentId())
        out.append({FieldPath::documentId(), out.isEmpty() ? false : out.last().descending});
    return out;
}

bool QuerySpec::coversCollection(const QString& collectionPath, const QString& collectionId) const
{
    if (isCollectionGroup())
        return collectionId == collectionGroup;
    return parent.toString() == collectionPath;
}

std::optional<QSet<QByteArray>> QuerySpec::decodedFields() const
{
    if (fields.isEmpty())
        return std::nullopt;
    QSet<QByteArray> names;
    for (const QString& field : fields)
        names.insert(field.toUtf8());
    for (const QueryFilter& f : filters) {
        if (!f.field.isDocumentId())
            names.insert(f.field.segments().first().toUtf8());
    }
    // The given orders are enough here, since an implied order's field is already among the
    // filters. A nested field such as address.city needs its whole top-level field, address.
    for (const QueryOrder& o : orders) {
        if (!o.field.isDocumentId())
            names.insert(o.field.segments().first().toUtf8());
    }
    return names;
}

} // namespace cloud
