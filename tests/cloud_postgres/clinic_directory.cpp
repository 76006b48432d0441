#include "clinic_directory.h"

#include "directory_server.h"
#include "platform/storage/preference_store.h"
#include "services/stored_keys.h"
#include "support/clinic_config_file.h"

namespace pgtest {

namespace {

const QString kCode = QStringLiteral("PGCLINIC");

} // namespace

ClinicDirectory::ClinicDirectory(const cloud::CloudOptions& clinic)
{
    if (!testing_support::writeClinicConfig(m_configs.path(), kCode, clinic))
        return;
    DirectorySettings settings;
    settings.medicalPort = 0;
    settings.dentalPort = -1;
    settings.folder = m_configs.path();
    settings.functions.databaseServicePassword = qEnvironmentVariable("ORVANE_TEST_SERVICE_PASSWORD");
    auto server = std::make_unique<DirectoryServer>(settings);
    if (!server->start())
        return;
    m_server = std::move(server);
    qputenv("ORVANE_DIRECTORY_BASE",
            QStringLiteral("http://127.0.0.1:%1").arg(m_server->port(AppVertical::medical)).toUtf8());
    platform::PreferenceStore::instance().setString(services::StoredKeys::tenantCodePref, kCode);
}

ClinicDirectory::~ClinicDirectory()
{
    if (!m_server)
        return;
    qunsetenv("ORVANE_DIRECTORY_BASE");
    platform::PreferenceStore::instance().setString(services::StoredKeys::tenantCodePref, QString());
}

} // namespace pgtest
