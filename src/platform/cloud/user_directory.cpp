/*
 * Checks the arguments of account and sign-in calls, passes them to a DirectoryBackend and keeps
 * the outcome in a shared DirectoryCore: the current user and a cached identity token. The user
 * changes only after the backend has answered, so a failed call leaves the earlier sign-in in
 * place. Because other calls can run during a co_await, some methods compare the user again
 * afterwards. Sign-in by token can also succeed without the server, using what OfflineSignIn
 * remembered from an earlier one.
 */
#include "platform/cloud/user_directory.h"

#include "platform/cloud/internal/directory_backend.h"
#include "platform/cloud/internal/offline_sign_in.h"
#include "platform/cloud/internal/server_session.h"
#include "platform/cloud/value.h"

#include <QDateTime>
#include <QRegularExpression>

namespace cloud {

namespace {

constexpr qint64 tokenLifetimeSeconds = 3600;
// With a lifetime of 60 minutes, a cached token is handed out for its first 55; from then on
// getIdToken fetches a new one.
constexpr qint64 tokenRenewMarginMs = 5 * 60 * 1000;

void checkEmail(const QString& email)
{
    static const QRegularExpression form(QStringLiteral("^[^@\\s]+@[^@\\s.]+(\\.[^@\\s.]+)+$"));
    if (!form.match(email).hasMatch())
        throw CloudError(QStringLiteral("invalid-email"), QStringLiteral("The e-mail address is badly formatted."));
}

void checkPassword(const QString& password)
{
    // Counts code points, not UTF-16 units: an emoji outside the basic plane counts as one
    // character, where QString::size() would give two.
    if (password.toUcs4().size() < UserDirectory::minPasswordLength)
        throw CloudError(QStringLiteral("weak-password"),
                         QStringLiteral("The password must be at least %1 characters long.")
                             .arg(UserDirectory::minPasswordLength));
}

// A uid is one document id: the staff record users/<uid>.
void checkRecordUid(const QString& uid)
{
    // A slash would turn the single id into a longer document path. The length is in UTF-16 units:
    // 128 passes, 129 does not.
    if (uid.isEmpty() || uid.contains(QLatin1Char('/')) || uid.size() > 128)
        throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("The uid is not a staff record's id."));
}

void checkUsable(const DirectoryCore& core)
{
    if (core.terminated)
        throw CloudError(QStringLiteral("failed-precondition"), QStringLiteral("The cloud app was deleted."));
}

} // namespace

DirectoryCore::DirectoryCore(const CloudOptions& options, std::shared_ptr<ServerSession> session)
    : m_options(options)
    , m_session(std::move(session))
{
}

// Keeps the session's uid in step with currentUser, so changes should go through here rather than
// to the field. The cached token is not touched; the sign-in and sign-out methods clear it
// themselves.
void DirectoryCore::setCurrentUser(const std::optional<User>& user)
{
    currentUser = user;
    if (m_session)
        m_session->setSignedInUid(user ? std::optional<QString>(user->uid) : std::nullopt);
}

DirectoryBackend& DirectoryCore::backend()
{
    // Opened on first use and then kept. signOut asks openedBackend() instead, so that signing out
    // does not open a backend just to close the session.
    if (!m_backend)
        m_backend = openDirectoryBackend(m_options, m_session);
    return *m_backend;
}

UserDirectory::UserDirectory(std::shared_ptr<DirectoryCore> core)
    : m_core(std::move(core))
{
}

bool UserDirectory::onDatabaseServer() const
{
    return m_core && !m_core->options().databaseUrl.isEmpty();
}

QCoro::Task<User> UserDirectory::createUserWithEmailAndPassword(const QString& email, const QString& password)
{
    // The copy keeps the core alive across the co_await even if this UserDirectory is destroyed
    // meanwhile; the other awaiting methods do the same.
    const std::shared_ptr<DirectoryCore> core = m_core;
    checkUsable(*core);
    checkEmail(email);
    checkPassword(password);
    const User user = co_await core->backend().createAccount(email, password);
    core->setCurrentUser(user);
    core->token.clear();
    co_return user;
}

