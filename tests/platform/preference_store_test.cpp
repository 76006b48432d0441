/*
 * Checks that the preference store keeps strings, doubles and string lists across a restart, keeps
 * the kinds apart, and copes with outside changes to its file. The tests work on one process-wide
 * store and its real file, using the keys "k" and "other", which init() removes before each test.
 * TestEnvironment::simulateRestart() stands between a write and a later read wherever the value
 * has to be found again after a restart. Some tests also reach past the store and change the file
 * itself, through QSettings, QFile or QDir, to play another process, a blocked path or loose
 * permissions.
 */
#include "platform/storage/preference_store.h"
#include "support/test_environment.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTest>

#include <limits>

using platform::PreferenceStore;
using testing_support::TestEnvironment;

class PreferenceStoreTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // The store outlives a single test, so values left by the previous test or data row would
        // show up in the next. Removing an absent key succeeds, so this also works on an empty
        // store.
        for (const QString& key : {QStringLiteral("k"), QStringLiteral("other")})
            QVERIFY(store().remove(key));
    }

    void textRoundTrip_data()
    {
        QTest::addColumn<QString>("value");
        // Qt Test turns a plain literal in a QString column into a QString read as UTF-8, which
        // the Arabic row depends on.
        QTest::newRow("plain") << "hello";
        // An empty string is a stored value and must read back as one, not as an absent key.
        QTest::newRow("empty") << "";
        QTest::newRow("arabic") << "عيادة الأمل";
        QTest::newRow("comma and quotes") << R"(a, "b", c)";
        // Stored or read as a number, this would lose its leading zeros and come back as 42.
        QTest::newRow("looks like a number") << "0042";
        // QSettings writes typed values in this @Type(...) form, so text that happens to look like
        // one must not be converted on reading.
        QTest::newRow("looks like a qsettings variant") << "@ByteArray(x)";
        // In a raw literal \n is a backslash and the letter n; real line breaks are covered by the
        // next row.
        QTest::newRow("json blob") << R"({"firebase":{"web":{"apiKey":"k=1;x"}},"name":"x\ny"})";
        // Blanks at either end of a value are easily trimmed in an INI file, so they have to be
        // protected when written.
        QTest::newRow("newlines and blanks") << "  line one\nline two\t ";
        QTest::newRow("backslashes") << R"(C:\clinic\logo.png)";
    }
    void textRoundTrip()
    {
        QFETCH(QString, value);
        QVERIFY(store().setString(QStringLiteral("k"), value));
        // The value is read on both sides of the restart: first as the running store sees it, then
        // as it was kept.
        QCOMPARE(store().getString(QStringLiteral("k")), std::optional<QString>(value));
        TestEnvironment::simulateRestart();
        QCOMPARE(store().getString(QStringLiteral("k")), std::optional<QString>(value));
    }

    void doubleRoundTrip_data()
    {
        QTest::addColumn<double>("value");
        // Zero must come back as a value; a getter that took it for "nothing stored" would fail
        // the has_value() check.
        QTest::newRow("zero") << 0.0;
        QTest::newRow("text scale") << 1.15;
        QTest::newRow("negative") << -3.5;
        QTest::newRow("tenth keeps every bit") << 0.1;
        QTest::newRow("large") << 1.0e300;
        QTest::newRow("tiny") << std::numeric_limits<double>::denorm_min();
    }
    void doubleRoundTrip()
    {
        QFETCH(double, value);
        QVERIFY(store().setDouble(QStringLiteral("k"), value));
        TestEnvironment::simulateRestart();
        const std::optional<double> read = store().getDouble(QStringLiteral("k"));
        QVERIFY(read.has_value());
        QCOMPARE(*read, value); // exact: the stored text keeps all 17 digits
    }

    void listRoundTrip_data()
    {
        QTest::addColumn<QStringList>("value");
        // The empty list, a list with one empty element and an absent key are three different
        // states, and the first two rows of that set must not collapse into each other or into
        // "nothing".
        QTest::newRow("empty") << QStringList{};
        QTest::newRow("one element") << QStringList{QStringLiteral("ar")};
        QTest::newRow("one empty element") << QStringList{QString()};
        QTest::newRow("marker as element") << QStringList{QStringLiteral("#")};
        QTest::newRow("several") << QStringList{QStringLiteral("ar"), QStringLiteral("ckb"), QStringLiteral("en")};
        QTest::newRow("elements with commas and quotes")
            << QStringList{QStringLiteral("a, b"), QStringLiteral(R"("q")"), QStringLiteral("")};
        QTest::newRow("arabic") << QStringList{QStringLiteral("مرحبا"), QStringLiteral("{\"x\":1}")};
    }
    void listRoundTrip()
    {
        QFETCH(QStringList, value);
        QVERIFY(store().setStringList(QStringLiteral("k"), value));
        QCOMPARE(store().getStringList(QStringLiteral("k")), std::optional<QStringList>(value));
        TestEnvironment::simulateRestart();
        QCOMPARE(store().getStringList(QStringLiteral("k")), std::optional<QStringList>(value));
    }

    void absentKeyReadsAsNothing()
    {
        QVERIFY(!store().contains(QStringLiteral("k")));
        QVERIFY(!store().getString(QStringLiteral("k")));
        QVERIFY(!store().getDouble(QStringLiteral("k")));
        QVERIFY(!store().getStringList(QStringLiteral("k")));
        QVERIFY(store().remove(QStringLiteral("k"))); // removing what is not there is no failure
    }

    void keyReadAsAnotherKindIsNothing()
    {
        QVERIFY(store().setString(QStringLiteral("k"), QStringLiteral("1.5")));
        // The text "1.5" would parse as a number, but a key answers only to the kind it was
        // written as.
        QVERIFY(!store().getDouble(QStringLiteral("k")));
        QVERIFY(!store().getStringList(QStringLiteral("k")));
        // Writing another kind under the same key replaces the old value, so the string from above
        // must be gone; the list written next does the same to the double.
        QVERIFY(store().setDouble(QStringLiteral("k"), 2.0));
        QVERIFY(!store().getString(QStringLiteral("k")));
        QVERIFY(store().setStringList(QStringLiteral("k"), {QStringLiteral("x")}));
        QVERIFY(!store().getString(QStringLiteral("k")));
        QVERIFY(!store().getDouble(QStringLiteral("k")));
        QCOMPARE(*store().getStringList(QStringLiteral("k")), QStringList{QStringLiteral("x")});
    }

    void removeForgetsEveryKindAndOnlyThatKey()
    {
        QVERIFY(store().setStringList(QStringLiteral("k"), {QStringLiteral("x")}));
        QVERIFY(store().setString(QStringLiteral("other"), QStringLiteral("kept")));
        QVERIFY(store().contains(QStringLiteral("k")));
        QVERIFY(store().remove(QStringLiteral("k")));
        // After the restart a removal that had not reached the file would bring the key back.
        TestEnvironment::simulateRestart();
        QVERIFY(!store().contains(QStringLiteral("k")));
        QVERIFY(!store().getStringList(QStringLiteral("k")));
        QCOMPARE(*store().getString(QStringLiteral("other")), QStringLiteral("kept"));
    }

    // Another window process writes the same file: this process sees the change on its next read.
    void seesWritesOfAnotherProcess()
    {
        QVERIFY(store().setString(QStringLiteral("k"), QStringLiteral("mine")));
        {
            // QSettings writes its changes out at the latest when it is destroyed, so the inner
            // block has to end before the store reads.
            QSettings other(store().filePath(), QSettings::IniFormat);
            // The store keeps a string under "text:" plus its key, so this entry is what
            // getString("other") looks for.
            other.setValue(QStringLiteral("text:other"), QStringLiteral("theirs"));
        }
        QCOMPARE(*store().getString(QStringLiteral("other")), QStringLiteral("theirs"));
        QCOMPARE(*store().getString(QStringLiteral("k")), QStringLiteral("mine"));
    }

    // A store that could not be written (here: its file is blocked by a folder) answers false, and works
    // again once the obstacle is gone, without a restart.
    void recoversFromAFailedWrite()
    {
        QVERIFY(store().setString(QStringLiteral("k"), QStringLiteral("before")));
        const QString path = store().filePath();
        QVERIFY(QFile::remove(path));
        // With a folder at the file's own path the file can be neither created nor replaced, which
        // makes the next write fail.
        QVERIFY(QDir().mkpath(path));
        QVERIFY(!store().setString(QStringLiteral("k"), QStringLiteral("blocked")));
        QVERIFY(QDir(path).removeRecursively());
        // Nothing is left to read: "before" went with the deleted file, and "blocked" was refused
        // and must not be written later on.
        QVERIFY(!store().getString(QStringLiteral("k"))); // the refused value never lands
        // Reading alone must not create the file.
        QVERIFY(!QFile::exists(path));
        QVERIFY(store().setString(QStringLiteral("k"), QStringLiteral("after")));
        TestEnvironment::simulateRestart();
        QCOMPARE(*store().getString(QStringLiteral("k")), QStringLiteral("after"));
    }

    // What a clinic's people typed is kept in the file: this computer's user alone reads it, from the first
    // write on, and a file an older version left readable to others is closed to them when next opened.
    void fileIsTheUsersOnly()
    {
        const QString path = store().filePath();
        // The result is ignored because the file may not exist yet. With the file gone and the
        // store restarted, the next write has to create it, which is the moment whose permissions
        // are checked.
        QFile::remove(path);
        TestEnvironment::simulateRestart();
        QVERIFY(store().setString(QStringLiteral("k"), QStringLiteral("wording")));
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
            | QFileDevice::ReadOther | QFileDevice::WriteOther;
        // The mask keeps only the group and other bits, so comparing with an empty set means that
        // none of the four is left.
        QCOMPARE(QFile::permissions(path) & others, QFileDevice::Permissions());
        QVERIFY(QFile::permissions(path) & QFileDevice::ReadOwner);

        QVERIFY(QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        TestEnvironment::simulateRestart();
        // This read makes the restarted store open the file, and the check after it comes before
        // any new write, so opening alone must have closed the permissions.
        QCOMPARE(*store().getString(QStringLiteral("k")), QStringLiteral("wording"));
        QCOMPARE(QFile::permissions(path) & others, QFileDevice::Permissions());
        // A further write must not bring wider permissions back, for instance by replacing the
        // file with a new one.
        QVERIFY(store().setString(QStringLiteral("other"), QStringLiteral("more")));
        QCOMPARE(QFile::permissions(path) & others, QFileDevice::Permissions());
    }

    // A value an older version kept for every clinic goes to one owner: moved when the owner has none yet,
    // dropped when it has its own; either way the shared key is gone.
    void movesASharedValueToOneOwner()
    {
        // init() has emptied "other", so the owner has no value yet and the string moves over.
        QVERIFY(store().setString(QStringLiteral("k"), QStringLiteral("shared")));
        QVERIFY(store().moveShared(QStringLiteral("k"), QStringLiteral("other")));
        QVERIFY(!store().contains(QStringLiteral("k")));
        QCOMPARE(*store().getString(QStringLiteral("other")), QStringLiteral("shared"));

        // Now the owner holds the string "shared" and the shared key a list. The owner's value
        // wins even though the kinds differ, and moveShared() still reports success.
        QVERIFY(store().setStringList(QStringLiteral("k"), {QStringLiteral("older")}));
        QVERIFY(store().moveShared(QStringLiteral("k"), QStringLiteral("other")));
        TestEnvironment::simulateRestart();
        QVERIFY(!store().contains(QStringLiteral("k")));
        QCOMPARE(*store().getString(QStringLiteral("other")), QStringLiteral("shared"));
        // The dropped list must not end up beside the string as a second value of the same key.
        QVERIFY(!store().getStringList(QStringLiteral("other")));
    }

private:
    // Fetching the instance on every call means that no test holds a reference to it across
    // simulateRestart().
    static PreferenceStore& store() { return PreferenceStore::instance(); }
};

ORVANE_TEST(PreferenceStoreTest)
#include "preference_store_test.moc"
