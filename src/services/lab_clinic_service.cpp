/*
 * Forgets the saved lab clinics one by one. For each code, clearAll first shortens the saved list,
 * then deletes the stored e-mail and password, and last the cloud app named after the code. The
 * code is the only link between the three, as it forms both the secret keys and the app name.
 */
#include "services/lab_clinic_service.h"

#include "platform/cloud/cloud_app.h"
#include "platform/storage/preference_store.h"
#include "platform/storage/secret_store.h"

#include <QDebug>

namespace services {
namespace {

const QString kCodesKey = QStringLiteral("lab_clinic_codes");

} // namespace

QCoro::Task<void> LabClinicService::clearAll()
{
    auto& preferences = platform::PreferenceStore::instance();
    const QStringList codes = preferences.getStringList(kCodesKey).value_or(QStringList());
    const std::shared_ptr<platform::SecretStore> secrets = platform::SecretStore::instance();
    for (const QString& code : codes) {
        // The list is read again on each pass because the deletions below wait, and a code saved
        // meanwhile would be lost if an older copy were written back.
        QStringList remaining = preferences.getStringList(kCodesKey).value_or(QStringList());
        remaining.removeOne(code);
        preferences.setStringList(kCodesKey, remaining);
        const QStringList keys{QStringLiteral("lab_email_") + code, QStringLiteral("lab_password_") + code};
        for (const QString& key : keys) {
            // One try per key, so a failed e-mail deletion does not keep the password from being
            // deleted.
            try {
                co_await secrets->remove(key);
            } catch (const std::exception& error) {
                qDebug().noquote() << QStringLiteral("[LabClinicService] forgetting credentials failed: ") +
                                          QString::fromUtf8(error.what());
            }
        }
        try {
            const QString appName = QStringLiteral("lab_clinic_") + code;
            if (cloud::CloudApp::find(appName))
                cloud::CloudApp::deleteApp(appName);
        } catch (const std::exception& error) {
            qDebug().noquote() << QStringLiteral("[LabClinicService] removing the clinic app failed: ") +
                                      QString::fromUtf8(error.what());
        }
    }
}

} // namespace services
