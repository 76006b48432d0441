#pragma once

#include "models/app_user.h"
#include "platform/cloud/database.h"

#include <QCoroTask>
#include <QString>

namespace services {

// The staff member signed in on the cloud app that owns the database, with the role of their `users`
// document. Money services stamp payments with this user and make their role checks against it, never
// against a user the caller names. Fails with StateError "not_signed_in" when nobody is signed in.
QCoro::Task<models::AppUser> signedInStaff(cloud::Database database);

// The name a payment shows as its collector: the display name, else the e-mail address.
QString collectorNameOf(const models::AppUser& user);

// Refuses (StateError "permission-denied") unless the signed-in user passed the check.
void requirePermission(bool allowed);

} // namespace services
