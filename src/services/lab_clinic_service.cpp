#include "services/lab_clinic_service.h"

#include "platform/cloud/cloud_app.h"
#include "platform/storage/preference_store.h"
#include "platform/storage/secret_store.h"

#include <QDebug>

namespace services {
namespace {

const QString kCodesKey = QStringLiteral("lab_clinic_codes");

} // namespace

QString LabClinicService::appName(const QString& code)
{
    return QStringLiteral("lab_clinic_") + code;
}

QCoro::Task<void> LabClinicService::clearAll()
{
    auto& preferences = platform::PreferenceStore::instance();
    const QStringList codes = preferences.getStringList(kCodesKey).value_or(QStringList());
    const auto secrets = platform::SecretStore::instance();
    for (const QString& code : codes) {
        // Each step goes on whatever the previous one did: a locked keyring must not keep a cloud app alive.
        QStringList remaining = preferences.getStringList(kCodesKey).value_or(QStringList());
        remaining.removeOne(code);
        preferences.setStringList(kCodesKey, remaining);
        for (const QString& key : {QStringLiteral("lab_email_") + code, QStringLiteral("lab_password_") + code}) {
            try {
                co_await secrets->remove(key);
            } catch (const std::exception&) {
            }
        }
        try {
            if (cloud::CloudApp::find(appName(code)))
                cloud::CloudApp::deleteApp(appName(code));
        } catch (const std::exception&) {
        }
    }
}

} // namespace services
