/*
 * Gathers what one transaction body reads and writes in a shared TransactionState. get asks the
 * backend and notes the version of each path it saw; set, update and remove only append a
 * mutation, in call order, and do not reach the backend. The first appended write ends the reading
 * phase, as get then throws.
 */
#include "platform/cloud/transaction.h"

#include "platform/cloud/internal/database_core.h"
#include "platform/cloud/internal/transaction_state.h"

namespace cloud {

Transaction::Transaction(std::shared_ptr<TransactionState> state)
    : m_state(std::move(state))
{
}

QCoro::Task<DocumentSnapshot> Transaction::get(const DocumentRef& ref)
{
    // The local copy keeps the state alive while the coroutine is suspended, even if the
    // Transaction object is gone by then.
    const std::shared_ptr<TransactionState> state = m_state;
    if (!state->writes.isEmpty())
        throw CloudError(QStringLiteral("invalid-argument"),
                         QStringLiteral("A transaction must read every document before it writes."));
    if (ref.core() != state->core)
        throw CloudError(QStringLiteral("invalid-argument"),
                         QStringLiteral("A document of another database cannot be read here."));
    state->core->checkUsable();
    DatabaseBackend& backend = state->core->backend();
    const QString path = ref.path();
    const std::optional<StoredDocument> stored = co_await backend.getDocumentForTransaction(path);
    // A missing document is noted as version 0, so its absence is tracked as well: absent at the
    // first get and at version 4 at the second, it ends in "aborted".
    const qint64 version = stored ? stored->version : 0;
    auto seen = state->readVersions.constFind(path);
    // Each path enters reads once; reading it again only compares versions.
    if (seen == state->readVersions.constEnd()) {
        state->readVersions.insert(path, version);
        state->reads.append({path, version});
    } else if (seen.value() != version) {
        throw CloudError(QStringLiteral("aborted"), QStringLiteral("A document changed while the transaction read it."));
    }
    const SnapshotMetadata metadata{false, false};
    if (!stored)
        co_return DocumentSnapshot::missing(state->core, path, metadata);
    co_return DocumentSnapshot::fromStored(state->core, *stored, metadata);
}

Transaction& Transaction::set(const DocumentRef& ref, const ValueMap& data, const SetOptions& options)
{
    m_state->writes.append(Mutation::set(ref.resourcePath(), data, options));
    return *this;
}

Transaction& Transaction::update(const DocumentRef& ref, const ValueMap& fields)
{
    m_state->writes.append(Mutation::update(ref.resourcePath(), fields));
    return *this;
}

Transaction& Transaction::update(const DocumentRef& ref, const FieldUpdates& fields)
{
    m_state->writes.append(Mutation::update(ref.resourcePath(), fields));
    return *this;
}

Transaction& Transaction::remove(const DocumentRef& ref)
{
    m_state->writes.append(Mutation::remove(ref.resourcePath()));
    return *this;
}

} // namespace cloud
