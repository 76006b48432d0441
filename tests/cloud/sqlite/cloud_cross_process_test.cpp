#include "platform/cloud/cloud_app.h"
#include "platform/cloud/listener.h"
#include "platform/storage/app_folders.h"
#include "support/cloud_fixture.h"
#include "support/test_registry.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

using namespace cloud;
using cloudtest::await;

namespace {

bool runWriter(const QString& project, const QString& document, const QString& value)
{
    QProcess writer;
    writer.start(QStringLiteral(CLOUD_TEST_WRITER),
                 {platform::AppFolders::overriddenRoot(), project, document, value});
    if (!writer.waitForFinished(20000)) {
        writer.kill();
        return false;
    }
    if (writer.exitCode() != 0)
        qWarning() << writer.readAllStandardError();
    return writer.exitStatus() == QProcess::NormalExit && writer.exitCode() == 0;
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

        // A write elsewhere in the project does not wake these listeners.
        QVERIFY(runWriter(project, "other/x", "1"));
        QTest::qWait(200);
        QCOMPARE(queries.size(), 3);
        QCOMPARE(docs.size(), 2);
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
        QTest::qWait(200);
        int total = 0;
        for (const QuerySnapshot& q : queries)
            total += int(q.docChanges().size());
        QCOMPARE(total, 2); // each document added once, however the two notices interleave
    }
};

ORVANE_TEST(CloudCrossProcessTest)
#include "cloud_cross_process_test.moc"
