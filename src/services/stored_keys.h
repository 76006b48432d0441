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
// The revocable sign-in token that signs the same person in again; never the password.
inline const QString savedToken = QStringLiteral("saved_cred_token");
// The password itself, as older installations kept it: removed wherever the sign-in is stored or cleared.
inline const QString legacySavedPassword = QStringLiteral("saved_cred_password");

} // namespace services::StoredKeys
