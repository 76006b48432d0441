#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>

namespace cloud {

class DirectoryCore;

struct User {
    QString uid;
    QString email;

    friend bool operator==(const User&, const User&) = default;
};

// The user directory of one cloud app: e-mail and password accounts. Each app keeps its own signed-in
// user, in memory only. Failure codes: "email-already-in-use", "email-held-by-portal-login" (a staff
// account asked for an address a patient's portal login holds), "invalid-email", "weak-password",
// "invalid-credential" (wrong password and unknown e-mail alike), "unauthenticated".
class UserDirectory {
public:
    static constexpr int minPasswordLength = 6;

    UserDirectory() = default;
    explicit UserDirectory(std::shared_ptr<DirectoryCore> core);

    // Creates the account and signs it in on this app.
    QCoro::Task<User> createUserWithEmailAndPassword(const QString& email, const QString& password);
    // An account for a uid the clinic's records already name (a staff member restored from a backup), made by
    // the signed-in administrator and not signed in: "uid-already-exists" when the uid has one.
    QCoro::Task<void> createUserWithUid(const QString& uid, const QString& email, const QString& password);
    // The signed-in account moves to a uid the clinic's records already name, and stays signed in under it: an
    // administrator taking her own restored staff record. "uid-already-exists" when the uid has an account.
    QCoro::Task<void> moveCurrentUserTo(const QString& uid);
    // Which of the uids have an account.
    QCoro::Task<QStringList> uidsWithAccounts(const QStringList& uids);
    QCoro::Task<User> signInWithEmailAndPassword(const QString& email, const QString& password);
    QCoro::Task<void> signOut();
    std::optional<User> currentUser() const;
    // An opaque token proving the current user's identity for a limited time.
    QCoro::Task<QString> getIdToken(bool forceRefresh = false);
    // Removes the current user's account and signs out.
    QCoro::Task<void> deleteCurrentUser();
    // Sign-in tokens: what a computer keeps to sign the same person in again without their password. Each
    // is revocable: signing in with one replaces it by a new one (answered with the user), ending it
    // revokes it, and a new password ends all of the account's.
    static constexpr qint64 signInTokenLifetimeSeconds = 30 * 24 * 3600;
    QCoro::Task<QString> issueSignInToken();
    QCoro::Task<std::pair<User, QString>> signInWithSignInToken(const QString& token);
    QCoro::Task<void> endSignInToken(const QString& token);
    // Records the request; the directory service sends the mail.
    QCoro::Task<void> sendPasswordResetEmail(const QString& email);

    // The directory service's side: whose token this is ("unauthenticated" when unknown or expired),
    // and setting an account's password.
    QCoro::Task<User> verifyIdToken(const QString& token);
    QCoro::Task<void> setPassword(const QString& uid, const QString& newPassword);

    // A clinic on a database server: before anyone signs in, its program asks the clinic directory what it
    // would otherwise ask the directory's own backend (the first administrator).
    bool onDatabaseServer() const;

    const std::shared_ptr<DirectoryCore>& core() const { return m_core; }

private:
    std::shared_ptr<DirectoryCore> m_core;
};

} // namespace cloud
