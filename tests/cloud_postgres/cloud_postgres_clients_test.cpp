#include "pg_test_connections.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/listener.h"
#include "support/cloud_fixture.h"
#include "support/test_registry.h"

#include <QTest>

using namespace cloud;
using cloudtest::await;
using cloudtest::errorCode;

// Several computers on one clinic database: commits of one reach the listeners of the others through
// the server's notifications, and a server that goes away and comes back is survived.
class CloudPostgresClientsTest : public QObject {
    Q_OBJECT
private slots:
    void commitOfAnotherClientReachesListeners()
    {
        CloudApp& app = cloudtest::freshApp();
        Database mine = app.database();
        Database theirs = pgtest::otherClient(app.options().projectId).database();

        QList<QuerySnapshot> queue;
        QList<DocumentSnapshot> docs;
        auto queueListener = mine.collection("queue").where("day", Op::Eq, "2026-12-14").listen(
            [&](const QuerySnapshot& s) { queue << s; });
        auto docListener = mine.doc("queue/a").listen([&](const DocumentSnapshot& s) { docs << s; });
        QTRY_COMPARE(queue.size(), 1);
        QTRY_COMPARE(docs.size(), 1);

        await(theirs.doc("queue/a").set({{"day", "2026-12-14"}, {"n", 1}}));
        QTRY_COMPARE_WITH_TIMEOUT(queue.size(), 2, 3000);
        QCOMPARE(queue.last().size(), 1);
        QTRY_COMPARE(docs.size(), 2);
        QCOMPARE(docs.last().get("n")->toInteger(), qint64(1));

        // Other collections, and changes outside the query's result, wake nothing that is delivered.
        await(theirs.doc("other/x").set({{"n", 1}}));
        await(theirs.doc("queue/b").set({{"day", "2026-12-15"}}));
        QTest::qWait(300);
        QCOMPARE(queue.size(), 2);
        QCOMPARE(docs.size(), 2);
    }

    // Without offline persistence (the waiting-room display): nothing is kept while the server is away.
    void serverRestartFailsWritesAndListenersResume()
    {
        CloudApp& app = cloudtest::freshApp();
        Database db = app.database();
        db.setPersistenceEnabled(false);
        await(db.doc("queue/a").set({{"n", 1}}));
        QList<QuerySnapshot> queue;
        QList<DocumentSnapshot> probe;
        QList<QuerySnapshot> plain;
        auto listener = db.collection("queue").listen([&](const QuerySnapshot& s) { queue << s; }, {}, true);
        auto probeListener = db.doc("clinic_settings/connectivity_probe").listen(
            [&](const DocumentSnapshot& s) { probe << s; }, {}, true);
        auto plainListener = db.collection("queue").listen([&](const QuerySnapshot& s) { plain << s; });
        QTRY_COMPARE(queue.size(), 1);
        QTRY_COMPARE(probe.size(), 1);
        QTRY_COMPARE(plain.size(), 1);
        QVERIFY(!queue.last().metadata().isFromCache);

        QVERIFY(pgtest::clusterDoes(QStringLiteral("halt")));
        // The last known data, now from cache; a missing document is still reported, as missing.
        QTRY_VERIFY_WITH_TIMEOUT(queue.last().metadata().isFromCache, 5000);
        QCOMPARE(queue.last().size(), 1);
        QVERIFY(queue.last().docChanges().isEmpty());
        QTRY_VERIFY(probe.last().metadata().isFromCache);
        QVERIFY(!probe.last().exists());

        WriteBatch batch = db.batch();
        batch.set(db.doc("queue/b"), {{"n", 2}});
        batch.set(db.doc("queue/c"), {{"n", 3}});
        QCOMPARE(errorCode([&] { await(batch.commit()); }), QStringLiteral("unavailable"));
        QCOMPARE(errorCode([&] { await(db.doc("queue/a").get()); }), QStringLiteral("unavailable"));
        QCOMPARE(errorCode([&] { await(db.collection("queue").get()); }), QStringLiteral("unavailable"));
        // A listener started during the outage gets what is known (nothing) from cache.
        QList<DocumentSnapshot> late;
        auto lateListener = db.doc("queue/a").listen([&](const DocumentSnapshot& s) { late << s; });
        QTRY_COMPARE(late.size(), 1);
        QVERIFY(late.last().metadata().isFromCache);
        QVERIFY(!late.last().exists());
        QVERIFY(pgtest::clusterDoes(QStringLiteral("resume")));

        // Another client writes while this one is still reconnecting; the listeners catch up by themselves.
        Database theirs = pgtest::otherClient(app.options().projectId).database();
        await(theirs.doc("queue/d").set({{"n", 4}}));
        QTRY_VERIFY_WITH_TIMEOUT(queue.last().size() == 2, 10000);
        QVERIFY(!queue.last().metadata().isFromCache);
        QCOMPARE(queue.last().docChanges().size(), 1);
        QTRY_VERIFY(!probe.last().metadata().isFromCache);
        QTRY_VERIFY(late.last().exists());
        QVERIFY(!late.last().metadata().isFromCache);
        // Nothing of the failed batch was stored.
        QVERIFY(!await(db.doc("queue/b").get()).exists());
        QVERIFY(!await(db.doc("queue/c").get()).exists());
        // A listener without metadata changes saw only real changes.
        QTRY_COMPARE(plain.size(), 2);
        QCOMPARE(plain.last().size(), 2);
        await(db.doc("queue/e").set({{"n", 5}}));
        QTRY_COMPARE(queue.last().size(), 3);
        QTRY_COMPARE(plain.size(), 3);
    }

    // A cut connection (the server's administrator ended it) is noticed, and the client carries on.
    void cutConnectionIsReopened()
    {
        CloudApp& app = cloudtest::freshApp();
        Database db = app.database();
        QList<QuerySnapshot> queue;
        auto listener = db.collection("queue").listen([&](const QuerySnapshot& s) { queue << s; });
        QTRY_COMPARE(queue.size(), 1);
        await(db.doc("queue/a").set({{"n", 1}}));
        QTRY_COMPARE(queue.size(), 2);

        Database theirs = pgtest::otherClient(app.options().projectId).database();
        QVERIFY(pgtest::clusterDoes(QStringLiteral("cut")));
        // The first write may meet the cut connection; the next one goes through on a new one.
        const QString first = errorCode([&] { await(db.doc("queue/b").set({{"n", 2}})); });
        QVERIFY2(first.isEmpty() || first == QLatin1String("unavailable"), qPrintable(first));
        await(db.doc("queue/c").set({{"n", 3}}));
        await(theirs.doc("queue/d").set({{"n", 4}}));
        // Writes kept meanwhile show at once (from cache) and then as the server has them.
        QTRY_VERIFY_WITH_TIMEOUT(queue.last().size() == (first.isEmpty() ? 4 : 3) && !queue.last().metadata().isFromCache,
                                 10000);
    }
};

ORVANE_TEST(CloudPostgresClientsTest)
#include "cloud_postgres_clients_test.moc"
