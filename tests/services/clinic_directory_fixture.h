/*
 * Lets service tests talk to clinic directories that run inside the test process.
 * ClinicDirectoryFixture starts from two loopback servers, and its reset() points the services at
 * them through environment variables, installs an empty secret store and clears the remembered
 * tenant state. The builders above it produce configurations and JSON answers to register on those
 * servers. Since the environment, the secret store and the application version belong to the whole
 * process, two fixtures in use at once would overwrite each other's settings.
 */
#pragma once

#include "platform/storage/memory_secret_store.h"
#include "platform/storage/preference_store.h"
#include "services/tenant_service.h"
#include "support/loopback_server.h"
#include "support/wait_for.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <memory>

namespace testing_support {

inline const QString kTestDirectoryKey = QStringLiteral("test-directory-key-0123456789abc");

// A clinic configuration with valid cloud options.
inline QJsonObject clinicConfig(const QString& name, const QString& projectId = QStringLiteral("clinic-one"),
                                const QString& vertical = QStringLiteral("medical"))
{
    return QJsonObject{
        {QStringLiteral("name"), name},
        {QStringLiteral("vertical"), vertical},
        {QStringLiteral("firebase"),
         QJsonObject{{QStringLiteral("shared"),
                      QJsonObject{{QStringLiteral("projectId"), projectId}, {QStringLiteral("messagingSenderId"), QStringLiteral("42")}}},
                     {QStringLiteral("web"),
                      QJsonObject{{QStringLiteral("apiKey"), QStringLiteral("key")}, {QStringLiteral("appId"), QStringLiteral("app")}}}}},
    };
}

inline QByteArray jsonBytes(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

inline LoopbackServer::Response jsonAnswer(const QJsonObject& object, int status = 200)
{
    return {status, {{"Content-Type", "application/json"}}, jsonBytes(object)};
}

// The code of the TenantException the task ends with, or "(no failure)".
template <typename T>
QString tenantFailureOf(QCoro::Task<T> task)
{
    // Only a TenantException is turned into text; an exception of another type passes through to
    // the calling test.
    try {
        testing_support::waitFor(std::move(task));
    } catch (const services::TenantException& error) {
        return error.code();
    }
    return QStringLiteral("(no failure)");
}

// A loopback address on which nothing listens.
inline QString unreachableBase()
{
    QTcpServer probe;
    // No port is given, so the system picks a free one. Closing the probe gives it up again, and
    // the address refuses connections as long as no other program takes that port.
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

// Without the trailing slash, a path that begins with one can be appended without doubling it.
inline QString baseOf(const LoopbackServer& server)
{
    return server.url().toString(QUrl::StripTrailingSlash);
}

// Two directories and a web host on loopback, the test key, and a clean connection state for each test.
class ClinicDirectoryFixture {
public:
    LoopbackServer medical;
    LoopbackServer dental;
    // The same object that reset() installs as the process-wide store, so a test can look into it.
    // It is null until the first reset().
    std::shared_ptr<platform::MemorySecretStore> secrets;

    void reset()
    {
        medical.clear();
        dental.clear();
        qputenv("ORVANE_DIRECTORY_BASE", baseOf(medical).toUtf8());
        qputenv("ORVANE_DENTAL_DIRECTORY_BASE", baseOf(dental).toUtf8());
        // The web host shares the medical server, so requests to either arrive at the same place.
        qputenv("ORVANE_WEB_HOST_BASE", baseOf(medical).toUtf8());
        qputenv("ORVANE_DIRECTORY_KEY", kTestDirectoryKey.toUtf8());
        secrets = std::make_shared<platform::MemorySecretStore>();
        platform::SecretStore::setInstance(secrets);
        auto& preferences = platform::PreferenceStore::instance();
        for (const char* key : {"tenant_code_pref", "tenant_directory_pref", "update_notice_announced_version"})
            preferences.remove(QString::fromLatin1(key));
        // This comes after the environment, the secret store and the preferences are replaced, so
        // state built from here on starts from the new values.
        services::TenantService::resetProcessState();
        QCoreApplication::setApplicationVersion(QStringLiteral("1.2.0"));
    }

    // The body runs before the members are destroyed, so both servers still exist while the
    // process state is reset. Unsetting the variables keeps later code in this process from using
    // the addresses of servers that are gone.
    ~ClinicDirectoryFixture()
    {
        for (const char* name : {"ORVANE_DIRECTORY_BASE", "ORVANE_DENTAL_DIRECTORY_BASE", "ORVANE_WEB_HOST_BASE",
                                 "ORVANE_DIRECTORY_KEY"})
            qunsetenv(name);
        QCoreApplication::setApplicationVersion(QString());
        services::TenantService::resetProcessState();
    }
};

} // namespace testing_support
