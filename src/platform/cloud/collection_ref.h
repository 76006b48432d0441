#pragma once

#include "platform/cloud/query.h"
#include "platform/cloud/resource_path.h"

#include <optional>

namespace cloud {

class DocumentRef;

// A collection; as a query it returns every document of the collection.
class CollectionRef : public Query {
public:
    CollectionRef() = default;

    QString id() const { return m_path.lastSegment(); }
    QString path() const { return m_path.toString(); }
    // The document that holds this collection; nothing for a top-level collection.
    std::optional<DocumentRef> parent() const;

    DocumentRef doc() const; // a new document with a random 20-character id
    DocumentRef doc(const QString& id) const;
    QCoro::Task<DocumentRef> add(const ValueMap& data) const;
    // The documents of these ids that exist, in no set order, read together: one round trip to a server
    // however many ids (a query by id takes at most 30). With fields, only those top-level fields are read
    // (the documents answered hold at least these), as Query::select.
    QCoro::Task<QList<DocumentSnapshot>> getAll(QStringList ids, QStringList fields = {}) const;

    // 20 random letters and digits, as new documents get them.
    static QString autoId();

private:
    friend class Database;
    friend class DocumentRef;
    CollectionRef(std::shared_ptr<DatabaseCore> core, ResourcePath path);

    ResourcePath m_path;
};

} // namespace cloud
