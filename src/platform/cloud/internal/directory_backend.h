#pragma once

#include "platform/cloud/cloud_options.h"
#include "platform/cloud/user_directory.h"
#include "platform/cloud/value.h"

#include <QCoroTask>
#include <QStringList>
#include <utility>

namespace cloud {

// What a user-directory backend stores and checks. Input rules (e-mail form, password length) and the
// signed-in state of each app are shared code in UserDirectory.
class DirectoryBackend {
public:
    virtual ~DirectoryBackend() = default;

    // "email-already-in-use" when an account has that e-mail (compared without letter case).
    virtual QCoro::Task<User> createAccount(QString email, QString password) = 0;
    // An account under a uid the clinic's records already name (a staff member whose records came back from
    // a backup), not signed in. "uid-already-exists" when the uid has an account, "email-already-in-use" as
    // above; a server refuses also unless the signed-in account is the clinic's administrator
    // ("permission-denied") and users/<uid> is a staff record of the clinic ("not-found").
    virtual QCoro::Task<void> createAccountWithUid(QString uid, QString email, QString password) = 0;
    // Moves the signed-in account fromUid, its sign-in and session tokens with it, to toUid: an administrator
    // taking a restored staff record that has no login as her own. "uid-already-exists" when toUid has an
    // account. A server checks who may itself, as the service does, and removes users/<fromUid> with the move.
    virtual QCoro::Task<void> moveAccount(QString fromUid, QString toUid) = 0;
    // Which of the uids have an account (a server answers the clinic's administrator only).
    virtual QCoro::Task<QStringList> uidsWithAccounts(QStringList uids) = 0;
    // "invalid-credential" for an unknown e-mail and a wrong password alike.
    virtual QCoro::Task<User> verifyPassword(QString email, QString password) = 0;
    virtual QCoro::Task<QString> issueToken(QString uid, qint64 lifetimeSeconds) = 0;
    // "unauthenticated" when the token is unknown, expired or its account is gone.
    virtual QCoro::Task<User> verifyToken(QString token) = 0;
    virtual QCoro::Task<void> deleteAccount(QString uid) = 0;
    virtual QCoro::Task<void> recordPasswordReset(QString email) = 0;
    // "not-found" when there is no such account. Ends every sign-in token of the account.
    virtual QCoro::Task<void> setPassword(QString uid, QString password) = 0;
    // A sign-in token of the signed-in account uid, valid for the lifetime unless ended sooner; the backend
    // keeps only what checks it (a digest, a verifier).
    virtual QCoro::Task<QString> issueSignInToken(QString uid, qint64 lifetimeSeconds) = 0;
    // Signs in with a sign-in token and replaces it: the account and its new token (the given one ends).
    // "invalid-credential" when the token is unknown, expired or ended, or its account is gone.
    virtual QCoro::Task<std::pair<User, QString>> redeemSignInToken(QString token, qint64 lifetimeSeconds) = 0;
    // Ends a sign-in token of the signed-in account; an unknown one is ignored.
    virtual QCoro::Task<void> endSignInToken(QString token) = 0;
    // The app's user signed out (a server backend's program then has no role on the server).
    virtual void signedOut() {}
    // A server backend: whether a saved sign-in token may sign its person in on this computer while the
    // server is out of reach, and doing so (the app then works with the token's own login, which the server
    // checks once it answers). The token was checked against what this computer kept of it.
    virtual bool signsInOffline() const { return false; }
    virtual void signInOffline(const QString& token) { Q_UNUSED(token); }
};

// The failures every backend and the directory client report alike.
inline CloudError wrongCredentialError()
{
    return CloudError(QStringLiteral("invalid-credential"), QStringLiteral("The e-mail or password is wrong."));
}

inline CloudError notSignedInError()
{
    return CloudError(QStringLiteral("unauthenticated"), QStringLiteral("Nobody is signed in."));
}

class ServerSession;

// The signed-in state of one app's directory client.
class DirectoryCore {
public:
    DirectoryCore(const CloudOptions& options, std::shared_ptr<ServerSession> session = nullptr);

    DirectoryBackend& backend(); // opened on first use
    const CloudOptions& options() const { return m_options; }
    DirectoryBackend* openedBackend() const { return m_backend.get(); }
    std::optional<User> currentUser;
    // Sets currentUser and tells the app's session (so its database knows who writes).
    void setCurrentUser(const std::optional<User>& user);
    QString token;
    qint64 tokenExpiresAtMs = 0;
    bool terminated = false;

private:
    CloudOptions m_options;
    std::shared_ptr<ServerSession> m_session;
    std::shared_ptr<DirectoryBackend> m_backend;
};

std::shared_ptr<DirectoryBackend> openDirectoryBackend(const CloudOptions& options,
                                                       const std::shared_ptr<ServerSession>& session);

} // namespace cloud
