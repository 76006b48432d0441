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
    struct StaffAddress {
        QString uid;
        // The address as the staff document holds it: the only one mail goes to.
        QString email;
    };
    // The staff member whose stored e-mail is the given one, compared by emailKey; nullopt when none.
    virtual QCoro::Task<std::optional<StaffAddress>> staffByEmail(QString email) = 0;
    // An address as it is compared: trimmed, with ASCII letters in lower case and nothing else folded, so
    // look-alike letters of other scripts (the Kelvin sign for "k", a dotted capital I) never match.
    static QString emailKey(const QString& email);
    // "not-found" when the account does not exist; nothing changes then.
    virtual QCoro::Task<void> setPassword(QString uid, QString password) = 0;

    // The accounts of the clinic with these cloud options; "unavailable" when this directory cannot
    // reach that kind of backend (a database server while no service role password is set).
    // clinicKey names the clinic within this process.
    static std::unique_ptr<ClinicAccounts> open(const QString& clinicKey, const cloud::CloudOptions& options,
                                                const QString& serviceRole, const QString& servicePassword);
};
