#pragma once

#include "platform/cloud/database.h"

#include <QCoroTask>
#include <QString>
#include <optional>

namespace services {

struct PortalAccountResult {
    bool created = false; // false: the phone's account existed and the patient was linked to it
    std::optional<QString> password; // only for an account created now
};

// Patient-portal sign-ins: one account in the clinic's user directory per phone number (e-mail made from the
// national digits), made on the short-lived "portal_account_worker" app so the staff sign-in stays as it is.
// Create-or-link calls of one window run one at a time, in the order they were made: each uses and then
// deletes the one worker app. Passwords are never logged.
class PatientAccountService {
public:
    static constexpr int passwordLength = 8;

    PatientAccountService();
    explicit PatientAccountService(cloud::Database database);

    static QString workerAppName();
    static QString emailForPhone(const QString& phone);
    // 8 symbols from "abcdefghjkmnpqrstuvwxyz23456789", picked uniformly by the system's secure random source.
    static QString generatePassword();

    // std::invalid_argument without a phone. A blank password makes one. The patient gains `portalEmail`.
    QCoro::Task<PortalAccountResult> createOrLinkAccount(std::optional<QString> password, QString patientId,
                                                         QString phone) const;
    // Asks the clinic directory to set the password of the phone's portal account.
    QCoro::Task<void> resetPortalPassword(QString newPassword, QString phone) const;

private:
    static QCoro::Task<PortalAccountResult> _createOrLink(cloud::Database database, QString password, QString email,
                                                          QString patientId);

    cloud::Database m_database;
};

} // namespace services
