#pragma once

#include "models/app_user.h"
#include "platform/cloud/database.h"
#include "platform/cloud/user_directory.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace services {

// Who is signed in on the cloud app that owns a database, and whether they may do something. Services ask
// here before a write only some roles may make, so a rule a screen applies by hiding a button holds for
// every other path too; the user is read from the `users` record of the signed-in account, never taken from
// the caller.
//
// Refusals are cloud::CloudError "permission-denied" (screens show them as the no-permission text); the
// reason is a sentence for the debug line, not for users. An account without a `users` record has no role.
class SignedInStaff {
public:
    // The directory of the cloud app whose database this is.
    explicit SignedInStaff(cloud::Database database);
    SignedInStaff(cloud::Database database, cloud::UserDirectory directory);

    static cloud::UserDirectory directoryFor(const cloud::Database& database);

    // The `users` record of whoever is signed in; none when nobody is, or when the account has none.
    QCoro::Task<std::optional<models::AppUser>> current() const;
    // Whoever acts now, for stamping what they write: the record with the account's id (and its e-mail when
    // the record has none); an account without a record acts with no role. StateError "not_signed_in" when
    // nobody is signed in.
    QCoro::Task<models::AppUser> acting() const;

    // The signed-in user when they pass; "permission-denied" otherwise, also when nobody is signed in.
    // Any staff role, the lab's accounts included.
    QCoro::Task<models::AppUser> requireStaff(QString reason) const;
    // Doctors, receptionists and administrators.
    QCoro::Task<models::AppUser> requireClinicStaff(QString reason) const;
    // The same check for a named account (signed in or not), by its `users` record.
    QCoro::Task<models::AppUser> requireClinicStaffAccount(QString uid, QString reason) const;
    // Role "doctor" or "admin" (AppUser::isDoctor).
    QCoro::Task<models::AppUser> requireDoctor(QString reason) const;
    // Administrators, and receptionists while the reception full-access switch is on (AppUser::isAdmin).
    QCoro::Task<models::AppUser> requireAdmin(QString reason) const;
    // Administrators (as requireAdmin) and every receptionist: the front desk's own settings.
    QCoro::Task<models::AppUser> requireFrontDesk(QString reason) const;
    // The clinic's owner: role exactly "admin", whatever the switches say.
    QCoro::Task<models::AppUser> requireOwner(QString reason) const;

    // Refuses with "permission-denied" unless the check on a user already read passed.
    static void check(bool allowed, const QString& reason);

    // The name a payment shows as its collector: the display name, else the e-mail address.
    static QString collectorNameOf(const models::AppUser& user);

private:
    QCoro::Task<models::AppUser> require(std::function<bool(const models::AppUser&)> passes, QString reason) const;

    cloud::Database m_database;
    cloud::UserDirectory m_directory;
};

} // namespace services
