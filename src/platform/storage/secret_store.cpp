/*
 * Holds the process's one store and makes it at the first request, so a store set before then
 * means no keychain store is made.
 */
#include "platform/storage/secret_store.h"

#include "platform/storage/keychain_secret_store.h"

namespace platform {
namespace {

std::shared_ptr<SecretStore>& current()
{
    static std::shared_ptr<SecretStore> store;
    return store;
}

} // namespace

std::shared_ptr<SecretStore> SecretStore::instance()
{
    // After setInstance with null, the next call makes a new keychain store.
    if (!current())
        current() = std::make_shared<KeychainSecretStore>();
    return current();
}

void SecretStore::setInstance(std::shared_ptr<SecretStore> store)
{
    current() = std::move(store);
}

} // namespace platform
