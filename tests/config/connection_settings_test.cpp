/*
 * Checks the order in which a connection setting is looked up: an environment variable wins over
 * the settings file, and the file wins over the value built in.
 */
#include "build_info.h"
#include "config/connection_settings.h"
#include "support/test_registry.h"

#include <QSettings>
#include <QTest>

class ConnectionSettingsTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        for (const char* name : {"ORVANE_DIRECTORY_BASE", "ORVANE_DENTAL_DIRECTORY_BASE", "ORVANE_WEB_HOST_BASE",
                                 "ORVANE_DIRECTORY_KEY", "ORVANE_SETTINGS_FILE"})
            qunsetenv(name);
    }

    void environmentThenFileThenBuild()
    {
        QCOMPARE(ConnectionSettings::directoryKey(), QStringLiteral(ORVANE_DEFAULT_DIRECTORY_KEY));
        {
            // The inner block destroys the QSettings object, which writes its pending values to
            // disk, before the getters read the file.
            QSettings file(ConnectionSettings::settingsFilePath(), QSettings::IniFormat);
            file.setValue(QStringLiteral("directoryBase"), QStringLiteral("https://file.example/dir/"));
            file.setValue(QStringLiteral("directoryKey"), QStringLiteral("from-file"));
        }
        QCOMPARE(ConnectionSettings::directoryBase(AppVertical::medical), QStringLiteral("https://file.example/dir"));
        QCOMPARE(ConnectionSettings::directoryKey(), QStringLiteral("from-file"));
        // Two trailing slashes here and one in the file's value above must both be dropped.
        qputenv("ORVANE_DIRECTORY_BASE", "https://env.example//");
        QCOMPARE(ConnectionSettings::directoryBase(AppVertical::medical), QStringLiteral("https://env.example"));
        QCOMPARE(ConnectionSettings::webHostBase(), QStringLiteral(ORVANE_DEFAULT_WEB_HOST_BASE));
    }
};

ORVANE_TEST(ConnectionSettingsTest)
#include "connection_settings_test.moc"
