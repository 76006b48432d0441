#pragma once

#include <QCoroTask>
#include <memory>

namespace cloud {

class PgConnection;
class ServerSession;

// Asks the clinic's database, on a connection just opened, which programs it serves; a program older than
// that is refused here (failed-precondition) and the session remembers it, so that it signs in to, reads and
// writes nothing more there.
QCoro::Task<void> checkServed(PgConnection& db, std::shared_ptr<ServerSession> session);

} // namespace cloud
