#pragma once

#include "platform/cloud/document_ref.h"
#include "platform/cloud/internal/change_set.h"
#include "platform/cloud/query.h"
#include "platform/cloud/snapshot_metadata.h"

#include <QHash>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace cloud {

class DatabaseCore;
class Listener;
struct StoredDocument;

// The live listeners of one database. A change reported by the backend marks the listeners whose
// collection it touched; they read again and deliver a snapshot when the result differs. Where the change
// names its documents, the marked listeners read just those, together in one read, and a query merges them
// into its last result; it runs whole again when that cannot tell the new result (a change of whole
// collections, a limited result that lost a member, a failed read). Deliveries happen from the event loop,
// never inside the call that caused them.
class ListenerRegistry : public QObject, public std::enable_shared_from_this<ListenerRegistry> {
    Q_OBJECT
public:
    explicit ListenerRegistry(std::weak_ptr<DatabaseCore> core);
    ~ListenerRegistry() override;

    std::unique_ptr<Listener> addDocument(const ResourcePath& path, DocumentSnapshotCallback onSnapshot,
                                          ErrorCallback onError, bool includeMetadataChanges);
    std::unique_ptr<Listener> addQuery(std::shared_ptr<const QuerySpec> spec, QuerySnapshotCallback onSnapshot,
                                       ErrorCallback onError, bool includeMetadataChanges);
    // A listener told only that the query's result changed (its first answer counts as a change): it keeps
    // each member's version, not the result, so a change to a long result costs the changed documents alone.
    std::unique_ptr<Listener> addQueryChanges(std::shared_ptr<const QuerySpec> spec, std::function<void()> onChange,
                                              ErrorCallback onError);
    // A read of the query (Query::get) begins, and ends with these documents (none: it failed). A change
    // listener is not told of its first answer when that answer is the result that each read of its query
    // ending since the listener began gave, and none is still under way: whoever read it shows it already.
    // A write that lands between such a read and the first answer makes them differ, and is told.
    void readBegins(const QuerySpec& spec);
    void readEnds(const QuerySpec& spec, const QList<StoredDocument>* documents);
    void remove(quint64 id);
    bool contains(quint64 id) const { return m_entries.contains(id); }

    void onChanged(const ChangeSet& changes);
    // Of the documents the change names, those a listener would read for it.
    QSet<QString> followedDocuments(const ChangeSet& changes) const;
    // The backend began or stopped serving from cache: every listener looks again.
    void onServingChanged();
    // Ends every listener with this error (the app was deleted).
    void failAll(const CloudError& error);

private:
    struct Entry;
    void schedule();
    void flush();
    QCoro::Task<void> refresh(quint64 id);
    // The changed documents of these listeners, read at once and merged into what each delivered last.
    QCoro::Task<void> refreshChanged(QList<quint64> ids);
    void deliverDocument(Entry& entry, const std::shared_ptr<DatabaseCore>& core,
                         const std::optional<StoredDocument>& document, const SnapshotMetadata& metadata);
    void deliverQuery(Entry& entry, const std::shared_ptr<DatabaseCore>& core, QList<StoredDocument> documents,
                      const SnapshotMetadata& metadata);
    void deliverChange(Entry& entry, QList<StoredDocument> documents);
    void deliverChangedMembers(Entry& entry, const QHash<QString, std::optional<StoredDocument>>& changed);
    void deliverFromCache(Entry& entry, const std::shared_ptr<DatabaseCore>& core);
    // Has the backend keep a merged answer once this turn's deliveries are done.
    void keepAnswerLater(const QuerySpec& spec, const QList<StoredDocument>& documents);
    std::unique_ptr<Listener> add(std::shared_ptr<Entry> entry);

    std::weak_ptr<DatabaseCore> m_core;
    QHash<quint64, std::shared_ptr<Entry>> m_entries;
    QHash<QByteArray, int> m_reading; // reads under way, by their query's witness key
    quint64 m_nextId = 1;
    bool m_scheduled = false;
};

} // namespace cloud
