#include "platform/cloud/cloud_app.h"
#include "platform/cloud/listener.h"
#include "platform/storage/app_folders.h"
#include "support/cloud_fixture.h"
#include "support/test_registry.h"

#include <QDir>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <sqlite3.h>

using namespace cloud;
using cloudtest::await;

namespace {

// Crash: killed after a successful write. AmongMany: the document is written in one commit with 99
// others of its collection. Series: the value is a count, written one commit after another.
enum class Ending { Normal, Crash, AmongMany, Series };

// The writer's run ended as asked.
bool runWriter(const QString& project, const QString& document, const QString& value, Ending ending = Ending::Normal)
{
    QProcess writer;
    QStringList args{platform::AppFolders::overriddenRoot(), project, document, value};
    if (ending == Ending::Crash)
        args << QStringLiteral("crash");
    else if (ending == Ending::AmongMany)
        args << QStringLiteral("many");
    else if (ending == Ending::Series)
        args << QStringLiteral("series");
    writer.start(QStringLiteral(CLOUD_TEST_WRITER), args);
    if (!writer.waitForFinished(60000)) {
        writer.kill();
        return false;
    }
    if (ending == Ending::Crash)
        return writer.exitStatus() == QProcess::CrashExit;
    if (writer.exitCode() != 0)
        qWarning() << writer.readAllStandardError();
    return writer.exitStatus() == QProcess::NormalExit && writer.exitCode() == 0;
}

// The processes entered in the project file as ones to wake after a commit.
int peerCount(const QString& project)
{
    const QString file = QDir(platform::AppFolders::applicationSupport())
                             .filePath(QStringLiteral("cloud/%1.sqlite").arg(project));
    sqlite3* raw = nullptr;
    int count = -1;
    if (sqlite3_open_v2(file.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(raw, "SELECT count(*) FROM peers", -1, &s, nullptr) == SQLITE_OK
            && sqlite3_step(s) == SQLITE_ROW)
            count = sqlite3_column_int(s, 0);
        sqlite3_finalize(s);
    }
    sqlite3_close(raw);
    return count;
}

} // namespace

// Windows are processes of their own sharing one project file: a write in one reaches the listeners of
// the others through the change channel, without polling.
class CloudCrossProcessTest : public QObject {
    Q_OBJECT
private slots:
    void writeInAnotherProcessReachesListeners()
    {
        CloudApp& app = cloudtest::freshApp();
        const QString project = app.options().projectId;
        Database db = app.database();
        await(db.doc("queue/a").set({{"value", "start"}}));

        QList<DocumentSnapshot> docs;
        QList<QuerySnapshot> queries;
        auto docListener = db.doc("queue/a").listen([&](const DocumentSnapshot& s) { docs << s; });
        auto queryListener = db.collection("queue").listen([&](const QuerySnapshot& s) { queries << s; });
        // A filtered query: its field is entered in the index now, and the other process must keep it
        // current for the documents it writes.
        QList<QuerySnapshot> filtered;
        auto filteredListener = db.collection("queue").where("value", Op::Eq, "new").listen(
            [&](const QuerySnapshot& s) { filtered << s; });
        QTRY_COMPARE(docs.size(), 1);
        QTRY_COMPARE(queries.size(), 1);
        QTRY_COMPARE(filtered.size(), 1);
        QVERIFY(filtered.last().empty());

        QVERIFY(runWriter(project, "queue/a", "from-other"));
        QTRY_COMPARE_WITH_TIMEOUT(docs.size(), 2, 3000);
        QCOMPARE(docs.last().get("value")->toString(), QStringLiteral("from-other"));
        QVERIFY(docs.last().get("at")->isTimestamp());
        QTRY_COMPARE(queries.size(), 2);
        QCOMPARE(queries.last().docChanges().size(), 1);

        QVERIFY(runWriter(project, "queue/b", "new"));
        QTRY_COMPARE_WITH_TIMEOUT(queries.size(), 3, 3000);
        QCOMPARE(queries.last().size(), 2);
        QCOMPARE(docs.size(), 2); // another document: the document listener stays quiet
        QTRY_COMPARE(filtered.size(), 2);
        QCOMPARE(filtered.last().size(), 1);
        QCOMPARE(await(db.collection("queue").where("value", Op::Eq, "new").count()), qint64(1));

        // A write elsewhere in the project does not wake these listeners: when a later write to the queue is
        // heard, it is the only thing heard since.
        QVERIFY(runWriter(project, "other/x", "1"));
        QVERIFY(runWriter(project, "queue/later", "1"));
        QTRY_COMPARE_WITH_TIMEOUT(queries.last().size(), 3, 3000);
        QCOMPARE(queries.size(), 4);
        QCOMPARE(docs.size(), 2);
    }

