#pragma once

#include "platform/cloud/internal/database_backend.h"

#include <QHash>
#include <memory>

namespace cloud {

class DatabaseCore;

// One attempt of a transaction: the versions it read and the writes it will commit.
class TransactionState {
public:
    explicit TransactionState(std::shared_ptr<DatabaseCore> core)
        : core(std::move(core))
    {
    }

    std::shared_ptr<DatabaseCore> core;
    QList<ReadVersion> reads;
    QHash<QString, qint64> readVersions;
    QList<Mutation> writes;
};

} // namespace cloud
