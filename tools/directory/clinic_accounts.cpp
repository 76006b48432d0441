#include "clinic_accounts.h"

#include "cloud_clinic_accounts.h"

std::unique_ptr<ClinicAccounts> ClinicAccounts::open(const QString& clinicKey, const cloud::CloudOptions& options,
                                                     const QString& serviceRole, const QString& servicePassword)
{
    cloud::CloudOptions opened = options;
    if (!options.databaseUrl.isEmpty()) {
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
