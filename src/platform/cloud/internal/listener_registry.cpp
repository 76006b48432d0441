#include "platform/cloud/internal/listener_registry.h"

#include "platform/cloud/internal/database_core.h"
#include "platform/cloud/internal/query_engine.h"
#include "platform/cloud/internal/query_spec.h"
#include "platform/cloud/internal/value_codec.h"
#include "platform/cloud/listener.h"
#include "platform/system/off_thread.h"

#include <QSet>
#include <algorithm>
#include <utility>

namespace cloud {

namespace {

// Past this many changed documents a query runs whole again rather than reading them (a large import).
constexpr qsizetype maxMergedDocuments = 128;

// A result told by its members and their versions, in any order.
struct ResultPrint {
    qsizetype count = 0;
    quint64 sum = 0;
    quint64 mixed = 0;

    bool operator==(const ResultPrint&) const = default;
};

ResultPrint resultPrintOf(const QList<StoredDocument>& documents)
{
    ResultPrint print;
    print.count = documents.size();
    for (const StoredDocument& d : documents) {
        const quint64 member = qHashMulti(0, d.path, d.version);
        print.sum += member;
        print.mixed ^= member * 0x9e3779b97f4a7c15ULL;
    }
    return print;
}

// The same query gives the same key; none for a query from a cursor (its snapshot values are not compared).
QByteArray readWitnessKey(const QuerySpec& spec)
{
    if (spec.startAfter)
        return {};
    ValueList filters;
    for (const QueryFilter& f : spec.filters)
        filters.append(Value(ValueList{Value(f.field.canonical()), Value(qint64(f.op)), f.value}));
    ValueList orders;
    for (const QueryOrder& o : spec.orders)
        orders.append(Value(ValueList{Value(o.field.canonical()), Value(o.descending)}));
    ValueList fields;
    for (const QString& field : spec.fields)
        fields.append(Value(field));
    const ValueMap key{{QStringLiteral("parent"), Value(spec.parent.toString())},
        {QStringLiteral("group"), Value(spec.collectionGroup)}, {QStringLiteral("filters"), Value(filters)},
        {QStringLiteral("orders"), Value(orders)},
        {QStringLiteral("limit"), spec.limit ? Value(qint64(*spec.limit)) : Value()},
        {QStringLiteral("fields"), Value(fields)}};
    return ValueCodec::encodeDocument(key);
}

} // namespace

struct ListenerRegistry::Entry {
    quint64 id = 0;
    bool isDocument = false;
    QString documentPath;
    QString collectionPath; // of the document
    QString collectionId;
    std::shared_ptr<const QuerySpec> spec;
    DocumentSnapshotCallback onDocument;
    QuerySnapshotCallback onQuery;
    std::function<void()> onChange; // set for a listener told only that the result changed
    ErrorCallback onError;
    bool includeMetadataChanges = false;

    bool delivered = false;
    bool dirty = true;
    bool running = false;
    // The next read is a whole one: the first, or one after changes that named no documents, after the
    // backend began or stopped serving from cache, or after a merge that could not tell the result.
    bool needsFull = true;
    QSet<QString> changedPaths; // documents of a query's scope written since its last read
    // Of those (or of a document listener's own path), the ones a change brought as they now stand.
    QHash<QString, std::optional<StoredDocument>> carried;
    DocumentSnapshot lastDocument;
    QList<DocumentSnapshot> lastDocuments;
    QList<StoredDocument> lastStored; // what lastDocuments were made from, for merging
    SnapshotMetadata lastMetadata;
    QHash<QString, qint64> lastVersions; // a change listener's last result, by member
    // A change listener's query, and what the reads of it that ended before its first answer gave: one print
    // while they agree, disagreed once they do not (or one failed).
    QByteArray witnessKey;
    std::optional<ResultPrint> witnessed;
    bool witnessDisagreed = false;

    bool changesOnly() const { return bool(onChange); }

