/*
 * Declares the handle for one document: a shared core plus a path, cheap to copy. Reads and writes
 * give tasks to await, while listen() gives a Listener owned by the caller. References with a path
 * are built by the friend classes, whose constructor call checks that the path names a document.
 */
#pragma once

#include "platform/cloud/document_snapshot.h"
#include "platform/cloud/field_path.h"
#include "platform/cloud/listener.h"
#include "platform/cloud/resource_path.h"
#include "platform/cloud/set_options.h"
#include "platform/cloud/value.h"

#include <QCoroTask>
#include <functional>
#include <memory>
#include <utility>

namespace cloud {

// Declared only, which is enough for return types; a caller of parent() or collection() must
// include the collection header.
class CollectionRef;
class DatabaseCore;

using DocumentSnapshotCallback = std::function<void(const DocumentSnapshot&)>;
using ErrorCallback = std::function<void(const CloudError&)>;
using FieldUpdates = QList<std::pair<FieldPath, Value>>;

class DocumentRef {
public:
    // Leaves the core null, so assign a real reference before reading, writing or listening.
    DocumentRef() = default;

    QString id() const { return m_path.lastSegment(); }
    QString path() const { return m_path.toString(); }
    const ResourcePath& resourcePath() const { return m_path; }
    CollectionRef parent() const;
    CollectionRef collection(const QString& id) const;

    QCoro::Task<DocumentSnapshot> get() const;
    QCoro::Task<void> set(const ValueMap& data, const SetOptions& options = {}) const;
    // Keys are dotted field paths ("address.city"); fails with "not-found" when the document is missing.
    QCoro::Task<void> update(const ValueMap& fields) const;
    // Takes ready-made FieldPath keys, so a key that itself contains a dot can be addressed, which
    // the dotted form cannot do.
    QCoro::Task<void> update(const FieldUpdates& fields) const;
    QCoro::Task<void> remove() const;
    std::unique_ptr<Listener> listen(DocumentSnapshotCallback onSnapshot, ErrorCallback onError = {},
                                     bool includeMetadataChanges = false) const;

    const std::shared_ptr<DatabaseCore>& core() const { return m_core; }

    friend bool operator==(const DocumentRef& a, const DocumentRef& b)
    {
        // Cores are compared by pointer: the same path under two different cores is not equal.
        return a.m_core == b.m_core && a.m_path == b.m_path;
    }

private:
    friend class CollectionRef;
    friend class Database;
    friend class DocumentSnapshot;
    DocumentRef(std::shared_ptr<DatabaseCore> core, ResourcePath path);

    std::shared_ptr<DatabaseCore> m_core;
    ResourcePath m_path;
};

} // namespace cloud
