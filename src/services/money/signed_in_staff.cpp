/*
 * Works out which staff member is signed in for a given database handle, and offers two small
 * helpers for callers: one picks the name to show for a collector, the other turns a refused
 * permission into an exception.
 */
#include "services/money/signed_in_staff.h"

#include "platform/cloud/cloud_app.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/document_snapshot.h"
#include "services/state_error.h"

namespace services {

QCoro::Task<models::AppUser> signedInStaff(cloud::Database database)
{
    std::optional<cloud::User> current;
    for (cloud::CloudApp* app : cloud::CloudApp::apps()) {
        // Each app has its own sign-in; the shared core tells which app this handle belongs to.
        if (app->database().core() == database.core()) {
            current = app->directory().currentUser();
            break;
        }
    }
    if (!current)
        throw StateError(QStringLiteral("not_signed_in"));
    const cloud::DocumentSnapshot doc = co_await database.doc(QStringLiteral("users/") + current->uid).get();
    // Without a users document the result is a default AppUser that carries only the id and email
    // of the sign-in.
    models::AppUser user = doc.exists() ? models::AppUser::fromFirestore(current->uid, doc.data()) : models::AppUser();
    user.id = current->uid;
    if (user.email.isEmpty())
        user.email = current->email;
    co_return user;
}

QString collectorNameOf(const models::AppUser& user)
{
    const QString name = user.displayName.trimmed();
    return name.isEmpty() ? user.email : name;
}

void requirePermission(bool allowed)
{
    if (!allowed)
        throw StateError(QStringLiteral("permission-denied"));
}

} // namespace services
