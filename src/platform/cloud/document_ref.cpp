/*
 * Reads, writes and follows a single document through the core shared by its references. Each
 * write is first turned into a Mutation and then goes through commitOne(), which runs the checks
 * and commits a list of one. A read checks the core, asks the backend and wraps the answer in a
 * snapshot, also when nothing is stored. Listening is passed on to the core's listener registry.
 */
#include "platform/cloud/document_ref.h"

#include "platform/cloud/collection_ref.h"
#include "platform/cloud/create_if_missing.h"
#include "platform/cloud/internal/database_core.h"
#include "platform/cloud/internal/listener_registry.h"
#include "platform/cloud/internal/reserved_writes.h"
#include "platform/cloud/listener.h"

namespace cloud {

DocumentRef::DocumentRef(std::shared_ptr<DatabaseCore> core, ResourcePath path)
    : m_core(std::move(core))
    , m_path(std::move(path))
{
    if (!m_path.isDocument())
        throw CloudError(QStringLiteral("invalid-argument"),
                         QStringLiteral("\"%1\" is not a document path.").arg(m_path.toString()));
}

CollectionRef DocumentRef::parent() const
{
    return CollectionRef(m_core, m_path.parent());
}

CollectionRef DocumentRef::collection(const QString& id) const
{
    return CollectionRef(m_core, m_path.child(id));
}

QCoro::Task<DocumentSnapshot> DocumentRef::get() const
{
    // Core and path are copied into the coroutine, so the reference may be destroyed while the
    // read is pending.
    const std::shared_ptr<DatabaseCore> core = m_core;
    const QString path = m_path.toString();
    core->checkReadable(path);
    DatabaseBackend& backend = core->backend();
    const std::optional<StoredDocument> stored = co_await backend.getDocument(path);
    const SnapshotMetadata metadata{backend.servesFromCache(), false};
    // An absent document is an ordinary answer, not an error: callers must test exists().
    if (!stored)
        co_return DocumentSnapshot::missing(core, path, metadata);
    co_return DocumentSnapshot::fromStored(core, *stored, metadata);
}

namespace {

// Takes both arguments by value, since they must outlive the caller's statement while the commit
// is suspended.
QCoro::Task<void> commitOne(std::shared_ptr<DatabaseCore> core, Mutation mutation)
{
    // The order matters: both checks can stop the write by throwing, and the backend sees the
    // mutation only after they have passed.
    core->checkWritable();
    QList<Mutation> mutations;
    mutations.append(std::move(mutation));
    // An empty read list means the commit depends on no earlier read; runTransaction() passes its
    // recorded reads here instead.
    const QList<ReadVersion> noReads;
    co_await checkReservedWrites(core, mutations);
    co_await core->backend().commit(mutations, noReads);
}

} // namespace

// Not a coroutine: the mutation is built before the task exists, so an exception from building it
// leaves this call directly instead of through the task. The other writes work the same way.
QCoro::Task<void> DocumentRef::set(const ValueMap& data, const SetOptions& options) const
{
    return commitOne(m_core, Mutation::set(m_path, data, options));
}

QCoro::Task<void> DocumentRef::update(const ValueMap& fields) const
{
    return commitOne(m_core, Mutation::update(m_path, fields));
}

QCoro::Task<void> DocumentRef::update(const FieldUpdates& fields) const
{
    return commitOne(m_core, Mutation::update(m_path, fields));
}

// The condition travels inside the mutation, so no read comes before the write here.
QCoro::Task<void> createIfMissing(const DocumentRef& ref, const ValueMap& data)
{
    return commitOne(ref.core(), Mutation::create(ref.resourcePath(), data));
}

QCoro::Task<void> DocumentRef::remove() const
{
    return commitOne(m_core, Mutation::remove(m_path));
}

std::unique_ptr<Listener> DocumentRef::listen(DocumentSnapshotCallback onSnapshot, ErrorCallback onError,
                                              bool includeMetadataChanges) const
{
    return m_core->listeners()->addDocument(m_path, std::move(onSnapshot), std::move(onError),
                                            includeMetadataChanges);
}

} // namespace cloud