    void note(const ChangeSet& changes)
    {
        if (isDocument) {
            if (changes.mayHaveChanged(documentPath, collectionPath)) {
                dirty = true;
                take(changes, documentPath, collectionPath);
            }
            return;
        }
        if (changes.everything || touchesWholeCollection(changes)) {
            dirty = needsFull = true;
            carried.clear();
            return;
        }
        const bool touched = spec->isCollectionGroup() ? changes.groups.contains(spec->collectionGroup)
                                                       : changes.collections.contains(spec->parent.toString());
        if (!touched)
            return;
        for (const QString& path : changes.documents) {
            const QString parent = path.left(path.lastIndexOf(QLatin1Char('/')));
            if (spec->coversCollection(parent, parent.mid(parent.lastIndexOf(QLatin1Char('/')) + 1))) {
                changedPaths.insert(path);
                dirty = true;
                take(changes, path, parent);
            }
        }
        if (changedPaths.size() > maxMergedDocuments) {
            needsFull = true;
            changedPaths.clear();
            carried.clear();
        }
    }

private:
    // The latest change of a document decides whether it must be read.
    void take(const ChangeSet& changes, const QString& path, const QString& parent)
    {
        if (const std::optional<StoredDocument>* document = changes.carriedDocument(path, parent))
            carried.insert(path, *document);
        else
            carried.remove(path);
    }

