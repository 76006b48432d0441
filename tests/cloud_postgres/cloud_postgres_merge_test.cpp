#include "pg_test_connections.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/listener.h"
#include "platform/cloud/postgres/pg_connection.h"
#include "support/cloud_fixture.h"
#include "support/test_registry.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTest>
#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

using namespace cloud;
using cloudtest::await;

namespace mergetest {

enum class Shape { Equality, Range, EqualityOrderLimit, OrderLimitDescending, ArrayContains, GroupOrderLimit };

Query queryOf(const Database& db, Shape shape)
{
    const CollectionRef rows = db.collection(QStringLiteral("rows"));
    switch (shape) {
    case Shape::Equality:
        return rows.where("day", Op::Eq, "d1");
    case Shape::Range:
        return rows.where("n", Op::Ge, 5).where("n", Op::Lt, 15);
    case Shape::EqualityOrderLimit:
        return rows.where("day", Op::Eq, "d1").orderBy("n").limit(3);
    case Shape::OrderLimitDescending:
        return rows.orderBy("n", true).limit(4);
    case Shape::ArrayContains:
        return rows.where("tags", Op::ArrayContains, "b");
    case Shape::GroupOrderLimit:
        return db.collectionGroup(QStringLiteral("rows")).where("day", Op::Eq, "d1").orderBy("n").limit(3);
    }
    return rows;
}

// A result as paths with the version each was read at: equal lists are the same documents in the same state.
QStringList stateOf(const QList<DocumentSnapshot>& docs)
{
    QStringList out;
    for (const DocumentSnapshot& d : docs)
        out << d.path() + QLatin1Char('@') + QString::number(d.version());
    return out;
}

// The previous result with a snapshot's changes applied as a listener's user applies them: old indexes
// name places in the previous result, new ones in the snapshot's, and documents not named keep their order.
QStringList replayed(const QList<DocumentSnapshot>& before, const QuerySnapshot& snapshot)
{
    QSet<QString> named;
    QList<std::optional<DocumentSnapshot>> after(snapshot.size());
    for (const DocumentChange& c : snapshot.docChanges()) {
        const QString path = c.document.path();
        named.insert(path);
        const bool wasThere = std::any_of(before.cbegin(), before.cend(),
                                          [&path](const DocumentSnapshot& d) { return d.path() == path; });
        if (c.type == DocumentChange::Type::Added ? wasThere
                                                  : c.oldIndex < 0 || c.oldIndex >= before.size()
                                                        || before.at(c.oldIndex).path() != path)
            return {QStringLiteral("%1 has a wrong old index").arg(path)};
        if (c.type == DocumentChange::Type::Removed)
            continue;
        if (c.newIndex < 0 || c.newIndex >= after.size() || after.at(c.newIndex))
            return {QStringLiteral("%1 has a wrong new index").arg(path)};
        after[c.newIndex] = c.document;
    }
    qsizetype next = 0;
    for (const DocumentSnapshot& d : before) {
        if (named.contains(d.path()))
            continue;
        while (next < after.size() && after.at(next))
            ++next;
        if (next == after.size())
            return {QStringLiteral("more documents than the snapshot holds")};
        after[next++] = d;
    }
    QStringList out;
    for (const std::optional<DocumentSnapshot>& d : std::as_const(after))
        out << (d ? d->path() + QLatin1Char('@') + QString::number(d->version()) : QStringLiteral("(hole)"));
    return out;
}

ValueMap randomRow(QRandomGenerator& rng)
{
    ValueMap row;
    if (rng.bounded(5) != 0)
        row.insert(QStringLiteral("day"), rng.bounded(2) ? Value("d1") : Value("d2"));
    if (rng.bounded(6) != 0)
        row.insert(QStringLiteral("n"), Value(qint64(rng.bounded(20))));
    ValueList tags;
    for (const char* tag : {"a", "b", "c"}) {
        if (rng.bounded(2))
            tags.append(Value(tag));
    }
    row.insert(QStringLiteral("tags"), Value(tags));
    return row;
}

} // namespace mergetest

// Query listeners on the server backend take in only the documents a change names, read together, and
// merge them into their last result; what they deliver must be what running the whole query again gives.
class CloudPostgresMergeTest : public QObject {
    Q_OBJECT
private slots:
    void mergedSnapshotsEqualWholeReads_data()
    {
        QTest::addColumn<int>("shape");
        QTest::newRow("equality") << int(mergetest::Shape::Equality);
        QTest::newRow("range") << int(mergetest::Shape::Range);
        QTest::newRow("equality, order and limit") << int(mergetest::Shape::EqualityOrderLimit);
        QTest::newRow("descending order and limit") << int(mergetest::Shape::OrderLimitDescending);
        QTest::newRow("array-contains") << int(mergetest::Shape::ArrayContains);
        QTest::newRow("collection group, order and limit") << int(mergetest::Shape::GroupOrderLimit);
    }

