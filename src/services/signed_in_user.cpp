/*
 * Reads the `users` record of the account signed in on the app that owns a database, and on top of
 * that read offers an administrator check. It keeps no state: the database is passed in with each
 * call.
 */
#include "services/signed_in_user.h"

#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "services/state_error.h"

namespace services {

QCoro::Task<std::optional<models::AppUser>> SignedInUser::of(cloud::Database database)
{
    std::optional<cloud::User> account;
    for (cloud::CloudApp* app : cloud::CloudApp::apps()) {
        if (app->database().core() == database.core()) {
            account = app->directory().currentUser();
            break;
        }
    }
    // Also reached when no app owns this database, since the loop then leaves the account empty.
    if (!account)
        co_return std::nullopt;
    const cloud::DocumentRef ref = database.collection(QStringLiteral("users")).doc(account->uid);
    const cloud::DocumentSnapshot snapshot = co_await ref.get();
    if (!snapshot.exists())
        co_return std::nullopt;
    co_return models::AppUser::fromFirestore(snapshot.id(), snapshot.data());
}

QCoro::Task<models::AppUser> SignedInUser::requireAdmin(cloud::Database database)
{
    const std::optional<models::AppUser> user = co_await of(database);
    // Nobody signed in, no record and too low a role all end in this one StateError, where
    // SignedInStaff throws a cloud::CloudError.
    if (!user || !user->isAdmin())
        throw StateError(QStringLiteral("permission-denied"));
    co_return *user;
}

} // namespace services
