#pragma once

#include "platform/storage/secret_store.h"

namespace QKeychain {
class Job;
}

namespace platform {

class EncryptedFileSecretStore;

// Secrets in the system keychain (Secret Service on Linux, Credential Manager on Windows), all under one
// service name. When no keychain answers (a headless machine), this process keeps its secrets in an
// EncryptedFileSecretStore in the application-support folder instead, and says so once in the log.
class KeychainSecretStore : public SecretStore {
public:
    explicit KeychainSecretStore(QString service = QStringLiteral("Orvane"), QString fallbackFolder = QString());
    ~KeychainSecretStore() override;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    bool usesFallback() const { return m_fallback != nullptr; }

private:
    QCoro::Task<bool> answered(QKeychain::Job* job);
    bool noKeychain(const QKeychain::Job& job);

    QString m_service;
    QString m_fallbackFolder; // empty: the application-support folder at the time the fallback starts
    std::unique_ptr<EncryptedFileSecretStore> m_fallback;
    bool m_keychainAnswered = false;
};

} // namespace platform