    // A fixed random run of sets, merges, deletes and batches, by this client and by another one. After
    // each write the listener must come to the whole query's result, every snapshot on the way must be
    // that result, and its changes applied to the one before must give it.
    void mergedSnapshotsEqualWholeReads()
    {
        QFETCH(int, shape);
        CloudApp& app = cloudtest::freshApp();
        Database mine = app.database();
        Database theirs = pgtest::otherClient(app.options().projectId, QStringLiteral("merge-writer")).database();
        const Query query = mergetest::queryOf(mine, mergetest::Shape(shape));

        QStringList pool;
        for (int i = 0; i < 8; ++i)
            pool << QStringLiteral("rows/r%1").arg(i);
        for (int i = 0; i < 4; ++i)
            pool << QStringLiteral("clinics/a/rows/a%1").arg(i) << QStringLiteral("clinics/b/rows/b%1").arg(i);

        QList<QuerySnapshot> heard;
        QStringList faults;
        QList<DocumentSnapshot> previous;
        auto listener = query.listen([&](const QuerySnapshot& s) {
            const QStringList replay = mergetest::replayed(previous, s);
            if (replay != mergetest::stateOf(s.docs()))
                faults << QStringLiteral("snapshot %1: changes give %2, documents are %3")
                              .arg(heard.size())
                              .arg(replay.join(u' '), mergetest::stateOf(s.docs()).join(u' '));
            previous = s.docs();
            heard << s;
        }, [&](const CloudError& e) { faults << e.toString(); });
        QTRY_COMPARE(heard.size(), 1);

        QRandomGenerator rng(2300 + quint32(shape));
        for (int step = 0; step < 70; ++step) {
            const Database& writer = rng.bounded(2) ? mine : theirs;
            const int kind = rng.bounded(10);
            const QString path = pool.at(rng.bounded(int(pool.size())));
            if (kind < 5) {
                await(writer.doc(path).set(mergetest::randomRow(rng)));
            } else if (kind < 7) {
                await(writer.doc(path).set({{"n", qint64(rng.bounded(20))}}, SetOptions::merge()));
            } else if (kind < 9) {
                await(writer.doc(path).remove());
            } else {
                WriteBatch batch = writer.batch();
                for (int i = 0; i < 3; ++i)
                    batch.set(writer.doc(pool.at(rng.bounded(int(pool.size())))), mergetest::randomRow(rng));
                await(batch.commit());
            }
            const qsizetype before = heard.size();
            const QStringList expected = mergetest::stateOf(await(query.get()).docs());
            QTRY_VERIFY_WITH_TIMEOUT(mergetest::stateOf(heard.last().docs()) == expected || !faults.isEmpty(), 5000);
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
            QVERIFY2(mergetest::stateOf(heard.last().docs()) == expected,
                     qPrintable(QStringLiteral("step %1 (kind %2 on %3): heard %4, a whole read gives %5")
                                    .arg(step)
                                    .arg(kind)
                                    .arg(path, mergetest::stateOf(heard.last().docs()).join(u' '),
                                         expected.join(u' '))));
            for (qsizetype i = before; i < heard.size(); ++i)
                QCOMPARE(mergetest::stateOf(heard.at(i).docs()), expected);
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        }
        // Nothing late arrives after the last write: the next snapshot is that of a later write, a document
        // that enters the result of every shape.
        const qsizetype settled = heard.size();
        const auto markShape = mergetest::Shape(shape);
        const qint64 markN = markShape == mergetest::Shape::Range ? 5
            : markShape == mergetest::Shape::OrderLimitDescending ? 100
                                                                  : -1;
        await(theirs.doc("rows/mark").set({{"day", "d1"}, {"n", markN}, {"tags", ValueList{"b"}}}));
        const QStringList marked = mergetest::stateOf(await(query.get()).docs());
        QVERIFY(std::any_of(marked.cbegin(), marked.cend(),
                            [](const QString& d) { return d.startsWith(QLatin1String("rows/mark@")); }));
        QTRY_VERIFY_WITH_TIMEOUT(heard.size() > settled || !faults.isEmpty(), 5000);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        QCOMPARE(mergetest::stateOf(heard.at(settled).docs()), marked);
    }

