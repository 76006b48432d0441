/*
 * Lets an action go ahead only for a signed-in account whose `users` record has a fitting role.
 * The public checks all read the user through signedInUser, which already refuses when there is no
 * account or no record, and then test the role themselves. All refusals are built in one place, so
 * they share a code and differ in the action they name.
 */
#include "services/staff_role_gate.h"

#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"

namespace services {

namespace {

// The action completes a sentence, so callers pass a verb phrase: "edit prices" gives "The
// signed-in account may not edit prices."
cloud::CloudError roleGateRefusal(const QString& action)
{
    return cloud::CloudError(QStringLiteral("permission-denied"),
                             QStringLiteral("The signed-in account may not %1.").arg(action));
}

} // namespace

StaffRoleGate::StaffRoleGate(cloud::Database database)
    : m_database(database)
    , m_directory(directoryFor(database))
{
}

StaffRoleGate::StaffRoleGate(cloud::Database database, cloud::UserDirectory directory)
    : m_database(std::move(database))
    , m_directory(std::move(directory))
{
}

cloud::UserDirectory StaffRoleGate::directoryFor(const cloud::Database& database)
{
    for (cloud::CloudApp* app : cloud::CloudApp::apps()) {
        if (app->database().core() == database.core())
            return app->directory();
    }
    // Without an owning app, the directory of the app that find returns is used, unlike
    // SignedInStaff, which then counts nobody as signed in.
    if (cloud::CloudApp* fallback = cloud::CloudApp::find())
        return fallback->directory();
    return {};
}

// Throws instead of returning an empty user, so the checks below can test roles at once.
QCoro::Task<models::AppUser> StaffRoleGate::signedInUser(QString action) const
{
    const cloud::Database database = m_database;
    const std::optional<cloud::User> account
        = m_directory.core() ? m_directory.currentUser() : std::optional<cloud::User>();
    if (!account)
        throw roleGateRefusal(action);
    const cloud::DocumentRef ref = database.collection(QStringLiteral("users")).doc(account->uid);
    const cloud::DocumentSnapshot doc = co_await ref.get();
    if (!doc.exists())
        throw roleGateRefusal(action);
    co_return models::AppUser::fromFirestore(doc.id(), doc.data());
}

// Asks for more than a sign-in: a record that is neither doctor, receptionist nor lab is refused.
QCoro::Task<models::AppUser> StaffRoleGate::requireSignedIn(QString action) const
{
    const models::AppUser user = co_await signedInUser(action);
    if (!user.isDoctor() && !user.isReceptionist() && !user.isLab())
        throw roleGateRefusal(action);
    co_return user;
}

// The same test without the lab, so lab accounts are refused here.
QCoro::Task<models::AppUser> StaffRoleGate::requireClinicStaff(QString action) const
{
    const models::AppUser user = co_await signedInUser(action);
    if (!user.isDoctor() && !user.isReceptionist())
        throw roleGateRefusal(action);
    co_return user;
}

QCoro::Task<models::AppUser> StaffRoleGate::requireDoctor(QString action) const
{
    const models::AppUser user = co_await signedInUser(action);
    if (!user.isDoctor())
        throw roleGateRefusal(action);
    co_return user;
}

} // namespace services
