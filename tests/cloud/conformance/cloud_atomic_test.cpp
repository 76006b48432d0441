/*
 * Checks that batches and transactions commit as a whole or not at all, alone and with other
 * clients writing the same document. Transaction bodies here read through the Transaction, queue
 * their writes on it and may be run again when a document they read has changed before the commit.
 * Several tests therefore count runs of the body, or write to the document directly from inside it
 * to force a conflict. Clients that compete are separate apps opened on one project id, and the
 * final counter value shows whether an increment was lost or applied twice.
 */
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/internal/database_core.h"
#include "platform/cloud/internal/database_backend.h"
#include "support/cloud_fixture.h"
#include "support/test_registry.h"

#include <QCoroTimer>
#include <QTest>
#include <chrono>
#include <vector>

using namespace cloud;
using cloudtest::await;
using cloudtest::errorCode;

namespace {

// Adds 1 to the counter the given number of times, one transaction for each increment. Each run of
// the body is counted in attempts, so conflicts show as more runs than increments.
QCoro::Task<void> incrementByTransaction(Database db, DocumentRef counter, int times, int* attempts)
{
    // A coroutine lambda reads its captures from the closure object, so the closure has to outlive
    // every suspended run. As a local of the outer coroutine it lives until the last transaction
    // is done.
    const std::function<QCoro::Task<void>(Transaction&)> body = [counter, attempts](Transaction& t) -> QCoro::Task<void> {
        ++*attempts;
        const DocumentSnapshot snap = co_await t.get(counter);
        const qint64 value = snap.exists() ? snap.get("n")->toInteger() : 0;
        // Give the other client time to read the same value, also on a machine under load.
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        t.set(counter, {{"n", value + 1}});
    };
    for (int i = 0; i < times; ++i) {
        // A transaction that gave up after its attempts wrote nothing; this client then tries again.
        for (bool done = false; !done;) {
            try {
                co_await db.runTransaction(body);
                done = true;
            } catch (const CloudError& e) {
                // Only aborted is worth another try. Other errors leave the loop, which would
                // otherwise repeat a lasting failure without end.
                if (e.code() != QLatin1String("aborted"))
                    throw;
            }
        }
    }
}

// Like incrementByTransaction, with the given pause between read and write, but a transaction that gives
// up is told, not tried again.
QCoro::Task<void> incrementOnce(Database db, DocumentRef counter, int times, int pauseMs, QStringList* failures)
{
    const std::function<QCoro::Task<void>(Transaction&)> body = [counter, pauseMs](Transaction& t) -> QCoro::Task<void> {
        const DocumentSnapshot snap = co_await t.get(counter);
        const qint64 value = snap.exists() ? snap.get("n")->toInteger() : 0;
        co_await QCoro::sleepFor(std::chrono::milliseconds(pauseMs));
        t.set(counter, {{"n", value + 1}});
    };
    for (int i = 0; i < times; ++i) {
        try {
            co_await db.runTransaction(body);
        } catch (const CloudError& e) {
            // The loop goes on after a failure, so each entry here stands for one increment
            // missing from the final total.
            failures->append(e.toString());
        }
    }
}

// A QCoro::Task starts running when it is created, so both clients are already under way when this
// is called. Awaiting them one after the other only collects their ends and does not put them in
// sequence.
QCoro::Task<void> both(QCoro::Task<void> a, QCoro::Task<void> b)
{
    co_await a;
    co_await b;
}

} // namespace

// Batches and transactions write everything or nothing.
class CloudAtomicTest : public QObject {
    Q_OBJECT
private slots:
    void failingBatchLeavesNothing()
    {
        Database db = cloudtest::freshDatabase();
        WriteBatch batch = db.batch();
        batch.set(db.doc("a/1"), {{"n", 1}});
        // The failing write stands between two good ones, so a leftover from before it or after it
        // would show in the counts below.
        batch.update(db.doc("a/2"), ValueMap{{"n", FieldValue::increment(1)}}); // missing: not-found
        batch.set(db.doc("b/1"), {{"n", 1}});
        QCOMPARE(errorCode([&] { await(batch.commit()); }), QStringLiteral("not-found"));
        QCOMPARE(await(db.collection("a").count()), 0);
        QCOMPARE(await(db.collection("b").count()), 0);
        // A batch can be committed once, even if that commit failed; trying again takes a new
        // batch.
        QCOMPARE(errorCode([&] { await(batch.commit()); }), QStringLiteral("failed-precondition"));
    }

    void batchLimits()
    {
        Database db = cloudtest::freshDatabase();
        WriteBatch full = db.batch();
        for (int i = 0; i < WriteBatch::maxWrites; ++i)
            full.set(db.collection("rows").doc(), {{"i", i}});
        await(full.commit());
        QCOMPARE(await(db.collection("rows").count()), qint64(WriteBatch::maxWrites));

        WriteBatch over = db.batch();
        // With <= the loop adds one write more than the limit. The count of 0 afterwards shows
        // that the whole batch is refused, not cut off at the limit.
        for (int i = 0; i <= WriteBatch::maxWrites; ++i)
            over.set(db.collection("more").doc(), {{"i", i}});
        QCOMPARE(errorCode([&] { await(over.commit()); }), QStringLiteral("invalid-argument"));
        QCOMPARE(await(db.collection("more").count()), 0);
    }

