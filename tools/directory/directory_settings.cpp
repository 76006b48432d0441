/*
 * Builds the settings of one process from the command line, the environment, an INI file and
 * defaults. The parser runs first, because the settings file's name may come from it; a single
 * lookup then fetches the values, which are checked as they are read. The first unusable one ends
 * the attempt with a message and nullopt.
 */
#include "directory_settings.h"

#include "config/connection_settings.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QSettings>
#include <QTextStream>
#include <memory>

namespace {

QTextStream& err()
{
    static QTextStream stream(stderr);
    return stream;
}

} // namespace

std::optional<DirectorySettings> DirectorySettings::fromArguments(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Clinic directory service: clinic configurations by code, "
                                                    "the update manifest and the download page."));
    parser.addHelpOption();
    const QList<QCommandLineOption> options{
        {QStringLiteral("settings"), QStringLiteral("Settings file (INI, keys as the long options)."), QStringLiteral("file")},
        {QStringLiteral("bind"), QStringLiteral("Address to listen on (default 127.0.0.1)."), QStringLiteral("address")},
        {QStringLiteral("port"), QStringLiteral("Port of the medical directory (default 8787, 0 = any)."), QStringLiteral("port")},
        {QStringLiteral("dental-port"), QStringLiteral("Port of the dental directory (default 8788, 0 = any, -1 = none)."), QStringLiteral("port")},
        {QStringLiteral("folder"), QStringLiteral("Folder of clinic configurations: <folder>/<edition>/<code>.json."), QStringLiteral("folder")},
        {QStringLiteral("key"), QStringLiteral("Directory key, 32 characters (default: the build's)."), QStringLiteral("key")},
        {QStringLiteral("encrypt"), QStringLiteral("Answer configurations encrypted under the directory key (yes/no)."), QStringLiteral("yes|no")},
        {QStringLiteral("min-version"), QStringLiteral("Lowest program version the clinics may run."), QStringLiteral("version")},
        {QStringLiteral("manifest"), QStringLiteral("File served as /update.json."), QStringLiteral("file")},
        {QStringLiteral("download-page"), QStringLiteral("File served as /download."), QStringLiteral("file")},
    };
    parser.addOptions(options);
    // The options of FunctionSettings are added before parsing, since the parser ends the process
    // on an option it does not know.
    parser.addOptions(FunctionSettings::options());
    parser.process(arguments);

    std::unique_ptr<QSettings> file;
    // The settings file cannot name itself, so only the option and the environment are asked here.
    QString settingsPath = parser.value(QStringLiteral("settings"));
    if (settingsPath.isEmpty())
        settingsPath = qEnvironmentVariable("ORVANE_DIRECTORY_SETTINGS");
    if (!settingsPath.isEmpty()) {
        // QSettings opens a missing file as an empty one, which would silently leave the defaults
        // in force.
        if (!QFileInfo::exists(settingsPath)) {
            err() << "orvane-directory: settings file not found: " << settingsPath << Qt::endl;
            return std::nullopt;
        }
        file = std::make_unique<QSettings>(settingsPath, QSettings::IniFormat);
    }
    // The first source that has the name wins, even with an empty value. For "dental-port" that is
    // --dental-port, then ORVANE_DIRECTORY_DENTAL_PORT, then the file's dental-port, then the
    // fallback. An ORVANE_DIRECTORY_PORT set to nothing therefore hides the file's port and ends
    // in "unusable port".
    const auto value = [&](const QString& name, const QString& fallback) {
        if (parser.isSet(name))
            return parser.value(name);
        const QByteArray environmentName = "ORVANE_DIRECTORY_" + name.toUpper().replace(QLatin1Char('-'), QLatin1Char('_')).toUtf8();
        if (qEnvironmentVariableIsSet(environmentName.constData()))
            return qEnvironmentVariable(environmentName.constData());
        if (file && file->contains(name))
            return file->value(name).toString();
        return fallback;
    };

    DirectorySettings settings;
    const QString bind = value(QStringLiteral("bind"), QStringLiteral("127.0.0.1"));
    if (!settings.bind.setAddress(bind)) {
        err() << "orvane-directory: not an address: " << bind << Qt::endl;
        return std::nullopt;
    }
    bool portOk = false;
    bool dentalOk = false;
    settings.medicalPort = value(QStringLiteral("port"), QStringLiteral("8787")).toInt(&portOk);
    settings.dentalPort = value(QStringLiteral("dental-port"), QStringLiteral("8788")).toInt(&dentalOk);
    // 0 is accepted for both ports, but -1 only for the dental one; text that is not a whole
    // number fails through portOk or dentalOk.
    if (!portOk || !dentalOk || settings.medicalPort < 0 || settings.medicalPort > 65535 || settings.dentalPort < -1
        || settings.dentalPort > 65535) {
        err() << "orvane-directory: unusable port" << Qt::endl;
        return std::nullopt;
    }
    settings.folder = value(QStringLiteral("folder"), QString());
    if (settings.folder.isEmpty() || !QFileInfo(settings.folder).isDir()) {
        err() << "orvane-directory: --folder must name an existing folder" << Qt::endl;
        return std::nullopt;
    }
    settings.directoryKey = value(QStringLiteral("key"), ConnectionSettings::directoryKey());
    // Counted in UTF-8 bytes: 31 ASCII letters and one é make 33 bytes and are refused.
    if (settings.directoryKey.toUtf8().size() != 32) {
        err() << "orvane-directory: the directory key must be 32 bytes long" << Qt::endl;
        return std::nullopt;
    }
    const QString encrypt = value(QStringLiteral("encrypt"), QStringLiteral("no")).trimmed().toLower();
    // Any other word means no, so "on" leaves encryption off without a message.
    settings.encrypt = encrypt == QLatin1String("yes") || encrypt == QLatin1String("true") || encrypt == QLatin1String("1");
    settings.minVersion = value(QStringLiteral("min-version"), QString()).trimmed();
    settings.manifest = value(QStringLiteral("manifest"), QString());
    settings.downloadPage = value(QStringLiteral("download-page"), QString());
    // The same lookup is handed on, so that these settings can follow the same order of sources.
    const auto functions = FunctionSettings::read(value);
    if (!functions)
        return std::nullopt;
    settings.functions = *functions;
    return settings;
}
