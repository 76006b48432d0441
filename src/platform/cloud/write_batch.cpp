/*
 * Collects writes to one database in memory and hands them to its backend in a single commit, in
 * the order they were added. Each adding method first checks that the batch is still open and that
 * the document belongs to the same database. Committing closes the batch, then runs the writable
 * check and the reserved-writes check before the backend sees anything. The guarded variant works
 * the same way, but its list starts with a condition on one document.
 */
#include "platform/cloud/write_batch.h"

#include "platform/cloud/guarded_batch.h"

#include "platform/cloud/internal/database_core.h"
#include "platform/cloud/internal/reserved_writes.h"

namespace cloud {

WriteBatch::WriteBatch(std::shared_ptr<DatabaseCore> core)
    : m_core(std::move(core))
    , m_mutations(std::make_shared<QList<Mutation>>())
{
}

namespace {

// All mutations go to the backend of m_core and are built from the reference's path, so a foreign
// reference has to be stopped here. Cores are compared by pointer, not by content.
void checkSameDatabase(const std::shared_ptr<DatabaseCore>& core, const DocumentRef& ref)
{
    if (ref.core() != core)
        throw CloudError(QStringLiteral("invalid-argument"),
                         QStringLiteral("A document of another database cannot be written here."));
}

// The adding methods throw this at once; from commit, a coroutine, it reaches the caller when the
// task is awaited.
void checkOpen(bool committed)
{
    if (committed)
        throw CloudError(QStringLiteral("failed-precondition"), QStringLiteral("This batch is already committed."));
}

} // namespace

WriteBatch& WriteBatch::set(const DocumentRef& ref, const ValueMap& data, const SetOptions& options)
{
    checkOpen(m_committed);
    checkSameDatabase(m_core, ref);
    m_mutations->append(Mutation::set(ref.resourcePath(), data, options));
    return *this;
}

WriteBatch& WriteBatch::update(const DocumentRef& ref, const ValueMap& fields)
{
    checkOpen(m_committed);
    checkSameDatabase(m_core, ref);
    m_mutations->append(Mutation::update(ref.resourcePath(), fields));
    return *this;
}

WriteBatch& WriteBatch::update(const DocumentRef& ref, const FieldUpdates& fields)
{
    checkOpen(m_committed);
    checkSameDatabase(m_core, ref);
    m_mutations->append(Mutation::update(ref.resourcePath(), fields));
    return *this;
}

WriteBatch& WriteBatch::remove(const DocumentRef& ref)
{
    checkOpen(m_committed);
    checkSameDatabase(m_core, ref);
    m_mutations->append(Mutation::remove(ref.resourcePath()));
    return *this;
}

WriteBatch& WriteBatch::create(const DocumentRef& ref, const ValueMap& data)
{
    checkOpen(m_committed);
    checkSameDatabase(m_core, ref);
    m_mutations->append(Mutation::create(ref.resourcePath(), data));
    return *this;
}

// Counts writes, not documents: two updates of one document count as two.
int WriteBatch::size() const
{
    return int(m_mutations->size());
}

QCoro::Task<void> WriteBatch::commit()
{
    checkOpen(m_committed);
    // Checked before the batch closes, so 500 writes pass and 501 throw with the batch still open.
    if (m_mutations->size() > maxWrites)
        throw CloudError(QStringLiteral("invalid-argument"),
                         QStringLiteral("A batch holds at most %1 writes, this one %2.")
                             .arg(maxWrites)
                             .arg(m_mutations->size()));
    // Set before the first suspension, so a second commit fails even while the first is running.
    // It is not reset on failure: a retry needs a new batch.
    m_committed = true;
    // These copies live in the coroutine, which therefore no longer needs the batch object once it
    // suspends.
    const std::shared_ptr<DatabaseCore> core = m_core;
    const std::shared_ptr<QList<Mutation>> mutations = m_mutations;
    core->checkWritable();
    // An empty batch still goes through checkWritable, but succeeds without reaching the backend.
    if (mutations->isEmpty())
        co_return;
    const QList<ReadVersion> noReads;
    co_await checkReservedWrites(core, *mutations);
    co_await core->backend().commit(*mutations, noReads);
}

GuardedBatch::GuardedBatch(const DocumentRef& guard, const ValueMap& unlessFields)
    : m_core(guard.core())
    , m_mutations(std::make_shared<QList<Mutation>>())
{
    // First: checked against the document as it is before these writes.
    m_mutations->append(Mutation::unless(guard.resourcePath(), unlessFields));
}

GuardedBatch& GuardedBatch::set(const DocumentRef& ref, const ValueMap& data, const SetOptions& options)
{
    checkOpen(m_committed);
    checkSameDatabase(m_core, ref);
    m_mutations->append(Mutation::set(ref.resourcePath(), data, options));
    return *this;
}

GuardedBatch& GuardedBatch::update(const DocumentRef& ref, const ValueMap& fields)
{
    checkOpen(m_committed);
    checkSameDatabase(m_core, ref);
    m_mutations->append(Mutation::update(ref.resourcePath(), fields));
    return *this;
}

// The list is never empty here, because the constructor has already put the condition in it.
QCoro::Task<void> GuardedBatch::commit()
{
    checkOpen(m_committed);
    m_committed = true;
    const std::shared_ptr<DatabaseCore> core = m_core;
    const std::shared_ptr<QList<Mutation>> mutations = m_mutations;
    core->checkWritable();
    const QList<ReadVersion> noReads;
    co_await checkReservedWrites(core, *mutations);
    // "already-applied" counts as success, so the caller can't tell it from a commit that wrote.
    // Any other code is passed on unchanged, as are failures of the checks above, which stay
    // outside the try.
    try {
        co_await core->backend().commit(*mutations, noReads);
    } catch (const CloudError& e) {
        if (e.code() != QLatin1String("already-applied"))
            throw;
    }
}

} // namespace cloud