    // A commit too large for its notice to name the documents names their collection: listeners of that
    // collection, and of its group, run whole again.
    void aCommitNamingItsCollectionRunsQueriesWhole()
    {
        CloudApp& app = cloudtest::freshApp();
        Database mine = app.database();
        Database theirs = pgtest::otherClient(app.options().projectId, QStringLiteral("merge-writer")).database();
        QList<QuerySnapshot> inCollection;
        QList<QuerySnapshot> inGroup;
        QStringList failures;
        const auto failed = [&failures](const CloudError& e) { failures << e.toString(); };
        auto collectionListener = mine.collection("clinics/a/rows").where("day", Op::Eq, "d1").listen(
            [&](const QuerySnapshot& s) { inCollection << s; }, failed);
        auto groupListener = mine.collectionGroup("rows").where("day", Op::Eq, "d1").orderBy("n").limit(3).listen(
            [&](const QuerySnapshot& s) { inGroup << s; }, failed);
        QTRY_VERIFY(inCollection.size() == 1 && inGroup.size() == 1);

        WriteBatch batch = theirs.batch();
        for (int i = 0; i < 250; ++i) {
            const QString id = QStringLiteral("a-document-with-a-rather-long-name-%1").arg(i, 3, 10, QLatin1Char('0'));
            batch.set(theirs.doc(QStringLiteral("clinics/a/rows/") + id),
                      {{"day", i == 117 ? "d1" : "d2"}, {"n", i}});
        }
        await(batch.commit());
        const QStringList expected{QStringLiteral("a-document-with-a-rather-long-name-117")};
        QTRY_VERIFY_WITH_TIMEOUT(cloudtest::documentIds(inCollection.last()) == expected || !failures.isEmpty(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(cloudtest::documentIds(inGroup.last()) == expected || !failures.isEmpty(), 5000);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
    }

    // One write that touches the results of several listeners costs no query for any of them: the document
    // its notice names is read once, by path, and merged into every one of them.
    void listenersMergeChangesWithoutQuerying()
    {
        CloudApp& app = cloudtest::freshApp();
        Database mine = app.database();
        Database theirs = pgtest::otherClient(app.options().projectId, QStringLiteral("merge-writer")).database();
        WriteBatch seed = theirs.batch();
        for (int i = 0; i < 10; ++i)
            seed.set(theirs.doc(QStringLiteral("rows/r%1").arg(i)), {{"day", "d1"}, {"n", i}, {"tags", ValueList{"a"}}});
        await(seed.commit());
        await(mine.doc(QStringLiteral("rows/r0")).get()); // this client's connection is open

        const int writes = 6;
        const auto write = [&](int i) {
            await(theirs.doc(QStringLiteral("rows/r%1").arg(i % 3)).set({{"note", i}}, SetOptions::merge()));
        };
        // What the writes alone cost, with nobody listening: the counted ones and the one that closes the count
        // below (awaited, each has had its answer).
        write(0);
        quint64 start = PgConnection::exchanges();
        for (int i = 1; i <= writes + 1; ++i)
            write(i);
        const quint64 writing = PgConnection::exchanges() - start;

        const QList<Query> queries{
            mine.collection("rows").where("day", Op::Eq, "d1"),
            mine.collection("rows").where("day", Op::Eq, "d1").orderBy("n").limit(5),
            mine.collection("rows").where("n", Op::Ge, 0),
            mine.collection("rows").where("tags", Op::ArrayContains, "a"),
        };
        QList<int> seen(queries.size(), 0);
        std::vector<std::unique_ptr<Listener>> listeners;
        for (qsizetype q = 0; q < queries.size(); ++q)
            listeners.push_back(queries.at(q).listen([&seen, q](const QuerySnapshot&) { ++seen[q]; }));
        int documentSeen = 0;
        auto documentListener = mine.doc("rows/r1").listen([&](const DocumentSnapshot&) { ++documentSeen; });
        QTRY_VERIFY(!seen.contains(0) && documentSeen == 1);
        // A write every query listener hears (not the document's): the notices of the writes before it have all
        // come and gone by its snapshots.
        const QList<int> answered = seen;
        write(3);
        QTRY_VERIFY(std::equal(answered.cbegin(), answered.cend(), seen.cbegin(), std::less<int>()));
        const QList<int> firstSeen = seen;

        // Each write heard by every listener before the next; one more closes the count: whatever the counted
        // writes still brought came before its snapshots.
        start = PgConnection::exchanges();
        int documentWrites = 0;
        for (int i = writes + 2; i <= 2 * writes + 2; ++i) { // each a note not written before
            const QList<int> was = seen;
            write(i);
            documentWrites += i % 3 == 1 ? 1 : 0;
            QTRY_VERIFY(std::equal(was.cbegin(), was.cend(), seen.cbegin(), std::less<int>()));
        }
        QTRY_COMPARE(documentSeen, 1 + documentWrites);
        const quint64 reads = PgConnection::exchanges() - start - writing;
        for (qsizetype q = 0; q < queries.size(); ++q)
            QCOMPARE(seen.at(q), firstSeen.at(q) + writes + 1);
        // One read per write (the first also prepares its statement).
        QVERIFY2(reads >= 1 && reads <= writes + 2,
                 qPrintable(QStringLiteral("%1 reads for %2 writes").arg(reads).arg(writes + 1)));
    }
};

ORVANE_TEST(CloudPostgresMergeTest)
#include "cloud_postgres_merge_test.moc"
