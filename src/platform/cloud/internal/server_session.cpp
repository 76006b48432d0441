/*
 * Keeps the login an app uses on its database server, and a process-wide list of live sessions
 * through which one app can find the login of another. Signing in or out replaces the user's login
 * and emits changed only when something really changed. A database that turns this program away as
 * too old is remembered here and announced once.
 */
#include "platform/cloud/internal/server_session.h"

#include "platform/cloud/client_gate.h"
#include "platform/cloud/postgres/pg_guest_role.h"

#include <QList>

namespace cloud {

namespace {

// Never destroyed: apps still open at exit are deleted by the app registry's own static destructor,
// which may run after this list's would have.
QList<ServerSession*>& sessions()
{
    static auto* all = new QList<ServerSession*>;
    return *all;
}

} // namespace

ServerSession::ServerSession(const CloudOptions& options)
    : m_url(options.databaseUrl)
    , m_project(options.projectId)
    , m_base(options.serviceRole.isEmpty() ? guestLogin(options.databaseUrl)
                                           : ServerLogin { options.serviceRole, options.servicePassword })
    , m_service(!options.serviceRole.isEmpty())
{
    sessions().append(this);
}

ServerSession::~ServerSession()
{
    // Without this, staffLoginNearby would follow a pointer to a destroyed session.
    sessions().removeAll(this);
}

ServerLogin ServerSession::guestLogin(const QString& databaseUrl)
{
    const QString password = qEnvironmentVariable("ORVANE_DATABASE_GUEST_PASSWORD");
    return ServerLogin { pgGuestRole(databaseUrl), password.isEmpty() ? QStringLiteral("orvane_guest") : password };
}

void ServerSession::signIn(const ServerLogin& login)
{
    // Repeating the same login emits nothing, so listeners are not made to react again.
    if (m_user == login)
        return;
    // Set before the signal, so a listener that calls current() gets the new login.
    m_user = login;
    emit changed();
}

void ServerSession::signOut()
{
    if (!m_user)
        return;
    m_user.reset();
    emit changed();
}

CloudError ServerSession::tooOld() const
{
    // Returned, not thrown, so the caller chooses how to deliver it. The text is complete only
    // once refuseAsOlder has stored the version.
    return CloudError(QStringLiteral("failed-precondition"),
                      QStringLiteral("The clinic's database serves version %1 and newer of this program: update it.")
                          .arg(m_oldestServed));
}

void ServerSession::refuseAsOlder(const QString& oldestServed)
{
    // Must be read before the assignment below, which would make every call look like a repeat.
    const bool told = !m_oldestServed.isEmpty();
    m_oldestServed = oldestServed;
    if (!told)
        ClientGate::instance().refuse(oldestServed);
}

std::optional<ServerLogin> ServerSession::staffLoginNearby() const
{
    if (m_user)
        return m_user;
    for (const ServerSession* other : std::as_const(sessions())) {
        // Both the address and the project must match. With several matches, the session created
        // first wins.
        if (other->m_user && other->m_url == m_url && other->m_project == m_project)
            return other->m_user;
    }
    return std::nullopt;
}

} // namespace cloud
