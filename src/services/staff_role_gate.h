#pragma once

#include "models/app_user.h"
#include "platform/cloud/database.h"
#include "platform/cloud/user_directory.h"

#include <QCoroTask>
#include <QString>

namespace services {

// Who may do what is decided where the data is written, not only by which buttons a screen shows: the
// services ask this gate for the signed-in staff member (the `users` document of the account signed in on
// the same cloud app as the database) before a write that only some roles may make. A refusal is a
// cloud::CloudError "permission-denied", which screens already show as the no-permission text.
class StaffRoleGate {
public:
    // The directory of the cloud app whose database this is (the default app's when none matches).
    explicit StaffRoleGate(cloud::Database database);
    StaffRoleGate(cloud::Database database, cloud::UserDirectory directory);

    // Any staff member of the clinic except the lab's accounts.
    QCoro::Task<models::AppUser> requireClinicStaff(QString action) const;
    // Role "doctor" or "admin" (AppUser::isDoctor).
    QCoro::Task<models::AppUser> requireDoctor(QString action) const;
    // Any signed-in account with a staff role (lab accounts included).
    QCoro::Task<models::AppUser> requireSignedIn(QString action) const;

    static cloud::UserDirectory directoryFor(const cloud::Database& database);

private:
    QCoro::Task<models::AppUser> signedInUser(QString action) const;

    cloud::Database m_database;
    cloud::UserDirectory m_directory;
};

} // namespace services
