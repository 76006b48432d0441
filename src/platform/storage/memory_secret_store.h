#pragma once

#include "platform/storage/secret_store.h"

#include <QHash>

namespace platform {

// Secrets kept in memory only: the store of tests, which can also be told to fail every operation.
class MemorySecretStore : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    // While set, every operation fails with this message.
    void setFailure(std::optional<QString> message) { m_failure = std::move(message); }
    const QHash<QString, QString>& entries() const { return m_entries; }

private:
    void failIfAsked() const;

    QHash<QString, QString> m_entries;
    std::optional<QString> m_failure;
};

} // namespace platform
