/*
 * Keeps a map of secrets as JSON, sealed with secretbox in one file beside its key file. Reads
 * load and open the whole file each time. Writes and removals go through change, which holds a
 * lock file while it loads, edits, obtains the key and saves. Damage is signalled by Unreadable,
 * which only change handles, by moving both files aside and starting with an empty set.
 */
#include "platform/storage/encrypted_file_secret_store.h"

#include "platform/storage/private_files.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>

#include <sodium.h>

namespace platform {
namespace {

// Marks the layout that save writes and decode expects: these 8 bytes, a 24-byte nonce, then the
// 16-byte authentication tag with the encrypted JSON.
const QByteArray kMagic = QByteArrayLiteral("ORVSEC1\n");

// Plain text of secrets is wiped from memory as soon as it is no longer needed.
struct Wiped {
    QByteArray bytes;
    // data() detaches a shared QByteArray and would then wipe only the new copy, so the bytes held
    // here must not be shared when this runs.
    ~Wiped()
    {
        if (!bytes.isEmpty())
            sodium_memzero(bytes.data(), size_t(bytes.size()));
    }
};

void ensureSodium()
{
    // sodium_init returns 1 when it has already run, so repeated calls are fine and only negative
    // values are failures.
    if (sodium_init() < 0)
        throw SecretStoreError(QStringLiteral("the encryption library cannot start"));
}

std::optional<QByteArray> readFile(const QString& path)
{
    QFile file(path);
    // An absent file is reported apart from one that cannot be opened: load takes the first as an
    // empty store, while the second throws.
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw SecretStoreError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    return file.readAll();
}

// The file is created owner-only before any byte goes in, then swapped in whole.
void writeFileWhole(const QString& path, const QByteArray& bytes)
{
    // Without a successful commit the previous file stays as it was.
    QSaveFile file(path);
    if (!PrivateFiles::open(file) || file.write(bytes) != bytes.size()
        || !file.commit())
        throw SecretStoreError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}

// Separates bad contents from input/output errors. A file that merely cannot be opened throws the
// base class, so change lets that pass and leaves the files in place.
class Unreadable : public SecretStoreError {
public:
    using SecretStoreError::SecretStoreError;
};

QMap<QString, QString> decode(const QByteArray& file, const std::optional<QByteArray>& key)
{
    const qsizetype headerSize = kMagic.size() + crypto_secretbox_NONCEBYTES;
    if (!key || key->size() != crypto_secretbox_KEYBYTES)
        throw Unreadable(QStringLiteral("the secret store's key is missing or damaged"));
    // The smallest accepted file is 8 + 24 + 16 = 48 bytes, which also keeps the plain text size
    // computed below from going negative.
    if (!file.startsWith(kMagic) || file.size() < headerSize + qsizetype(crypto_secretbox_MACBYTES))
        throw Unreadable(QStringLiteral("the secret store file is damaged"));
    const auto* nonce = reinterpret_cast<const unsigned char*>(file.constData() + kMagic.size());
    const auto* cipher = reinterpret_cast<const unsigned char*>(file.constData() + headerSize);
    // Includes the tag: a 50-byte file has 18 bytes here and 2 bytes of plain text, the size of an
    // empty object.
    const qsizetype cipherSize = file.size() - headerSize;
    Wiped plain{QByteArray(cipherSize - qsizetype(crypto_secretbox_MACBYTES), Qt::Uninitialized)};
    // The tag is verified as part of opening, so a wrong key or a changed byte ends here and no
    // altered text reaches the JSON parser.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.bytes.data()), cipher,
                                   static_cast<unsigned long long>(cipherSize), nonce,
                                   reinterpret_cast<const unsigned char*>(key->constData()))
        != 0)
        throw Unreadable(QStringLiteral("the secret store file does not open with its key"));
    const QJsonDocument document = QJsonDocument::fromJson(plain.bytes);
    if (!document.isObject())
        throw Unreadable(QStringLiteral("the secret store file holds no entries"));
    QMap<QString, QString> entries;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Skipping a bad entry would lose it at the next save, so the whole file is refused
        // instead.
        if (!it.value().isString())
            throw Unreadable(QStringLiteral("the secret store file holds a damaged entry"));
        entries.insert(it.key(), it.value().toString());
    }
    return entries;
}

void setAside(const QString& path)
{
    if (!QFile::exists(path))
        return;
    const QString aside = path + QStringLiteral(".unreadable");
    // QFile::rename does not overwrite, so the earlier set-aside copy has to go first; only the
    // latest one is kept.
    QFile::remove(aside);
    if (!QFile::rename(path, aside))
        throw SecretStoreError(QStringLiteral("cannot move the unreadable %1 aside").arg(path));
}

} // namespace

