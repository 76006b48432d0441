/*
 * Builds cloud apps for tests on a backend picked by an environment variable, and reduces errors
 * and snapshots to strings that are easy to compare. Options made for a project id go into a newly
 * initialised app, which takes the place of an app of the same name. The usual path then signs in
 * a tester, a step that does nothing unless the backend is postgres. A reset hook deletes the
 * apps, so a test must not keep an app reference across a reset.
 */
#include "support/cloud_fixture.h"

#include "platform/cloud/document_ref.h"
#include "support/new_account.h"
#include "support/served_projects.h"
#include "platform/cloud/query_snapshot.h"
#include "support/test_environment.h"

#include <QRandomGenerator>

namespace cloudtest {

namespace {

// The value itself is of no interest: initialising it is what registers the hook.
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
    if (backendName() == QLatin1String("postgres")) {
        options.databaseUrl = qEnvironmentVariable("ORVANE_TEST_DATABASE_URL");
        // Reached again for an id already served, as when freshApp and serviceApp share a project.
        testing_support::serveProjectOnTestServer(projectId);
    }
    return options;
}

QString freshProjectId()
{
    static int counter = 0;
    Q_UNUSED(hookRegistered);
    // The counter keeps ids distinct within one run; the random part, 0 to 999999, makes a clash
    // with an earlier run's leftovers unlikely. A third call might give test-3-52718.
    return QStringLiteral("test-%1-%2").arg(++counter).arg(QRandomGenerator::global()->bounded(1000000));
}

cloud::CloudApp& freshSignedOutApp(const QString& name, const QString& projectId)
{
    cloud::CloudApp::deleteApp(name);
    return cloud::CloudApp::initializeApp(optionsFor(projectId.isEmpty() ? freshProjectId() : projectId), name);
}

cloud::CloudApp& freshApp(const QString& name, const QString& projectId)
{
    cloud::CloudApp& app = freshSignedOutApp(name, projectId);
    signInTester(app);
    return app;
}

cloud::CloudApp& serviceApp(const QString& projectId)
{
    cloud::CloudOptions options = optionsFor(projectId);
    if (backendName() == QLatin1String("postgres")) {
        options.serviceRole = QStringLiteral("orvane_directory");
        options.servicePassword = qEnvironmentVariable("ORVANE_TEST_SERVICE_PASSWORD");
    }
    // A name of its own lets this app exist beside the default one.
    const QString name = QStringLiteral("service");
    cloud::CloudApp::deleteApp(name);
    return cloud::CloudApp::initializeApp(options, name);
}

QString signInTester(cloud::CloudApp& app)
{
    if (backendName() != QLatin1String("postgres"))
        return QString();
    const QString email = QStringLiteral("tester@orvane.test");
    const QString password = QStringLiteral("tester-password");
    cloud::UserDirectory directory = app.directory();
    try {
        return await(directory.signInWithEmailAndPassword(email, password)).uid;
    } catch (const cloud::CloudError& e) {
        // Just this code is taken to mean that the account has yet to be created; other failures
        // reach the caller.
        if (e.code() != QLatin1String("invalid-credential"))
            throw;
    }
    const cloud::User user = testing_support::createAccount(app, email, password);
    const cloud::ValueMap record{{QStringLiteral("email"), email}, {QStringLiteral("role"), QStringLiteral("admin")}};
    await(app.database().doc(QStringLiteral("users/") + user.uid).set(record));
    return user.uid;
}

cloud::Database freshDatabase()
{
    return freshApp().database();
}

// Empty means that nothing was thrown.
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

QStringList documentIds(const cloud::QuerySnapshot& snapshot)
{
    QStringList out;
    for (const cloud::DocumentSnapshot& d : snapshot.docs())
        out << d.id();
    return out;
}

} // namespace cloudtest
