#pragma once

#include "platform/cloud/document_ref.h"
#include "platform/cloud/set_options.h"
#include "platform/cloud/value.h"

#include <QCoroTask>
#include <QList>
#include <memory>

namespace cloud {

class DatabaseCore;
struct Mutation;

// Writes committed together, skipped whole where one document already holds the given fields (dotted
// names) when they are applied. The check is made where the writes land, so a change kept during a cut,
// whose first sending reached the server with only its answer lost, changes nothing twice when it is sent
// again. Its commit succeeds either way; like a batch it commits once.
class GuardedBatch {
public:
    GuardedBatch(const DocumentRef& guard, const ValueMap& unlessFields);

    GuardedBatch& set(const DocumentRef& ref, const ValueMap& data, const SetOptions& options = {});
    GuardedBatch& update(const DocumentRef& ref, const ValueMap& fields);
    QCoro::Task<void> commit();

private:
    std::shared_ptr<DatabaseCore> m_core;
    std::shared_ptr<QList<Mutation>> m_mutations;
    bool m_committed = false;
};

} // namespace cloud