    void laterWritesOfABatchSeeEarlierOnes()
    {
        Database db = cloudtest::freshDatabase();
        WriteBatch batch = db.batch();
        batch.set(db.doc("a/1"), {{"n", 1}, {"keep", true}});
        // The update finds the document that the set before it creates in the same batch, and n
        // goes from 1 to 3. The merge that follows adds m and leaves n and keep alone.
        batch.update(db.doc("a/1"), ValueMap{{"n", FieldValue::increment(2)}});
        batch.set(db.doc("a/1"), {{"m", 1}}, SetOptions::merge());
        batch.set(db.doc("a/2"), {{"n", 1}});
        batch.remove(db.doc("a/2"));
        await(batch.commit());
        QCOMPARE(await(db.doc("a/1").get()).data(), (ValueMap{{"n", 3}, {"keep", true}, {"m", 1}}));
        QVERIFY(!await(db.doc("a/2").get()).exists());
    }

    void transactionReadsThenWrites()
    {
        Database db = cloudtest::freshDatabase();
        DocumentRef account = db.doc("patients/p1/care/account");
        await(account.set({{"paid", 10.0}}));
        // The value the body returns comes out of runTransaction, here 10 + 5 = 15, the same
        // number the update stores.
        const double total = await(db.runTransaction<double>([account](Transaction& t) -> QCoro::Task<double> {
            const DocumentSnapshot snap = co_await t.get(account);
            const double paid = snap.get("paid")->toDouble() + 5;
            t.update(account, ValueMap{{"paid", paid}});
            co_return paid;
        }));
        QCOMPARE(total, 15.0);
        QCOMPARE(await(account.get()).get("paid")->toDouble(), 15.0);
    }

    void readAfterWriteIsRefused()
    {
        Database db = cloudtest::freshDatabase();
        DocumentRef doc = db.doc("a/1");
        const QString code = errorCode([&] {
            await(db.runTransaction([doc](Transaction& t) -> QCoro::Task<void> {
                // A transaction must do its reads before its first write. The get below fails with
                // invalid-argument, and this queued set is dropped with the transaction.
                t.set(doc, {{"n", 1}});
                co_await t.get(doc);
            }));
        });
        QCOMPARE(code, QStringLiteral("invalid-argument"));
        QVERIFY(!await(doc.get()).exists());
    }

    void failureInTheBodyWritesNothingAndIsNotRetried()
    {
        Database db = cloudtest::freshDatabase();
        DocumentRef doc = db.doc("visits/today");
        int runs = 0;
        bool threw = false;
        try {
            // An exception from the body reaches the caller with its own type and text, and ends
            // the transaction without a second run. The set queued before the throw is never
            // written.
            await(db.runTransaction([doc, &runs](Transaction& t) -> QCoro::Task<void> {
                ++runs;
                co_await t.get(doc);
                t.set(doc, {{"n", 1}});
                throw std::runtime_error("visit exists");
            }));
        } catch (const std::runtime_error& e) {
            threw = QString::fromUtf8(e.what()) == QLatin1String("visit exists");
        }
        QVERIFY(threw);
        QCOMPARE(runs, 1);
        QVERIFY(!await(doc.get()).exists());
    }

    // Writing a document over with what it already holds is no change: a transaction that read it commits
    // on its first run; writing something else in between sends it round again.
    void overwriteWithTheSameContentIsNoChange()
    {
        Database db = cloudtest::freshDatabase();
        DocumentRef doc = db.doc("counters/c");
        await(doc.set({{"n", 1}}));
        // In the first round n is 1, the overwrite repeats it, and the single run commits 2. In
        // the second round the first run reads 2 while 5 is written; its 3 is discarded, and the
        // second run reads 5 and commits 6.
        for (const bool changed : {false, true}) {
            int runs = 0;
            await(db.runTransaction([doc, changed, &runs](Transaction& t) -> QCoro::Task<void> {
                ++runs;
                const DocumentSnapshot snap = co_await t.get(doc);
                // The outside write happens on the first run only and goes past the transaction.
                // On later runs it would cause a new conflict each time.
                if (runs == 1) {
                    DocumentRef other = doc;
                    const ValueMap overwrite = changed ? ValueMap{{"n", 5}} : snap.data();
                    co_await other.set(overwrite);
                }
                t.update(doc, ValueMap{{"n", snap.get("n")->toInteger() + 1}});
            }));
            QCOMPARE(runs, changed ? 2 : 1);
        }
        QCOMPARE(await(doc.get()).get("n")->toInteger(), qint64(6));
    }

