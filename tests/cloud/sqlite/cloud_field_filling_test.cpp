#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/query.h"
#include "platform/cloud/write_batch.h"
#include "platform/storage/app_folders.h"
#include "support/cloud_fixture.h"
#include "support/test_registry.h"

#include <QDir>
#include <QMap>
#include <QTest>
#include <algorithm>
#include <sqlite3.h>

using namespace cloud;
using cloudtest::await;

namespace {

constexpr int peopleCount = 400;
const char* const cursorPath = "people/d0200";

QString filledProjectFile(const QString& project)
{
    return QDir(platform::AppFolders::applicationSupport()).filePath(QStringLiteral("cloud/%1.sqlite").arg(project));
}

QString fillPersonId(int i)
{
    return QStringLiteral("d%1").arg(i, 4, 10, QLatin1Char('0'));
}

// Few distinct names, so an equality query finds documents on both sides of the filling's cursor.
QString fillNameOf(int i)
{
    return QStringLiteral("name%1").arg(i % 7);
}

bool executeOnFile(const QString& project, const char* sql)
{
    sqlite3* raw = nullptr;
    if (sqlite3_open(filledProjectFile(project).toUtf8().constData(), &raw) != SQLITE_OK)
        return false;
    const bool ok = sqlite3_exec(raw, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(raw);
    return ok;
}

// The documents' ids ordered by name then id: what orderBy("name") must answer, each once.
QStringList idsByName(const QMap<QString, QString>& names)
{
    QList<std::pair<QString, QString>> rows;
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        rows.append({it.value(), it.key()});
    std::sort(rows.begin(), rows.end());
    QStringList ids;
    for (const auto& row : rows)
        ids.append(row.second);
    return ids;
}

QStringList idsNamed(const QMap<QString, QString>& names, const QString& name)
{
    QStringList ids;
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        if (it.value() == name)
            ids.append(it.key());
    }
    return ids;
}

} // namespace

