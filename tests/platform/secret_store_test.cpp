/*
 * Exercises the secret stores through the common SecretStore interface: the encrypted file store,
 * the keychain store's fallback to it, and the in-memory store that tests are given. Small helpers
 * turn the asynchronous read, write and remove into blocking calls, and failureOf turns a thrown
 * SecretStoreError into text that can be compared. The file-backed tests share one temporary
 * folder, which is emptied before a test begins. Persistence is checked by building another store
 * on the same folder and reading through that.
 */
#include "platform/storage/encrypted_file_secret_store.h"
#include "platform/storage/keychain_secret_store.h"
#include "platform/storage/memory_secret_store.h"
#include "support/test_environment.h"
#include "support/test_registry.h"
#include "support/wait_for.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace platform;

namespace {

// Blocks until the read has finished. An empty optional means the key has no entry, which is
// different from an entry holding an empty string; a failed read comes out as a SecretStoreError.
std::optional<QString> readNow(SecretStore& store, const QString& key)
{
    return testing_support::waitFor(store.read(key));
}

void writeNow(SecretStore& store, const QString& key, const QString& value)
{
    testing_support::waitFor(store.write(key, value));
}

void removeNow(SecretStore& store, const QString& key)
{
    testing_support::waitFor(store.remove(key));
}

// Every byte of every file below folder, to look for secrets written in the clear.
QByteArray allFileBytes(const QString& folder)
{
    QByteArray all;
    // Hidden has to be asked for, since QDirIterator otherwise leaves dot files out and a secret
    // in one would go unseen.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            all += file.readAll();
    }
    return all;
}

// Returns the error's message, or a null string when nothing was thrown. An error without a
// message becomes "(empty)", so an empty result can only mean success. Other exception types pass
// through.
QString failureOf(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const SecretStoreError& error) {
        return error.message().isEmpty() ? QStringLiteral("(empty)") : error.message();
    }
    return QString();
}

} // namespace

class SecretStoreTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before a test function and again before each data row, so the six damage
    // rows all start with neither an entries file nor a key file.
    void init()
    {
        QVERIFY(m_folder.isValid());
        for (const QString& name : QDir(m_folder.path()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(m_folder.filePath(name));
    }

    void fileStoreRoundTripSurvivesReopen()
    {
        {
            // The inner scope destroys this store before the next one is built, so the values read
            // afterwards must come from the folder and not from the object that wrote them.
            EncryptedFileSecretStore store(m_folder.path());
            QCOMPARE(readNow(store, QStringLiteral("saved_cred_email")), std::nullopt);
            writeNow(store, QStringLiteral("saved_cred_email"), QStringLiteral("doctor@clinic.test"));
            writeNow(store, QStringLiteral("saved_cred_password"), QStringLiteral("كلمة سر 1"));
            writeNow(store, QStringLiteral("empty"), QString());
        }
        EncryptedFileSecretStore reopened(m_folder.path());
        QCOMPARE(readNow(reopened, QStringLiteral("saved_cred_email")), QStringLiteral("doctor@clinic.test"));
        QCOMPARE(readNow(reopened, QStringLiteral("saved_cred_password")), QStringLiteral("كلمة سر 1"));
        // Presence is what counts: QString treats null and empty as equal, so either passes, while
        // nullopt would mean the entry was lost.
        QCOMPARE(readNow(reopened, QStringLiteral("empty")), std::optional<QString>(QString()));
        writeNow(reopened, QStringLiteral("saved_cred_email"), QStringLiteral("other@clinic.test"));
        QCOMPARE(readNow(reopened, QStringLiteral("saved_cred_email")), QStringLiteral("other@clinic.test"));
    }

    void fileStoreDeletes()
    {
        EncryptedFileSecretStore store(m_folder.path());
        removeNow(store, QStringLiteral("never_written")); // nothing there: no failure, no file
        QVERIFY(!QFile::exists(store.entriesPath()));
        writeNow(store, QStringLiteral("tenant_code"), QStringLiteral("c-1"));
        writeNow(store, QStringLiteral("tenant_config_json"), QStringLiteral("{}"));
        removeNow(store, QStringLiteral("tenant_code"));
        // Here the entries file exists but the key is already gone; removing it again must succeed
        // just like the removal that found no file.
        removeNow(store, QStringLiteral("tenant_code"));
        EncryptedFileSecretStore reopened(m_folder.path());
        QCOMPARE(readNow(reopened, QStringLiteral("tenant_code")), std::nullopt);
        QCOMPARE(readNow(reopened, QStringLiteral("tenant_config_json")), QStringLiteral("{}"));
    }

    void fileStoreNeverHoldsSecretInClear()
    {
        const QString secret = QStringLiteral("Pa55-word-سري-%1").arg(1234567);
        const QString keyName = QStringLiteral("lab_clinic_password_c42");
        EncryptedFileSecretStore store(m_folder.path());
        writeNow(store, keyName, secret);
        // Adding and removing a second entry changes the store again while the secret is in it, so
        // the search covers more than the result of a first save.
        writeNow(store, QStringLiteral("other"), QStringLiteral("x"));
        removeNow(store, QStringLiteral("other"));
        const QByteArray disk = allFileBytes(m_folder.path());
        QVERIFY(!disk.isEmpty());
        // The secret is looked for as UTF-8, Latin-1 and UTF-16, where a code unit takes two
        // bytes, hence size() * 2. Latin-1 cannot hold the Arabic letters, so the ASCII start is
        // also searched alone. The key name must be hidden as well as the value.
        for (const QByteArray& needle :
             {secret.toUtf8(), secret.toLatin1(), QByteArray(reinterpret_cast<const char*>(secret.utf16()),
                                                             secret.size() * 2),
              QByteArray("Pa55-word"), keyName.toUtf8()}) {
            QVERIFY2(!disk.contains(needle), needle.constData());
        }
        for (const QString& path : {store.entriesPath(), store.keyPath()}) {
            QVERIFY(QFile::exists(path));
            // The User flags describe the current user's access and are masked out. What is left
            // must be exactly owner read and write, so one group or other bit fails the test.
            QCOMPARE(QFile(path).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        QVERIFY(!store.keyPath().startsWith(store.entriesPath()));
    }

    // The first three rows spoil the entries file, the last three the key file.
    void damagedFileIsAFailureThenSetAside_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("truncated") << "truncate";
        QTest::newRow("one byte flipped") << "flip";
        QTest::newRow("not ours") << "garbage";
        QTest::newRow("key file gone") << "nokey";
        QTest::newRow("key file short") << "shortkey";
        QTest::newRow("another key") << "otherkey";
    }
    // One store object writes, has its files damaged behind its back and must notice at the next
    // read, so it may not answer from what it remembers of its own write.
    void damagedFileIsAFailureThenSetAside()
    {
        QFETCH(QString, damage);
        EncryptedFileSecretStore store(m_folder.path());
        writeNow(store, QStringLiteral("saved_cred_email"), QStringLiteral("a@b.c"));
        QFile entries(store.entriesPath());
        QVERIFY(entries.open(QIODevice::ReadWrite));
        QByteArray bytes = entries.readAll();
        entries.close();
        QFile key(store.keyPath());
        // The key rows leave bytes as read, so the entries file is written back unchanged and only
        // the key is wrong. XOR with 0x01 changes the byte whatever its value was.
        if (damage == QLatin1String("truncate"))
            bytes.chop(5);
        else if (damage == QLatin1String("flip"))
            bytes[bytes.size() - 3] = char(bytes.at(bytes.size() - 3) ^ 0x01);
        else if (damage == QLatin1String("garbage"))
            bytes = "{\"saved_cred_email\":\"a@b.c\"}";
        else if (damage == QLatin1String("nokey"))
            QVERIFY(key.remove());
        else if (damage == QLatin1String("shortkey") || damage == QLatin1String("otherkey")) {
            QVERIFY(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
            key.write(QByteArray(damage == QLatin1String("shortkey") ? 7 : 32, 'k'));
            key.close();
        }
        QVERIFY(entries.open(QIODevice::WriteOnly | QIODevice::Truncate));
        entries.write(bytes);
        entries.close();

        QVERIFY(!failureOf([&] { readNow(store, QStringLiteral("saved_cred_email")); }).isEmpty());
        // A key that was never written must fail too; nullopt would make a damaged store look like
        // an empty one.
        QVERIFY(!failureOf([&] { readNow(store, QStringLiteral("anything")); }).isEmpty());

        // A new sign-in can still save: the unreadable files move aside and a fresh store begins.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[SecretStore\\] setting the unreadable")));
        // The warning is announced before this write because ignoreMessage covers only later
        // messages, and Qt Test fails the test if the announced one never comes.
        writeNow(store, QStringLiteral("saved_cred_password"), QStringLiteral("new"));
        QCOMPARE(readNow(store, QStringLiteral("saved_cred_password")), QStringLiteral("new"));
        QCOMPARE(readNow(store, QStringLiteral("saved_cred_email")), std::nullopt);
        QVERIFY(QFile::exists(store.entriesPath() + QStringLiteral(".unreadable")));
    }

    void twoStoresOnOneFolderKeepBothWrites()
    {
        // Writes alternate between two live stores, so each must take in the other's entries
        // before it saves. If first saved only what it knew itself, writing "c" would drop "b".
        EncryptedFileSecretStore first(m_folder.path());
        EncryptedFileSecretStore second(m_folder.path());
        writeNow(first, QStringLiteral("a"), QStringLiteral("1"));
        writeNow(second, QStringLiteral("b"), QStringLiteral("2"));
        writeNow(first, QStringLiteral("c"), QStringLiteral("3"));
        QCOMPARE(readNow(second, QStringLiteral("a")), QStringLiteral("1"));
        QCOMPARE(readNow(first, QStringLiteral("b")), QStringLiteral("2"));
        QCOMPARE(readNow(second, QStringLiteral("c")), QStringLiteral("3"));
    }

    // Only where no keychain can answer (no session bus, as on CI): the fallback must take over.
    void keychainFallsBackToFileWithoutKeychainService()
    {
        if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("a session bus is present: this would reach the real keychain");
        KeychainSecretStore store(QStringLiteral("OrvaneTest"), m_folder.path());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[SecretStore\\] No keychain service")));
        // The first read is what finds out that no keychain answers, so the warning is announced
        // just before it and usesFallback is checked just after.
        QCOMPARE(readNow(store, QStringLiteral("k")), std::nullopt);
        QVERIFY(store.usesFallback());
        writeNow(store, QStringLiteral("k"), QStringLiteral("v"));
        // A plain file store on the same folder can read the value, which shows that the fallback
        // keeps the same format and key names.
        EncryptedFileSecretStore file(m_folder.path());
        QCOMPARE(readNow(file, QStringLiteral("k")), QStringLiteral("v"));
        removeNow(store, QStringLiteral("k"));
        QCOMPARE(readNow(store, QStringLiteral("k")), std::nullopt);
    }

    void testsGetAnInMemoryStoreThatSurvivesRestart()
    {
        auto store = std::dynamic_pointer_cast<MemorySecretStore>(SecretStore::instance());
        QVERIFY(store);
        QVERIFY(store->entries().isEmpty());
        writeNow(*store, QStringLiteral("k"), QStringLiteral("v"));
        testing_support::TestEnvironment::simulateRestart();
        // Asks for the instance again, since the restart may have replaced the object; the value
        // has to carry over either way.
        QCOMPARE(readNow(*SecretStore::instance(), QStringLiteral("k")), QStringLiteral("v"));
        // While a failure is set, reads and removals throw with this text. Passing nullopt ends
        // that, and the removal below works again.
        store->setFailure(QStringLiteral("locked"));
        QCOMPARE(failureOf([&] { readNow(*store, QStringLiteral("k")); }), QStringLiteral("locked"));
        QCOMPARE(failureOf([&] { removeNow(*store, QStringLiteral("k")); }), QStringLiteral("locked"));
        store->setFailure(std::nullopt);
        removeNow(*store, QStringLiteral("k"));
        QCOMPARE(readNow(*store, QStringLiteral("k")), std::nullopt);
    }

private:
    QTemporaryDir m_folder;
};

ORVANE_TEST(SecretStoreTest)
#include "secret_store_test.moc"
