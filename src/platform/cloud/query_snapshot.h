#pragma once

#include "platform/cloud/document_change.h"
#include "platform/cloud/document_snapshot.h"

#include <QList>

namespace cloud {

// The result of a query at one moment, in query order, with what changed since the listener's
// previous snapshot (every document is Added in the first one).
class QuerySnapshot {
public:
    QuerySnapshot() = default;
    QuerySnapshot(QList<DocumentSnapshot> documents, QList<DocumentChange> changes, SnapshotMetadata metadata)
        : m_documents(std::move(documents))
        , m_changes(std::move(changes))
        , m_metadata(metadata)
    {
    }

    const QList<DocumentSnapshot>& docs() const { return m_documents; }
    const QList<DocumentChange>& docChanges() const { return m_changes; }
    const SnapshotMetadata& metadata() const { return m_metadata; }
    qsizetype size() const { return m_documents.size(); }
    bool empty() const { return m_documents.isEmpty(); }

private:
    QList<DocumentSnapshot> m_documents;
    QList<DocumentChange> m_changes;
    SnapshotMetadata m_metadata;
};

} // namespace cloud
