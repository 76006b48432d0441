/*
 * Finds the signed-in account in the directory of the app that owns the database, reads its record
 * from `users`, and tests the role found there. The role checks for the signed-in user differ in
 * the predicate they hand to require, which reads through current and refuses through check. The
 * acting user is read separately, because there a missing record is no failure. Each call reads
 * the record anew, so a changed role counts from the next call.
 */
#include "services/signed_in_staff.h"

#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/document_snapshot.h"
#include "platform/cloud/value.h"
#include "services/state_error.h"

namespace services {

// The database is copied, not moved, into the first member because directoryFor still reads the
// parameter afterwards.
SignedInStaff::SignedInStaff(cloud::Database database)
    : m_database(database)
    , m_directory(directoryFor(database))
{
}

SignedInStaff::SignedInStaff(cloud::Database database, cloud::UserDirectory directory)
    : m_database(std::move(database))
    , m_directory(std::move(directory))
{
}

// Apps are matched by the identity of the database core. Without a match the directory returned
// has no core, which current and acting treat as nobody signed in.
cloud::UserDirectory SignedInStaff::directoryFor(const cloud::Database& database)
{
    for (cloud::CloudApp* app : cloud::CloudApp::apps()) {
        if (app->database().core() == database.core())
            return app->directory();
    }
    return {};
}

QCoro::Task<std::optional<models::AppUser>> SignedInStaff::current() const
{
    // Database and account are taken before the wait, so the record read belongs to whoever was
    // signed in at the call, even if that changes meanwhile.
    const cloud::Database database = m_database;
    const std::optional<cloud::User> account
        = m_directory.core() ? m_directory.currentUser() : std::optional<cloud::User>();
    if (!account)
        co_return std::nullopt;
    const cloud::DocumentRef ref = database.collection(QStringLiteral("users")).doc(account->uid);
    const cloud::DocumentSnapshot doc = co_await ref.get();
    if (!doc.exists())
        co_return std::nullopt;
    co_return models::AppUser::fromFirestore(doc.id(), doc.data());
}

// Unlike current, this tells the two empty cases apart: no account throws, while an account
// without a record gives a user with an id, an e-mail and an empty role.
QCoro::Task<models::AppUser> SignedInStaff::acting() const
{
    const cloud::Database database = m_database;
    const std::optional<cloud::User> account
        = m_directory.core() ? m_directory.currentUser() : std::optional<cloud::User>();
    if (!account)
        throw StateError(QStringLiteral("not_signed_in"));
    const cloud::DocumentRef ref = database.collection(QStringLiteral("users")).doc(account->uid);
    const cloud::DocumentSnapshot doc = co_await ref.get();
    models::AppUser user;
    if (doc.exists())
        user = models::AppUser::fromFirestore(account->uid, doc.data());
    else
        user.role.clear(); // a signed-in account the clinic keeps no staff record of passes no role check
    // Set for both branches, so a user without a record still carries the id that is stamped on
    // what they write.
    user.id = account->uid;
    if (user.email.isEmpty())
        user.email = account->email;
    co_return user;
}

QCoro::Task<models::AppUser> SignedInStaff::require(
    std::function<bool(const models::AppUser&)> passes, QString reason) const
{
    const std::optional<models::AppUser> user = co_await current();
    // check throws for an empty user, so the dereference after it has a value; the && keeps the
    // predicate from running on none.
    check(user && passes(*user), reason);
    co_return *user;
}

QCoro::Task<models::AppUser> SignedInStaff::requireStaff(QString reason) const
{
    return require(
        [](const models::AppUser& u) { return u.isDoctor() || u.isReceptionist() || u.isLab(); }, std::move(reason));
}

QCoro::Task<models::AppUser> SignedInStaff::requireClinicStaff(QString reason) const
{
    return require([](const models::AppUser& u) { return u.isDoctor() || u.isReceptionist(); }, std::move(reason));
}

// Looks up the given account and does not ask who is signed in. An empty uid skips the read and
// ends in the same refusal as an unknown one.
QCoro::Task<models::AppUser> SignedInStaff::requireClinicStaffAccount(QString uid, QString reason) const
{
    const cloud::Database database = m_database;
    std::optional<models::AppUser> user;
    if (!uid.isEmpty()) {
        const cloud::DocumentRef ref = database.collection(QStringLiteral("users")).doc(uid);
        const cloud::DocumentSnapshot doc = co_await ref.get();
        if (doc.exists())
            user = models::AppUser::fromFirestore(doc.id(), doc.data());
    }
    check(user && (user->isDoctor() || user->isReceptionist()), reason);
    co_return *user;
}

QCoro::Task<models::AppUser> SignedInStaff::requireDoctor(QString reason) const
{
    return require([](const models::AppUser& u) { return u.isDoctor(); }, std::move(reason));
}

QCoro::Task<models::AppUser> SignedInStaff::requireAdmin(QString reason) const
{
    return require([](const models::AppUser& u) { return u.isAdmin(); }, std::move(reason));
}

// The second test lets a receptionist through even when isAdmin says no.
QCoro::Task<models::AppUser> SignedInStaff::requireFrontDesk(QString reason) const
{
    return require([](const models::AppUser& u) { return u.isAdmin() || u.isReceptionist(); }, std::move(reason));
}

// Stricter than requireAdmin: a receptionist whom isAdmin accepts through the full-access switch
// is refused here.
QCoro::Task<models::AppUser> SignedInStaff::requireOwner(QString reason) const
{
    return require([](const models::AppUser& u) { return u.isOwner(); }, std::move(reason));
}

void SignedInStaff::check(bool allowed, const QString& reason)
{
    if (!allowed)
        throw cloud::CloudError(QStringLiteral("permission-denied"), reason);
}

// A display name of blanks alone counts as none; the e-mail is passed on as it stands and may be
// empty too.
QString SignedInStaff::collectorNameOf(const models::AppUser& user)
{
    const QString name = user.displayName.trimmed();
    return name.isEmpty() ? user.email : name;
}

} // namespace services
