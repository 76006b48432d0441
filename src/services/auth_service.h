#pragma once

#include "models/app_user.h"
#include "platform/cloud/database.h"
#include "platform/cloud/listener.h"
#include "platform/cloud/live_stream.h"
#include "platform/cloud/user_directory.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace platform {
class SecretStore;
}

namespace services {

// Staff sign-in and staff accounts of the connected clinic: its user directory and its `users` collection.
// Instances are cheap and hold only their clients; every operation keeps its own copies of them, so an
// instance may be destroyed while one of its operations still runs. The doctor list is cached per process.
//
// Failures: std::invalid_argument (argument errors), StateError, TimeoutError, cloud::CloudError,
// platform::SecretStoreError and std::runtime_error reach the caller as described per operation.
class AuthService {
public:
    static constexpr int doctorListSeconds = 300;
    static constexpr int minPasswordLength = 6;

    // Binds the default cloud app; fails with cloud::CloudError "no-app" when no clinic app is initialised.
    AuthService();
    AuthService(cloud::UserDirectory directory, cloud::Database database,
                std::shared_ptr<platform::SecretStore> secrets);

    QCoro::Task<std::optional<models::AppUser>> signIn(const QString& email, const QString& password) const;
    // Never fails once the directory has nobody signed in: trouble is logged and answers nullopt.
    QCoro::Task<std::optional<models::AppUser>> trySilentSignIn() const;
    QCoro::Task<void> signOut() const;

    QCoro::Task<std::optional<models::AppUser>> getAppUser(const QString& uid) const;
    QCoro::Task<std::optional<models::AppUser>> getCurrentAppUser() const;
    QCoro::Task<QList<models::AppUser>> getDoctorUsers(bool forceRefresh = false) const;
    QCoro::Task<QList<models::AppUser>> getPractisingDoctors() const;
    static QList<models::AppUser> practisingFrom(const QList<models::AppUser>& users);
    QCoro::Task<QList<models::AppUser>> getLabUsers() const;
    QCoro::Task<QList<models::AppUser>> getAllUsers() const;
    // That the staff records changed, on any window or computer: for a screen that reads them again.
    cloud::LiveStream<cloud::ResultChanged> staffChanges() const;

    QCoro::Task<bool> isFirstAdminOpen() const;
    // Whether the first administrator may still be made, each time that changes in any window or computer.
    cloud::LiveStream<bool> watchFirstAdminOpen() const;
    QCoro::Task<std::optional<models::AppUser>> registerFirstAdmin(const QString& displayName, const QString& email,
                                                                   const QString& password) const;
    QCoro::Task<std::optional<models::AppUser>> createUser(const QString& displayName, const QString& email,
                                                           const QString& password, const QString& role) const;
    // The staff records without a login: those a restored backup brought back, since logins are not in a
    // backup. The clinic's owner only ("permission-denied").
    QCoro::Task<QStringList> staffWithoutLogin() const;
    // A login for such a record under the record's own uid, so that everything it wrote stays its work. The
    // clinic's owner only; cloud::CloudError "not-found" when no staff record has the uid,
    // "uid-already-exists" when it has a login, "email-already-in-use". The record takes the e-mail given.
    QCoro::Task<void> giveLogin(const QString& uid, const QString& email, const QString& password) const;
    // The signed-in administrator takes a restored staff record as her own: her login moves to the record's uid,
    // so the record's past work is hers, and the record she was set up with goes. Only an administrator
    // ("permission-denied"), only an administrator's record kept under her login's own address
    // ("failed-precondition"), only a record without a login ("uid-already-exists"); "not-found" when no staff
    // record has the uid.
    QCoro::Task<void> takeRecord(const QString& uid) const;
    // Whether a record is one takeRecord lets the signed-in administrator take, as far as the record itself says:
    // an administrator's, kept under her login's own address (whether it has a login is the directory's to say).
    bool takesAsOwn(const models::AppUser& record) const;
    QCoro::Task<void> setStaffPassword(const QString& newPassword, const QString& targetUid) const;
    QCoro::Task<void> removeUserAccess(const QString& uid) const;
    // Calls ended once, when the staff member's own record says their access is gone: the record was removed,
    // or names no role that opens anything (the server decides from the same record). Stops with the handle.
    std::unique_ptr<cloud::Listener> watchAccess(const QString& uid, std::function<void()> ended) const;
    // languageCode: the interface language the mail and the reset page are written in (the directory's
    // default when empty). Fails with DirectoryFunctionError when the directory refuses.
    QCoro::Task<void> sendPasswordResetEmail(const QString& email, const QString& languageCode = QString()) const;

    // Drops the doctor-list cache, as a new window process starts without one.
    static void resetProcessState();
    // The clock the doctor-list cache reads; empty restores the system clock (tests jump in time).
    static void setClockForTesting(std::function<QDateTime()> now);

    struct Clients {
        cloud::UserDirectory directory;
        cloud::Database database;
        std::shared_ptr<platform::SecretStore> secrets;
    };

private:
    Clients m_clients;
};

} // namespace services
