/*
 * Checks that clearing the lab clinics empties the saved code list, the lab secrets and the open
 * cloud apps, and that a failing secret store does not stop it. Each test seeds that state by hand
 * rather than through a real connect, waits for clearAll, then reads the stores and the app
 * registry back. The secret store is new for each test, but the code list in the preferences is
 * not reset, so a test must set or remove it first.
 */
#include "platform/cloud/cloud_app.h"
#include "platform/storage/memory_secret_store.h"
#include "platform/storage/preference_store.h"
#include "services/lab/lab_clinic_service.h"
#include "support/test_registry.h"
#include "support/wait_for.h"

#include <QTest>

using services::LabClinicService;

class LabClinicClearTest : public QObject {
    Q_OBJECT
    std::shared_ptr<platform::MemorySecretStore> m_secrets;

    // Opens an app and writes two secrets for the code. The code list is left to the caller, which
    // must save the same code there.
    void connectLab(const QString& code)
    {
        m_secrets->write(QStringLiteral("lab_email_") + code, QStringLiteral("lab@example.org"));
        m_secrets->write(QStringLiteral("lab_password_") + code, QStringLiteral("pw"));
        cloud::CloudOptions options;
        options.projectId = QStringLiteral("lab-") + code.toLower();
        options.apiKey = options.appId = options.messagingSenderId = QStringLiteral("x");
        cloud::CloudApp::initializeApp(options, LabClinicService::appName(code));
    }

private slots:
    void init()
    {
        m_secrets = std::make_shared<platform::MemorySecretStore>();
        platform::SecretStore::setInstance(m_secrets);
        // Has no lab_ prefix, so clearing must leave it in place.
        m_secrets->write(QStringLiteral("tenant_code"), QStringLiteral("own clinic"));
    }
    void cleanup() { cloud::CloudApp::deleteAllApps(); }

    void forgetsEveryLabClinic()
    {
        platform::PreferenceStore::instance().setStringList(QStringLiteral("lab_clinic_codes"), {QStringLiteral("A1"), QStringLiteral("B2")});
        connectLab(QStringLiteral("A1"));
        connectLab(QStringLiteral("B2"));
        testing_support::waitFor(LabClinicService::clearAll());
        // The list must stay present but empty; a removed key would give nullopt and fail.
        QCOMPARE(platform::PreferenceStore::instance().getStringList(QStringLiteral("lab_clinic_codes")), std::optional<QStringList>(QStringList()));
        QCOMPARE(m_secrets->entries().keys(), QStringList{QStringLiteral("tenant_code")});
        QVERIFY(!cloud::CloudApp::find(LabClinicService::appName(QStringLiteral("A1"))));
        QVERIFY(!cloud::CloudApp::find(LabClinicService::appName(QStringLiteral("B2"))));
    }

    void storageFailuresDoNotStopIt()
    {
        platform::PreferenceStore::instance().setStringList(QStringLiteral("lab_clinic_codes"), {QStringLiteral("C3")});
        connectLab(QStringLiteral("C3"));
        // Set only now, because the seeding above writes to the same store.
        m_secrets->setFailure(QStringLiteral("keyring locked"));
        testing_support::waitFor(LabClinicService::clearAll());
        QVERIFY(!cloud::CloudApp::find(LabClinicService::appName(QStringLiteral("C3"))));
        QCOMPARE(platform::PreferenceStore::instance().getStringList(QStringLiteral("lab_clinic_codes")), std::optional<QStringList>(QStringList()));
    }

    void nothingSavedIsNothingToDo()
    {
        platform::PreferenceStore::instance().remove(QStringLiteral("lab_clinic_codes"));
        testing_support::waitFor(LabClinicService::clearAll());
        QCOMPARE(m_secrets->entries().size(), 1);
    }
};

ORVANE_TEST(LabClinicClearTest)
#include "lab_clinic_clear_test.moc"
