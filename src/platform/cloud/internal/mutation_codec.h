#pragma once

#include "platform/cloud/internal/mutation.h"

#include <QByteArray>
#include <QList>

namespace cloud {

// The bytes of a list of writes as this computer keeps them until the server has them: every value kind,
// markers (server time, increments, array changes, field deletion) included, which the stored form of a
// document cannot hold. Fails with "data-loss" for bytes it did not write.
class MutationCodec {
public:
    static QByteArray encode(const QList<Mutation>& mutations);
    static QList<Mutation> decode(const QByteArray& bytes);
    // One value in the same form (a query's filter values, to name the query).
    static QByteArray encodeValue(const Value& value);
};

} // namespace cloud
