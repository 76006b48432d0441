#include "platform/cloud/cloud_app.h"
#include "platform/cloud/postgres/pg_connection.h"
#include "support/cloud_fixture.h"
#include "support/test_registry.h"

#include <QElapsedTimer>
#include <QTest>

using namespace cloud;
using cloudtest::await;

namespace {

// One statement as the set-up administrator, who sees behind the clients' backs.
PgResult runAsSetUpAdministrator(const QByteArray& sql, const QList<PgParam>& params)
{
    const std::shared_ptr<PgConnection> db = await(PgConnection::open(qEnvironmentVariable("ORVANE_TEST_ADMIN_DATABASE_URL")));
    PgConnection::Lease lease = await(db->lease());
    return await(db->exec(sql, params));
}

// Index and paired rows of the project that its documents' own index columns do not account for, and
// rows those columns call for that are missing: a stale row is not seen by a query (which joins the
// documents) but would pile up, and a missing one hides a document.
qint64 indexRowsAstray(const QString& project)
{
    return runAsSetUpAdministrator(R"(
        WITH own AS (
            SELECT DISTINCT d.project, d.parent, d.grp, u.field, u.mode, u.key, d.path
              FROM orvane.documents d, unnest(d.index_fields, d.index_modes, d.index_keys) AS u(field, mode, key)
             WHERE d.project = $1 AND u.field IS NOT NULL AND u.mode IS NOT NULL AND u.key IS NOT NULL
        ), kept AS (
            SELECT project, parent, grp, field, mode, key, path FROM orvane.field_index WHERE project = $1
        ), paired AS (
            SELECT d.project, d.parent, p.eq_field, k.eq_mode, k.eq_key, p.ord_field, k.ord_key, d.path
              FROM orvane.documents d JOIN orvane.index_pairs p ON p.project = d.project,
                   orvane.pair_keys(d.index_fields, d.index_modes, d.index_keys, p.eq_field, p.ord_field) AS k
             WHERE d.project = $1
        ), pairs_kept AS (
            SELECT project, parent, eq_field, eq_mode, eq_key, ord_field, ord_key, path FROM orvane.pair_index
             WHERE project = $1
        )
        SELECT (SELECT count(*) FROM (SELECT * FROM own EXCEPT ALL SELECT * FROM kept) a)
             + (SELECT count(*) FROM (SELECT * FROM kept EXCEPT ALL SELECT * FROM own) b)
             + (SELECT count(*) FROM (SELECT * FROM paired EXCEPT ALL SELECT * FROM pairs_kept) c)
             + (SELECT count(*) FROM (SELECT * FROM pairs_kept EXCEPT ALL SELECT * FROM paired) e))",
                                   pgParams(PgParam::text(project)))
        .int64(0, 0);
}

QStringList idsOf(const Query& query)
{
    QStringList ids;
    const QuerySnapshot snapshot = await(query.get());
    for (const DocumentSnapshot& d : snapshot.docs())
        ids << d.id();
    return ids;
}

} // namespace