// A field entered in the embedded index is filled in slices; the program may end halfway and writers come
// in between. Queries must still see every document once, with its current value.
class CloudFieldFillingTest : public QObject {
    Q_OBJECT
private slots:
    void writesDuringTheFillingLeaveTheIndexExact_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("change"); // "set", "delete", "drop field" (the document keeps no name)
        QTest::addColumn<bool>("searchFirst");
        const QList<std::pair<const char*, QString>> places{{"filled", fillPersonId(100)},
                                                            {"at the cursor", fillPersonId(200)},
                                                            {"not filled", fillPersonId(300)},
                                                            {"new, filled part", fillPersonId(100) + QLatin1Char('a')},
                                                            {"new, unfilled part", fillPersonId(300) + QLatin1Char('a')}};
        for (const auto& [where, id] : places) {
            for (const char* change : {"set", "delete", "drop field"}) {
                for (const bool searchFirst : {false, true}) {
                    QTest::addRow("%s %s%s", change, where, searchFirst ? ", searched before" : "")
                        << id << QString::fromLatin1(change) << searchFirst;
                }
            }
        }
    }

    void writesDuringTheFillingLeaveTheIndexExact()
    {
        QFETCH(QString, id);
        QFETCH(QString, change);
        QFETCH(bool, searchFirst);
        const QString project = cloudtest::freshProjectId();
        QMap<QString, QString> names;
        {
            Database db = cloudtest::freshApp(CloudApp::defaultName(), project).database();
            WriteBatch batch = db.batch();
            for (int i = 0; i < peopleCount; ++i) {
                batch.set(db.collection("people").doc(fillPersonId(i)), {{"name", fillNameOf(i)}, {"n", i}});
                names.insert(fillPersonId(i), fillNameOf(i));
            }
            await(batch.commit());
            QCOMPARE(cloudtest::documentIds(await(db.collection("people").orderBy("name").get())), idsByName(names));
            CloudApp::deleteAllApps();
        }
        // As if the program ended halfway through filling the field.
        const QByteArray halfway = QByteArray("UPDATE indexed_fields SET filled_to='") + cursorPath
            + "' WHERE name='people' AND field='name'; DELETE FROM field_index WHERE field_id=(SELECT id FROM "
              "indexed_fields WHERE name='people' AND field='name') AND path>'"
            + cursorPath + "';";
        QVERIFY(executeOnFile(project, halfway.constData()));

        Database db = cloudtest::freshApp(CloudApp::defaultName(), project).database();
        const Query byName = db.collection("people").orderBy("name");
        if (searchFirst)
            QCOMPARE(cloudtest::documentIds(await(byName.get())), idsByName(names));
        const DocumentRef doc = db.collection("people").doc(id);
        if (change == QLatin1String("set")) {
            await(doc.set({{"name", QStringLiteral("name3")}, {"n", -1}}));
            names.insert(id, QStringLiteral("name3"));
        } else if (change == QLatin1String("delete")) {
            await(doc.remove());
            names.remove(id);
        } else {
            await(doc.set({{"n", -1}}));
            names.remove(id);
        }
        QCOMPARE(cloudtest::documentIds(await(byName.get())), idsByName(names));
        for (int k = 0; k < 7; ++k) {
            const QString name = QStringLiteral("name%1").arg(k);
            const Query equal = db.collection("people").where("name", Op::Eq, name);
            QCOMPARE(cloudtest::documentIds(await(equal.get())), idsNamed(names, name));
            QCOMPARE(await(equal.count()), qint64(idsNamed(names, name).size()));
        }
        // Filled now: writers keep every document's rows.
        await(doc.set({{"name", QStringLiteral("name0")}}));
        names.insert(id, QStringLiteral("name0"));
        QCOMPARE(cloudtest::documentIds(await(byName.get())), idsByName(names));
        QCOMPARE(cloudtest::documentIds(await(db.collection("people").where("name", Op::Eq, "name0").get())),
                 idsNamed(names, QStringLiteral("name0")));
    }

    // A field too large for one slice: the query that needs it waits (the event loop turns meanwhile), and
    // the writes that come in meanwhile are all in its answer.
    void aQueryWaitsForTheFillingWithoutHoldingTheLoop()
    {
        const QString project = cloudtest::freshProjectId();
        Database db = cloudtest::freshApp(CloudApp::defaultName(), project).database();
        QMap<QString, QString> names;
        constexpr int many = 20000;
        for (int start = 0; start < many; start += 500) {
            WriteBatch batch = db.batch();
            for (int i = start; i < start + 500; ++i) {
                const QString text = QStringLiteral("%1 %2").arg(fillNameOf(i)).arg(QString(64, QLatin1Char('x')));
                batch.set(db.collection("people").doc(fillPersonId(i)), {{"name", text}});
                names.insert(fillPersonId(i), text);
            }
            await(batch.commit());
        }
        QCoro::Task<QuerySnapshot> pending = db.collection("people").orderBy("name").get();
        QVERIFY2(!pending.isReady(), "the query filled the whole field before it returned");
        // Written while the query waits: one early in path order (filled already), one late.
        await(db.collection("people").doc(fillPersonId(5)).set({{"name", QStringLiteral("aaa")}}));
        await(db.collection("people").doc(fillPersonId(many - 5)).set({{"name", QStringLiteral("aab")}}));
        names.insert(fillPersonId(5), QStringLiteral("aaa"));
        names.insert(fillPersonId(many - 5), QStringLiteral("aab"));
        const QuerySnapshot all = await(std::move(pending));
        QCOMPARE(cloudtest::documentIds(all).mid(0, 2), QStringList({fillPersonId(5), fillPersonId(many - 5)}));
        QCOMPARE(cloudtest::documentIds(all), idsByName(names));
    }

    // Reads of many documents are answered away from the calling thread: the call returns before the answer
    // and the event loop goes on turning; every write made before a read is in its answer.
    void manyDocumentsAreReadAwayAndSeeEarlierWrites()
    {
        const QString project = cloudtest::freshProjectId();
        Database db = cloudtest::freshApp(CloudApp::defaultName(), project).database();
        QMap<QString, QString> names;
        constexpr int many = 3000;
        for (int start = 0; start < many; start += 500) {
            WriteBatch batch = db.batch();
            for (int i = start; i < start + 500; ++i) {
                batch.set(db.collection("people").doc(fillPersonId(i)), { { "name", fillNameOf(i) }, { "n", i } });
                names.insert(fillPersonId(i), fillNameOf(i));
            }
            await(batch.commit());
        }
        await(db.collection("people").orderBy("name").limit(1).get()); // the field is indexed and filled

        // Written just before each read, with nothing awaited in between but the write itself.
        await(db.collection("people").doc(fillPersonId(7)).set({ { "name", QStringLiteral("aaa") }, { "n", 7 } }));
        names.insert(fillPersonId(7), QStringLiteral("aaa"));
        QCoro::Task<QuerySnapshot> pending = db.collection("people").orderBy("name").get();
        QVERIFY2(!pending.isReady(), "the query was answered on the calling thread");
        QCOMPARE(cloudtest::documentIds(await(std::move(pending))), idsByName(names));

        await(db.collection("people").doc(fillPersonId(8)).remove());
        names.remove(fillPersonId(8));
        QCOMPARE(await(db.collection("people").count()), qint64(names.size()));

        // By path: a handful is read at once, many away; missing ones are left out, fields narrow the read.
        QStringList ids;
        for (int i = 0; i < 100; ++i)
            ids.append(fillPersonId(i));
        ids.append(QStringLiteral("nobody"));
        for (const qsizetype asked : { qsizetype(5), ids.size() }) {
            const QList<DocumentSnapshot> found
                = await(db.collection("people").getAll(ids.mid(0, asked), { QStringLiteral("n") }));
            QStringList foundIds;
            for (const DocumentSnapshot& doc : found) {
                foundIds.append(doc.id());
                QVERIFY2(!doc.data().contains(QStringLiteral("name")), qPrintable(doc.id()));
            }
            std::sort(foundIds.begin(), foundIds.end());
            QStringList expected = ids.mid(0, std::min<qsizetype>(asked, 100));
            expected.removeAll(fillPersonId(8));
            QCOMPARE(foundIds, expected);
        }
    }
};

ORVANE_TEST(CloudFieldFillingTest)
#include "cloud_field_filling_test.moc"
