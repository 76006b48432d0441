#include "clinic_instances.h"

#include "platform/cloud/cloud_app.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

constexpr int kInstancePort = 5433;

bool runScript(const QString& script, const QStringList& arguments, const QProcessEnvironment& environment,
               QByteArray* output = nullptr)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(script, arguments);
    process.waitForFinished(240000);
    if (output)
        *output = process.readAllStandardOutput();
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    qWarning("%s failed: %s", qPrintable(script), process.readAllStandardError().constData());
    return false;
}

} // namespace

cloud::CloudApp& clinicAppAt(const QString& name, const QString& project, const QString& url)
{
    cloud::CloudOptions options;
    options.projectId = project;
    options.apiKey = QStringLiteral("test-key");
    options.appId = QStringLiteral("1:1:test");
    options.messagingSenderId = QStringLiteral("1");
    options.databaseUrl = url;
    cloud::CloudApp::deleteApp(name);
    return cloud::CloudApp::initializeApp(options, name);
}

ClinicInstances::ClinicInstances(const QString& name, const QProcessEnvironment& settings)
    // Not the test's own temporary folder: that lies in the build folder, which the server's account (initdb
    // runs as it when the tests run as root) may not be able to reach, as the test cluster's folder lies in /tmp.
    : m_root(QStringLiteral("/tmp/orvane-instances-%1-%2").arg(name).arg(QCoreApplication::applicationPid()))
    , m_settings(QProcessEnvironment::systemEnvironment())
{
    for (const QString& key : settings.keys())
        m_settings.insert(key, settings.value(key));
    // The clinic directory's role, which makes a clinic's first account (a program has no login before that).
    m_settings.insert(QStringLiteral("ORVANE_DATABASE_SERVICE_PASSWORD"),
                      qEnvironmentVariable("ORVANE_TEST_SERVICE_PASSWORD"));
    // The test's instances write as little to the disk as they can.
    m_settings.insert(QStringLiteral("ORVANE_INSTANCE_SETTINGS"),
                      QStringLiteral("fsync = off\nsynchronous_commit = off\nfull_page_writes = off"));
    QDir(m_root).removeRecursively();
    QDir().mkpath(m_root);
    // The instances' owner (not the test's user when it is root) opens its folder.
    QFile::setPermissions(m_root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                      | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                      | QFileDevice::ExeOther);
}

ClinicInstances::~ClinicInstances()
{
    for (const QString& project : m_clients.keys())
        runScript(QStringLiteral(ORVANE_CLINIC_INSTANCE_SCRIPT), { QStringLiteral("stop"), folderOf(project) }, m_settings);
    QDir(m_root).removeRecursively();
}

QString ClinicInstances::add(const QString& project, const QString& moveFrom)
{
    QStringList arguments { QStringLiteral("--instance"), folderOf(project), QStringLiteral("--port"),
        QString::number(kInstancePort), QStringLiteral("--listen"), QString() };
    if (!moveFrom.isEmpty())
        arguments << QStringLiteral("--move-from") << moveFrom;
    QByteArray printed;
    m_clients.insert(project, QString());
    if (!runScript(QStringLiteral(ORVANE_CLINIC_SETUP_SCRIPT), arguments << project, m_settings, &printed))
        qFatal("the clinic instance of %s was not made", qPrintable(project));
    const QList<QByteArray> parts = printed.trimmed().split('\t');
    if (parts.size() != 2 || parts.at(0) != project.toUtf8())
        qFatal("the set-up script printed no address for %s: %s", qPrintable(project), printed.constData());
    m_clients.insert(project, QString::fromUtf8(parts.at(1)));
    return m_clients.value(project);
}

QString ClinicInstances::adminUrl(const QString& project) const
{
    return clientUrl(project) + QStringLiteral("&user=orvane_admin");
}

QString ClinicInstances::socketPath(const QString& project) const
{
    return folderOf(project) + QStringLiteral("/socket/.s.PGSQL.") + QString::number(kInstancePort);
}

QString ClinicInstances::folderOf(const QString& project) const
{
    return m_root + QLatin1Char('/') + project;
}
