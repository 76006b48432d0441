#include "platform/cloud/cloud_app.h"
#include "platform/cloud/listener.h"
#include "support/cloud_fixture.h"
#include "support/test_registry.h"

#include <QTest>
#include <functional>
#include <utility>

using namespace cloud;
using cloudtest::await;
using cloudtest::documentIds;

namespace {

// "+a" added, "~a" modified, "-a" removed, in the order reported.
QStringList changes(const QuerySnapshot& snap)
{
    QStringList out;
    for (const DocumentChange& c : snap.docChanges()) {
        const char* mark = c.type == DocumentChange::Type::Added ? "+" : c.type == DocumentChange::Type::Modified ? "~" : "-";
        out << QLatin1String(mark) + c.document.id();
    }
    return out;
}

} // namespace

class CloudListenersTest : public QObject {
    Q_OBJECT
private slots:
    void documentSequence()
    {
        Database db = cloudtest::freshDatabase();
        DocumentRef ref = db.doc("clinic_settings/connectivity_probe");
        QList<DocumentSnapshot> seen;
        auto listener = ref.listen([&](const DocumentSnapshot& s) { seen << s; });
        QVERIFY(seen.isEmpty()); // never inside listen()
        QTRY_COMPARE(seen.size(), 1);
        QVERIFY(!seen.at(0).exists());
        QVERIFY(!seen.at(0).metadata().hasPendingWrites);

        await(ref.set({{"a", 1}}));
        QTRY_COMPARE(seen.size(), 2);
        QVERIFY(seen.at(1).exists());
        QCOMPARE(seen.at(1).data(), (ValueMap{{"a", 1}}));

        await(ref.update(ValueMap{{"a", 2}}));
        QTRY_COMPARE(seen.size(), 3);
        QCOMPARE(seen.at(2).get("a")->toInteger(), 2);

        await(ref.set({{"a", 2}})); // same content: no new snapshot
        await(db.doc("clinic_settings/other").set({{"x", 1}})); // another document of the collection
        await(db.doc("elsewhere/doc").set({{"x", 1}}));
        // The next snapshot is the removal's: nothing came of the writes before it.
        await(ref.remove());
        QTRY_VERIFY(seen.size() >= 4);
        QVERIFY(!seen.at(3).exists());

        // A listener stopped hears nothing more, though another one of the document hears the write.
        listener.reset();
        QList<DocumentSnapshot> witnessed;
        auto witness = ref.listen([&](const DocumentSnapshot& s) { witnessed << s; });
        QTRY_COMPARE(witnessed.size(), 1);
        await(ref.set({{"a", 3}}));
        QTRY_COMPARE(witnessed.size(), 2);
        QCOMPARE(seen.size(), 4);
    }

    void querySequence()
    {
        Database db = cloudtest::freshDatabase();
        CollectionRef queue = db.collection("queue");
        await(queue.doc("a").set({{"date", "d1"}, {"position", 2}}));
        await(queue.doc("b").set({{"date", "d1"}, {"position", 1}}));
        await(queue.doc("x").set({{"date", "d2"}, {"position", 1}}));

        QList<QuerySnapshot> seen;
        auto listener = queue.where("date", Op::Eq, "d1").orderBy("position").listen([&](const QuerySnapshot& s) {
            seen << s;
        });
        QTRY_COMPARE(seen.size(), 1);
        QCOMPARE(documentIds(seen.last()), (QStringList{"b", "a"}));
        QCOMPARE(changes(seen.last()), (QStringList{"+b", "+a"}));
        QVERIFY(!seen.last().metadata().isFromCache);

        WriteBatch batch = db.batch();
        batch.set(queue.doc("c"), {{"date", "d1"}, {"position", 3}});
        batch.update(queue.doc("a"), ValueMap{{"position", 0}});
        await(batch.commit());
        QTRY_COMPARE(seen.size(), 2); // one snapshot per commit
        QCOMPARE(documentIds(seen.last()), (QStringList{"a", "b", "c"}));
        QCOMPARE(changes(seen.last()), (QStringList{"~a", "+c"}));
        QCOMPARE(seen.last().docChanges().at(0).oldIndex, 1);
        QCOMPARE(seen.last().docChanges().at(0).newIndex, 0);

        await(queue.doc("x").update(ValueMap{{"position", 9}})); // outside the query
        // The next snapshot is b's leaving: nothing came of the write outside.
        await(queue.doc("b").update(ValueMap{{"date", "d2"}})); // leaves the query
        QTRY_VERIFY(seen.size() >= 3);
        QCOMPARE(documentIds(seen.at(2)), (QStringList{"a", "c"}));
        QCOMPARE(changes(seen.at(2)), (QStringList{"-b"}));

        await(queue.doc("c").remove());
        QTRY_COMPARE(seen.size(), 4);
        QCOMPARE(changes(seen.last()), (QStringList{"-c"}));
    }