// The server keeps a paired index of an equality field and an order field once a query asked for it;
// every later write, whoever makes it, must keep the index right, or the day's queue shows the wrong
// patients.
class CloudPostgresPairedIndexTest : public QObject {
    Q_OBJECT
private slots:
    void pairedWalkFollowsWritesOfOtherClients()
    {
        CloudApp& reader = cloudtest::freshApp();
        const QString project = reader.options().projectId;
        CloudApp::deleteApp(QStringLiteral("writer"));
        CloudApp& writerApp = CloudApp::initializeApp(cloudtest::optionsFor(project), QStringLiteral("writer"));
        cloudtest::signInTester(writerApp);
        Database writer = writerApp.database();
        const CollectionRef queue = reader.database().collection("queue");
        const Query day = queue.where("date", Op::Eq, "d1").orderBy("position").limit(10);

        await(writer.doc("queue/a").set({{"date", "d1"}, {"position", 3}}));
        await(writer.doc("queue/b").set({{"date", "d1"}, {"position", 1}}));
        await(writer.doc("queue/c").set({{"date", "d2"}, {"position", 2}}));
        await(writer.doc("queue/e").set({{"date", "d1"}})); // no position: outside any ordering by it
        await(writer.doc("other/a").set({{"date", "d1"}, {"position", 0}}));
        QCOMPARE(idsOf(day), (QStringList{"b", "a"}));
        const PgResult rows = runAsSetUpAdministrator("SELECT count(*)::int8 FROM orvane.pair_index WHERE project=$1",
                                                      pgParams(PgParam::text(project)));
        QVERIFY2(rows.int64(0, 0) > 0, "the query did not fill the paired index");

        const struct {
            const char* what;
            std::function<void()> write;
            QStringList expected;
        } steps[] = {
            {"order value changed", [&] { await(writer.doc("queue/a").update(ValueMap{{"position", 0}})); },
             {"a", "b"}},
            {"equality value changed", [&] { await(writer.doc("queue/c").update(ValueMap{{"date", "d1"}})); },
             {"a", "b", "c"}},
            {"order field added", [&] { await(writer.doc("queue/e").update(ValueMap{{"position", 5}})); },
             {"a", "b", "c", "e"}},
            {"left the day", [&] { await(writer.doc("queue/b").update(ValueMap{{"date", "d3"}})); },
             {"a", "c", "e"}},
            {"order field removed", [&] {
                 await(writer.doc("queue/c").update(ValueMap{{"position", FieldValue::deleteField()}}));
             }, {"a", "e"}},
            {"deleted", [&] { await(writer.doc("queue/a").remove()); }, {"e"}},
            {"written whole in a batch", [&] {
                 WriteBatch batch = writer.batch();
                 batch.set(writer.doc("queue/a"), {{"date", "d1"}, {"position", 9}});
                 batch.set(writer.doc("queue/f"), {{"date", "d1"}, {"position", -1}});
                 await(batch.commit());
             }, {"f", "e", "a"}},
        };
        for (const auto& step : steps) {
            step.write();
            QVERIFY2(idsOf(day) == step.expected, step.what);
            QVERIFY2(indexRowsAstray(project) == 0, step.what);
        }
        QCOMPARE(idsOf(queue.where("date", Op::Eq, "d1").orderBy("position", true).limit(2)), (QStringList{"a", "e"}));

        // Array elements pair with the order value too.
        await(writer.doc("queue/e").update(ValueMap{{"tags", ValueList{"x", "y"}}}));
        await(writer.doc("queue/f").update(ValueMap{{"tags", ValueList{"x"}}}));
        const Query tagged = queue.where("tags", Op::ArrayContains, "x").orderBy("position").limit(5);
        QCOMPARE(idsOf(tagged), (QStringList{"f", "e"}));
        await(writer.doc("queue/f").update(ValueMap{{"tags", ValueList{"z"}}}));
        QCOMPARE(idsOf(tagged), (QStringList{"e"}));
        QCOMPARE(indexRowsAstray(project), qint64(0));
        CloudApp::deleteApp(QStringLiteral("writer"));
    }

