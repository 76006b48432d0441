/*
 * Builds a clinic's configuration as nested JSON, with the project's values under "shared" and the
 * app's keys under "web", and writes it into a medical folder it creates when needed.
 */
#include "support/clinic_config_file.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace testing_support {

bool writeClinicConfig(const QString& folder, const QString& code, const cloud::CloudOptions& options)
{
    QDir().mkpath(folder + QStringLiteral("/medical"));
    QJsonObject shared{{QStringLiteral("projectId"), options.projectId},
                       {QStringLiteral("messagingSenderId"), options.messagingSenderId}};
    // Without a database server the key is left out altogether, not written as an empty string.
    if (!options.databaseUrl.isEmpty())
        shared.insert(QStringLiteral("databaseUrl"), options.databaseUrl);
    const QJsonObject config{
        {QStringLiteral("name"), code},
        {QStringLiteral("firebase"),
         QJsonObject{{QStringLiteral("shared"), shared},
                     {QStringLiteral("web"), QJsonObject{{QStringLiteral("apiKey"), options.apiKey},
                                                         {QStringLiteral("appId"), options.appId}}}}},
    };
    QFile file(folder + QStringLiteral("/medical/") + code + QStringLiteral(".json"));
    // Opening for writing only empties an existing file, so a second call with the same code
    // replaces the first configuration.
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(config).toJson()) > 0;
}

} // namespace testing_support
