#pragma once

#include "platform/storage/secret_store.h"

#include <QMap>

namespace platform {

// Secrets in one encrypted file, for machines where no keychain answers. The whole set of entries
// (names included) is sealed with libsodium's secretbox under a random key kept in a separate file;
// both files are readable by the owner only and every save replaces the file whole.
// Unreadable files (damaged, or the key gone) make reads fail; the next write sets them aside
// (suffix ".unreadable") and starts afresh rather than refusing every later write.
class EncryptedFileSecretStore : public SecretStore {
public:
    explicit EncryptedFileSecretStore(QString folder);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    QString entriesPath() const;
    QString keyPath() const;

private:
    using Entries = QMap<QString, QString>;
    Entries load() const;
    void change(const std::function<void(Entries&)>& edit);
    QByteArray keyForWriting();
    void save(const Entries& entries, const QByteArray& key);

    QString m_folder;
};

} // namespace platform