    // A full limited result holds only its first members: when one leaves, the next from outside must enter,
    // and a document sorting earlier pushes the last one out. Every snapshot equals a whole read.
    void limitedQueryFollowsRemovalsAndEarlierAdds_data()
    {
        QTest::addColumn<bool>("descending");
        QTest::newRow("ascending") << false;
        QTest::newRow("descending") << true;
    }
    void limitedQueryFollowsRemovalsAndEarlierAdds()
    {
        QFETCH(bool, descending);
        Database db = cloudtest::freshDatabase();
        CollectionRef rows = db.collection("rows");
        for (int i = 1; i <= 6; ++i)
            await(rows.doc(QStringLiteral("r%1").arg(i)).set({{"n", qint64(i * 10)}}));
        const Query query = rows.orderBy("n", descending).limit(3);

        QList<QuerySnapshot> seen;
        auto listener = query.listen([&](const QuerySnapshot& s) { seen << s; });
        QTRY_COMPARE(seen.size(), 1);
        QCOMPARE(documentIds(seen.last()), documentIds(await(query.get())));

        // The second member of the result, the first document outside it, and a value sorting before all.
        const QString member = descending ? "r5" : "r2";
        const QString outside = descending ? "r3" : "r4";
        const qint64 earliest = descending ? 100 : 1;
        const QString last = descending ? "r1" : "r6";
        const QList<std::pair<QString, std::function<void()>>> steps{
            {"a member is deleted", [&] { await(rows.doc(member).remove()); }},
            {"a member sorts past the end", [&] { await(rows.doc(outside).update(ValueMap{{"n", descending ? 0 : 99}})); }},
            {"a document sorting earlier is added", [&] { await(rows.doc("early").set({{"n", earliest}})); }},
            {"a document outside moves in front",
             [&] { await(rows.doc(last).update(ValueMap{{"n", descending ? 200 : -5}})); }},
        };
        for (const auto& [name, write] : steps) {
            const qsizetype before = seen.size();
            write();
            const QStringList expected = documentIds(await(query.get()));
            // Until the listener comes to the result; what it heard on the way is checked below.
            (void)QTest::qWaitFor([&] { return seen.size() > before && documentIds(seen.last()) == expected; }, 5000);
            QVERIFY2(seen.size() > before, qPrintable(name));
            for (qsizetype i = before; i < seen.size(); ++i)
                QVERIFY2(documentIds(seen.at(i)) == expected,
                         qPrintable(QStringLiteral("%1: heard %2, a whole read gives %3")
                                        .arg(name, documentIds(seen.at(i)).join(u' '), expected.join(u' '))));
        }
    }

