#include "platform/cloud/postgres/postgres_directory_backend.h"

#include "platform/cloud/internal/password_hasher.h"
#include "platform/cloud/internal/server_session.h"
#include "platform/cloud/postgres/pg_client_gate.h"
#include "platform/cloud/postgres/pg_connection.h"
#include "platform/cloud/value.h"

#include <QCryptographicHash>
#include <QDebug>
#include <optional>
#include <utility>

namespace cloud {

PostgresDirectoryBackend::PostgresDirectoryBackend(QString url, QString projectId, std::shared_ptr<ServerSession> session)
    : m_url(std::move(url))
    , m_project(std::move(projectId))
    , m_session(std::move(session))
{
    QObject::connect(m_session.get(), &ServerSession::serverReached, m_session.get(), [this, alive = m_alive] {
        if (*alive && m_offlineLogin && !m_takingOwn && m_session->current() == *m_offlineLogin)
            takeOwnSignIn(*m_offlineLogin);
    });
}

PostgresDirectoryBackend::~PostgresDirectoryBackend()
{
    *m_alive = false;
}

QString PostgresDirectoryBackend::emailKey(const QString& email)
{
    return email.trimmed().toLower();
}

QString PostgresDirectoryBackend::roleName(const QString& projectId, const QString& email, int place)
{
    const QByteArray digest = QCryptographicHash::hash((projectId + QChar(31) + emailKey(email)).toUtf8(),
                                                       QCryptographicHash::Sha256);
    return QStringLiteral("orvane_u_") + QString::fromLatin1(digest.toHex().left(4)) + QLatin1Char('_')
        + QString::number(place);
}

QCoro::Task<std::pair<ServerLogin, User>> PostgresDirectoryBackend::signInTo(QString email, QString password)
{
    // The account's role is one of the few of its share: the one its password signs in to (a wrong password
    // is refused by each, as a role that does not exist is). The other places may hold accounts of other
    // clinics with the same password: of another database of the server (which refuses the role here) or of
    // another clinic of this database (whose account is not this clinic's).
    const std::shared_ptr<ServerSession> session = m_session;
    if (!session->oldestServed().isEmpty())
        throw session->tooOld();
    // A place whose role may no longer sign in (an account whose access was removed) is told only when no later
    // place is the account's: it may be another account of the share with the same password.
    std::optional<CloudError> disabled;
    for (int place = 1; place <= rolesPerShare; ++place) {
        const ServerLogin login{roleName(m_project, email, place), password};
        std::shared_ptr<PgConnection> db;
        bool refused = false;
        try {
            db = co_await connectAs(login);
        } catch (const CloudError& e) {
            const bool wasDisabled = e.code() == QLatin1String("user-disabled");
            if (e.code() != QLatin1String("invalid-credential") && !wasDisabled)
                throw;
            if (wasDisabled && !disabled)
                disabled = e;
            if (place == rolesPerShare)
                throw disabled.value_or(e);
            refused = true;
        }
        if (refused)
            continue;
        std::optional<User> user;
        {
            PgConnection::Lease lease = co_await db->lease();
            const PgResult r = co_await db->exec(
                "SELECT uid, email FROM orvane.own_account($1) WHERE uid IS NOT NULL", pgParams(PgParam::text(m_project)));
            if (r.rows() > 0)
                user = User{r.text(0, 0), r.text(0, 1)};
        }
        if (!user)
            continue;
        // A program nobody is signed in on has no connection of its own: the sign-in is where it learns that the
        // database serves only newer programs.
        {
            PgConnection::Lease lease = co_await db->lease();
            co_await checkServed(*db, session);
        }
        co_return std::make_pair(login, *user);
    }
    if (disabled)
        throw *disabled;
    throw wrongCredentialError();
}

QCoro::Task<std::shared_ptr<PgConnection>> PostgresDirectoryBackend::connectAs(ServerLogin login)
{
    co_return co_await PgConnection::open(m_url, login.role, login.password);
}

ServerLogin PostgresDirectoryBackend::serviceLogin() const
{
    if (!m_session->isService())
        throw notSignedInError();
    return m_session->base();
}

QCoro::Task<User> PostgresDirectoryBackend::createAccount(QString email, QString password)
{
    // The clinic's signed-in staff member makes it (the "account_creator" app works on the administrator's
    // behalf); before the first administrator exists only a service may (the clinic directory, for a program).
    const std::shared_ptr<ServerSession> session = m_session;
    const std::optional<ServerLogin> nearby = session->staffLoginNearby();
    if (!nearby && !session->isService())
        throw notSignedInError();
    const ServerLogin creator = nearby.value_or(session->base());
    const std::shared_ptr<PgConnection> db = co_await connectAs(creator);
    // SCRAM's salt is random; the role name does not enter the verifier.
    const QString verifier = db->scramVerifier(QStringLiteral("orvane_u"), password);
    {
        PgConnection::Lease lease = co_await db->lease();
        co_await db->exec("SELECT orvane.create_account($1, $2, $3, $4)",
                          pgParams(PgParam::text(m_project), PgParam::text(email), PgParam::text(emailKey(email)),
                                   PgParam::text(verifier)));
    }
    // The server chose the role's place in its share: the new account signs in as it would later.
    const std::pair<ServerLogin, User> signedIn = co_await signInTo(email, password);
    session->signIn(signedIn.first);
    co_return User{signedIn.second.uid, email};
}

// The server decides: only the clinic's administrator, only for a staff record of the clinic without an
// account. The account's role is made as createAccount makes it; nobody is signed in.
QCoro::Task<void> PostgresDirectoryBackend::createAccountWithUid(QString uid, QString email, QString password)
{
    const std::shared_ptr<ServerSession> session = m_session;
    if (!session->isSignedIn())
        throw notSignedInError();
    const std::shared_ptr<PgConnection> db = co_await connectAs(session->current());
    const QString verifier = db->scramVerifier(QStringLiteral("orvane_u"), password);
    PgConnection::Lease lease = co_await db->lease();
    co_await db->exec("SELECT orvane.create_account_with_uid($1, $2, $3, $4, $5)",
        pgParams(PgParam::text(m_project), PgParam::text(uid), PgParam::text(email), PgParam::text(emailKey(email)),
            PgParam::text(verifier)));
}

QCoro::Task<QStringList> PostgresDirectoryBackend::uidsWithAccounts(QStringList uids)
{
    const std::shared_ptr<ServerSession> session = m_session;
    if (!session->isSignedIn())
        throw notSignedInError();
    const std::shared_ptr<PgConnection> db = co_await connectAs(session->current());
    PgConnection::Lease lease = co_await db->lease();
    const PgResult r = co_await db->exec(
        "SELECT orvane.uids_with_accounts($1, $2)", pgParams(PgParam::text(m_project), PgParam::textArray(uids)));
    QStringList found;
    for (int row = 0; row < r.rows(); ++row)
        found.append(r.text(row, 0));
    co_return found;
}

QCoro::Task<std::shared_ptr<PgConnection>> PostgresDirectoryBackend::connectAsOwn(QString uid)
{
    const std::shared_ptr<ServerSession> session = m_session;
    if (!session->isSignedIn())
        throw notSignedInError();
    const std::shared_ptr<PgConnection> db = co_await connectAs(session->current());
    PgConnection::Lease lease = co_await db->lease();
    const PgResult own = co_await db->exec("SELECT uid FROM orvane.own_account() WHERE uid IS NOT NULL");
    if (own.rows() == 0 || own.text(0, 0) != uid)
        throw notSignedInError();
    co_return db;
}

QCoro::Task<void> PostgresDirectoryBackend::moveAccount(QString fromUid, QString toUid)
{
    const std::shared_ptr<PgConnection> db = co_await connectAsOwn(fromUid);
    PgConnection::Lease lease = co_await db->lease();
    co_await db->exec("SELECT orvane.take_staff_record($1, $2)", pgParams(PgParam::text(m_project), PgParam::text(toUid)));
}

QCoro::Task<User> PostgresDirectoryBackend::verifyPassword(QString email, QString password)
{
    const std::shared_ptr<ServerSession> session = m_session;
    const std::pair<ServerLogin, User> signedIn = co_await signInTo(email, password);
    session->signIn(signedIn.first);
    co_return signedIn.second;
}

QCoro::Task<QString> PostgresDirectoryBackend::issueToken(QString uid, qint64 lifetimeSeconds)
{
    const std::shared_ptr<ServerSession> session = m_session;
    if (!session->isSignedIn())
        throw notSignedInError();
    const QString token = PasswordHasher::randomToken(32);
    const std::shared_ptr<PgConnection> db = co_await connectAs(session->current());
    PgConnection::Lease lease = co_await db->lease();
    const PgResult r = co_await db->exec("SELECT orvane.issue_token($1, $2::int4)",
                                         pgParams(PgParam::bytes(PasswordHasher::tokenDigest(token)),
                                                  PgParam::number(lifetimeSeconds)));
    if (r.rows() == 0 || r.text(0, 0) != uid)
        throw notSignedInError();
    co_return token;
}

QCoro::Task<User> PostgresDirectoryBackend::verifyToken(QString token)
{
    const ServerLogin service = serviceLogin();
    const std::shared_ptr<PgConnection> db = co_await connectAs(service);
    PgConnection::Lease lease = co_await db->lease();
    const PgResult r = co_await db->exec("SELECT uid, email FROM orvane.verify_token($1, $2) WHERE uid IS NOT NULL",
                                         pgParams(PgParam::text(m_project),
                                                  PgParam::bytes(PasswordHasher::tokenDigest(token))));
    if (r.rows() == 0)
        throw CloudError(QStringLiteral("unauthenticated"), QStringLiteral("The identity token is not valid."));
    co_return User{r.text(0, 0), r.text(0, 1)};
}

QCoro::Task<void> PostgresDirectoryBackend::deleteAccount(QString uid)
{
    const std::shared_ptr<ServerSession> session = m_session;
    const std::shared_ptr<PgConnection> db = co_await connectAsOwn(uid);
    PgConnection::Lease lease = co_await db->lease();
    co_await db->exec("SELECT orvane.delete_own_account()");
    session->signOut();
}

QCoro::Task<void> PostgresDirectoryBackend::recordPasswordReset(QString email)
{
    // Before sign-in a program asks the clinic directory, which sends the mail itself.
    const ServerLogin caller = m_session->isSignedIn() ? m_session->current() : serviceLogin();
    const std::shared_ptr<PgConnection> db = co_await connectAs(caller);
    PgConnection::Lease lease = co_await db->lease();
    const PgResult r = co_await db->exec("SELECT orvane.request_password_reset($1, $2, $3)",
        pgParams(PgParam::text(m_project), PgParam::text(email), PgParam::text(emailKey(email))));
    // Past the address's or the caller's share, the server keeps nothing: said, never passed over.
    if (r.rows() != 1 || r.isNull(0, 0) || r.data(0, 0)[0] == 0)
        throw CloudError(QStringLiteral("resource-exhausted"),
                         QStringLiteral("Too many password-reset requests: try again later."));
}

QCoro::Task<void> PostgresDirectoryBackend::setPassword(QString uid, QString password)
{
    const ServerLogin service = serviceLogin();
    const std::shared_ptr<PgConnection> db = co_await connectAs(service);
    // The role name only matters to older verifier kinds; SCRAM's salt is random.
    const QString verifier = db->scramVerifier(uid, password);
    PgConnection::Lease lease = co_await db->lease();
    co_await db->exec("SELECT orvane.set_account_password($1, $2, $3)",
                      pgParams(PgParam::text(m_project), PgParam::text(uid), PgParam::text(verifier)));
}

namespace {

// A new sign-in token on a connection of the account (its own role or one of its tokens): "<role>:<secret>".
QCoro::Task<QString> newSignInToken(std::shared_ptr<PgConnection> db, qint64 lifetimeSeconds)
{
    const QString secret = PasswordHasher::randomToken(32);
    // SCRAM's salt is random; the role name does not enter the verifier.
    const QString verifier = db->scramVerifier(QStringLiteral("orvane_t"), secret);
    PgConnection::Lease lease = co_await db->lease();
    const PgResult r = co_await db->exec("SELECT orvane.issue_sign_in_token($1, $2::int4)",
                                         pgParams(PgParam::text(verifier), PgParam::number(lifetimeSeconds)));
    co_return r.text(0, 0) + QLatin1Char(':') + secret;
}

std::optional<ServerLogin> signInTokenLogin(const QString& token)
{
    const qsizetype colon = token.indexOf(QLatin1Char(':'));
    if (colon <= 0 || !token.startsWith(QLatin1String("orvane_t_")))
        return std::nullopt;
    return ServerLogin{token.left(colon), token.mid(colon + 1)};
}

} // namespace

QCoro::Task<QString> PostgresDirectoryBackend::issueSignInToken(QString uid, qint64 lifetimeSeconds)
{
    const std::shared_ptr<PgConnection> db = co_await connectAsOwn(uid);
    co_return co_await newSignInToken(db, lifetimeSeconds);
}

QCoro::Task<std::pair<User, QString>> PostgresDirectoryBackend::redeemSignInToken(QString token, qint64 lifetimeSeconds)
{
    const std::shared_ptr<ServerSession> session = m_session;
    const std::optional<ServerLogin> login = signInTokenLogin(token);
    if (!login)
        throw wrongCredentialError();
    if (!session->oldestServed().isEmpty())
        throw session->tooOld();
    std::shared_ptr<PgConnection> db;
    try {
        db = co_await connectAs(*login);
    } catch (const CloudError& e) {
        if (e.code() == QLatin1String("unauthenticated"))
            throw wrongCredentialError(); // ended, expired or never issued
        throw;
    }
    std::optional<User> user;
    {
        PgConnection::Lease lease = co_await db->lease();
        const PgResult r = co_await db->exec("SELECT uid, email FROM orvane.own_account() WHERE uid IS NOT NULL");
        if (r.rows() > 0)
            user = User{r.text(0, 0), r.text(0, 1)};
    }
    if (!user)
        throw wrongCredentialError();
    {
        PgConnection::Lease lease = co_await db->lease();
        co_await checkServed(*db, session);
    }
    const QString renewed = co_await newSignInToken(db, lifetimeSeconds);
    const QString own = co_await newSignInToken(db, lifetimeSeconds);
    {
        PgConnection::Lease lease = co_await db->lease();
        co_await db->exec("SELECT orvane.end_sign_in_token($1)", pgParams(PgParam::text(login->role)));
    }
    const std::shared_ptr<bool> alive = m_alive;
    if (*alive) {
        m_offlineLogin.reset();
        m_ownToken = own;
    }
    session->signIn(*signInTokenLogin(own));
    co_return std::make_pair(*user, renewed);
}

QCoro::Task<void> PostgresDirectoryBackend::endSignInToken(QString token)
{
    const std::shared_ptr<ServerSession> session = m_session;
    const std::optional<ServerLogin> login = signInTokenLogin(token);
    if (!login)
        co_return;
    // As the token itself, which may end itself (an ended one cannot sign in: nothing left to do).
    Q_UNUSED(session);
    std::shared_ptr<PgConnection> db;
    try {
        db = co_await connectAs(*login);
    } catch (const CloudError& e) {
        if (e.code() == QLatin1String("unauthenticated"))
            co_return;
        throw;
    }
    PgConnection::Lease lease = co_await db->lease();
    co_await db->exec("SELECT orvane.end_sign_in_token($1)", pgParams(PgParam::text(login->role)));
}

void PostgresDirectoryBackend::signedOut()
{
    m_offlineLogin.reset();
    const QString own = std::exchange(m_ownToken, QString());
    m_session->signOut();
    if (!own.isEmpty())
        endOwnSignIn(own);
}

void PostgresDirectoryBackend::signInOffline(const QString& token)
{
    const std::optional<ServerLogin> login = signInTokenLogin(token);
    if (!login)
        throw wrongCredentialError();
    m_ownToken.clear();
    m_offlineLogin = login;
    m_session->signIn(*login);
}

QCoro::Task<void> PostgresDirectoryBackend::takeOwnSignIn(ServerLogin kept)
{
    const std::shared_ptr<bool> alive = m_alive;
    const std::shared_ptr<ServerSession> session = m_session;
    m_takingOwn = true;
    QString own;
    try {
        const std::shared_ptr<PgConnection> db = co_await connectAs(kept);
        own = co_await newSignInToken(db, UserDirectory::signInTokenLifetimeSeconds);
    } catch (const CloudError& e) {
        // Tried again the next time the server is reached; an ended kept token signs this app in no more.
        qDebug().noquote() << "[cloud] the offline sign-in could not take a token of its own:" << e.toString();
    }
    if (!*alive)
        co_return;
    m_takingOwn = false;
    // Signed out, or signed in otherwise, meanwhile: the new token is not used.
    if (own.isEmpty() || !m_offlineLogin || !(*m_offlineLogin == kept) || !(session->current() == kept)) {
        if (!own.isEmpty())
            endOwnSignIn(own);
        co_return;
    }
    m_offlineLogin.reset();
    m_ownToken = own;
    session->signIn(*signInTokenLogin(own));
}

QCoro::Task<void> PostgresDirectoryBackend::endOwnSignIn(QString token)
{
    try {
        co_await endSignInToken(token);
    } catch (const CloudError& e) {
        // It ends by itself at the end of its lifetime; it was never stored.
        qDebug().noquote() << "[cloud] an app's own sign-in token could not be ended:" << e.toString();
    }
}

} // namespace cloud
