#include "support/cloud_fixture.h"

#include "support/test_environment.h"

#include <QRandomGenerator>

namespace cloudtest {

namespace {

const bool hookRegistered = [] {
    testing_support::TestEnvironment::addResetHook([] { cloud::CloudApp::deleteAllApps(); });
    return true;
}();

} // namespace

QString backendName()
{
    const QString name = qEnvironmentVariable("ORVANE_CLOUD_TEST_BACKEND");
    return name.isEmpty() ? QStringLiteral("sqlite") : name;
}

cloud::CloudOptions optionsFor(const QString& projectId)
{
    cloud::CloudOptions options;
    options.projectId = projectId;
    options.apiKey = QStringLiteral("test-key");
    options.appId = QStringLiteral("1:1:test");
    options.messagingSenderId = QStringLiteral("1");
    if (backendName() == QLatin1String("postgres"))
        options.databaseUrl = qEnvironmentVariable("ORVANE_TEST_DATABASE_URL");
    return options;
}

QString freshProjectId()
{
    static int counter = 0;
    Q_UNUSED(hookRegistered);
    return QStringLiteral("test-%1-%2").arg(++counter).arg(QRandomGenerator::global()->bounded(1000000));
}

cloud::CloudApp& freshApp(const QString& name, const QString& projectId)
{
    cloud::CloudApp::deleteApp(name);
    return cloud::CloudApp::initializeApp(optionsFor(projectId.isEmpty() ? freshProjectId() : projectId), name);
}

cloud::Database freshDatabase()
{
    return freshApp().database();
}

QString errorCode(const std::function<void()>& call)
{
    try {
        call();
    } catch (const cloud::CloudError& e) {
        return e.code();
    } catch (...) {
        return QStringLiteral("other");
    }
    return QString();
}

} // namespace cloudtest
