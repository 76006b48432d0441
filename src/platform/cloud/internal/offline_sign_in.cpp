/*
 * Keeps one row per account in a small SQLite file for each project, and matches a token against
 * those rows when there is no server to ask. Remembering hashes the token and writes the row,
 * checking tries the token against the rows still young enough, and forgetting deletes the row.
 * Each call opens the file for itself, so the calls share no state but the file.
 */
#include "platform/cloud/internal/offline_sign_in.h"

#include "platform/cloud/internal/password_hasher.h"
#include "platform/cloud/sqlite/sqlite_connection.h"
#include "platform/cloud/value.h"
#include "platform/storage/app_folders.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QList>

namespace cloud {

namespace {

// Run at each opening, so it must stay harmless on a file that already has the table. saved_at is
// in milliseconds since the epoch.
const char* const signInSchema = R"sql(
CREATE TABLE IF NOT EXISTS accounts(
    uid TEXT PRIMARY KEY,
    email TEXT NOT NULL,
    verifier BLOB NOT NULL,
    saved_at INTEGER NOT NULL) WITHOUT ROWID;
)sql";

std::shared_ptr<SqliteConnection> openFile(const QString& projectId)
{
    std::shared_ptr<SqliteConnection> db = SqliteConnection::openPrivate(OfflineSignIn::fileFor(projectId));
    db->exec(signInSchema);
    return db;
}

struct KeptAccount {
    User user;
    QByteArray verifier;
};

} // namespace

QString OfflineSignIn::fileFor(const QString& projectId)
{
    return QDir(platform::AppFolders::applicationSupport())
        .filePath(QStringLiteral("offline/%1/sign_in.sqlite").arg(projectId));
}

QCoro::Task<void> OfflineSignIn::remember(QString projectId, User user, QString token)
{
    try {
        // Hashed before the file is opened, so no connection is held while the coroutine is
        // suspended.
        const QByteArray verifier = co_await PasswordHasher::hash(token);
        const std::shared_ptr<SqliteConnection> db = openFile(projectId);
        // uid is the primary key: a later sign-in replaces the row, and the account's earlier
        // token stops matching.
        SqliteStatement put = db->statement(
            "INSERT OR REPLACE INTO accounts(uid, email, verifier, saved_at) VALUES(?1, ?2, ?3, ?4)");
        put.bind(1, user.uid).bind(2, user.email).bindBlob(3, verifier).bind(4, QDateTime::currentMSecsSinceEpoch());
        put.run();
    } catch (const CloudError& e) {
        qDebug().noquote() << "[cloud] offline sign-in not kept:" << e.message();
    }
}

QCoro::Task<std::optional<User>> OfflineSignIn::check(QString projectId, QString token)
{
    if (token.isEmpty() || !QFileInfo::exists(fileFor(projectId)))
        co_return std::nullopt;
    QList<KeptAccount> kept;
    {
        const std::shared_ptr<SqliteConnection> db = openFile(projectId);
        // A token outlived by its own lifetime would be refused by the server anyway.
        const qint64 oldest
            = QDateTime::currentMSecsSinceEpoch() - UserDirectory::signInTokenLifetimeSeconds * qint64(1000);
        // The cutoff is in milliseconds like saved_at: with a lifetime of 3600 seconds, rows saved
        // up to 3,600,000 ms ago are read.
        SqliteStatement s
            = db->statement("SELECT uid, email, verifier FROM accounts WHERE saved_at>=?1 ORDER BY saved_at DESC");
        s.bind(1, oldest);
        while (s.step())
            kept.append(KeptAccount{User{s.text(0), s.text(1)}, s.blob(2)});
    }
    // A verifier cannot be looked up by token, so each is tried in turn, newest first, after the
    // block above has released the connection.
    for (const KeptAccount& account : std::as_const(kept)) {
        const bool matches = co_await PasswordHasher::verify(account.verifier, token);
        if (matches)
            co_return account.user;
    }
    co_return std::nullopt;
}

void OfflineSignIn::forget(const QString& projectId, const QString& uid)
{
    // Without a file there is nothing to delete, and opening it would create one.
    if (!QFileInfo::exists(fileFor(projectId)))
        return;
    try {
        const std::shared_ptr<SqliteConnection> db = openFile(projectId);
        SqliteStatement drop = db->statement("DELETE FROM accounts WHERE uid=?1");
        drop.bind(1, uid);
        drop.run();
    } catch (const CloudError& e) {
        qDebug().noquote() << "[cloud] offline sign-in not forgotten:" << e.message();
    }
}

} // namespace cloud
