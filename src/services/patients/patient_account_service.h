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

// A portal login left pending that was made now, with whom it was made for.
struct PendingPortalLogin {
    QString fullName;
    QString phone;
    PortalAccountResult result;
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
    // A login that could not be made (the server out of reach, or refused) is kept as pending on the patient
    // (key "portalLoginPending", a write that needs no answer from the server) and its password on this
    // computer's secret store only, never on the patient.
    static QString pendingKey();
    QCoro::Task<void> keepPending(QString patientId, QString password) const;
    // createOrLinkAccount for a patient just saved; where the login cannot be made now it is kept pending
    // (answers none; the failure is logged as "[portal] login kept pending: " and the error). A patient
    // without a phone (std::invalid_argument), a password or e-mail the directory refuses ("weak-password",
    // "invalid-email") and a failure to keep it pending reach the caller.
    QCoro::Task<std::optional<PortalAccountResult>> createOrKeepPending(std::optional<QString> password,
                                                                         QString patientId, QString phone) const;
    // Makes the pending login of the patient, once: nothing when none is pending (made meanwhile, by
    // another computer too). The password kept here, or a new one where this computer kept none. Clears
    // the pending mark after the account is made or linked; a failure leaves it pending.
    QCoro::Task<std::optional<PendingPortalLogin>> makePendingLogin(QString patientId) const;

    // Asks the clinic directory to set the password of the phone's portal account.
    QCoro::Task<void> resetPortalPassword(QString newPassword, QString phone) const;

private:
    static QCoro::Task<PortalAccountResult> _createOrLink(cloud::Database database, QString password, QString email,
                                                          QString patientId);

    cloud::Database m_database;
};

} // namespace services
