/*
 * Builds the server's settings in one pass: it parses the command line, opens the settings file if
 * one is named, then fetches each value through a single lookup that knows the order of the
 * sources. Values are checked as they are read, and the first unusable one ends the call with a
 * message. The settings file has to be opened before the first lookup, which may fall back on it.
 */
#include "media_settings.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QSettings>
#include <QTextStream>
#include <memory>

namespace {

QTextStream& mediaErr()
{
    static QTextStream stream(stderr);
    return stream;
}

} // namespace

std::optional<MediaSettings> MediaSettings::fromArguments(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local image host: signed uploads and destroys of one account, "
                                                    "files served back from a folder."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("settings"), QStringLiteral("Settings file (INI, keys as the long options)."), QStringLiteral("file")},
        {QStringLiteral("bind"), QStringLiteral("Address to listen on (default 127.0.0.1)."), QStringLiteral("address")},
        {QStringLiteral("port"), QStringLiteral("Port (default 8790, 0 = any)."), QStringLiteral("port")},
        {QStringLiteral("folder"), QStringLiteral("Folder the files are kept in."), QStringLiteral("folder")},
        {QStringLiteral("cloud-name"), QStringLiteral("The account's name (part of every address)."), QStringLiteral("name")},
        {QStringLiteral("api-key"), QStringLiteral("The account's API key."), QStringLiteral("key")},
        {QStringLiteral("api-secret"), QStringLiteral("The account's API secret (better: the environment or the settings file)."),
         QStringLiteral("secret")},
        {QStringLiteral("public-base"), QStringLiteral("Address the answers give for stored files (default http://<bind>:<port>)."),
         QStringLiteral("address")},
    });
    // process() ends the program itself on --help or an unknown option, so nullopt comes only from
    // the checks below.
    parser.process(arguments);

    std::unique_ptr<QSettings> file;
    // Looked up by hand, because the value lookup below already needs the opened file.
    QString settingsPath = parser.value(QStringLiteral("settings"));
    if (settingsPath.isEmpty())
        settingsPath = qEnvironmentVariable("ORVANE_MEDIA_SETTINGS");
    if (!settingsPath.isEmpty()) {
        // QSettings treats a missing file as an empty one, so a mistyped path would otherwise
        // surface only as missing values.
        if (!QFileInfo::exists(settingsPath)) {
            mediaErr() << "orvane-media: settings file not found: " << settingsPath << Qt::endl;
            return std::nullopt;
        }
        file = std::make_unique<QSettings>(settingsPath, QSettings::IniFormat);
    }
    // A source counts when it is set, even to an empty text: --folder "" hides the environment and
    // the file, and then fails the required check. For "cloud-name" the variable is
    // ORVANE_MEDIA_CLOUD_NAME.
    const auto value = [&](const QString& name, const QString& fallback) {
        if (parser.isSet(name))
            return parser.value(name);
        const QByteArray environmentName = "ORVANE_MEDIA_" + name.toUpper().replace(QLatin1Char('-'), QLatin1Char('_')).toUtf8();
        if (qEnvironmentVariableIsSet(environmentName.constData()))
            return qEnvironmentVariable(environmentName.constData());
        if (file && file->contains(name))
            return file->value(name).toString();
        return fallback;
    };

    // The upload limit and the timestamp skew have no option and keep their defaults.
    MediaSettings settings;
    const QString bind = value(QStringLiteral("bind"), QStringLiteral("127.0.0.1"));
    // Takes numeric IPv4 or IPv6 addresses only; no host name is resolved.
    if (!settings.bind.setAddress(bind)) {
        mediaErr() << "orvane-media: not an address: " << bind << Qt::endl;
        return std::nullopt;
    }
    bool portOk = false;
    // toInt() gives 0 for text such as "80x", and 0 is a valid port here, so only portOk tells the
    // two apart.
    settings.port = value(QStringLiteral("port"), QStringLiteral("8790")).toInt(&portOk);
    if (!portOk || settings.port < 0 || settings.port > 65535) {
        mediaErr() << "orvane-media: unusable port" << Qt::endl;
        return std::nullopt;
    }
    settings.folder = value(QStringLiteral("folder"), QString());
    settings.cloudName = value(QStringLiteral("cloud-name"), QString());
    settings.apiKey = value(QStringLiteral("api-key"), QString());
    settings.apiSecret = value(QStringLiteral("api-secret"), QString());
    settings.publicBase = value(QStringLiteral("public-base"), QString());
    while (settings.publicBase.endsWith(QLatin1Char('/')))
        settings.publicBase.chop(1);
    // publicBase is not required and may leave here empty.
    if (settings.folder.isEmpty() || settings.cloudName.isEmpty() || settings.apiKey.isEmpty()
        || settings.apiSecret.isEmpty()) {
        mediaErr() << "orvane-media: --folder, --cloud-name, --api-key and the API secret are required" << Qt::endl;
        return std::nullopt;
    }
    return settings;
}
