/*
 * Turns collection paths into references to documents, ids for new ones and bulk reads. The
 * constructor also hands the path to the Query base as a spec without filters, so the collection
 * itself can be run as a query. References made here share the same core; add() writes through
 * DocumentRef::set, while getAll() goes to the backend directly.
 */
#include "platform/cloud/collection_ref.h"

#include "platform/cloud/document_ref.h"
#include "platform/cloud/document_snapshot.h"
#include "platform/cloud/internal/database_backend.h"
#include "platform/cloud/internal/database_core.h"
#include "platform/cloud/internal/query_spec.h"

#include <QRandomGenerator>

namespace cloud {

// The base is initialised first and copies path into its spec; only then may m_path take it by
// move.
CollectionRef::CollectionRef(std::shared_ptr<DatabaseCore> core, ResourcePath path)
    : Query(core, std::make_shared<const QuerySpec>(QuerySpec{path, {}, {}, {}, std::nullopt, std::nullopt}))
    , m_path(std::move(path))
{
    if (!m_path.isCollection())
        throw CloudError(QStringLiteral("invalid-argument"),
                         QStringLiteral("\"%1\" is not a collection path.").arg(m_path.toString()));
}

std::optional<DocumentRef> CollectionRef::parent() const
{
    // A one-segment path such as "patients" has no parent, while "patients/p1/visits" gives
    // "patients/p1".
    if (m_path.size() < 2)
        return std::nullopt;
    return DocumentRef(m_core, m_path.parent());
}

QString CollectionRef::autoId()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString id(20, Qt::Uninitialized);
    QRandomGenerator* rng = QRandomGenerator::system();
    // The alphabet has 26 + 26 + 10 = 62 characters and bounded(62) gives 0 to 61, so the closing
    // null is never picked. Changing the alphabet means changing this number.
    for (int i = 0; i < 20; ++i)
        id[i] = QLatin1Char(alphabet[rng->bounded(62)]);
    return id;
}

DocumentRef CollectionRef::doc() const
{
    return DocumentRef(m_core, m_path.child(autoId()));
}

DocumentRef CollectionRef::doc(const QString& id) const
{
    return DocumentRef(m_core, m_path.child(id));
}

QCoro::Task<DocumentRef> CollectionRef::add(const ValueMap& data) const
{
    const DocumentRef ref = doc();
    co_await ref.set(data);
    co_return ref;
}

QCoro::Task<QList<DocumentSnapshot>> CollectionRef::getAll(QStringList ids, QStringList fields) const
{
    // Held by the coroutine itself, because this reference may be gone once the read resumes.
    const std::shared_ptr<DatabaseCore> core = m_core;
    core->checkReadable(m_path.toString());
    QStringList paths;
    paths.reserve(ids.size());
    for (const QString& id : std::as_const(ids))
        paths.append(doc(id).path()); // an id that names no document of this collection fails here
    DatabaseBackend& backend = core->backend();
    const QList<StoredDocument> found = co_await backend.getDocuments(paths, fields);
    // Asked after the read, so the mark describes the backend as the answer arrived.
    const SnapshotMetadata metadata{backend.servesFromCache(), false};
    QList<DocumentSnapshot> docs;
    docs.reserve(found.size());
    for (const StoredDocument& d : found)
        docs.append(DocumentSnapshot::fromStored(core, d, metadata));
    co_return docs;
}

} // namespace cloud
