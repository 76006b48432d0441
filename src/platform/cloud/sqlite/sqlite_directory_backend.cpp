/*
 * Keeps accounts, two kinds of token and password reset requests in SQLite tables behind one
 * shared connection. Accounts are found by uid or by a normalized e-mail key, and tokens by their
 * digest, so a token's plain text goes to the caller and not into a table. Password hashing is
 * awaited outside write transactions, which means that a write following it must test again what
 * it relies on. Changes of several statements commit as one, and a refusal throws before the
 * commit.
 */
#include "platform/cloud/sqlite/sqlite_directory_backend.h"

#include "platform/cloud/internal/password_hasher.h"
#include "platform/cloud/sqlite/sqlite_connection.h"
#include "platform/cloud/value.h"

#include <QDateTime>
#include <optional>

namespace cloud {

namespace {

// A hash of a password nobody has: checking against it when an e-mail is unknown keeps the answer
// as slow as for a known one, so timing tells nothing about which e-mails exist.
QCoro::Task<QByteArray> decoyHash()
{
    static QByteArray decoy;
    // Calls arriving while the first hash is still awaited find this empty too and make their own;
    // the last to finish stays.
    if (decoy.isEmpty()) {
        const QString nobodys = PasswordHasher::randomToken(16);
        decoy = co_await PasswordHasher::hash(nobodys);
    }
    const QByteArray copy = decoy; // co_return would move from the static
    co_return copy;
}

// The form in which e-mails are compared: outer spaces and letter case make no difference. Lookups
// and the insert must both go through it, or an account would not be found again.
QString emailKey(const QString& email)
{
    return email.trimmed().toLower();
}

qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

} // namespace

SqliteDirectoryBackend::SqliteDirectoryBackend(std::shared_ptr<SqliteConnection> connection)
    : m_db(std::move(connection))
{
}

namespace {

// The account's row, with the e-mail and the uid checked again inside the write: another window may have
// taken either while this one hashed.
QCoro::Task<void> insertAccount(std::shared_ptr<SqliteConnection> db, QString uid, QString email, QString password)
{
    // Returns the refusal instead of throwing it, so both checks below share it. The references it
    // captures are to the coroutine's own parameters, which live in its frame across the co_await.
    // With both e-mail and uid taken, the e-mail is reported.
    auto taken = [&db, &email, &uid]() -> std::optional<CloudError> {
        SqliteStatement byEmail = db->statement("SELECT 1 FROM accounts WHERE email_key=?1");
        byEmail.bind(1, emailKey(email));
        if (byEmail.step())
            return CloudError(QStringLiteral("email-already-in-use"),
                QStringLiteral("The e-mail address is already in use by another account."));
        SqliteStatement byUid = db->statement("SELECT 1 FROM accounts WHERE uid=?1");
        byUid.bind(1, uid);
        if (byUid.step())
            return CloudError(QStringLiteral("uid-already-exists"), QStringLiteral("This uid already has an account."));
        return std::nullopt;
    };
    // This first check only spares the cost of hashing for a request already bound to fail; the
    // one inside the transaction decides.
    if (const std::optional<CloudError> refusal = taken())
        throw *refusal;
    const QByteArray hash = co_await PasswordHasher::hash(password);
    // Opened after the hash is ready, so that other writers of the file are not kept waiting while
    // it is computed.
    SqliteWriteTransaction tx(*db);
    if (const std::optional<CloudError> refusal = taken())
        throw *refusal;
    SqliteStatement s = db->statement(
        "INSERT INTO accounts(uid, email, email_key, password_hash, created_at) VALUES(?1, ?2, ?3, ?4, ?5)");
    s.bind(1, uid).bind(2, email).bind(3, emailKey(email)).bindUtf8(4, hash).bind(5, nowSeconds()).run();
    tx.commit();
}

} // namespace

QCoro::Task<User> SqliteDirectoryBackend::createAccount(QString email, QString password)
{
    // The uid has at most 28 characters. Should it exist already, insertAccount throws and no
    // account is made.
    const User user { PasswordHasher::randomToken(21).left(28), email };
    co_await insertAccount(m_db, user.uid, email, password);
    co_return user;
}

// Who may give a restored record a login is the service's to check: this file is the clinic's own.
QCoro::Task<void> SqliteDirectoryBackend::createAccountWithUid(QString uid, QString email, QString password)
{
    co_await insertAccount(m_db, uid, email, password);
}

// The answer keeps the order of the request: asked for c, a, b with accounts for a and c, it gives
// c, a. A uid given twice is found twice.
QCoro::Task<QStringList> SqliteDirectoryBackend::uidsWithAccounts(QStringList uids)
{
    QStringList found;
    for (const QString& uid : uids) {
        SqliteStatement s = m_db->statement("SELECT 1 FROM accounts WHERE uid=?1");
        s.bind(1, uid);
        if (s.step())
            found.append(uid);
    }
    co_return found;
}

QCoro::Task<void> SqliteDirectoryBackend::moveAccount(QString fromUid, QString toUid)
{
    SqliteWriteTransaction tx(*m_db);
    {
        SqliteStatement s = m_db->statement("SELECT 1 FROM accounts WHERE uid=?1");
        s.bind(1, toUid);
        if (s.step())
            throw CloudError(QStringLiteral("uid-already-exists"), QStringLiteral("This uid already has an account."));
    }
    // Token checks join accounts by uid, so tokens have to move in the same transaction as the
    // account to stay usable. A fromUid without rows changes nothing and raises no error.
    for (const char* sql : { "UPDATE accounts SET uid=?2 WHERE uid=?1", "UPDATE tokens SET uid=?2 WHERE uid=?1",
             "UPDATE sign_in_tokens SET uid=?2 WHERE uid=?1", "UPDATE password_resets SET uid=?2 WHERE uid=?1" }) {
        SqliteStatement s = m_db->statement(sql);
        s.bind(1, fromUid).bind(2, toUid).run();
    }
    tx.commit();
    co_return;
}

QCoro::Task<User> SqliteDirectoryBackend::verifyPassword(QString email, QString password)
{
    const std::shared_ptr<SqliteConnection> db = m_db;
    std::optional<User> user;
    QByteArray hash;
    {
        // The block ends the statement before the hashing below is awaited; only the copied user
        // and hash are carried over.
        SqliteStatement s = db->statement("SELECT uid, email, password_hash FROM accounts WHERE email_key=?1");
        s.bind(1, emailKey(email));
        if (s.step()) {
            user = User{s.text(0), s.text(1)};
            hash = s.blob(2);
        }
    }
    if (!user) {
        const QByteArray decoy = co_await decoyHash();
        // The result is dropped on purpose: an unknown e-mail ends in the same error as a wrong
        // password.
        co_await PasswordHasher::verify(decoy, password);
        throw wrongCredentialError();
    }
    if (!co_await PasswordHasher::verify(hash, password))
        throw wrongCredentialError();
    co_return *user;
}

QCoro::Task<QString> SqliteDirectoryBackend::issueToken(QString uid, qint64 lifetimeSeconds)
{
    const QString token = PasswordHasher::randomToken(32);
    SqliteWriteTransaction tx(*m_db);
    {
        // Each issue clears out expired rows first, so the table needs no separate cleaning. A
        // token issued at second 1000 for 3600 seconds gets expires_at 4600: verifyToken takes it
        // through 4599, and from 4600 on it may be deleted here.
        SqliteStatement s = m_db->statement("DELETE FROM tokens WHERE expires_at <= ?1");
        s.bind(1, nowSeconds()).run();
    }
    {
        SqliteStatement s = m_db->statement("INSERT INTO tokens(token_hash, uid, expires_at) VALUES(?1, ?2, ?3)");
        s.bindBlob(1, PasswordHasher::tokenDigest(token)).bind(2, uid).bind(3, nowSeconds() + lifetimeSeconds).run();
    }
    tx.commit();
    co_return token;
}

// Unknown, expired and orphaned tokens all give the same error, since the join needs a live
// account. The e-mail is the account's present one, and checking does not prolong the token.
QCoro::Task<User> SqliteDirectoryBackend::verifyToken(QString token)
{
    SqliteStatement s = m_db->statement("SELECT a.uid, a.email FROM tokens t JOIN accounts a ON a.uid = t.uid "
                                        "WHERE t.token_hash=?1 AND t.expires_at > ?2");
    s.bindBlob(1, PasswordHasher::tokenDigest(token)).bind(2, nowSeconds());
    if (!s.step())
        throw CloudError(QStringLiteral("unauthenticated"), QStringLiteral("The identity token is not valid."));
    co_return User{s.text(0), s.text(1)};
}

QCoro::Task<void> SqliteDirectoryBackend::deleteAccount(QString uid)
{
    // Tokens go together with the account; left behind, they would count again if an account were
    // later created with the same uid. Rows in password_resets stay.
    SqliteWriteTransaction tx(*m_db);
    {
        SqliteStatement s = m_db->statement("DELETE FROM tokens WHERE uid=?1");
        s.bind(1, uid).run();
    }
    {
        SqliteStatement s = m_db->statement("DELETE FROM sign_in_tokens WHERE uid=?1");
        s.bind(1, uid).run();
    }
    {
        SqliteStatement s = m_db->statement("DELETE FROM accounts WHERE uid=?1");
        s.bind(1, uid).run();
    }
    tx.commit();
    co_return;
}

QCoro::Task<void> SqliteDirectoryBackend::recordPasswordReset(QString email)
{
    QString uid;
    {
        SqliteStatement s = m_db->statement("SELECT uid FROM accounts WHERE email_key=?1");
        s.bind(1, emailKey(email));
        if (s.step())
            uid = s.text(0);
    }
    SqliteStatement s =
        m_db->statement("INSERT INTO password_resets(email, uid, requested_at) VALUES(?1, ?2, ?3)");
    // For an unknown e-mail the request is still recorded and the caller sees no difference;
    // parameter 2 then stays unbound, which SQLite reads as NULL.
    s.bind(1, email).bind(3, nowSeconds());
    if (!uid.isEmpty())
        s.bind(2, uid);
    s.run();
    co_return;
}

QCoro::Task<void> SqliteDirectoryBackend::setPassword(QString uid, QString password)
{
    // The coroutine's own hold on the connection: after the co_await nothing is read through this
    // object's members.
    const std::shared_ptr<SqliteConnection> db = m_db;
    const QByteArray hash = co_await PasswordHasher::hash(password);
    SqliteWriteTransaction tx(*db);
    {
        SqliteStatement s = db->statement("UPDATE accounts SET password_hash=?1 WHERE uid=?2");
        s.bindUtf8(1, hash).bind(2, uid).run();
        // No row changed means the uid has no account, perhaps deleted during the hashing.
        // Throwing here skips the commit.
        if (db->changes() == 0)
            throw CloudError(QStringLiteral("not-found"), QStringLiteral("There is no account %1.").arg(uid));
    }
    {
        // Whoever knew the old password may have signed in with it somewhere: those sign-ins end.
        SqliteStatement s = db->statement("DELETE FROM sign_in_tokens WHERE uid=?1");
        s.bind(1, uid).run();
    }
    tx.commit();
}

QCoro::Task<QString> SqliteDirectoryBackend::issueSignInToken(QString uid, qint64 lifetimeSeconds)
{
    const QString token = PasswordHasher::randomToken(32);
    SqliteWriteTransaction tx(*m_db);
    {
        SqliteStatement s = m_db->statement("DELETE FROM sign_in_tokens WHERE expires_at <= ?1");
        s.bind(1, nowSeconds()).run();
    }
    {
        // Selecting from accounts makes the insert depend on the account: without one no row is
        // added, and the count read right after tells so.
        SqliteStatement s = m_db->statement("INSERT INTO sign_in_tokens(token_hash, uid, expires_at) "
                                            "SELECT ?1, uid, ?3 FROM accounts WHERE uid=?2");
        s.bindBlob(1, PasswordHasher::tokenDigest(token)).bind(2, uid).bind(3, nowSeconds() + lifetimeSeconds).run();
        if (m_db->changes() == 0)
            throw CloudError(QStringLiteral("unauthenticated"), QStringLiteral("Nobody is signed in."));
    }
    tx.commit();
    co_return token;
}

QCoro::Task<std::pair<User, QString>> SqliteDirectoryBackend::redeemSignInToken(QString token, qint64 lifetimeSeconds)
{
    const QString renewed = PasswordHasher::randomToken(32);
    // Lookup and replacement share one write transaction, so of two windows redeeming the same
    // token the second finds it gone.
    SqliteWriteTransaction tx(*m_db);
    std::optional<User> user;
    {
        SqliteStatement s = m_db->statement("SELECT a.uid, a.email FROM sign_in_tokens t JOIN accounts a ON a.uid = t.uid "
                                            "WHERE t.token_hash=?1 AND t.expires_at > ?2");
        s.bindBlob(1, PasswordHasher::tokenDigest(token)).bind(2, nowSeconds());
        if (s.step())
            user = User{s.text(0), s.text(1)};
    }
    if (!user)
        throw wrongCredentialError();
    {
        // The row is kept but its digest is replaced, so each token works once and the caller must
        // store the renewed one. The lifetime starts anew: redeemed at second 5000 with 600
        // seconds, it lasts until 5600.
        SqliteStatement s = m_db->statement("UPDATE sign_in_tokens SET token_hash=?1, expires_at=?2 WHERE token_hash=?3");
        s.bindBlob(1, PasswordHasher::tokenDigest(renewed)).bind(2, nowSeconds() + lifetimeSeconds)
            .bindBlob(3, PasswordHasher::tokenDigest(token)).run();
    }
    tx.commit();
    co_return std::make_pair(*user, renewed);
}

QCoro::Task<void> SqliteDirectoryBackend::endSignInToken(QString token)
{
    // A token already replaced or expired away matches nothing, and signing out still succeeds.
    SqliteStatement s = m_db->statement("DELETE FROM sign_in_tokens WHERE token_hash=?1");
    s.bindBlob(1, PasswordHasher::tokenDigest(token)).run();
    co_return;
}

} // namespace cloud
