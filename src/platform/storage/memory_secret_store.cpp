/*
 * Keeps secrets in a hash and checks for a set failure first in each operation, so a failing write
 * or remove leaves the entries as they were.
 */
#include "platform/storage/memory_secret_store.h"

namespace platform {

void MemorySecretStore::failIfAsked() const
{
    if (m_failure)
        throw SecretStoreError(*m_failure);
}

QCoro::Task<std::optional<QString>> MemorySecretStore::read(QString key)
{
    // Thrown inside the coroutine, the error reaches the caller when it awaits the task.
    failIfAsked();
    const auto found = m_entries.constFind(key);
    if (found == m_entries.constEnd())
        co_return std::nullopt;
    co_return *found;
}

QCoro::Task<void> MemorySecretStore::write(QString key, QString value)
{
    failIfAsked();
    m_entries.insert(key, value);
    co_return;
}

QCoro::Task<void> MemorySecretStore::remove(QString key)
{
    failIfAsked();
    m_entries.remove(key);
    co_return;
}

} // namespace platform
