#pragma once

#include "platform/cloud/internal/query_spec.h"
#include "platform/cloud/internal/stored_document.h"

#include <QHash>
#include <optional>

namespace cloud {

// Query semantics in memory, shared by every backend: which documents match, their order, the cursor.
// A backend may narrow the candidates with its indexes and leave the exact decisions to this class.
class QueryEngine {
public:
    explicit QueryEngine(const QuerySpec& spec);

    bool inScope(const QString& documentPath) const;
    bool matches(const StoredDocument& doc) const;         // filters, and every orderBy field present
    bool isAfterCursor(const StoredDocument& doc) const;   // true when there is no cursor
    int compare(const StoredDocument& a, const StoredDocument& b) const; // <0, 0, >0 in result order

    // Filters, orders, applies the cursor and the limit to a set of candidates (a superset of the result).
    QList<StoredDocument> finish(QList<StoredDocument> candidates) const;
    // The same for candidates already known to be in scope, matching and after the cursor: orders and cuts.
    QList<StoredDocument> orderMatched(QList<StoredDocument> matched) const;
    // The result once the documents at the changed paths are as given (nullopt: deleted), worked out from
    // the last result (exact, in result order) without reading anything else: nullopt when that cannot be
    // told, because a result cut by the limit gave up a place that some document beyond it may now take.
    std::optional<QList<StoredDocument>> merge(const QList<StoredDocument>& last,
                                               const QHash<QString, std::optional<StoredDocument>>& changed) const;

    const QList<QueryOrder>& orders() const { return m_orders; }
    const QuerySpec& spec() const { return m_spec; }

    static std::optional<Value> fieldValue(const ValueMap& data, const FieldPath& field);
    static std::optional<Value> fieldValue(const StoredDocument& doc, const FieldPath& field);
    static bool filterMatches(const QueryFilter& filter, const std::optional<Value>& value);
    // Comparison of document paths: by UTF-8 bytes.
    static int comparePaths(const QString& a, const QString& b);

private:
    QuerySpec m_spec;
    QList<QueryOrder> m_orders;
    ValueList m_cursorValues;
    QString m_cursorPath;
    bool m_hasCursor = false;
};

} // namespace cloud
