#pragma once

#include <QSet>
#include <QString>

namespace cloud {

// Which collections a commit (of this process or another) touched. everything: listeners must re-check
// all they follow (the change log was pruned past what this client saw). Where the backend knows which
// documents of a collection changed, a listener of one document re-reads only when it is among them;
// a collection added whole may have changed in any of its documents.
struct ChangeSet {
    QSet<QString> collections;      // collection paths
    QSet<QString> groups;           // collection ids
    QSet<QString> wholeCollections; // collection paths whose changed documents are not known
    QSet<QString> documents;        // document paths, of collections in collections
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
    void unite(const ChangeSet& other)
    {
        collections.unite(other.collections);
        groups.unite(other.groups);
        wholeCollections.unite(other.wholeCollections);
        documents.unite(other.documents);
        everything = everything || other.everything;
    }
};

} // namespace cloud