    bool touchesWholeCollection(const ChangeSet& changes) const
    {
        if (!spec->isCollectionGroup())
            return changes.wholeCollections.contains(spec->parent.toString());
        for (const QString& collection : changes.wholeCollections) {
            if (QStringView(collection).mid(collection.lastIndexOf(QLatin1Char('/')) + 1) == spec->collectionGroup)
                return true;
        }
        return false;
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

bool anyPending(const QList<StoredDocument>& documents)
{
    return std::any_of(documents.cbegin(), documents.cend(), [](const StoredDocument& d) { return d.pendingWrite; });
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

std::unique_ptr<Listener> ListenerRegistry::addQueryChanges(std::shared_ptr<const QuerySpec> spec,
                                                            std::function<void()> onChange, ErrorCallback onError)
{
    auto entry = std::make_shared<Entry>();
    entry->spec = std::move(spec);
    entry->witnessKey = readWitnessKey(*entry->spec);
    entry->onChange = std::move(onChange);
    entry->onError = std::move(onError);
    return add(std::move(entry));
}

void ListenerRegistry::readBegins(const QuerySpec& spec)
{
    const QByteArray key = readWitnessKey(spec);
    if (!key.isEmpty())
        ++m_reading[key];
}

void ListenerRegistry::readEnds(const QuerySpec& spec, const QList<StoredDocument>* documents)
{
    const QByteArray key = readWitnessKey(spec);
    if (key.isEmpty())
        return;
    if (const auto reading = m_reading.find(key); reading != m_reading.end() && --reading.value() <= 0)
        m_reading.erase(reading);
    std::optional<ResultPrint> print;
    for (const auto& entry : std::as_const(m_entries)) {
        if (!entry->changesOnly() || entry->delivered || entry->witnessKey != key)
            continue;
        if (!documents) {
            entry->witnessDisagreed = true;
            continue;
        }
        if (!print)
            print = resultPrintOf(*documents);
        if (entry->witnessed && *entry->witnessed != *print)
            entry->witnessDisagreed = true;
        entry->witnessed = print;
    }
}

void ListenerRegistry::remove(quint64 id)
{
    const std::shared_ptr<Entry> entry = m_entries.take(id);
    if (!entry)
        return;
    // A query's last result (a year of payments) takes as long to free as to read: its documents are let go
    // on a worker. The snapshots made of them share their fields and go here, as cheap as a count.
    entry->lastDocuments.clear();
    platform::letGoOffThread(std::exchange(entry->lastStored, {}));
}

void ListenerRegistry::onChanged(const ChangeSet& changes)
{
    bool any = false;
    for (const auto& entry : std::as_const(m_entries)) {
        entry->note(changes);
        any = any || entry->dirty;
    }
    if (any)
        schedule();
}

QSet<QString> ListenerRegistry::followedDocuments(const ChangeSet& changes) const
{
    QSet<QString> followed;
    for (const auto& entry : std::as_const(m_entries)) {
        if (entry->isDocument) {
            if (changes.documents.contains(entry->documentPath))
                followed.insert(entry->documentPath);
            continue;
        }
        for (const QString& path : changes.documents) {
            const QString parent = path.left(path.lastIndexOf(QLatin1Char('/')));
            if (entry->spec->coversCollection(parent, parent.mid(parent.lastIndexOf(QLatin1Char('/')) + 1)))
                followed.insert(path);
        }
    }
    return followed;
}

void ListenerRegistry::onServingChanged()
{
    for (const auto& entry : std::as_const(m_entries))
        entry->dirty = entry->needsFull = true;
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
    QList<quint64> whole;
    QList<quint64> changed;
    for (const auto& entry : std::as_const(m_entries)) {
        if (!entry->dirty || entry->running)
            continue;
        if (entry->delivered && !entry->needsFull)
            changed.append(entry->id);
        else
            whole.append(entry->id);
    }
    for (quint64 id : std::as_const(whole))
        refresh(id);
    if (!changed.isEmpty())
        refreshChanged(std::move(changed));
}

void ListenerRegistry::deliverFromCache(Entry& entry, const std::shared_ptr<DatabaseCore>& core)
{
    const SnapshotMetadata metadata{true, false};
    if (entry.delivered && (metadata == entry.lastMetadata || !entry.includeMetadataChanges))
        return; // nothing new to tell: the data is the last known one
    // Never delivered: nothing is known yet, so the first snapshot is empty (served from cache).
    entry.delivered = true;
    entry.lastMetadata = metadata;
    if (entry.changesOnly()) {
        entry.onChange();
    } else if (entry.isDocument) {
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
    entry->needsFull = false;
    entry->changedPaths.clear();
    entry->carried.clear();
    entry->running = true;

    std::optional<StoredDocument> document;
    QList<StoredDocument> documents;
    std::optional<CloudError> failure;
    bool fromCache = false;
    bool answered = false;
    DatabaseBackend* backend = nullptr;
    try {
        core->checkUsable();
        backend = &core->backend();
        fromCache = backend->servesFromCache();
        // A backend with an offline copy answers from it; without one the listener keeps its last data.
        if (!fromCache || backend->answersOffline()) {
            if (entry->isDocument)
                document = co_await backend->getDocument(entry->documentPath);
            else
                documents = co_await backend->runQuery(*entry->spec);
            answered = true;
            fromCache = backend->servesFromCache();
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
    if (fromCache && !answered) {
        deliverFromCache(*entry, core);
        if (entry->dirty && self->m_entries.contains(id))
            self->schedule();
        co_return;
    }

    if (entry->isDocument) {
        const SnapshotMetadata metadata{fromCache, document && document->pendingWrite};
        deliverDocument(*entry, core, document, metadata);
    } else if (entry->changesOnly()) {
        deliverChange(*entry, std::move(documents));
    } else {
        const SnapshotMetadata metadata{fromCache, anyPending(documents)};
        deliverQuery(*entry, core, std::move(documents), metadata);
    }
    if (entry->dirty && self->m_entries.contains(id))
        self->schedule();
}

QCoro::Task<void> ListenerRegistry::refreshChanged(QList<quint64> ids)
{
    const std::shared_ptr<ListenerRegistry> self = shared_from_this();
    const std::shared_ptr<DatabaseCore> core = m_core.lock();
    if (!core)
        co_return;
    struct Reading {
        std::shared_ptr<Entry> entry;
        QSet<QString> paths;
        QHash<QString, std::optional<StoredDocument>> carried; // of paths, not read
    };
    QList<Reading> readings;
    QSet<QString> wanted;
    for (quint64 id : std::as_const(ids)) {
        std::shared_ptr<Entry> entry = m_entries.value(id);
        if (!entry)
            continue;
        entry->dirty = false;
        entry->running = true;
        QSet<QString> paths = entry->isDocument ? QSet<QString>{entry->documentPath}
                                                : std::exchange(entry->changedPaths, {});
        QHash<QString, std::optional<StoredDocument>> carried = std::exchange(entry->carried, {});
        for (const QString& path : std::as_const(paths)) {
            if (!carried.contains(path))
                wanted.insert(path);
        }
        readings.append({std::move(entry), std::move(paths), std::move(carried)});
    }

    QHash<QString, StoredDocument> found;
    bool read = false;
    bool fromCache = false;
    try {
        core->checkUsable();
        DatabaseBackend& backend = core->backend();
        if (!backend.servesFromCache() || backend.answersOffline()) {
            if (!wanted.isEmpty()) {
                const QStringList paths(wanted.cbegin(), wanted.cend());
                const QStringList wholeDocuments;
                const QList<StoredDocument> documents = co_await backend.getDocuments(paths, wholeDocuments);
                for (const StoredDocument& d : documents)
                    found.insert(d.path, d);
            }
            read = true;
            fromCache = backend.servesFromCache();
        }
    } catch (const CloudError&) {
        // The listeners read whole next, which serves them from cache or reports the failure.
    }

    // All are free again before any callback runs (one may stop listeners or throw).
    for (const Reading& reading : std::as_const(readings))
        reading.entry->running = false;
    bool again = false;
    for (const Reading& reading : std::as_const(readings)) {
        Entry& entry = *reading.entry;
        if (!self->m_entries.contains(entry.id))
            continue; // stopped meanwhile
        const auto now = [&](const QString& path) -> std::optional<StoredDocument> {
            const auto given = reading.carried.constFind(path);
            if (given != reading.carried.constEnd())
                return given.value();
            const auto it = found.constFind(path);
            return it == found.constEnd() ? std::nullopt : std::optional(it.value());
        };
        if (!read) {
            entry.dirty = entry.needsFull = true;
        } else if (entry.isDocument) {
            const std::optional<StoredDocument> document = now(entry.documentPath);
            const SnapshotMetadata metadata{fromCache, document && document->pendingWrite};
            deliverDocument(entry, core, document, metadata);
        } else {
            QHash<QString, std::optional<StoredDocument>> changed;
            for (const QString& path : reading.paths)
                changed.insert(path, now(path));
            if (entry.changesOnly() && !entry.spec->limit) {
                // Without a limit a document's membership is its own affair: no other member moves.
                try {
                    deliverChangedMembers(entry, changed);
                } catch (const CloudError&) {
                    entry.dirty = entry.needsFull = true; // the whole read tells the listener why
                }
                again = again || entry.dirty;
                continue;
            }
            std::optional<QList<StoredDocument>> merged;
            try {
                merged = QueryEngine(*entry.spec).merge(entry.lastStored, changed);
            } catch (const CloudError&) {
                // Not a query that can be worked out here: the whole read tells the listener why.
            }
            if (merged && entry.changesOnly()) {
                deliverChange(entry, std::move(*merged));
            } else if (merged) {
                // The offline copy is written after the listener had the change: a disk write is no part of
                // a change reaching the screen (nor of the next listener's turn).
                if (!fromCache)
                    keepAnswerLater(*entry.spec, *merged);
                const SnapshotMetadata metadata{fromCache, anyPending(*merged)};
                deliverQuery(entry, core, std::move(*merged), metadata);
            }
            else
                entry.dirty = entry.needsFull = true;
        }
        again = again || entry.dirty;
    }
    if (again)
        self->schedule();
}

void ListenerRegistry::keepAnswerLater(const QuerySpec& spec, const QList<StoredDocument>& documents)
{
    // Posted in the order the answers came, behind the deliveries of this turn.
    QMetaObject::invokeMethod(
        this,
        [core = m_core, spec, documents] {
            const std::shared_ptr<DatabaseCore> alive = core.lock();
            if (!alive || alive->terminated)
                return;
            try {
                alive->backend().rememberAnswer(spec, documents);
            } catch (const CloudError&) {
                // Kept copies are a convenience: the next answer is kept instead.
            }
        },
        Qt::QueuedConnection);
}

void ListenerRegistry::deliverChange(Entry& entry, QList<StoredDocument> documents)
{
    QHash<QString, qint64> versions;
    versions.reserve(documents.size());
    for (const StoredDocument& d : std::as_const(documents))
        versions.insert(d.path, d.version);
    bool changed = !entry.delivered || versions != entry.lastVersions;
    // A first answer that is what every read of the query ending meanwhile gave is no news to those readers.
    if (!entry.delivered && entry.witnessed && !entry.witnessDisagreed && !m_reading.contains(entry.witnessKey)
        && *entry.witnessed == resultPrintOf(documents))
        changed = false;
    entry.delivered = true;
    entry.lastVersions = std::move(versions);
    // A limited result is merged from the last one; an unlimited one needs only its members' versions, and its
    // documents (a year of payments) are let go on a worker.
    if (entry.spec->limit)
        entry.lastStored = std::move(documents);
    else
        platform::letGoOffThread(std::move(documents));
    if (changed)
        entry.onChange();
}

void ListenerRegistry::deliverChangedMembers(Entry& entry, const QHash<QString, std::optional<StoredDocument>>& changed)
{
    const QueryEngine engine(*entry.spec);
    bool any = false;
    for (auto it = changed.constBegin(); it != changed.constEnd(); ++it) {
        const std::optional<StoredDocument>& d = it.value();
        const bool member = d && engine.inScope(d->path) && engine.matches(*d) && engine.isAfterCursor(*d);
        const auto last = entry.lastVersions.constFind(it.key());
        if (member) {
            if (last == entry.lastVersions.constEnd() || last.value() != d->version) {
                entry.lastVersions.insert(it.key(), d->version);
                any = true;
            }
        } else if (last != entry.lastVersions.constEnd()) {
            entry.lastVersions.erase(last);
            any = true;
        }
    }
    if (any)
        entry.onChange();
}

void ListenerRegistry::deliverDocument(Entry& entry, const std::shared_ptr<DatabaseCore>& core,
                                       const std::optional<StoredDocument>& document, const SnapshotMetadata& metadata)
{
    const bool metadataChanged = entry.delivered && metadata != entry.lastMetadata;
    DocumentSnapshot snapshot = document ? DocumentSnapshot::fromStored(core, *document, metadata)
                                         : DocumentSnapshot::missing(core, entry.documentPath, metadata);
    const bool changed = !entry.delivered || snapshot.exists() != entry.lastDocument.exists()
        || snapshot.version() != entry.lastDocument.version() || (metadataChanged && entry.includeMetadataChanges);
    if (!changed)
        return;
    entry.delivered = true;
    entry.lastDocument = snapshot;
    entry.lastMetadata = metadata;
    entry.onDocument(snapshot);
}

void ListenerRegistry::deliverQuery(Entry& entry, const std::shared_ptr<DatabaseCore>& core,
                                    QList<StoredDocument> documents, const SnapshotMetadata& metadata)
{
    const bool metadataChanged = entry.delivered && metadata != entry.lastMetadata;
    QList<DocumentSnapshot> snapshots;
    snapshots.reserve(documents.size());
    for (const StoredDocument& d : std::as_const(documents))
        snapshots.append(DocumentSnapshot::fromStored(core, d, metadata));
    entry.lastStored = std::move(documents);
    QList<DocumentChange> changes = diff(entry.lastDocuments, snapshots);
    if (entry.delivered && changes.isEmpty() && !(metadataChanged && entry.includeMetadataChanges))
        return;
    entry.delivered = true;
    entry.lastDocuments = snapshots;
    entry.lastMetadata = metadata;
    entry.onQuery(QuerySnapshot(std::move(snapshots), std::move(changes), metadata));
}

} // namespace cloud
