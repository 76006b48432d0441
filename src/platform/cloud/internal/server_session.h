#pragma once

#include "platform/cloud/cloud_options.h"
#include "platform/cloud/value.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace cloud {

// A database role and its password, held in memory only and never logged.
struct ServerLogin {
    QString role;
    QString password;

    friend bool operator==(const ServerLogin&, const ServerLogin&) = default;
};

// Who one app works as on a database server: the signed-in staff member's role, else, for a service (the app's
// options name its role), the service's own. A program nobody is signed in on works as nobody: the public has no
// login on the server. Shared by the app's database and user directory, so that a sign-in re-opens the database
// as the new role.
class ServerSession : public QObject {
    Q_OBJECT
public:
    explicit ServerSession(const CloudOptions& options);
    ~ServerSession() override;

    // The limited role of the clinic database at databaseUrl, which earlier programs used before sign-in (with the
    // password ORVANE_DATABASE_GUEST_PASSWORD gave them); it signs in to nothing now.
    static ServerLogin guestLogin(const QString& databaseUrl);

    const ServerLogin& base() const { return m_base; }
    ServerLogin current() const { return m_user.value_or(m_base); }
    bool isSignedIn() const { return m_user.has_value(); }
    // A client program works on the server only as the person signed in on it; a service has its own role.
    bool mayConnect() const { return m_user.has_value() || m_service; }
    bool isService() const { return m_service; }
    void signIn(const ServerLogin& login);
    void signOut();

    // The account signed in on the app's user directory, whatever the backend.
    const std::optional<QString>& signedInUid() const { return m_uid; }
    void setSignedInUid(const std::optional<QString>& uid) { m_uid = uid; }

    // The login of a staff member signed in on any app of this process on the same database and
    // project (the app's own first), for work done on that person's behalf by a helper app.
    std::optional<ServerLogin> staffLoginNearby() const;

    // Set once the clinic's database was found to serve only newer programs: from then on nothing is read,
    // written or signed in to there.
    const QString& oldestServed() const { return m_oldestServed; }
    CloudError tooOld() const;
    // Tells the windows, the first time.
    void refuseAsOlder(const QString& oldestServed);

    // The app's database opened a connection: the server answers (again).
    void noteServerReached() { emit serverReached(); }

signals:
    void changed();
    void serverReached();

private:
    QString m_url;
    QString m_project;
    ServerLogin m_base;
    bool m_service = false;
    std::optional<ServerLogin> m_user;
    std::optional<QString> m_uid;
    QString m_oldestServed;
};

} // namespace cloud
