#include "clinic_accounts.h"

#include "embedded_clinic_accounts.h"

std::unique_ptr<ClinicAccounts> ClinicAccounts::open(const QString& clinicKey, const cloud::CloudOptions& options)
{
    if (!options.databaseUrl.isEmpty()) {
        // Server clinics: the functions will act through the backend's service role, never a staff account.
        throw cloud::CloudError(QStringLiteral("unavailable"),
                                QStringLiteral("clinics on a database server are not served by this directory yet"));
    }
    return std::make_unique<EmbeddedClinicAccounts>(QStringLiteral("directory ") + clinicKey, options);
}