EncryptedFileSecretStore::EncryptedFileSecretStore(QString folder) : m_folder(std::move(folder)) {}

QString EncryptedFileSecretStore::entriesPath() const
{
    return m_folder + QStringLiteral("/secrets.enc");
}

QString EncryptedFileSecretStore::keyPath() const
{
    return m_folder + QStringLiteral("/secrets.key");
}

QCoro::Task<std::optional<QString>> EncryptedFileSecretStore::read(QString key)
{
    // Nothing is cached between calls, so changes saved by another process are seen.
    const Entries entries = load();
    const auto found = entries.constFind(key);
    if (found == entries.constEnd())
        co_return std::nullopt;
    co_return *found;
}

QCoro::Task<void> EncryptedFileSecretStore::write(QString key, QString value)
{
    change([&](Entries& entries) { entries.insert(key, value); });
    co_return;
}

QCoro::Task<void> EncryptedFileSecretStore::remove(QString key)
{
    // With no entries file there is nothing to remove, and going on would create a key and an
    // empty store.
    if (QFile::exists(entriesPath()))
        change([&](Entries& entries) { entries.remove(key); });
    co_return;
}

EncryptedFileSecretStore::Entries EncryptedFileSecretStore::load() const
{
    ensureSodium();
    const std::optional<QByteArray> file = readFile(entriesPath());
    // A first use has no entries file and gives an empty set without looking at the key. If
    // entries exist but the key file is missing or empty, decode receives no key and throws
    // Unreadable.
    if (!file)
        return {};
    Wiped key{readFile(keyPath()).value_or(QByteArray())};
    return decode(*file, key.bytes.isEmpty() ? std::nullopt : std::optional<QByteArray>(key.bytes));
}

// Read, edit and save under a lock, so two window processes saving at once lose neither change.
void EncryptedFileSecretStore::change(const std::function<void(Entries&)>& edit)
{
    ensureSodium();
    if (!PrivateFiles::makeFolder(m_folder))
        throw SecretStoreError(QStringLiteral("cannot create %1").arg(m_folder));
    QLockFile lock(m_folder + QStringLiteral("/secrets.lock"));
    // Waits up to five seconds for another holder. The lock is released when this function is
    // left, by exception too.
    if (!lock.tryLock(5000))
        throw SecretStoreError(QStringLiteral("the secret store is busy"));
    Entries entries;
    try {
        entries = load();
    } catch (const Unreadable& error) {
        qWarning().noquote() << "[SecretStore] setting the unreadable secret store aside:" << error.message();
        // Both files move, so the old pair stays together and keyForWriting finds no key and makes
        // a new one. The entries are still empty here, because load threw before assigning them.
        // If a move fails, the exception ends the change before anything is saved.
        setAside(entriesPath());
        setAside(keyPath());
    }
    edit(entries);
    // A new key is on disk before anything is sealed with it; in the other order, a failure in
    // between would leave entries that cannot be opened.
    Wiped key{keyForWriting()};
    save(entries, key.bytes);
}

QByteArray EncryptedFileSecretStore::keyForWriting()
{
    if (std::optional<QByteArray> key = readFile(keyPath())) {
        if (key->size() == crypto_secretbox_KEYBYTES)
            return *key;
        // A key of the wrong size gets this far only when there was no entries file, since load
        // would otherwise have had it set aside. It is wiped and replaced.
        sodium_memzero(key->data(), size_t(key->size()));
    }
    QByteArray key(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
    crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(key.data()));
    writeFileWhole(keyPath(), key);
    return key;
}

void EncryptedFileSecretStore::save(const Entries& entries, const QByteArray& key)
{
    QJsonObject object;
    for (auto it = entries.begin(); it != entries.end(); ++it)
        object.insert(it.key(), it.value());
    Wiped plain{QJsonDocument(object).toJson(QJsonDocument::Compact)};
    QByteArray file = kMagic;
    file.resize(kMagic.size() + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.bytes.size());
    auto* nonce = reinterpret_cast<unsigned char*>(file.data() + kMagic.size());
    // The key is reused across saves, and secretbox must never see the same nonce twice under one
    // key, so each save draws 24 new random bytes.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    // The output starts right after the nonce, tag first, exactly where decode looks for it.
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.bytes.constData()),
                          static_cast<unsigned long long>(plain.bytes.size()), nonce,
                          reinterpret_cast<const unsigned char*>(key.constData()));
    writeFileWhole(entriesPath(), file);
}

} // namespace platform
