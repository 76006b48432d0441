#pragma once

#include "platform/cloud/internal/directory_backend.h"

#include <memory>

namespace cloud {

class SqliteConnection;

// Accounts of the embedded backend, in the project's SQLite file: passwords only as Argon2id hashes,
// identity tokens only as hashes. Hashing runs on a worker thread, off the window's thread.
class SqliteDirectoryBackend : public DirectoryBackend {
public:
    explicit SqliteDirectoryBackend(std::shared_ptr<SqliteConnection> connection);

    QCoro::Task<User> createAccount(QString email, QString password) override;
    QCoro::Task<void> createAccountWithUid(QString uid, QString email, QString password) override;
    QCoro::Task<QStringList> uidsWithAccounts(QStringList uids) override;
    QCoro::Task<void> moveAccount(QString fromUid, QString toUid) override;
    QCoro::Task<User> verifyPassword(QString email, QString password) override;
    QCoro::Task<QString> issueToken(QString uid, qint64 lifetimeSeconds) override;
    QCoro::Task<User> verifyToken(QString token) override;
    QCoro::Task<void> deleteAccount(QString uid) override;
    QCoro::Task<void> recordPasswordReset(QString email) override;
    QCoro::Task<void> setPassword(QString uid, QString password) override;
    QCoro::Task<QString> issueSignInToken(QString uid, qint64 lifetimeSeconds) override;
    QCoro::Task<std::pair<User, QString>> redeemSignInToken(QString token, qint64 lifetimeSeconds) override;
    QCoro::Task<void> endSignInToken(QString token) override;

private:
    std::shared_ptr<SqliteConnection> m_db;
};

} // namespace cloud
