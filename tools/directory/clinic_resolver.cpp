/*
 * Turns an edition and a clinic code into cloud options or opened accounts, or into an HTTP-style
 * answer that says why not. Opening accounts starts by resolving the options, and the
 * configuration file is read again on each call, so nothing is cached here.
 */
#include "clinic_resolver.h"

#include "clinic_config_file.h"
#include "directory_log.h"
#include "services/tenant_service.h"

std::variant<cloud::CloudOptions, FunctionAnswer> ClinicResolver::options(AppVertical edition, const QString& code) const
{
    const std::optional<QJsonObject> config = ClinicConfigFile::read(m_configFolder, edition, code);
    if (!config)
        return FunctionAnswer::text(404, "unknown clinic code");
    try {
        return services::TenantService::optionsFromJson(*config);
    } catch (const std::exception&) {
        // The exception's text is dropped; the caller learns only that the configuration failed.
        return FunctionAnswer::text(500, "the clinic's configuration is not usable");
    }
}

std::variant<std::unique_ptr<ClinicAccounts>, FunctionAnswer> ClinicResolver::open(AppVertical edition,
                                                                                  const QString& code) const
{
    auto found = options(edition, code);
    // Passes on the 404 or 500 unchanged; after this the variant must hold CloudOptions.
    if (auto* refusal = std::get_if<FunctionAnswer>(&found))
        return *refusal;
    const cloud::CloudOptions& options = std::get<cloud::CloudOptions>(found);
    try {
        // The edition is part of the key because two editions can each have a clinic with the same
        // code.
        return ClinicAccounts::open(Vertical::name(edition) + QLatin1Char('/') + code, options, m_serviceRole,
                                    m_servicePassword);
    } catch (const cloud::CloudError& error) {
        directory_log::line(QStringLiteral("clinic %1: %2").arg(code, error.toString()), true);
        return FunctionAnswer::text(503, error.message().toUtf8());
    }
}
