#pragma once

#include "clinic_accounts.h"
#include "platform/cloud/database.h"
#include "platform/cloud/user_directory.h"

// A clinic opened as a named cloud app of this process (reused while the clinic's options stay the same):
// an embedded project file on this computer, or a clinic database server reached through the
// directory's own database role (never a staff account).
class CloudClinicAccounts : public ClinicAccounts {
public:
    CloudClinicAccounts(const QString& appName, const cloud::CloudOptions& options);

    QCoro::Task<QString> verifyIdToken(QString token) override;
    QCoro::Task<std::optional<cloud::ValueMap>> staffDocument(QString uid) override;
    QCoro::Task<std::optional<StaffAddress>> staffByEmail(QString email) override;
    QCoro::Task<void> setPassword(QString uid, QString password) override;

private:
    cloud::UserDirectory m_directory;
    cloud::Database m_database;
};
