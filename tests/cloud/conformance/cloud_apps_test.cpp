/*
 * Runs several cloud apps side by side in one process and checks registration by name, lookup,
 * deletion, refused project ids and the persistence setting. Each test begins with no app
 * registered, builds its own options and registers the apps it needs. Apps given the same options
 * share the project's data, but each keeps its own name, sign-in and settings. Expected failures
 * are caught by errorCode and compared as code strings.
 */
#include "platform/cloud/cloud_app.h"
#include "support/cloud_fixture.h"
#include "support/test_registry.h"

#include <QTest>

using namespace cloud;
using cloudtest::await;
using cloudtest::errorCode;

class CloudAppsTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init() before each test function and each data row, so no name stays taken
    // from the run before.
    void init() { CloudApp::deleteAllApps(); }

    void defaultAndNamedApps()
    {
        QVERIFY(!CloudApp::find());
        const CloudOptions options = cloudtest::optionsFor(cloudtest::freshProjectId());
        CloudApp& app = CloudApp::initializeApp(options);
        cloudtest::signInTester(app);
        QCOMPARE(app.name(), QStringLiteral("[DEFAULT]"));
        QCOMPARE(CloudApp::find(), &app);
        QCOMPARE(app.database().projectId(), options.projectId);

        QCOMPARE(errorCode([&] { CloudApp::initializeApp(options); }), QStringLiteral("duplicate-app"));
        // The name alone decides: another project id under a taken name is refused too, and the
        // app registered first keeps its options.
        CloudOptions other = options;
        other.projectId = QStringLiteral("another");
        QCOMPARE(errorCode([&] { CloudApp::initializeApp(other); }), QStringLiteral("duplicate-app"));
        QCOMPARE(CloudApp::find()->options().projectId, options.projectId);

        CloudApp& creator = CloudApp::initializeApp(options, QStringLiteral("account_creator"));
        cloudtest::signInTester(creator);
        QCOMPARE(CloudApp::find(QStringLiteral("account_creator")), &creator);
        QCOMPARE(CloudApp::apps().size(), 2);
        QCOMPARE(errorCode([&] { CloudApp::initializeApp(options, QStringLiteral("account_creator")); }),
                 QStringLiteral("duplicate-app"));

        // Both apps reach the same project's data.
        await(app.database().doc("a/b").set({{"n", 1}}));
        QVERIFY(await(creator.database().doc("a/b").get()).exists());

        // This handle outlives its app. After the deletion its reads fail with
        // failed-precondition, while the default app still reads the same document and the name
        // can be registered again.
        Database kept = creator.database();
        CloudApp::deleteApp(QStringLiteral("account_creator"));
        QVERIFY(!CloudApp::find(QStringLiteral("account_creator")));
        QCOMPARE(errorCode([&] { await(kept.doc("a/b").get()); }), QStringLiteral("failed-precondition"));
        QVERIFY(await(app.database().doc("a/b").get()).exists());
        CloudApp::initializeApp(options, QStringLiteral("account_creator"));
    }

    void unusableProjectIds_data()
    {
        QTest::addColumn<QString>("projectId");
        QTest::newRow("empty") << "";
        QTest::newRow("path") << "../escape";
        QTest::newRow("slash") << "a/b";
        QTest::newRow("dot start") << ".hidden";
    }
    void unusableProjectIds()
    {
        QFETCH(QString, projectId);
        QCOMPARE(errorCode([&] { CloudApp::initializeApp(cloudtest::optionsFor(projectId)); }),
                 QStringLiteral("invalid-argument"));
        // A refused id must not leave a half-made default app behind.
        QVERIFY(!CloudApp::find());
    }

    void persistenceSettingIsPerApp()
    {
        const CloudOptions options = cloudtest::optionsFor(cloudtest::freshProjectId());
        Database main = CloudApp::initializeApp(options).database();
        Database other = CloudApp::initializeApp(options, QStringLiteral("lab")).database();
        QVERIFY(main.persistenceEnabled());
        main.setPersistenceEnabled(false);
        QVERIFY(!main.persistenceEnabled());
        QVERIFY(other.persistenceEnabled());
        // A handle fetched anew also reports false, so the setting belongs to the app and not to
        // the handle it was changed through.
        QVERIFY(!CloudApp::find()->database().persistenceEnabled());
    }
};

ORVANE_TEST(CloudAppsTest)
#include "cloud_apps_test.moc"
