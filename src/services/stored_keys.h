#pragma once

#include <QString>

// The names of the items the clinic connection and the sign-in keep on this computer, in the preference store
// and in secure storage. Other windows and older installations read them by these names.
namespace services::StoredKeys {

inline const QString tenantConfigBlob = QStringLiteral("tenant_config_blob");
inline const QString tenantCodePref = QStringLiteral("tenant_code_pref");
inline const QString tenantDirectoryPref = QStringLiteral("tenant_directory_pref");
// Written by older installations only; read as fallbacks and removed with the clinic.
inline const QString legacyTenantConfig = QStringLiteral("tenant_config_json");
inline const QString legacyTenantCode = QStringLiteral("tenant_code");

inline const QString savedEmail = QStringLiteral("saved_cred_email");
inline const QString savedPassword = QStringLiteral("saved_cred_password");

} // namespace services::StoredKeys