    // A thousand commits of another window, one after another: this window's listener sees them in their
    // order (some may be passed over while it reads) and ends on the last.
    void aSeriesOfWritesArrivesInOrder()
    {
        CloudApp& app = cloudtest::freshApp();
        Database db = app.database();
        await(db.doc("queue/counter").set({{"n", 0}}));
        QList<qint64> seen;
        auto listener = db.doc("queue/counter").listen(
            [&](const DocumentSnapshot& s) { seen << s.get("n").value_or(Value()).toInteger(); });
        QTRY_COMPARE(seen.size(), 1);
        QProcess writer;
        writer.start(QStringLiteral(CLOUD_TEST_WRITER), {platform::AppFolders::overriddenRoot(), app.options().projectId,
                                                         QStringLiteral("queue/counter"), QStringLiteral("1000"),
                                                         QStringLiteral("series")});
        // The listener is served while the writer runs, so the event loop keeps turning.
        QTRY_VERIFY_WITH_TIMEOUT(writer.state() == QProcess::NotRunning, 60000);
        QCOMPARE(writer.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(seen.last(), qint64(1000), 5000);
        QVERIFY(std::is_sorted(seen.cbegin(), seen.cend()));
        QVERIFY(seen.size() > 2); // heard along the way, not only at the end
    }

    // A commit of many documents logs their collection whole rather than each document: the listeners
    // of all its documents read again.
    void aLargeWriteInAnotherProcessReachesEveryListener()
    {
        CloudApp& app = cloudtest::freshApp();
        Database db = app.database();
        await(db.doc("queue/a").set({{"value", "start"}}));
        QList<DocumentSnapshot> docs;
        QList<DocumentSnapshot> bulk;
        auto docListener = db.doc("queue/a").listen([&](const DocumentSnapshot& s) { docs << s; });
        auto bulkListener = db.doc("queue/bulk7").listen([&](const DocumentSnapshot& s) { bulk << s; });
        QTRY_COMPARE(docs.size(), 1);
        QTRY_COMPARE(bulk.size(), 1);

        QVERIFY(runWriter(app.options().projectId, "queue/a", "imported", Ending::AmongMany));
        QTRY_COMPARE_WITH_TIMEOUT(docs.size(), 2, 3000);
        QCOMPARE(docs.last().get("value")->toString(), QStringLiteral("imported"));
        QTRY_COMPARE(bulk.size(), 2);
        QCOMPARE(bulk.last().get("value")->toInteger(), 7);
    }

    void ownWritesStillArriveOnce()
    {
        CloudApp& app = cloudtest::freshApp();
        Database db = app.database();
        QList<QuerySnapshot> queries;
        auto listener = db.collection("queue").listen([&](const QuerySnapshot& s) { queries << s; });
        QTRY_COMPARE(queries.size(), 1);
        QVERIFY(runWriter(app.options().projectId, "queue/a", "1"));
        await(db.doc("queue/b").set({{"n", 1}}));
        QTRY_COMPARE(queries.size() >= 2 && queries.last().size() == 2, true);
        // A later write of this process is heard after whatever the two notices still bring.
        await(db.doc("queue/c").set({{"n", 1}}));
        QTRY_COMPARE(queries.last().size(), 3);
        int total = 0;
        for (const QuerySnapshot& q : queries)
            total += int(q.docChanges().size());
        QCOMPARE(total, 3); // each document added once, however the two notices interleave
    }

    // A window that crashed leaves its name behind: a write refused by it drops it, and the windows
    // still open keep hearing each other.
    void aWindowThatDiedIsForgotten()
    {
        CloudApp& app = cloudtest::freshApp();
        const QString project = app.options().projectId;
        Database db = app.database();
        QList<DocumentSnapshot> docs;
        auto listener = db.doc("queue/a").listen([&](const DocumentSnapshot& s) { docs << s; });
        QTRY_COMPARE(docs.size(), 1);

        QVERIFY(runWriter(project, "queue/a", "before"));
        QTRY_COMPARE_WITH_TIMEOUT(docs.size(), 2, 3000);
        QCOMPARE(peerCount(project), 1); // a window that closes leaves

        QVERIFY(runWriter(project, "queue/a", "crashing", Ending::Crash));
        QTRY_COMPARE_WITH_TIMEOUT(docs.size(), 3, 3000);
        QCOMPARE(docs.last().get("value")->toString(), QStringLiteral("crashing"));
        QCOMPARE(peerCount(project), 2);
        await(db.doc("queue/b").set({{"n", 1}})); // refused by the dead window
        await(db.doc("queue/b").set({{"n", 2}})); // which is dropped here
        QCOMPARE(peerCount(project), 1);

        QVERIFY(runWriter(project, "queue/a", "after"));
        QTRY_COMPARE_WITH_TIMEOUT(docs.size(), 4, 3000);
        QCOMPARE(docs.last().get("value")->toString(), QStringLiteral("after"));
    }
};

ORVANE_TEST(CloudCrossProcessTest)
#include "cloud_cross_process_test.moc"