    // An equality beside a range of another field (a stage's entries of a year) reads the range through
    // the paired index, with or without a limit, and gives what the filters say in the range's order.
    void aRangeBesideAnEqualityReadsThePair()
    {
        CloudApp& app = cloudtest::freshApp();
        const QString project = app.options().projectId;
        Database db = app.database();
        const CollectionRef queue = db.collection("queue");
        WriteBatch batch = db.batch();
        batch.set(db.doc("queue/a"), {{"stage", "queue"}, {"date", "2025-03-01"}});
        batch.set(db.doc("queue/b"), {{"stage", "queue"}, {"date", "2024-12-31"}});
        batch.set(db.doc("queue/c"), {{"stage", "done"}, {"date", "2025-06-01"}});
        batch.set(db.doc("queue/d"), {{"stage", "queue"}, {"date", "2025-12-31"}});
        batch.set(db.doc("queue/e"), {{"stage", "queue"}, {"date", "2026-01-01"}});
        batch.set(db.doc("queue/f"), {{"stage", "queue"}, {"date", "2025-01-01"}});
        batch.set(db.doc("queue/g"), {{"stage", "queue"}, {"date", 2025}}); // not a text: outside text bounds
        batch.set(db.doc("queue/h"), {{"stage", "queue"}});
        batch.set(db.doc("other/a"), {{"stage", "queue"}, {"date", "2025-05-05"}});
        await(batch.commit());

        const Query year = queue.where("date", Op::Ge, "2025-01-01").where("date", Op::Le, "2025-12-31")
                               .where("stage", Op::Eq, "queue");
        // The first query on the pair (without a limit) asks the server for the paired index.
        QCOMPARE(idsOf(year), (QStringList{"f", "a", "d"}));
        const PgResult rows = runAsSetUpAdministrator(
            "SELECT count(*)::int8 FROM orvane.pair_index WHERE project=$1 AND eq_field='stage' AND ord_field='date'",
            pgParams(PgParam::text(project)));
        QVERIFY2(rows.int64(0, 0) > 0, "the query without a limit did not read the paired index");
        const struct {
            const char* what;
            Query query;
            QStringList expected;
        } cases[] = {
            {"a limit", year.limit(2), {"f", "a"}},
            {"descending", year.orderBy("date", true), {"d", "a", "f"}},
            {"exclusive bounds", queue.where("stage", Op::Eq, "queue").where("date", Op::Gt, "2025-01-01")
                                     .where("date", Op::Lt, "2025-12-31"), {"a"}},
            {"a number range", queue.where("stage", Op::Eq, "queue").where("date", Op::Lt, 3000), {"g"}},
            {"a narrower bound besides", year.where("date", Op::Lt, "2025-12-31"), {"f", "a"}},
            {"an empty range", queue.where("stage", Op::Eq, "queue").where("date", Op::Gt, "2026-01-01")
                                    .where("date", Op::Lt, "2025-01-01"), {}},
        };
        for (const auto& c : cases) {
            const QStringList ids = idsOf(c.query);
            QVERIFY2(ids == c.expected, qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.what), ids.join(','))));
        }
    }

    // A batch reaches the server in chunks of documents, each with its own index arrays: every document
    // must get its own index rows, whichever chunk it fell in and however many rows the others have.
    void aBatchOfManyDocumentsIndexesEachAsItsOwn()
    {
        CloudApp& app = cloudtest::freshApp();
        Database db = app.database();
        const CollectionRef items = db.collection("items");
        const int count = 75;
        const auto idOf = [](int i) { return QStringLiteral("d%1").arg(i, 3, 10, QLatin1Char('0')); };
        const auto expected = [&](bool reversed) {
            QStringList ids;
            for (int k = 0; k < count; ++k) {
                const int i = reversed ? count - 1 - k : k;
                if (i % 5 != 0)
                    ids << idOf(i);
            }
            return ids;
        };
        WriteBatch batch = db.batch();
        for (int i = 0; i < count; ++i) {
            ValueMap fields; // every fifth document has no field at all
            if (i % 5 != 0)
                fields = {{"n", i}};
            if (i % 3 == 0)
                fields.insert("tags", ValueList{"a", QStringLiteral("t%1").arg(i)});
            batch.set(items.doc(idOf(i)), fields);
        }
        await(batch.commit());
        QCOMPARE(idsOf(items.orderBy("n")), expected(false));

        WriteBatch update = db.batch();
        for (int i = 0; i < count; ++i)
            if (i % 5 != 0)
                update.update(items.doc(idOf(i)), ValueMap{{"n", count - i}});
        await(update.commit());
        QCOMPARE(idsOf(items.orderBy("n")), expected(true));
        QCOMPARE(idsOf(items.where("tags", Op::ArrayContains, "t72")), QStringList{idOf(72)});
        QCOMPARE(indexRowsAstray(app.options().projectId), qint64(0));
    }

    void importOfManyDocumentsRefreshesStatistics()
    {
        CloudApp& app = cloudtest::freshApp();
        Database db = app.database();
        const auto analysed = [] {
            return runAsSetUpAdministrator("SELECT coalesce(max(last_analyze), 'epoch') FROM pg_stat_user_tables "
                                           "WHERE schemaname = 'orvane' AND relname = 'field_index'", {})
                .text(0, 0);
        };
        const QString before = analysed();
        // The server takes them at most every few seconds, and once it counts enough rows changed (its
        // counts come from each session a little later), so the import goes on until it did. The
        // statistics are taken on a connection of their own while the import goes on.
        QElapsedTimer importing;
        importing.start();
        for (int b = 0; analysed() == before && importing.elapsed() < 60000; ++b) {
            WriteBatch batch = db.batch();
            for (int i = 0; i < 450; ++i)
                batch.set(db.collection("patients").doc(QStringLiteral("p%1_%2").arg(b).arg(i)),
                          {{"name", QStringLiteral("patient %1").arg(i)}, {"n", i}, {"b", b}});
            await(batch.commit());
        }
        QVERIFY(analysed() != before);
    }
};

ORVANE_TEST(CloudPostgresPairedIndexTest)
#include "cloud_postgres_paired_index_test.moc"