    // A change listener hears of each commit that changes the result (its members or their content), and of
    // nothing else: neither a write outside the query nor one that leaves the result as it was.
    void changeListenerHearsOfTheResultOnly_data()
    {
        QTest::addColumn<int>("limit");
        QTest::newRow("unlimited") << 0;
        QTest::newRow("limited") << 10;
    }
    void changeListenerHearsOfTheResultOnly()
    {
        QFETCH(int, limit);
        Database db = cloudtest::freshDatabase();
        CollectionRef queue = db.collection("queue");
        await(queue.doc("a").set({{"date", "d1"}, {"position", 2}}));
        await(queue.doc("x").set({{"date", "d2"}, {"position", 1}}));
        Query query = queue.where("date", Op::Eq, "d1").orderBy("position");
        if (limit > 0)
            query = query.limit(limit);

        int told = 0;
        auto listener = query.listenForChanges([&] { ++told; });
        QTRY_COMPARE(told, 1); // the first answer
        // The query's snapshots, heard of the same commits as the change listener is.
        QList<QuerySnapshot> witnessed;
        auto witness = query.listen([&](const QuerySnapshot& s) { witnessed << s; });
        QTRY_COMPARE(witnessed.size(), 1);

        const QList<std::pair<QString, std::function<void()>>> steps{
            {"a member is added", [&] { await(queue.doc("b").set({{"date", "d1"}, {"position", 1}})); }},
            {"a member changes", [&] { await(queue.doc("a").update(ValueMap{{"position", 0}})); }},
            {"a member leaves", [&] { await(queue.doc("b").update(ValueMap{{"date", "d2"}})); }},
            {"a document enters", [&] { await(queue.doc("x").update(ValueMap{{"date", "d1"}})); }},
            {"a member is deleted", [&] { await(queue.doc("x").remove()); }},
        };
        for (const auto& [name, write] : steps) {
            const int before = told;
            write();
            QTRY_VERIFY2(told == before + 1, qPrintable(name));
        }
        const int before = told;
        await(queue.doc("b").update(ValueMap{{"position", 7}})); // outside the query
        await(db.doc("elsewhere/doc").set({{"date", "d1"}}));
        // A member changes: once the query's snapshot shows it, the change listener was told of it, and of
        // nothing before it.
        await(queue.doc("a").update(ValueMap{{"position", 5}}));
        QTRY_VERIFY(witnessed.last().size() == 1 && witnessed.last().docs().first().get("position") == Value(5));
        QTRY_COMPARE(told, before + 1);
    }

    // A change listener whose query a reader reads as it starts (a screen reading what it then follows): its
    // first answer is no news when it is what the read gave, and a write around the read is told once, whether
    // it lands before the first answer (which then differs from the read) or after it.
    void changeListenerFirstAnswerAfterARead()
    {
        Database db = cloudtest::freshDatabase();
        CollectionRef payments = db.collection("payments");
        await(payments.doc("p1").set({{"date", "2024-05-01"}, {"amount", 10}}));
        await(payments.doc("p2").set({{"date", "2024-06-01"}, {"amount", 20}}));
        const Query year = payments.where("date", Op::Ge, "2024-01-01").where("date", Op::Le, "2024-12-31");
        // Read once before, as a clinic has: the embedded backend makes the field's index at the first read, and
        // the read below and the listener's first answer then run in the order asked.
        QCOMPARE(await(year.get()).size(), 2);

        QCoro::Task<QuerySnapshot> reading = year.get();
        int told = 0;
        auto listener = year.listenForChanges([&] { ++told; });
        QCOMPARE(await(std::move(reading)).size(), 2);
        await(payments.doc("p3").set({{"date", "2024-07-01"}, {"amount", 30}}));
        QTRY_VERIFY(told >= 1);
        // One more write, heard by a witness of the same query: the change listener was then told of it too, and
        // of the write before it once.
        QList<QuerySnapshot> witnessed;
        auto witness = year.listen([&](const QuerySnapshot& s) { witnessed << s; });
        QTRY_VERIFY(!witnessed.isEmpty() && witnessed.last().size() == 3);
        await(payments.doc("p4").set({{"date", "2024-08-01"}, {"amount", 40}}));
        QTRY_VERIFY(witnessed.last().size() == 4);
        QTRY_COMPARE(told, 2);
    }

