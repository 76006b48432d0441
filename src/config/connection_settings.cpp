/*
 * Looks up each connection value through one function, value(), which returns the first non-empty
 * text it finds. The getters only supply the names to look under and tidy the result, and nothing
 * is cached between calls. The directory base adds a second lookup on top: a dental edition asks
 * for its own address first and then for the medical one.
 */
#include "config/connection_settings.h"

#include "build_info.h"
#include "platform/storage/app_folders.h"

#include <QFileInfo>
#include <QSettings>

namespace {

QString withoutTrailingSlash(QString address)
{
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return address;
}

} // namespace

QString ConnectionSettings::settingsFilePath()
{
    const QString fromEnvironment = qEnvironmentVariable("ORVANE_SETTINGS_FILE");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return platform::AppFolders::applicationSupport() + QStringLiteral("/connection.ini");
}

QString ConnectionSettings::value(const char* environmentName, const QString& fileKey, const QString& buildDefault)
{
    const QString fromEnvironment = qEnvironmentVariable(environmentName).trimmed();
    // Text is trimmed before this test, so a variable holding only spaces counts as unset and the
    // settings file is tried next.
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QString path = settingsFilePath();
    if (QFileInfo::exists(path)) {
        const QSettings file(path, QSettings::IniFormat);
        const QString fromFile = file.value(fileKey).toString().trimmed();
        if (!fromFile.isEmpty())
            return fromFile;
    }
    return buildDefault;
}

QString ConnectionSettings::directoryBase(AppVertical vertical)
{
    if (vertical == AppVertical::dental) {
        // The medical address is used only when all three dental sources are empty, so a dental
        // build default wins even over a medical address set in the environment.
        const QString dental = value("ORVANE_DENTAL_DIRECTORY_BASE", QStringLiteral("dentalDirectoryBase"),
                                     QStringLiteral(ORVANE_DEFAULT_DENTAL_DIRECTORY_BASE));
        // An edition without its own directory uses the medical one.
        if (!dental.isEmpty())
            return withoutTrailingSlash(dental);
    }
    return withoutTrailingSlash(value("ORVANE_DIRECTORY_BASE", QStringLiteral("directoryBase"),
                                      QStringLiteral(ORVANE_DEFAULT_DIRECTORY_BASE)));
}

QString ConnectionSettings::webHostBase()
{
    return withoutTrailingSlash(
        value("ORVANE_WEB_HOST_BASE", QStringLiteral("webHostBase"), QStringLiteral(ORVANE_DEFAULT_WEB_HOST_BASE)));
}

QString ConnectionSettings::directoryKey()
{
    // Not passed through withoutTrailingSlash, because a "/" at the end would be part of the key.
    return value("ORVANE_DIRECTORY_KEY", QStringLiteral("directoryKey"), QStringLiteral(ORVANE_DEFAULT_DIRECTORY_KEY));
}
