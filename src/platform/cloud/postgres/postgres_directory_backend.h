#pragma once

#include "platform/cloud/internal/directory_backend.h"
#include "platform/cloud/internal/server_session.h"

#include <memory>
#include <optional>

namespace cloud {

class PgConnection;

// Accounts on a database server: each staff account is a LOGIN role of its own with a SCRAM-SHA-256
// verifier, and signing in is connecting as that role. The verifier is computed here, so no password
// travels in SQL text; the schema's functions create and change roles with quoted identifiers only.
// A sign-in moves the app's session (and so its database) to the account's role; after signing out a
// program has no role on the server (a service has its own). Identity tokens are random, kept on the server only as digests with an
// expiry, and checked by the clinic directory through its own role.
class PostgresDirectoryBackend : public DirectoryBackend {
public:
    PostgresDirectoryBackend(QString url, QString projectId, std::shared_ptr<ServerSession> session);
    ~PostgresDirectoryBackend() override;

    // The roles an address's account may have: the places 1 to rolesPerShare of a share named after 16 bits
    // of a digest of the clinic and the address (the same derivation as the schema's
    // orvane.account_role_name), which some thousand phone numbers share.
    static constexpr int rolesPerShare = 8;
    static QString roleName(const QString& projectId, const QString& email, int place);
    static QString emailKey(const QString& email);

    QCoro::Task<User> createAccount(QString email, QString password) override;
    QCoro::Task<void> createAccountWithUid(QString uid, QString email, QString password) override;
    QCoro::Task<QStringList> uidsWithAccounts(QStringList uids) override;
    // The server decides who may, as the service does, and removes the record she was set up with.
    QCoro::Task<void> moveAccount(QString fromUid, QString toUid) override;
    QCoro::Task<User> verifyPassword(QString email, QString password) override;
    QCoro::Task<QString> issueToken(QString uid, qint64 lifetimeSeconds) override;
    QCoro::Task<User> verifyToken(QString token) override;
    QCoro::Task<void> deleteAccount(QString uid) override;
    QCoro::Task<void> recordPasswordReset(QString email) override;
    QCoro::Task<void> setPassword(QString uid, QString password) override;
    // A sign-in token is "<role>:<secret>": a LOGIN role of its own that works as the account, signed in
    // with a random secret whose SCRAM verifier alone the server keeps. Redeeming one answers the token
    // to keep for the next start and signs this app in with a second one of its own, held in memory only:
    // another window of the person redeeming the kept token later ends that one, never this app's.
    QCoro::Task<QString> issueSignInToken(QString uid, qint64 lifetimeSeconds) override;
    QCoro::Task<std::pair<User, QString>> redeemSignInToken(QString token, qint64 lifetimeSeconds) override;
    QCoro::Task<void> endSignInToken(QString token) override;
    void signedOut() override;
    bool signsInOffline() const override { return true; }
    void signInOffline(const QString& token) override;

private:
    QCoro::Task<std::shared_ptr<PgConnection>> connectAs(ServerLogin login);
    // The role of a call the clinic's service makes for whoever asks it; a program nobody is signed in on has no
    // login of its own on the server (unauthenticated).
    ServerLogin serviceLogin() const;
    // A connection of the signed-in account, once the server says it is uid's ("unauthenticated" otherwise).
    QCoro::Task<std::shared_ptr<PgConnection>> connectAsOwn(QString uid);
    // Signs in to the role of the address's share that the password opens: its login and account.
    QCoro::Task<std::pair<ServerLogin, User>> signInTo(QString email, QString password);
    // Signed in offline with the kept token: once the server answers, a token of this app's own.
    QCoro::Task<void> takeOwnSignIn(ServerLogin kept);
    QCoro::Task<void> endOwnSignIn(QString token);

    QString m_url;
    QString m_project;
    std::shared_ptr<ServerSession> m_session;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::optional<ServerLogin> m_offlineLogin; // the kept token this app signed in with offline
    QString m_ownToken;
    bool m_takingOwn = false;
};

} // namespace cloud
