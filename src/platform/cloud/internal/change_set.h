#pragma once

#include "platform/cloud/internal/stored_document.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <optional>

namespace cloud {

// Which collections a commit (of this process or another) touched. everything: listeners must re-check
// all they follow (the change log was pruned past what this client saw). Where the backend knows which
// documents of a collection changed, a listener of one document re-reads only when it is among them;
// a collection added whole may have changed in any of its documents. A change may carry some of its
// documents as they now stand (nullopt: removed), so that their listeners need not read them again.
struct ChangeSet {
    QSet<QString> collections;      // collection paths
    QSet<QString> groups;           // collection ids
    QSet<QString> wholeCollections; // collection paths whose changed documents are not known
    QSet<QString> documents;        // document paths, of collections in collections
    QHash<QString, std::optional<StoredDocument>> carried; // of documents in documents
    bool everything = false;

    bool isEmpty() const { return !everything && collections.isEmpty(); }
    void add(const QString& collectionPath, const QString& collectionId)
    {
        collections.insert(collectionPath);
        groups.insert(collectionId);
        wholeCollections.insert(collectionPath);
    }
    void addDocument(const QString& documentPath, const QString& collectionPath, const QString& collectionId)
    {
        collections.insert(collectionPath);
        groups.insert(collectionId);
        documents.insert(documentPath);
    }
    bool mayHaveChanged(const QString& documentPath, const QString& collectionPath) const
    {
        return everything || wholeCollections.contains(collectionPath) || documents.contains(documentPath);
    }
    // What a listener of this document can take from the change instead of reading it; none when the
    // change does not carry it (or says anything may have changed).
    const std::optional<StoredDocument>* carriedDocument(const QString& documentPath,
                                                         const QString& collectionPath) const
    {
        if (everything || wholeCollections.contains(collectionPath))
            return nullptr;
        const auto it = carried.constFind(documentPath);
        return it == carried.constEnd() ? nullptr : &it.value();
    }
    // Later changes come as other: what they name without carrying it is no longer known here.
    void unite(const ChangeSet& other)
    {
        for (const QString& path : other.documents) {
            if (!other.carried.contains(path))
                carried.remove(path);
        }
        for (auto it = other.carried.cbegin(); it != other.carried.cend(); ++it)
            carried.insert(it.key(), it.value());
        collections.unite(other.collections);
        groups.unite(other.groups);
        wholeCollections.unite(other.wholeCollections);
        documents.unite(other.documents);
        everything = everything || other.everything;
    }
};

} // namespace cloud
