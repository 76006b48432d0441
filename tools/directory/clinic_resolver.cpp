#include "clinic_resolver.h"

#include "clinic_config_file.h"
#include "directory_log.h"
#include "services/tenant_service.h"

std::variant<std::unique_ptr<ClinicAccounts>, FunctionAnswer> ClinicResolver::open(AppVertical edition,
                                                                                  const QString& code) const
{
    const std::optional<QJsonObject> config = ClinicConfigFile::read(m_configFolder, edition, code);
    if (!config)
        return FunctionAnswer::text(404, "unknown clinic code");
    cloud::CloudOptions options;
    try {
        options = services::TenantService::optionsFromJson(*config);
    } catch (const std::exception&) {
        return FunctionAnswer::text(500, "the clinic's configuration is not usable");
    }
    try {
        return ClinicAccounts::open(Vertical::name(edition) + QLatin1Char('/') + code, options, m_serviceRole,
                                    m_servicePassword);
    } catch (const cloud::CloudError& error) {
        directory_log::line(QStringLiteral("clinic %1: %2").arg(code, error.toString()), true);
        return FunctionAnswer::text(503, error.message().toUtf8());
    }
}
