/*
 * Describes the command-line options of the directory functions, turns their values into one
 * settings object and points the process at its data folder. Values come through a lookup function
 * that the caller supplies, so the code here does not know which source a value came from. Parsing
 * and checking happen together: a caller gets either usable settings or nullopt after a message on
 * stderr. Applying the data folder is a separate step for start-up.
 */
#include "function_settings.h"

#include "platform/storage/app_folders.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QUrl>

QList<QCommandLineOption> FunctionSettings::options()
{
    // The long names here must match the strings that read() looks up; renaming one side alone
    // leaves that setting at its fallback. No default value is attached to the options: the
    // defaults named in the descriptions are the fallbacks in read().
    return {
        {QStringLiteral("data-folder"), QStringLiteral("Data root of the clinics on this computer (default: the program's)."),
         QStringLiteral("folder")},
        {QStringLiteral("smtp-url"), QStringLiteral("Mail relay of password-reset mails: smtp://host:587 or smtps://host:465."),
         QStringLiteral("url")},
        {QStringLiteral("smtp-user"), QStringLiteral("User name at the mail relay."), QStringLiteral("name")},
        {QStringLiteral("smtp-password"), QStringLiteral("Password at the mail relay (better in the settings file)."),
         QStringLiteral("password")},
        {QStringLiteral("mail-from"), QStringLiteral("Sender address of password-reset mails."), QStringLiteral("address")},
        {QStringLiteral("public-url"), QStringLiteral("This directory's address as browsers reach it (reset links)."),
         QStringLiteral("url")},
        {QStringLiteral("reset-link-minutes"), QStringLiteral("How long a reset link works (default 60)."),
         QStringLiteral("minutes")},
        {QStringLiteral("database-service-role"),
         QStringLiteral("The directory's role on clinic database servers (default orvane_directory)."),
         QStringLiteral("role")},
        {QStringLiteral("database-service-password"),
         QStringLiteral("Password of that role (better in the settings file or the environment)."),
         QStringLiteral("password")},
    };
}

std::optional<FunctionSettings> FunctionSettings::read(const std::function<QString(const QString&, const QString&)>& value)
{
    QTextStream err(stderr);
    FunctionSettings settings;
    settings.dataFolder = value(QStringLiteral("data-folder"), QString());
    // Trimming makes a value of blanks alone count as no relay in hasRelay(). User name and
    // passwords stay as given, since a blank can be part of them.
    settings.smtpUrl = value(QStringLiteral("smtp-url"), QString()).trimmed();
    settings.smtpUser = value(QStringLiteral("smtp-user"), QString());
    settings.smtpPassword = value(QStringLiteral("smtp-password"), QString());
    settings.mailFrom = value(QStringLiteral("mail-from"), QString()).trimmed();
    settings.publicUrl = value(QStringLiteral("public-url"), QString()).trimmed();
    settings.databaseServiceRole =
        value(QStringLiteral("database-service-role"), QStringLiteral("orvane_directory")).trimmed();
    settings.databaseServicePassword = value(QStringLiteral("database-service-password"), QString());
    // The reset link appends "/resetPassword", so trailing slashes go first. A value of just "/"
    // ends up empty and then means the address the request came in on.
    while (settings.publicUrl.endsWith(QLatin1Char('/')))
        settings.publicUrl.chop(1);
    bool minutesOk = false;
    // Text such as "abc" clears minutesOk, while "0" parses but fails the test for at least 1.
    // This check applies even without a relay.
    settings.resetLinkMinutes = value(QStringLiteral("reset-link-minutes"), QStringLiteral("60")).toInt(&minutesOk);
    if (!minutesOk || settings.resetLinkMinutes < 1) {
        err << "orvane-directory: --reset-link-minutes must be a positive number" << Qt::endl;
        return std::nullopt;
    }
    if (settings.hasRelay()) {
        const QUrl relay(settings.smtpUrl);
        const QString scheme = relay.scheme();
        if (!relay.isValid() || relay.host().isEmpty() || (scheme != QLatin1String("smtp") && scheme != QLatin1String("smtps"))) {
            err << "orvane-directory: --smtp-url must be smtp://host:port or smtps://host:port" << Qt::endl;
            return std::nullopt;
        }
        if (!settings.mailFrom.contains(QLatin1Char('@'))) {
            err << "orvane-directory: --mail-from must be set when a mail relay is" << Qt::endl;
            return std::nullopt;
        }
    }
    return settings;
}

void FunctionSettings::applyDataFolder() const
{
    // An explicit folder leaves the application name as main() set it. Otherwise the names below
    // replace it.
    if (!dataFolder.isEmpty()) {
        platform::AppFolders::overrideRoot(dataFolder);
        return;
    }
    // The program's default data location follows its organisation and application names.
    QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvane"));
}
