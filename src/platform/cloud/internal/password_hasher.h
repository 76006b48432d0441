#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

namespace cloud {

// Argon2id password hashes (libsodium's encoded form) made and checked on a worker thread.
class PasswordHasher {
public:
    static QCoro::Task<QByteArray> hash(QString password);
    static QCoro::Task<bool> verify(QByteArray encodedHash, QString password);
    // Random bytes as URL-safe base64 (ids, tokens), and a one-way digest of a token for storage.
    static QString randomToken(int bytes);
    static QByteArray tokenDigest(const QString& token);
};

} // namespace cloud
