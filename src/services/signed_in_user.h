#pragma once

#include "models/app_user.h"
#include "platform/cloud/database.h"

#include <QCoroTask>
#include <optional>

namespace services {

// The rules a screen applies from the user's role are applied again here, from the staff member signed
// in to the cloud app that owns the database, so that no other path around the screen skips them.
class SignedInUser {
public:
    // The `users` record of whoever is signed in on the database's app; none when nobody is, or when the
    // account has no record.
    static QCoro::Task<std::optional<models::AppUser>> of(cloud::Database database);
    // Fails with a StateError "permission-denied" unless that user counts as an administrator.
    static QCoro::Task<models::AppUser> requireAdmin(cloud::Database database);
};

} // namespace services
