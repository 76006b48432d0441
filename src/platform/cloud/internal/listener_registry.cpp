#include "platform/cloud/internal/listener_registry.h"

#include "platform/cloud/internal/database_core.h"
#include "platform/cloud/internal/query_spec.h"
#include "platform/cloud/listener.h"

namespace cloud {

struct ListenerRegistry::Entry {
    quint64 id = 0;
    bool isDocument = false;
    QString documentPath;
    QString collectionPath; // of the document
    QString collectionId;
    std::shared_ptr<const QuerySpec> spec;
    DocumentSnapshotCallback onDocument;
    QuerySnapshotCallback onQuery;
    ErrorCallback onError;
    bool includeMetadataChanges = false;

    bool delivered = false;
    bool dirty = true;
    bool running = false;
    DocumentSnapshot lastDocument;
    QList<DocumentSnapshot> lastDocuments;
    SnapshotMetadata lastMetadata;

    bool affectedBy(const ChangeSet& changes) const
    {
        if (changes.everything)
            return true;
        if (isDocument)
            return changes.mayHaveChanged(documentPath, collectionPath);
        if (spec->isCollectionGroup())
            return changes.groups.contains(spec->collectionGroup);
        return changes.collections.contains(spec->parent.toString());
    }
};

namespace {

QList<DocumentChange> diff(const QList<DocumentSnapshot>& before, const QList<DocumentSnapshot>& after)
{
    QHash<QString, int> oldIndex;
    for (int i = 0; i < before.size(); ++i)
        oldIndex.insert(before.at(i).path(), i);
    QHash<QString, int> newIndex;
    for (int i = 0; i < after.size(); ++i)
        newIndex.insert(after.at(i).path(), i);

    QList<DocumentChange> changes;
    for (int i = 0; i < before.size(); ++i) {
        if (!newIndex.contains(before.at(i).path()))
            changes.append({DocumentChange::Type::Removed, before.at(i), i, -1});
    }
    for (int j = 0; j < after.size(); ++j) {
        auto it = oldIndex.constFind(after.at(j).path());
        if (it == oldIndex.constEnd())
            changes.append({DocumentChange::Type::Added, after.at(j), -1, j});
        else if (before.at(it.value()).version() != after.at(j).version())
            changes.append({DocumentChange::Type::Modified, after.at(j), it.value(), j});
    }
    return changes;
}

} // namespace

ListenerRegistry::ListenerRegistry(std::weak_ptr<DatabaseCore> core)
    : m_core(std::move(core))
{
}

ListenerRegistry::~ListenerRegistry() = default;

std::unique_ptr<Listener> ListenerRegistry::add(std::shared_ptr<Entry> entry)
{
    entry->id = m_nextId++;
    m_entries.insert(entry->id, entry);
    schedule();
    return std::unique_ptr<Listener>(new Listener(weak_from_this(), entry->id));
}

std::unique_ptr<Listener> ListenerRegistry::addDocument(const ResourcePath& path, DocumentSnapshotCallback onSnapshot,
                                                        ErrorCallback onError, bool includeMetadataChanges)
{
    auto entry = std::make_shared<Entry>();
    entry->isDocument = true;
    entry->documentPath = path.toString();
    const ResourcePath collection = path.parent();
    entry->collectionPath = collection.toString();
    entry->collectionId = collection.lastSegment();
    entry->onDocument = std::move(onSnapshot);
    entry->onError = std::move(onError);
    entry->includeMetadataChanges = includeMetadataChanges;
    return add(std::move(entry));
}

std::unique_ptr<Listener> ListenerRegistry::addQuery(std::shared_ptr<const QuerySpec> spec,
                                                     QuerySnapshotCallback onSnapshot, ErrorCallback onError,
                                                     bool includeMetadataChanges)
{
    auto entry = std::make_shared<Entry>();
    entry->spec = std::move(spec);
    entry->onQuery = std::move(onSnapshot);
    entry->onError = std::move(onError);
    entry->includeMetadataChanges = includeMetadataChanges;
    return add(std::move(entry));
}

void ListenerRegistry::remove(quint64 id)
{
    m_entries.remove(id);
}

void ListenerRegistry::onChanged(const ChangeSet& changes)
{
    bool any = false;
    for (const auto& entry : std::as_const(m_entries)) {
        if (entry->affectedBy(changes)) {
            entry->dirty = true;
            any = true;
        }
    }
    if (any)
        schedule();
}

void ListenerRegistry::onServingChanged()
{
    for (const auto& entry : std::as_const(m_entries))
        entry->dirty = true;
    if (!m_entries.isEmpty())
        schedule();
}

void ListenerRegistry::failAll(const CloudError& error)
{
    const auto entries = m_entries;
    m_entries.clear();
    for (const auto& entry : entries) {
        if (entry->onError)
            entry->onError(error);
    }
}

void ListenerRegistry::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(this, [this] { flush(); }, Qt::QueuedConnection);
}

