#pragma once

#include <QSet>
#include <QString>

namespace cloud {

// Which collections a commit (of this process or another) touched. everything: listeners must re-check
// all they follow (the change log was pruned past what this client saw).
struct ChangeSet {
    QSet<QString> collections; // collection paths
    QSet<QString> groups;      // collection ids
    bool everything = false;

    bool isEmpty() const { return !everything && collections.isEmpty(); }
    void add(const QString& collectionPath, const QString& collectionId)
    {
        collections.insert(collectionPath);
        groups.insert(collectionId);
    }
    void unite(const ChangeSet& other)
    {
        collections.unite(other.collections);
        groups.unite(other.groups);
        everything = everything || other.everything;
    }
};

} // namespace cloud
