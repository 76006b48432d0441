#pragma once

#include "platform/cloud/snapshot_metadata.h"
#include "platform/cloud/value.h"

#include <memory>
#include <optional>

namespace cloud {

class DatabaseCore;
class DocumentRef;
struct StoredDocument;

// One document as read at one moment. A snapshot of a missing document has exists() false and no data.
class DocumentSnapshot {
public:
    DocumentSnapshot() = default;

    QString id() const;
    QString path() const { return m_path; }
    DocumentRef reference() const;
    bool exists() const { return m_exists; }
    const ValueMap& data() const { return m_data; }
    // The value at a dotted field path; nothing when the field is absent (a stored null is a null Value).
    std::optional<Value> get(const QString& field) const;
    const SnapshotMetadata& metadata() const { return m_metadata; }

    // Backend bookkeeping, used by the library itself (cursors, change detection).
    qint64 version() const { return m_version; }
    static DocumentSnapshot fromStored(std::shared_ptr<DatabaseCore> core, const StoredDocument& stored,
                                       SnapshotMetadata metadata);
    static DocumentSnapshot missing(std::shared_ptr<DatabaseCore> core, const QString& path,
                                    SnapshotMetadata metadata);
    // The same data, as served under other metadata (the last known data, now from cache).
    DocumentSnapshot withMetadata(SnapshotMetadata metadata) const;

private:
    std::shared_ptr<DatabaseCore> m_core;
    QString m_path;
    bool m_exists = false;
    ValueMap m_data;
    qint64 m_version = 0;
    SnapshotMetadata m_metadata;
};

} // namespace cloud
