#pragma once

#include "platform/storage/secret_store_error.h"

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

namespace platform {

// The operating system's per-user protected store for secrets (saved credentials and the like), by key.
// Every operation is asynchronous and fails with SecretStoreError when the store cannot answer;
// read answers nullopt when there is no entry under the key, and remove of a missing key succeeds.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;

    // The process-wide store: the system keychain (with its encrypted-file fallback) unless replaced.
    // Callers hold the pointer while their operation runs, so replacing the store never cuts one short.
    static std::shared_ptr<SecretStore> instance();
    static void setInstance(std::shared_ptr<SecretStore> store);
};

} // namespace platform
