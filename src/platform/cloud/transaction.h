#pragma once

#include "platform/cloud/document_ref.h"

#include <QCoroTask>
#include <memory>

namespace cloud {

struct Mutation;
class TransactionState;

// Inside Database::runTransaction: read first, then write. The writes commit only when none of the
// documents read has changed meanwhile; otherwise the whole body runs again.
class Transaction {
public:
    QCoro::Task<DocumentSnapshot> get(const DocumentRef& ref);
    Transaction& set(const DocumentRef& ref, const ValueMap& data, const SetOptions& options = {});
    Transaction& update(const DocumentRef& ref, const ValueMap& fields);
    Transaction& update(const DocumentRef& ref, const FieldUpdates& fields);
    Transaction& remove(const DocumentRef& ref);

private:
    friend class Database;
    explicit Transaction(std::shared_ptr<TransactionState> state);
    std::shared_ptr<TransactionState> m_state;
};

} // namespace cloud