    void racingIncrementsEndWithTheExactTotal()
    {
        CloudApp& first = cloudtest::freshApp();
        // The same project id makes both apps reach one counter, as two separate clients.
        CloudApp& second = cloudtest::freshApp(QStringLiteral("second"), first.options().projectId);
        DocumentRef counter1 = first.database().doc("counters/c");
        DocumentRef counter2 = second.database().doc("counters/c");
        int attempts1 = 0;
        int attempts2 = 0;
        constexpr int each = 15;
        await(both(incrementByTransaction(first.database(), counter1, each, &attempts1),
                   incrementByTransaction(second.database(), counter2, each, &attempts2)));
        // Each client adds 15, so the total is 30 however often bodies ran, since an attempt that
        // does not commit leaves nothing behind.
        QCOMPARE(await(counter1.get()).get("n")->toInteger(), qint64(2 * each));
        // The embedded file lets the clients take turns; on a server they meet and run again.
        if (cloudtest::backendName() == QLatin1String("sqlite"))
            QCOMPARE(attempts1 + attempts2, 2 * each);
        else
            QVERIFY2(attempts1 + attempts2 > 2 * each, "the clients never conflicted");
    }

    void sixClientsWritingOneDocumentAtOnceAllSucceed_data()
    {
        QTest::addColumn<int>("pauseMs");
        QTest::newRow("quick transactions") << 5;
        QTest::newRow("slow ones, as on a busy machine or server") << 200;
    }
    void sixClientsWritingOneDocumentAtOnceAllSucceed()
    {
        // Each transaction waits between its read and its write, as a money operation reading several
        // documents does; none may give up, however the six meet and however long each attempt takes.
        QFETCH(int, pauseMs);
        CloudApp& first = cloudtest::freshApp();
        const QString project = first.options().projectId;
        constexpr int clients = 6;
        constexpr int each = 4;
        QList<Database> databases{first.database()};
        for (int i = 1; i < clients; ++i)
            databases.append(cloudtest::freshApp(QStringLiteral("client%1").arg(i), project).database());
        // Sized in full before the tasks start, because each task keeps a pointer to its own
        // element and growing the list could move the elements.
        QList<QStringList> failures(clients);
        std::vector<QCoro::Task<void>> runs;
        for (int i = 0; i < clients; ++i)
            runs.push_back(incrementOnce(databases.at(i), databases.at(i).doc("counters/c"), each, pauseMs, &failures[i]));
        // All six tasks were started as they were created above, so they overlap; this loop only
        // waits for them in turn.
        for (QCoro::Task<void>& run : runs)
            await(std::move(run));
        for (int i = 0; i < clients; ++i)
            QVERIFY2(failures.at(i).isEmpty(),
                     qPrintable(QStringLiteral("client %1: %2").arg(i).arg(failures.at(i).join(QStringLiteral("; ")))));
        // 6 clients with 4 increments each must give 24.
        QCOMPARE(await(first.database().doc("counters/c").get()).get("n")->toInteger(), qint64(clients * each));
    }

    void conflictOnEveryAttemptGivesUpAfterFive()
    {
        Database db = cloudtest::freshDatabase();
        DocumentRef doc = db.doc("counters/c");
        await(doc.set({{"n", 0}}));
        int runs = 0;
        const QString code = errorCode([&] {
            await(db.runTransaction([doc, &runs](Transaction& t) -> QCoro::Task<void> {
                ++runs;
                const DocumentSnapshot snap = co_await t.get(doc);
                const ValueMap meanwhile{{"n", FieldValue::increment(1)}};
                // This write bypasses the transaction and lands after its read, so what the body
                // read is out of date at every commit.
                co_await doc.update(meanwhile); // someone else writes meanwhile
                t.update(doc, ValueMap{{"n", snap.get("n")->toInteger() + 100}});
            }));
        });
        QCOMPARE(code, QStringLiteral("aborted"));
        // The limit is asked of the backend. With 5 attempts n ends at 5: one outside increment
        // for each run, and none of the +100 writes.
        const int attempts = db.core()->backend().transactionAttempts();
        QCOMPARE(runs, attempts);
        QCOMPARE(await(doc.get()).get("n")->toInteger(), qint64(attempts));
    }

    void transactionSeesMissingDocumentAppear()
    {
        // Creating a document read as missing conflicts with another creation of it.
        Database db = cloudtest::freshDatabase();
        DocumentRef doc = db.doc("patients/p/visits/day");
        int runs = 0;
        await(db.runTransaction([doc, &runs](Transaction& t) -> QCoro::Task<void> {
            ++runs;
            const DocumentSnapshot snap = co_await t.get(doc);
            // The first run reads the document as missing, the other creation gets in before the
            // commit, and the body runs again. The second run finds the document and returns
            // without writing, so the other client's value stays.
            if (snap.exists())
                co_return;
            if (runs == 1) {
                const ValueMap other{{"by", "other"}};
                co_await doc.set(other);
            }
            t.set(doc, {{"by", "me"}});
        }));
        QCOMPARE(runs, 2);
        QCOMPARE(await(doc.get()).get("by")->toString(), QStringLiteral("other"));
    }
};

ORVANE_TEST(CloudAtomicTest)
#include "cloud_atomic_test.moc"