QCoro::Task<void> UserDirectory::createUserWithUid(const QString& uid, const QString& email, const QString& password)
{
    const std::shared_ptr<DirectoryCore> core = m_core;
    checkUsable(*core);
    checkRecordUid(uid);
    checkEmail(email);
    checkPassword(password);
    // Requires someone to be signed in, and that person stays the current user: unlike
    // createUserWithEmailAndPassword, the new account is not signed in.
    if (!core->currentUser)
        throw notSignedInError();
    co_await core->backend().createAccountWithUid(uid, email, password);
}

QCoro::Task<void> UserDirectory::moveCurrentUserTo(const QString& uid)
{
    const std::shared_ptr<DirectoryCore> core = m_core;
    checkUsable(*core);
    checkRecordUid(uid);
    if (!core->currentUser)
        throw notSignedInError();
    // Built before the co_await, since currentUser may have changed or been emptied when the
    // coroutine resumes. Only the uid differs; the e-mail is carried over.
    const User moved { uid, core->currentUser->email };
    co_await core->backend().moveAccount(core->currentUser->uid, uid);
    core->setCurrentUser(moved);
}

QCoro::Task<QStringList> UserDirectory::uidsWithAccounts(const QStringList& uids)
{
    const std::shared_ptr<DirectoryCore> core = m_core;
    checkUsable(*core);
    if (uids.isEmpty())
        co_return QStringList();
    co_return co_await core->backend().uidsWithAccounts(uids);
}

QCoro::Task<User> UserDirectory::signInWithEmailAndPassword(const QString& email, const QString& password)
{
    const std::shared_ptr<DirectoryCore> core = m_core;
    checkUsable(*core);
    checkEmail(email);
    // Only an empty password is refused here. The minimum length is not checked at sign-in, so a
    // shorter one still reaches the backend.
    if (password.isEmpty())
        throw CloudError(QStringLiteral("invalid-credential"), QStringLiteral("The e-mail or password is wrong."));
    const User user = co_await core->backend().verifyPassword(email, password);
    core->setCurrentUser(user);
    core->token.clear();
    co_return user;
}

QCoro::Task<QString> UserDirectory::issueSignInToken()
{
    const std::shared_ptr<DirectoryCore> core = m_core;
    checkUsable(*core);
    if (!core->currentUser)
        throw notSignedInError();
    // Copied so that the token is remembered for the person it was issued to, even if someone else
    // signs in during the wait.
    const User user = *core->currentUser;
    const QString token = co_await core->backend().issueSignInToken(user.uid, signInTokenLifetimeSeconds);
    if (core->backend().signsInOffline())
        co_await OfflineSignIn::remember(core->options().projectId, user, token);
    co_return token;
}

QCoro::Task<std::pair<User, QString>> UserDirectory::signInWithSignInToken(const QString& token)
{
    const std::shared_ptr<DirectoryCore> core = m_core;
    checkUsable(*core);
    if (token.isEmpty())
        throw CloudError(QStringLiteral("invalid-credential"), QStringLiteral("The sign-in token is not valid."));
    // The error is carried out of the handler because C++ allows no co_await inside a catch block,
    // and the offline check below needs one.
    std::optional<CloudError> unreachable;
    try {
        const std::pair<User, QString> renewed
            = co_await core->backend().redeemSignInToken(token, signInTokenLifetimeSeconds);
        core->setCurrentUser(renewed.first);
        core->token.clear();
        if (core->backend().signsInOffline())
            co_await OfflineSignIn::remember(core->options().projectId, renewed.first, renewed.second);
        co_return renewed;
    } catch (const CloudError& e) {
        // Only a server out of reach leads to the offline check, and only with a backend that
        // supports it; a rejected token, for example, is passed on to the caller.
        if (e.code() != QLatin1String("unavailable") || !core->backend().signsInOffline())
            throw;
        unreachable = e;
    }
    // The server is out of reach: the person this computer last signed in with this very token works on,
    // with the same token (renewed once the server answers a later sign-in).
    const std::optional<User> kept = co_await OfflineSignIn::check(core->options().projectId, token);
    // Without a remembered person the caller gets the original "unavailable" error. terminated is
    // tested again because the app may have been deleted during the waits.
    if (!kept || core->terminated)
        throw *unreachable;
    core->backend().signInOffline(token);
    core->setCurrentUser(*kept);
    core->token.clear();
    co_return std::make_pair(*kept, token);
}