void ListenerRegistry::flush()
{
    m_scheduled = false;
    QList<quint64> due;
    for (const auto& entry : std::as_const(m_entries)) {
        if (entry->dirty && !entry->running)
            due.append(entry->id);
    }
    for (quint64 id : std::as_const(due))
        refresh(id);
}

void ListenerRegistry::deliverFromCache(Entry& entry, const std::shared_ptr<DatabaseCore>& core)
{
    const SnapshotMetadata metadata{true, false};
    if (entry.delivered && (metadata == entry.lastMetadata || !entry.includeMetadataChanges))
        return; // nothing new to tell: the data is the last known one
    // Never delivered: nothing is known yet, so the first snapshot is empty (served from cache).
    entry.delivered = true;
    entry.lastMetadata = metadata;
    if (entry.isDocument) {
        entry.lastDocument = entry.lastDocument.path().isEmpty()
            ? DocumentSnapshot::missing(core, entry.documentPath, metadata)
            : entry.lastDocument.withMetadata(metadata);
        entry.onDocument(entry.lastDocument);
    } else {
        for (DocumentSnapshot& d : entry.lastDocuments)
            d = d.withMetadata(metadata);
        entry.onQuery(QuerySnapshot(entry.lastDocuments, {}, metadata));
    }
}

QCoro::Task<void> ListenerRegistry::refresh(quint64 id)
{
    const std::shared_ptr<ListenerRegistry> self = shared_from_this();
    const std::shared_ptr<Entry> entry = m_entries.value(id);
    const std::shared_ptr<DatabaseCore> core = m_core.lock();
    if (!entry || !core)
        co_return;
    entry->dirty = false;
    entry->running = true;

    std::optional<StoredDocument> document;
    QList<StoredDocument> documents;
    SnapshotMetadata metadata;
    std::optional<CloudError> failure;
    bool fromCache = false;
    DatabaseBackend* backend = nullptr;
    try {
        core->checkUsable();
        backend = &core->backend();
        fromCache = backend->servesFromCache();
        if (!fromCache) {
            if (entry->isDocument)
                document = co_await backend->getDocument(entry->documentPath);
            else
                documents = co_await backend->runQuery(*entry->spec);
        }
    } catch (const CloudError& e) {
        // A server out of reach does not end the stream: the listener keeps its last data and reads again
        // once the backend is back (it then reports servingChanged).
        fromCache = e.code() == QLatin1String("unavailable") && backend && backend->servesFromCache();
        if (!fromCache)
            failure = e;
    }
    entry->running = false;
    if (!self->m_entries.contains(id))
        co_return; // stopped meanwhile
    if (failure) {
        self->m_entries.remove(id);
        if (entry->onError)
            entry->onError(*failure);
        co_return;
    }
    if (fromCache) {
        deliverFromCache(*entry, core);
        if (entry->dirty && self->m_entries.contains(id))
            self->schedule();
        co_return;
    }

    const bool metadataChanged = entry->delivered && metadata != entry->lastMetadata;
    if (entry->isDocument) {
        DocumentSnapshot snapshot = document ? DocumentSnapshot::fromStored(core, *document, metadata)
                                             : DocumentSnapshot::missing(core, entry->documentPath, metadata);
        const bool changed = !entry->delivered || snapshot.exists() != entry->lastDocument.exists()
            || snapshot.version() != entry->lastDocument.version()
            || (metadataChanged && entry->includeMetadataChanges);
        if (changed) {
            entry->delivered = true;
            entry->lastDocument = snapshot;
            entry->lastMetadata = metadata;
            entry->onDocument(snapshot);
        }
    } else {
        QList<DocumentSnapshot> snapshots;
        snapshots.reserve(documents.size());
        for (const StoredDocument& d : std::as_const(documents))
            snapshots.append(DocumentSnapshot::fromStored(core, d, metadata));
        QList<DocumentChange> changes = diff(entry->lastDocuments, snapshots);
        if (!entry->delivered || !changes.isEmpty() || (metadataChanged && entry->includeMetadataChanges)) {
            entry->delivered = true;
            entry->lastDocuments = snapshots;
            entry->lastMetadata = metadata;
            entry->onQuery(QuerySnapshot(std::move(snapshots), std::move(changes), metadata));
        }
    }
    if (entry->dirty && self->m_entries.contains(id))
        self->schedule();
}

} // namespace cloud
