/*
 * Builds snapshots from stored documents or for absent ones, and answers questions about them from
 * the copied data without going back to the backend. The core is kept only so that reference() can
 * lead back to the live document.
 */
#include "platform/cloud/document_snapshot.h"

#include "platform/cloud/document_ref.h"
#include "platform/cloud/internal/query_engine.h"
#include "platform/cloud/internal/stored_document.h"

namespace cloud {

QString DocumentSnapshot::id() const
{
    // For "patients/p1" the last slash is at 8, so the id starts at 9. Without a slash, -1 + 1 = 0
    // gives the whole text.
    return m_path.mid(m_path.lastIndexOf(QLatin1Char('/')) + 1);
}

DocumentRef DocumentSnapshot::reference() const
{
    return DocumentRef(m_core, ResourcePath::parse(m_path));
}

std::optional<Value> DocumentSnapshot::get(const QString& field) const
{
    return QueryEngine::fieldValue(m_data, FieldPath::fromDotted(field));
}

DocumentSnapshot DocumentSnapshot::fromStored(std::shared_ptr<DatabaseCore> core, const StoredDocument& stored,
                                              SnapshotMetadata metadata)
{
    DocumentSnapshot s;
    s.m_core = std::move(core);
    s.m_path = stored.path;
    s.m_exists = true;
    s.m_data = stored.data;
    s.m_version = stored.version;
    s.m_metadata = metadata;
    return s;
}

DocumentSnapshot DocumentSnapshot::missing(std::shared_ptr<DatabaseCore> core, const QString& path,
                                           SnapshotMetadata metadata)
{
    // The defaults stay for the rest: m_exists false, no data, version 0.
    DocumentSnapshot s;
    s.m_core = std::move(core);
    s.m_path = path;
    s.m_metadata = metadata;
    return s;
}

DocumentSnapshot DocumentSnapshot::withMetadata(SnapshotMetadata metadata) const
{
    // Works on a copy, so snapshots already handed out keep their metadata.
    DocumentSnapshot s = *this;
    s.m_metadata = metadata;
    return s;
}

} // namespace cloud
