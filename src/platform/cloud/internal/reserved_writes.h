#pragma once

#include "platform/cloud/internal/mutation.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <memory>

namespace cloud {

class DatabaseCore;

// The staff documents (users/<uid>, whose role decides what a person may do) and the first-administrator
// marker belong to the clinic's administrator.
bool isAdminReserved(const ResourcePath& path);

// Refuses ("permission-denied") writes of reserved documents by an account signed in on this app that is not
// the clinic's administrator; a new account may write its own users document while first-administrator
// set-up is open. A database server makes this check itself; the embedded backend has no roles of its own,
// so it is made here for it. With nobody signed in (set-up and tools on this computer) nothing is checked.
QCoro::Task<void> checkReservedWrites(std::shared_ptr<DatabaseCore> core, const QList<Mutation>& mutations);

} // namespace cloud
