#include "platform/cloud/postgres/pg_client_gate.h"

#include "platform/cloud/client_gate.h"
#include "platform/cloud/internal/server_session.h"
#include "platform/cloud/postgres/pg_connection.h"

namespace cloud {

QCoro::Task<void> checkServed(PgConnection& db, std::shared_ptr<ServerSession> session)
{
    QString oldest;
    try {
        const PgResult r = co_await db.exec("SELECT orvane.oldest_client()");
        if (r.rows() == 1 && !r.isNull(0, 0))
            oldest = r.text(0, 0);
    } catch (const CloudError& e) {
        if (e.code() == QLatin1String("unavailable"))
            throw;
        // A database of an earlier schema records no oldest version: it serves every program.
    }
    if (ClientGate::serves(oldest))
        co_return;
    session->refuseAsOlder(oldest);
    throw session->tooOld();
}

} // namespace cloud