QCoro::Task<void> UserDirectory::endSignInToken(const QString& token)
{
    const std::shared_ptr<DirectoryCore> core = m_core;
    checkUsable(*core);
    if (!token.isEmpty())
        co_await core->backend().endSignInToken(token);
}

QCoro::Task<void> UserDirectory::signOut()
{
    // The remembered sign-in has to be forgotten first, while currentUser still holds the uid it
    // is found by.
    DirectoryBackend* opened = m_core->openedBackend();
    if (opened && opened->signsInOffline() && m_core->currentUser)
        OfflineSignIn::forget(m_core->options().projectId, m_core->currentUser->uid);
    m_core->setCurrentUser(std::nullopt);
    m_core->token.clear();
    if (DirectoryBackend* backend = m_core->openedBackend())
        backend->signedOut();
    co_return;
}

std::optional<User> UserDirectory::currentUser() const
{
    return m_core ? m_core->currentUser : std::nullopt;
}

QCoro::Task<QString> UserDirectory::getIdToken(bool forceRefresh)
{
    const std::shared_ptr<DirectoryCore> core = m_core;
    checkUsable(*core);
    if (!core->currentUser)
        throw notSignedInError();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The margin is subtracted from the expiry, so the token is renewed while the old one still
    // has up to five minutes left.
    if (forceRefresh || core->token.isEmpty() || core->tokenExpiresAtMs - tokenRenewMarginMs <= now) {
        const QString uid = core->currentUser->uid;
        const QString token = co_await core->backend().issueToken(uid, tokenLifetimeSeconds);
        // Without this check, a token made for the previous person could be cached and returned
        // for whoever signed in during the wait.
        if (!core->currentUser || core->currentUser->uid != uid)
            throw notSignedInError(); // signed out while the token was made
        core->token = token;
        // Counted from the time before the request, so a slow answer makes the token count as
        // expired slightly early rather than late.
        core->tokenExpiresAtMs = now + tokenLifetimeSeconds * 1000;
    }
    // A copy: GCC 12 moves from the operand of co_return even when it is not a local.
    const QString token = core->token;
    co_return token;
}

QCoro::Task<void> UserDirectory::deleteCurrentUser()
{
    const std::shared_ptr<DirectoryCore> core = m_core;
    checkUsable(*core);
    if (!core->currentUser)
        throw notSignedInError();
    const QString uid = core->currentUser->uid;
    co_await core->backend().deleteAccount(uid);
    // If someone else signed in while the account was being deleted, their sign-in and token stay.
    if (core->currentUser && core->currentUser->uid == uid) {
        core->setCurrentUser(std::nullopt);
        core->token.clear();
    }
}

QCoro::Task<void> UserDirectory::sendPasswordResetEmail(const QString& email)
{
    const std::shared_ptr<DirectoryCore> core = m_core;
    checkUsable(*core);
    checkEmail(email);
    co_await core->backend().recordPasswordReset(email);
}

// Only returns the token's user; currentUser and the cached token stay as they are, and nobody
// needs to be signed in.
QCoro::Task<User> UserDirectory::verifyIdToken(const QString& token)
{
    const std::shared_ptr<DirectoryCore> core = m_core;
    checkUsable(*core);
    if (token.isEmpty())
        throw CloudError(QStringLiteral("unauthenticated"), QStringLiteral("No identity token."));
    co_return co_await core->backend().verifyToken(token);
}

QCoro::Task<void> UserDirectory::setPassword(const QString& uid, const QString& newPassword)
{
    const std::shared_ptr<DirectoryCore> core = m_core;
    checkUsable(*core);
    checkPassword(newPassword);
    co_await core->backend().setPassword(uid, newPassword);
}

} // namespace cloud
