/*
 * Puts e-mail addresses into their comparison form and opens the accounts of one clinic. Opening
 * works on a copy of the caller's options, and the service role and password go in only when a
 * database URL is set.
 */
#include "clinic_accounts.h"

#include "cloud_clinic_accounts.h"

QString ClinicAccounts::emailKey(const QString& email)
{
    QString key = email.trimmed();
    for (QChar& c : key) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return key;
}

std::unique_ptr<ClinicAccounts> ClinicAccounts::open(const QString& clinicKey, const cloud::CloudOptions& options,
                                                     const QString& serviceRole, const QString& servicePassword)
{
    cloud::CloudOptions opened = options;
    if (!options.databaseUrl.isEmpty()) {
        // Thrown before any accounts object exists; ClinicResolver::open turns it into a 503
        // answer.
        if (servicePassword.isEmpty()) {
            throw cloud::CloudError(QStringLiteral("unavailable"),
                                    QStringLiteral("this directory has no database service role password "
                                                   "(--database-service-password) for clinics on a database server"));
        }
        opened.serviceRole = serviceRole;
        opened.servicePassword = servicePassword;
    }
    return std::make_unique<CloudClinicAccounts>(QStringLiteral("directory ") + clinicKey, opened);
}
