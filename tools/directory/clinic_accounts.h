#pragma once

#include "platform/cloud/cloud_options.h"
#include "platform/cloud/value.h"

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

// The service side of one clinic's user directory and staff list, as the directory functions need it.
// Embedded clinics are reached through their project file on this computer; clinics on a database
// server through the directory's own database role. Failures are cloud::CloudError.
class ClinicAccounts {
public:
    virtual ~ClinicAccounts() = default;

    // The account id the identity token proves; "unauthenticated" when unknown or expired.
    virtual QCoro::Task<QString> verifyIdToken(QString token) = 0;
    // The `users` document of an account; nullopt when there is none.
    virtual QCoro::Task<std::optional<cloud::ValueMap>> staffDocument(QString uid) = 0;
    // The account id of the staff member with that e-mail (letter case ignored); nullopt when none.
    virtual QCoro::Task<std::optional<QString>> staffByEmail(QString email) = 0;
    // "not-found" when the account does not exist; nothing changes then.
    virtual QCoro::Task<void> setPassword(QString uid, QString password) = 0;

    // The accounts of the clinic with these cloud options; "unavailable" when this directory cannot
    // reach that kind of backend (a database server while no service role password is set).
    // clinicKey names the clinic within this process.
    static std::unique_ptr<ClinicAccounts> open(const QString& clinicKey, const cloud::CloudOptions& options,
                                                const QString& serviceRole, const QString& servicePassword);
};
