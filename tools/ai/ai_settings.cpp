/*
 * Builds one AiSettings from the command line, the environment and an optional INI file. The
 * options are parsed first, then the file is located and opened, and after that one lookup serves
 * the remaining values. The result is all or nothing: the first unusable value ends the call with
 * a message, and no partly filled settings are returned.
 */
#include "ai_settings.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QSettings>
#include <QTextStream>
#include <memory>

namespace {

QTextStream& aiErr()
{
    static QTextStream stream(stderr);
    return stream;
}

// Both bounds are allowed values. Empty text, trailing letters as in "80x" and numbers too large
// for an int fail like values out of range.
std::optional<int> whole(const QString& text, int lowest, int highest)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < lowest || value > highest)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<AiSettings> AiSettings::fromArguments(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local generative-language service: deterministic answers to "
                                                    "generateContent requests of one API key."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("settings"), QStringLiteral("Settings file (INI, keys as the long options)."), QStringLiteral("file")},
        {QStringLiteral("bind"), QStringLiteral("Address to listen on (default 127.0.0.1)."), QStringLiteral("address")},
        {QStringLiteral("port"), QStringLiteral("Port (default 8791, 0 = any)."), QStringLiteral("port")},
        {QStringLiteral("api-key"), QStringLiteral("The API key requests must carry (better: the environment or the "
                                                   "settings file)."),
         QStringLiteral("key")},
        {QStringLiteral("delay-ms"), QStringLiteral("Wait this long before each answer (default 0)."), QStringLiteral("ms")},
        {QStringLiteral("status"), QStringLiteral("Answer every request with this HTTP status (default: answer)."),
         QStringLiteral("status")},
    });
    // process() ends the program itself on --help or an unknown option, so those cases never reach
    // the caller as nullopt.
    parser.process(arguments);

    std::unique_ptr<QSettings> file;
    QString settingsPath = parser.value(QStringLiteral("settings"));
    // Resolved by hand because the lookup below reads from the file, which has to be open by then.
    if (settingsPath.isEmpty())
        settingsPath = qEnvironmentVariable("ORVANE_AI_SETTINGS");
    if (!settingsPath.isEmpty()) {
        // QSettings treats a missing file as an empty one, so without this check a mistyped path
        // would silently give defaults.
        if (!QFileInfo::exists(settingsPath)) {
            aiErr() << "orvane-ai: settings file not found: " << settingsPath << Qt::endl;
            return std::nullopt;
        }
        file = std::make_unique<QSettings>(settingsPath, QSettings::IniFormat);
    }
    // Being set decides, not having content: an environment variable set to nothing still hides
    // the file's value.
    const auto value = [&](const QString& name, const QString& fallback) {
        if (parser.isSet(name))
            return parser.value(name);
        // "delay-ms" becomes ORVANE_AI_DELAY_MS.
        const QByteArray environmentName =
            "ORVANE_AI_" + name.toUpper().replace(QLatin1Char('-'), QLatin1Char('_')).toUtf8();
        if (qEnvironmentVariableIsSet(environmentName.constData()))
            return qEnvironmentVariable(environmentName.constData());
        if (file && file->contains(name))
            return file->value(name).toString();
        return fallback;
    };

    AiSettings settings;
    const QString bind = value(QStringLiteral("bind"), QStringLiteral("127.0.0.1"));
    // Takes numeric addresses only; a host name such as "localhost" is refused.
    if (!settings.bind.setAddress(bind)) {
        aiErr() << "orvane-ai: not an address: " << bind << Qt::endl;
        return std::nullopt;
    }
    // Defaults are passed as text so that they go through the same range check as given values.
    const std::optional<int> port = whole(value(QStringLiteral("port"), QStringLiteral("8791")), 0, 65535);
    const std::optional<int> delay = whole(value(QStringLiteral("delay-ms"), QStringLiteral("0")), 0, 600000);
    const std::optional<int> status = whole(value(QStringLiteral("status"), QStringLiteral("0")), 0, 599);
    // 0 stands for no forced status, so the range has to start there; 1 to 199 pass whole() and
    // are refused here.
    if (!port || !delay || !status || (*status != 0 && *status < 200)) {
        aiErr() << "orvane-ai: unusable --port, --delay-ms or --status" << Qt::endl;
        return std::nullopt;
    }
    settings.port = *port;
    settings.delayMs = *delay;
    settings.forcedStatus = *status;
    settings.apiKey = value(QStringLiteral("api-key"), QString());
    // A key given as empty text is refused just like one that was not given.
    if (settings.apiKey.isEmpty()) {
        aiErr() << "orvane-ai: the API key is required" << Qt::endl;
        return std::nullopt;
    }
    return settings;
}
