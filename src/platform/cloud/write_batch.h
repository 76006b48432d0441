#pragma once

#include "platform/cloud/document_ref.h"

#include <QCoroTask>
#include <memory>

namespace cloud {

struct Mutation;

// Writes committed together or not at all. At most 500 writes; a batch commits once.
class WriteBatch {
public:
    static constexpr int maxWrites = 500;

    WriteBatch& set(const DocumentRef& ref, const ValueMap& data, const SetOptions& options = {});
    WriteBatch& update(const DocumentRef& ref, const ValueMap& fields);
    WriteBatch& update(const DocumentRef& ref, const FieldUpdates& fields);
    WriteBatch& remove(const DocumentRef& ref);
    // The document only where none is stored when the batch is applied; one already there stays as it is,
    // and the batch's other writes still land.
    WriteBatch& create(const DocumentRef& ref, const ValueMap& data);

    int size() const;
    QCoro::Task<void> commit();

private:
    friend class Database;
    explicit WriteBatch(std::shared_ptr<DatabaseCore> core);

    std::shared_ptr<DatabaseCore> m_core;
    std::shared_ptr<QList<Mutation>> m_mutations;
    bool m_committed = false;
};

} // namespace cloud
