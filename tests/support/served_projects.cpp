/*
 * Adds a test's project to the database server by running psql with one INSERT, and remembers the
 * projects that succeeded.
 */
#include "support/served_projects.h"

#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

namespace testing_support {

void serveProjectOnTestServer(const QString& projectId)
{
    // Filled only on success, so a project that could not be added is tried again at the next
    // call.
    static QSet<QString> served;
    const QString adminUrl = qEnvironmentVariable("ORVANE_TEST_ADMIN_DATABASE_URL");
    if (adminUrl.isEmpty() || qEnvironmentVariable("ORVANE_CLOUD_TEST_BACKEND") != QLatin1String("postgres")
        || served.contains(projectId))
        return;
    QString psql = QStandardPaths::findExecutable(QStringLiteral("psql"));
    if (psql.isEmpty())
        psql = QStringLiteral("/usr/lib/postgresql/15/bin/psql");
    QProcess process;
    // ON_ERROR_STOP makes a failed statement show in the exit code, which decides below whether
    // the project counts as served.
    process.start(psql, {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                         QStringLiteral("-v"), QStringLiteral("project=") + projectId, QStringLiteral("-d"), adminUrl});
    process.write("INSERT INTO orvane.projects (project) VALUES (:'project') ON CONFLICT DO NOTHING;\n");
    // The end of input is what makes psql finish; otherwise the wait would run its full 30
    // seconds.
    process.closeWriteChannel();
    if (process.waitForFinished(30000) && process.exitCode() == 0)
        served.insert(projectId);
    else
        qWarning("could not add project %s on the test server: %s", qPrintable(projectId),
                 process.readAllStandardError().constData());
}

} // namespace testing_support
