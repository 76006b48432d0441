#pragma once

#include "models/app_user.h"
#include "models/lab_clinic.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace services {

// Why a lab clinic could not be connected: "ALREADY_ADDED", "BAD_LOGIN" or "NOT_A_LAB".
class LabClinicException : public std::runtime_error {
public:
    explicit LabClinicException(const QString& code) : std::runtime_error(code.toStdString()), m_code(code) {}
    const QString& code() const { return m_code; }

private:
    QString m_code;
};

// The lab's connections to other clinics, each kept on this computer by its clinic code: the code in the
// preference store, the lab login's e-mail and a revocable sign-in token in the secret store (never the
// password), and one named cloud app per clinic in this window. Holds nothing in memory of its own.
class LabClinicService {
public:
    // The connected codes in the order they were added; empty when none or the store cannot be read.
    static QStringList savedCodes();
    // Signs in to the clinic of that code with the lab login and keeps the connection. Fails with
    // LabClinicException, TenantException (the directory's, or "INVALID" for a code that is not one) or a
    // storage or database error; a failure leaves nothing behind.
    static QCoro::Task<models::LabClinic> connect(QString code, QString email, QString password);
    // The home clinic first, then every connected clinic that could be reopened, one after the other. Never
    // fails because of a connected clinic: each failure is logged and the clinic skipped, its code kept.
    static QCoro::Task<QList<models::LabClinic>> loadAll(models::AppUser user);
    // Forgets the clinic: its code, its sign-in (the token ended where it is checked) and its cloud app.
    // Never fails.
    static QCoro::Task<void> remove(QString code);
    // remove of every saved code. Never fails.
    static QCoro::Task<void> clearAll();

    static QString appName(const QString& code); // "lab_clinic_" + code
    static QString emailKey(const QString& code); // "lab_email_" + code
    static QString tokenKey(const QString& code); // "lab_token_" + code
    static QString passwordKey(const QString& code); // "lab_password_" + code, only ever deleted
    // The code without whitespace; TenantException "INVALID" unless it is made only of ASCII letters, digits,
    // "_" and "-" (the code names stored keys and cloud apps).
    static QString cleanCode(const QString& typed);
    // The clinic built from a directory configuration, as connected with that user id.
    static models::LabClinic connectedClinic(const QString& code, const QJsonObject& config, const QString& uid);

private:
    static bool saveCode(const QString& code);
};

} // namespace services
