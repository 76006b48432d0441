// The person running the tests keeps their own settings: the configuration test, run as this program again
// with every variable it reads set to something of the caller's and a home of the caller's, still passes,
// and neither the caller's settings file nor their home gains or loses anything. A test program's own
// folders all lie in the build folder.
#include "support/test_environment.h"
#include "support/test_registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using testing_support::TestEnvironment;

namespace {

// Walks the whole tree, folders included, so even an empty directory left behind counts as a
// trace.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    // AllEntries alone leaves out hidden and system entries, so both are asked for: a dot folder
    // such as .config must show up. Without NoDotAndDotDot an empty folder would still list its
    // own dot entries.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

} // namespace

class CallerEnvironmentTest : public QObject {
    Q_OBJECT
private slots:
    void configurationTestKeepsToItself()
    {
        QTemporaryDir caller;
        QVERIFY(caller.isValid());
        const QString home = caller.filePath(QStringLiteral("home"));
        QVERIFY(QDir().mkpath(home));
        const QString settingsFile = caller.filePath(QStringLiteral("my.ini"));
        const QByteArray settings = "[General]\ndirectoryBase=https://mine.example\ndirectoryKey=my-own-key\n";
        {
            // This scope closes the file before the child starts, so the buffered bytes have
            // reached the disk by then.
            QFile file(settingsFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(settings), settings.size());
        }

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Only the home folder itself exists; the XDG folders are just named. A child that wrote
        // to one would have to create it first, and the temporary folder is home as well, so
        // either slip ends up in the listing below.
        const std::pair<const char*, QString> callers[] = {
            {"ORVANE_SETTINGS_FILE", settingsFile},
            {"ORVANE_DIRECTORY_BASE", QStringLiteral("http://127.0.0.1:9787")},
            {"ORVANE_DENTAL_DIRECTORY_BASE", QStringLiteral("http://127.0.0.1:9788")},
            {"ORVANE_WEB_HOST_BASE", QStringLiteral("http://127.0.0.1:9789")},
            {"ORVANE_DIRECTORY_KEY", QStringLiteral("0123456789abcdef0123456789abcdef")},
            {"HOME", home},
            {"XDG_DATA_HOME", home + QStringLiteral("/.local/share")},
            {"XDG_CONFIG_HOME", home + QStringLiteral("/.config")},
            {"XDG_CACHE_HOME", home + QStringLiteral("/.cache")},
            {"TMPDIR", home},
        };
        for (const auto& [name, value] : callers)
            environment.insert(QString::fromLatin1(name), value);
        QProcess child;
        child.setProcessEnvironment(environment);
        // Puts the child's error output into the text read below, which becomes the failure
        // message.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("ConnectionSettingsTest")});
        // Waits without a time limit; the result is false if the child could not be started.
        QVERIFY(child.waitForFinished(-1));
        const QByteArray output = child.readAll();
        // The exit code means something only after a normal exit, so a crash is ruled out first.
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());

        QFile file(settingsFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), settings);
        QCOMPARE(filesBelow(home), QStringList());
    }

    void foldersLieInTheBuildFolder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("home") << QDir::homePath();
        QTest::newRow("temporary") << QDir::tempPath();
        QTest::newRow("data") << QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        QTest::newRow("settings") << QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        QTest::newRow("cache") << QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        // Read straight from the variable: if it is unset the folder is empty and the row fails.
        QTest::newRow("state") << qEnvironmentVariable("XDG_STATE_HOME");
        QTest::newRow("downloads") << QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    }

    void foldersLieInTheBuildFolder()
    {
        QFETCH(QString, folder);
        // The closing slash keeps a sibling from matching: with /w/build, /w/build/home passes and
        // /w/build-old/home does not.
        const QString build = TestEnvironment::buildFolder() + QLatin1Char('/');
        // Cleaning resolves dot-dot steps first, so /w/build/../home is judged as /w/home and
        // fails.
        QVERIFY2(QDir::cleanPath(folder).startsWith(build), qPrintable(folder + QStringLiteral(" is outside ") + build));
    }
};

ORVANE_TEST(CallerEnvironmentTest)
#include "caller_environment_test.moc"