    void collectionGroupListener()
    {
        Database db = cloudtest::freshDatabase();
        QList<QuerySnapshot> seen;
        auto listener = db.collectionGroup("visits").listen([&](const QuerySnapshot& s) { seen << s; });
        QTRY_COMPARE(seen.size(), 1);
        QVERIFY(seen.last().empty());
        await(db.doc("patients/p1/visits/v1").set({{"n", 1}}));
        QTRY_COMPARE(seen.size(), 2);
        QCOMPARE(documentIds(seen.last()), (QStringList{"v1"}));
    }

    void errorsEndTheStream()
    {
        Database db = cloudtest::freshDatabase();
        QList<QuerySnapshot> snapshots;
        QStringList errors;
        auto listener = db.collection("queue").listen([&](const QuerySnapshot& s) { snapshots << s; },
                                                      [&](const CloudError& e) { errors << e.code(); });
        QTRY_COMPARE(snapshots.size(), 1);
        db.setSimulatedFailure(QStringLiteral("permission-denied"));
        QTRY_COMPARE(errors, QStringList{"permission-denied"});
        QVERIFY(!listener->isActive());
        db.setSimulatedFailure(std::nullopt);
        // Nothing more reaches it, though a listener of the same collection hears the write.
        QList<QuerySnapshot> witnessed;
        auto witness = db.collection("queue").listen([&](const QuerySnapshot& s) { witnessed << s; });
        QTRY_COMPARE(witnessed.size(), 1);
        await(db.collection("queue").doc("a").set({{"n", 1}}));
        QTRY_COMPARE(witnessed.size(), 2);
        QCOMPARE(snapshots.size(), 1);
        QCOMPARE(errors.size(), 1);
        witness.reset();

        // A listener started while the database fails gets the error as its first event.
        db.setSimulatedFailure(QStringLiteral("unavailable"));
        QStringList lateErrors;
        auto late = db.doc("queue/a").listen([](const DocumentSnapshot&) { QFAIL("no snapshot expected"); },
                                             [&](const CloudError& e) { lateErrors << e.code(); });
        QTRY_COMPARE(lateErrors, QStringList{"unavailable"});
        db.setSimulatedFailure(std::nullopt);
    }

    void listenerDestroyedInsideItsCallback()
    {
        Database db = cloudtest::freshDatabase();
        std::unique_ptr<Listener> listener;
        int calls = 0;
        listener = db.doc("a/b").listen([&](const DocumentSnapshot&) {
            ++calls;
            listener.reset();
        });
        QTRY_COMPARE(calls, 1);
        // Nothing more reaches it, though another listener of the document hears the write.
        int witnessed = 0;
        auto witness = db.doc("a/b").listen([&](const DocumentSnapshot&) { ++witnessed; });
        QTRY_COMPARE(witnessed, 1);
        await(db.doc("a/b").set({{"x", 1}}));
        QTRY_COMPARE(witnessed, 2);
        QCOMPARE(calls, 1);
    }

    void otherAppOfTheSameProjectSeesTheWrite()
    {
        CloudApp& main = cloudtest::freshApp();
        CloudApp& second = cloudtest::freshApp(QStringLiteral("account_creator"), main.options().projectId);
        QList<DocumentSnapshot> seen;
        auto listener = main.database().doc("users/u1").listen([&](const DocumentSnapshot& s) { seen << s; });
        QTRY_COMPARE(seen.size(), 1);
        await(second.database().doc("users/u1").set({{"role", "doctor"}}));
        QTRY_COMPARE(seen.size(), 2);
        QCOMPARE(seen.last().get("role")->toString(), QStringLiteral("doctor"));
    }
};

ORVANE_TEST(CloudListenersTest)
#include "cloud_listeners_test.moc"
