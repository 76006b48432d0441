#include "pg_test_connections.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/internal/database_core.h"
#include "platform/cloud/listener.h"
#include "platform/cloud/postgres/postgres_database_backend.h"
#include "platform/cloud/transaction.h"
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
        // Heard in the order written: once a later change within the query arrives, it is the only one since.
        await(theirs.doc("queue/c").set({ { "day", "2026-12-14" } }));
        QTRY_COMPARE_WITH_TIMEOUT(queue.last().size(), 2, 10000);
        QCOMPARE(queue.size(), 3);
        QCOMPARE(docs.size(), 2);
    }

    // A transaction's commit goes to the server in one round trip, its version checks included: a
    // document another computer changed after the transaction read it makes the transaction run again,
    // and a server-time value is the server's.
    void aTransactionCommitsInOneRoundTrip()
    {
        CloudApp& app = cloudtest::freshApp();
        Database db = app.database();
        Database theirs = pgtest::otherClient(app.options().projectId).database();
        await(db.doc("patients/p1/care/account").set({{"paid", 10}}));
        int runs = 0;
        bool interfere = false;
        quint64 exchangesBefore = 0;
        const std::function<QCoro::Task<void>(Transaction&)> collect = [&](Transaction& t) -> QCoro::Task<void> {
            ++runs;
            const DocumentRef account = db.doc("patients/p1/care/account");
            const DocumentRef receipt = db.doc("patients/p1/payments/r" + QString::number(runs));
            co_await t.get(account);
            co_await t.get(receipt);
            if (interfere) {
                interfere = false;
                const ValueMap paid {{"paid", 100}};
                co_await theirs.doc("patients/p1/care/account").set(paid);
            }
            t.update(account, ValueMap {{"paid", FieldValue::increment(5)}, {"at", FieldValue::serverTimestamp()}});
            t.set(receipt, {{"amount", 5}});
            exchangesBefore = PgConnection::exchanges();
        };
        await(db.runTransaction(collect)); // the statements are prepared on the way
        await(db.runTransaction(collect));
        QCOMPARE(PgConnection::exchanges() - exchangesBefore, quint64(1));
        QCOMPARE(await(db.doc("patients/p1/care/account").get()).get("paid")->toInteger(), qint64(20));

        const auto owner = pgtest::connectionAs({}, {});
        const qint64 serverNow
            = pgtest::execOn(owner, "SELECT (extract(epoch FROM clock_timestamp()) * 1000000)::int8").int64(0, 0);
        const qint64 at = await(db.doc("patients/p1/care/account").get()).get("at")->toTimestamp().micros;
        QVERIFY2(std::abs(serverNow - at) < 2000000, qPrintable(QString::number(serverNow - at)));

        runs = 0;
        interfere = true;
        await(db.runTransaction(collect));
        QCOMPARE(runs, 2);
        QCOMPARE(await(db.doc("patients/p1/care/account").get()).get("paid")->toInteger(), qint64(105));
    }

    // A doctor closing a queue entry reads it and writes the visit beside it without reading that: still
    // one round trip, the visit written whole over what is there (an earlier try's, its creation time
    // kept), and a version check that fails leaves the visit unwritten too.
    void aDocumentWrittenWithoutBeingReadGoesInTheSameRoundTrip()
    {
        CloudApp& app = cloudtest::freshApp();
        Database db = app.database();
        Database theirs = pgtest::otherClient(app.options().projectId).database();
        const DocumentRef entry = db.doc("queue/e1");
        const DocumentRef visit = db.doc("visits/v_e1");
        await(entry.set({{"status", "waiting"}, {"n", 0}}));
        await(visit.set({{"notes", "an earlier try"}, {"kept", true}}));
        const auto owner = pgtest::connectionAs({}, {});
        const QByteArray createdSql = "SELECT create_time FROM orvane.documents WHERE project = $1 AND path = $2";
        const auto createdOf = [&](const QString& path) {
            const QList<PgParam> params = pgParams(PgParam::text(app.options().projectId), PgParam::text(path));
            return pgtest::execOn(owner, createdSql, params).int64(0, 0);
        };
        const qint64 created = createdOf(visit.path());

        QString notes;
        QString beside = "visits/v_new";
        bool interfere = false;
        int runs = 0;
        quint64 exchangesBefore = 0;
        const std::function<QCoro::Task<void>(Transaction&)> close = [&](Transaction& t) -> QCoro::Task<void> {
            ++runs;
            const DocumentSnapshot d = co_await t.get(entry);
            if (interfere) {
                interfere = false;
                const ValueMap moved {{"status", "waiting"}, {"n", 100}};
                co_await theirs.doc("queue/e1").set(moved);
            }
            t.update(entry, ValueMap {{"n", d.get("n")->toInteger() + 1}});
            t.set(visit, {{"notes", notes}});
            t.set(db.doc(beside + QString::number(runs)), {{"notes", notes}});
            exchangesBefore = PgConnection::exchanges();
        };
        notes = "first";
        await(db.runTransaction(close)); // the statement is prepared on the way
        notes = "second";
        await(db.runTransaction(close));
        QCOMPARE(PgConnection::exchanges() - exchangesBefore, quint64(1));
        const DocumentSnapshot written = await(visit.get());
        QCOMPARE(written.get("notes")->toString(), QStringLiteral("second"));
        QVERIFY(!written.get("kept"));
        QCOMPARE(createdOf(visit.path()), created);
        QCOMPARE(await(entry.get()).get("n")->toInteger(), qint64(2));
        QVERIFY(await(db.doc("visits/v_new2").get()).exists());

        // The entry changes between the read and the commit: the first run writes nothing at all.
        runs = 0;
        notes = "third";
        beside = "visits/v_late";
        interfere = true;
        await(db.runTransaction(close));
        QCOMPARE(runs, 2);
        QCOMPARE(await(entry.get()).get("n")->toInteger(), qint64(101));
        QVERIFY(!await(db.doc("visits/v_late1").get()).exists());
        QVERIFY(await(db.doc("visits/v_late2").get()).exists());
        QCOMPARE(await(visit.get()).get("notes")->toString(), QStringLiteral("third"));
    }

    // Two desks taking the day's next queue number: the one that meets the other's commit runs again on
    // what its failed commit found, without reading again (one round trip, its commit), and still counts
    // on; a document that is gone by then reads as missing.
    void aTransactionRunsAgainOnWhatItsFailedCommitFound()
    {
        CloudApp& app = cloudtest::freshApp();
        Database db = app.database();
        Database theirs = pgtest::otherClient(app.options().projectId).database();
        const DocumentRef counter = db.doc("counters/queue");
        const DocumentRef note = db.doc("notes/today");
        await(counter.set({{"next", 1}}));
        await(note.set({{"text", "open"}}));

        int runs = 0;
        bool interfere = false;
        quint64 exchangesAtRetry = 0;
        QList<bool> noteSeen;
        const std::function<QCoro::Task<void>(Transaction&)> take = [&](Transaction& t) -> QCoro::Task<void> {
            if (++runs == 2)
                exchangesAtRetry = PgConnection::exchanges();
            const DocumentSnapshot c = co_await t.get(counter);
            const DocumentSnapshot n = co_await t.get(note);
            noteSeen.append(n.exists());
            if (interfere) {
                interfere = false;
                const ValueMap taken {{"next", 10}};
                co_await theirs.doc("counters/queue").set(taken);
                co_await theirs.doc("notes/today").remove();
            }
            t.set(counter, {{"next", c.get("next")->toInteger() + 1}});
        };
        await(db.runTransaction(take)); // the statements are prepared on the way
        runs = 0;
        noteSeen.clear();
        interfere = true;
        await(db.runTransaction(take));
        QCOMPARE(runs, 2);
        QCOMPARE(PgConnection::exchanges() - exchangesAtRetry, quint64(1));
        QCOMPARE(noteSeen, (QList<bool> {true, false}));
        QCOMPARE(await(counter.get()).get("next")->toInteger(), qint64(11));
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

    // A connection the server ended while it stood idle (a restart) costs the next read nothing: it is
    // replaced before the read, which the server answers.
    void connectionEndedWhileIdleIsReplaced()
    {
        CloudApp& app = cloudtest::freshApp();
        Database db = app.database();
        await(db.doc("queue/a").set({{"n", 1}}));
        // The cut ends the change feed's connection too; a read while the feed is away is answered from the
        // cache, so the read waits until the feed listens again on a connection made after the cut.
        const auto& backend = dynamic_cast<const PostgresDatabaseBackend&>(db.core()->backend());
        QTRY_VERIFY(backend.changeFeedStarts() > 0);
        const int listening = backend.changeFeedStarts();
        QVERIFY(pgtest::clusterDoes(QStringLiteral("cut"))); // the server's processes, farewells sent, are gone
        QTRY_VERIFY_WITH_TIMEOUT(backend.changeFeedStarts() > listening, 30000);
        std::optional<DocumentSnapshot> read;
        const QString code = errorCode([&] { read = await(db.doc("queue/a").get()); });
        QVERIFY2(code.isEmpty(), qPrintable(code));
        QVERIFY(!read->metadata().isFromCache);
        QCOMPARE(read->get("n")->toInteger(), 1);
    }
};

ORVANE_TEST(CloudPostgresClientsTest)
#include "cloud_postgres_clients_test.moc"
