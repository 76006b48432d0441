#include "platform/cloud/internal/mutation.h"
#include "platform/cloud/internal/offline_index.h"
#include "platform/cloud/internal/offline_store.h"
#include "platform/cloud/internal/query_engine.h"
#include "platform/cloud/internal/query_spec.h"
#include "platform/cloud/internal/value_codec.h"
#include "platform/cloud/sqlite/sqlite_change_bell.h"
#include "platform/cloud/sqlite/sqlite_connection.h"
#include "support/cloud_fixture.h"
#include "support/test_registry.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QThread>
#include <sqlite3.h>
#include <sys/stat.h>

using namespace cloud;

namespace {

StoredDocument served(const QString& path, const ValueMap& data, qint64 version)
{
    StoredDocument d;
    d.path = path;
    d.data = data;
    d.createTime = d.updateTime = Timestamp{version * 1000};
    d.version = version;
    return d;
}

QuerySpec dayQueue()
{
    QuerySpec spec;
    spec.parent = ResourcePath::parse(QStringLiteral("queue"));
    spec.filters.append({FieldPath::fromDotted(QStringLiteral("day")), Op::Eq, Value(QStringLiteral("d1"))});
    spec.orders.append({FieldPath::fromDotted(QStringLiteral("position")), false});
    return spec;
}

// Visits v00000.. of the days 0.. in turn, one a day.
QList<StoredDocument> visits(int count)
{
    QList<StoredDocument> found;
    for (int i = 0; i < count; ++i)
        found.append(served(QStringLiteral("visits/v%1").arg(i, 5, 10, QLatin1Char('0')), { { "day", i } }, 1));
    return found;
}

QuerySpec latestVisits(int limit)
{
    QuerySpec spec;
    spec.parent = ResourcePath::parse(QStringLiteral("visits"));
    spec.orders.append({ FieldPath::fromDotted(QStringLiteral("day")), true });
    spec.limit = limit;
    return spec;
}

QStringList pathsOf(const QList<StoredDocument>& documents)
{
    QStringList paths;
    for (const StoredDocument& d : documents)
        paths << d.path;
    return paths;
}

} // namespace

Q_DECLARE_METATYPE(cloud::Mutation)

// The offline copy and queue of a server clinic's client, on its own file: what goes into the queue comes
// out of the file the same (markers included), and answers put the pending writes over what was served.
class CloudOfflineStoreTest : public QObject {
    Q_OBJECT
    QString m_file;

private slots:
    void init()
    {
        static int n = 0;
        m_file = OfflineStore::fileFor(QStringLiteral("offline-store-%1").arg(++n), QStringLiteral("uid-1"));
    }

    // Each write read back from the file does to a document what the original does.
    void keptWritesComeBackFromTheFile_data()
    {
        QTest::addColumn<Mutation>("write");
        const ResourcePath p = ResourcePath::parse(QStringLiteral("patients/p1"));
        const ValueMap every{{"null", Value()}, {"bool", true}, {"int", qint64(-7)}, {"double", 2.5},
                             {"time", Timestamp{1234567}}, {"text", "نص"}, {"bytes", QByteArray("\0\1", 2)},
                             {"list", ValueList{1, "a", ValueMap{{"k", 1}}}}, {"map", ValueMap{{"inner", ValueMap{{"x", 1}}}}}};
        QTest::newRow("set of every kind") << Mutation::set(p, every, SetOptions{});
        QTest::newRow("merge with markers") << Mutation::set(
            p, {{"n", FieldValue::increment(3)}, {"at", FieldValue::serverTimestamp()}, {"gone", FieldValue::deleteField()}},
            SetOptions::merge());
        QTest::newRow("merge of named fields") << Mutation::set(p, {{"a", ValueMap{{"b", 1}, {"c", 2}}}},
                                                                SetOptions::mergeFields({QStringLiteral("a.b")}));
        QTest::newRow("update with dotted fields") << Mutation::update(
            p, ValueMap{{"a.b", FieldValue::increment(0.5)}, {"tags", FieldValue::arrayUnion({"x", "y"})},
                        {"old", FieldValue::arrayRemove({1})}, {"gone", FieldValue::deleteField()}});
        QTest::newRow("create where missing") << Mutation::create(p, {{"n", 5}, {"at", FieldValue::serverTimestamp()}});
        QTest::newRow("skip where already") << Mutation::unless(p, {{"n", 1}, {"a.b", 2}});
        QTest::newRow("delete") << Mutation::remove(p);
    }
    void keptWritesComeBackFromTheFile()
    {
        QFETCH(Mutation, write);
        const std::shared_ptr<OfflineStore> store = OfflineStore::open(m_file);
        const QString id = OfflineStore::newWriteId();
        store->enqueue({write}, id, Timestamp{99});
        const QList<OfflineStore::PendingWrite> kept = store->pending();
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first().id, id);
        QCOMPARE(kept.first().localTime, Timestamp{99});
        QCOMPARE(kept.first().mutations.size(), 1);
        const ValueMap before{{"n", 1}, {"a", ValueMap{{"b", 1}}}, {"tags", ValueList{"x"}}, {"old", ValueList{1, 2}},
                              {"gone", "here"}};
        const Timestamp serverTime{5000};
        QCOMPARE(kept.first().mutations.first().applyTo(before, serverTime), write.applyTo(before, serverTime));
        if (write.kind != Mutation::Kind::Update)
            QCOMPARE(kept.first().mutations.first().applyTo(std::nullopt, serverTime), write.applyTo(std::nullopt, serverTime));
        store->remove(kept.first().seq);
        QVERIFY(!store->hasPending());
    }

    // Patients' data: only this computer's user may open the folder and the file.
    void filesArePrivate()
    {
        const std::shared_ptr<OfflineStore> store = OfflineStore::open(m_file);
        store->remember({served(QStringLiteral("patients/p1"), {{"name", "Rawa"}}, 1)});
        struct stat file {};
        struct stat folder {};
        QCOMPARE(::stat(QFile::encodeName(m_file).constData(), &file), 0);
        QCOMPARE(::stat(QFile::encodeName(QFileInfo(m_file).absolutePath()).constData(), &folder), 0);
        QCOMPARE(file.st_mode & 0777, mode_t(0600));
        QCOMPARE(folder.st_mode & 0777, mode_t(0700));
    }

    // What was served, with the writes kept since on top: a query answers in its own order, a document
    // seen missing is known missing, one never seen is not known.
    void answersPutPendingWritesOverWhatWasServed()
    {
        const std::shared_ptr<OfflineStore> store = OfflineStore::open(m_file);
        const QuerySpec spec = dayQueue();
        QVERIFY(!store->answer(spec));
        store->rememberResult(spec, {served("queue/a", {{"day", "d1"}, {"position", 1}}, 1),
                                     served("queue/b", {{"day", "d1"}, {"position", 2}}, 1)});
        store->rememberMissing({QStringLiteral("queue/z")});
        QCOMPARE(pathsOf(*store->answer(spec)), (QStringList{"queue/a", "queue/b"}));
        QVERIFY(store->document(QStringLiteral("queue/z")).known);
        QVERIFY(!store->document(QStringLiteral("queue/z")).document);
        QVERIFY(!store->document(QStringLiteral("queue/never")).known);

        const Timestamp now{777};
        store->enqueue({Mutation::set(ResourcePath::parse("queue/c"), {{"day", "d1"}, {"position", 0}}, SetOptions{}),
                        Mutation::remove(ResourcePath::parse("queue/a"))},
                       OfflineStore::newWriteId(), now);
        store->enqueue({Mutation::update(ResourcePath::parse("queue/b"), ValueMap{{"position", FieldValue::increment(5)},
                                                                               {"at", FieldValue::serverTimestamp()}})},
                       OfflineStore::newWriteId(), now);
        const QList<StoredDocument> answer = *store->answer(spec);
        QCOMPARE(pathsOf(answer), (QStringList{"queue/c", "queue/b"}));
        QVERIFY(answer.at(0).pendingWrite);
        QCOMPARE(answer.at(1).data.value("position").toInteger(), qint64(7));
        QCOMPARE(answer.at(1).data.value("at").toTimestamp(), now);
        QVERIFY(!store->document(QStringLiteral("queue/a")).document);
        QVERIFY(store->document(QStringLiteral("queue/c")).known);

        // A newer server state under a pending write shows through it.
        store->remember({served("queue/b", {{"day", "d1"}, {"position", 10}}, 2)});
        QCOMPARE(store->document(QStringLiteral("queue/b")).document->data.value("position").toInteger(), qint64(15));
    }

    // A commit the server took is followed by what is kept of its documents where the result is certain
    // from what is kept; otherwise the document stays as it was (never made up, never counted twice).
    void writesTheServerTookAreKept_data()
    {
        QTest::addColumn<QList<Mutation>>("writes");
        QTest::addColumn<bool>("known");
        QTest::addColumn<ValueMap>("kept"); // of the document a: {} when known missing
        QTest::addColumn<bool>("bKnown");
        const ResourcePath a = ResourcePath::parse("patients/a");
        const ResourcePath b = ResourcePath::parse("patients/b");
        const ValueMap wasA{{"name", "Ali"}, {"n", 1}};
        QTest::newRow("whole set of a document never read")
            << QList<Mutation>{Mutation::set(b, {{"name", "Bana"}}, SetOptions{})} << true << wasA << true;
        QTest::newRow("merge into one never read") << QList<Mutation>{Mutation::set(b, {{"x", 1}}, SetOptions::merge())}
                                                  << true << wasA << false;
        QTest::newRow("update of one read") << QList<Mutation>{Mutation::update(a, ValueMap{{"name", "Zana"}})} << true
                                            << ValueMap{{"name", "Zana"}, {"n", 1}} << false;
        QTest::newRow("counted up: left as read")
            << QList<Mutation>{Mutation::update(a, ValueMap{{"name", "Zana"}, {"n", FieldValue::increment(1)}})} << true
            << wasA << false;
        QTest::newRow("removed") << QList<Mutation>{Mutation::remove(a)} << true << ValueMap{} << false;
        QTest::newRow("created where one is") << QList<Mutation>{Mutation::create(a, {{"name", "New"}})} << true << wasA
                                              << false;
        QTest::newRow("skipped where already applied")
            << QList<Mutation>{Mutation::unless(a, {{"n", 1}}), Mutation::update(a, ValueMap{{"n", 2}}),
                               Mutation::set(b, {{"name", "Bana"}}, SetOptions{})}
            << true << wasA << false;
        QTest::newRow("not skipped, in order")
            << QList<Mutation>{Mutation::unless(a, {{"n", 2}}), Mutation::update(a, ValueMap{{"n", 2}}),
                               Mutation::update(a, ValueMap{{"name", "Zana"}})}
            << true << ValueMap{{"name", "Zana"}, {"n", 2}} << false;
    }
    void writesTheServerTookAreKept()
    {
        QFETCH(QList<Mutation>, writes);
        QFETCH(bool, known);
        QFETCH(ValueMap, kept);
        QFETCH(bool, bKnown);
        const std::shared_ptr<OfflineStore> store = OfflineStore::open(m_file);
        store->remember({served(QStringLiteral("patients/a"), {{"name", "Ali"}, {"n", 1}}, 3)});
        store->rememberWritten(writes);
        const OfflineStore::Kept a = store->document(QStringLiteral("patients/a"));
        QCOMPARE(a.known, known);
        QCOMPARE(a.document ? a.document->data : ValueMap(), kept);
        QCOMPARE(store->document(QStringLiteral("patients/b")).known, bKnown);
        // The server's copy, read later, replaces it.
        store->remember({served(QStringLiteral("patients/a"), {{"name", "Server"}}, 4)});
        QCOMPARE(store->document(QStringLiteral("patients/a")).document->data, (ValueMap{{"name", "Server"}}));
    }

    // An answer kept after it was used never undoes what was kept meanwhile from a later one: a newer
    // version, or the document gone; it replaces an older version and this computer's own write.
    void lateAnswersKeepOnlyWhatIsNewer_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("kept");
        QTest::newRow("older version kept") << "v2"
                                            << "v5";
        QTest::newRow("newer version kept") << "v9"
                                            << "v9";
        QTest::newRow("gone since") << "gone"
                                    << "gone";
        QTest::newRow("own write") << "written"
                                   << "v5";
        QTest::newRow("nothing kept") << "none"
                                      << "v5";
    }
    void lateAnswersKeepOnlyWhatIsNewer()
    {
        QFETCH(QString, before);
        QFETCH(QString, kept);
        const QString path = QStringLiteral("patients/a");
        const std::shared_ptr<OfflineStore> store = OfflineStore::open(m_file);
        if (before == QLatin1String("gone"))
            store->rememberMissing({ path });
        else if (before == QLatin1String("written"))
            store->rememberWritten({ Mutation::set(ResourcePath::parse(path), { { "name", "Here" } }, SetOptions {}) });
        else if (before != QLatin1String("none"))
            store->remember({ served(path, { { "name", before } }, before.mid(1).toLongLong()) });
        store->rememberIfNewer({ served(path, { { "name", "v5" } }, 5) });
        const OfflineStore::Kept now = store->document(path);
        QVERIFY(now.known);
        QCOMPARE(now.document ? now.document->data.value("name").toString() : QStringLiteral("gone"), kept);
    }

    // What is handed over is kept in order, and before anything reads the copy: a query's answer answers
    // offline at once, and never undoes a later answer handed over after it.
    void answersKeptLaterKeepTheirPlace()
    {
        const QuerySpec spec = dayQueue();
        const std::shared_ptr<OfflineStore> store = OfflineStore::open(m_file);
        store->rememberResult(spec, { served("queue/a", { { "day", "d1" }, { "position", 1 } }, 2) });
        const std::optional<QList<StoredDocument>> answered = store->answer(spec);
        QVERIFY(answered);
        QCOMPARE(answered->size(), 1);

        store->rememberResult(spec, { served("queue/a", { { "day", "d1" }, { "position", 4 } }, 3) });
        store->remember({ served("queue/a", { { "day", "d1" }, { "position", 7 } }, 4) });
        store->catchUp();
        const OfflineStore::Kept now = store->document(QStringLiteral("queue/a"));
        QVERIFY(now.document);
        QCOMPARE(now.document->data.value("position").toInteger(), 7);
        QCOMPARE(store->answer(spec)->constFirst().data.value("position").toInteger(), 7);
    }

    // A query answered before: documents kept since (written here, heard, read elsewhere) are judged by
    // the query again; those kept before it are in or out as the server answered. A file kept by an
    // earlier version (no change marks) keeps its queue and answers.
    void answersJudgeWhatWasKeptSince_data()
    {
        QTest::addColumn<bool>("earlierFile");
        QTest::newRow("this version's file") << false;
        QTest::newRow("a file of an earlier version") << true;
    }
    void answersJudgeWhatWasKeptSince()
    {
        QFETCH(bool, earlierFile);
        const QuerySpec spec = dayQueue();
        {
            const std::shared_ptr<OfflineStore> store = OfflineStore::open(m_file);
            // Kept before the answer, which the server left out (removed there since): stays out.
            store->remember({served("queue/stale", {{"day", "d1"}, {"position", 0}}, 1)});
            store->rememberResult(spec, {served("queue/a", {{"day", "d1"}, {"position", 1}}, 2)});
            store->enqueue({Mutation::set(ResourcePath::parse("queue/p"), {{"day", "d1"}, {"position", 9}}, SetOptions{})},
                           OfflineStore::newWriteId(), Timestamp{5});
        }
        if (earlierFile) {
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(m_file).constData(), &db), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db, "DROP INDEX documents_kept; ALTER TABLE documents DROP COLUMN kept; "
                                      "ALTER TABLE results DROP COLUMN kept;", nullptr, nullptr, nullptr),
                     SQLITE_OK);
            sqlite3_close(db);
        }
        const std::shared_ptr<OfflineStore> store = OfflineStore::open(m_file);
        QCOMPARE(store->pending().size(), 1);
        QCOMPARE(pathsOf(*store->answer(spec)), (QStringList{"queue/a", "queue/p"}));
        store->remember({served("queue/b", {{"day", "d1"}, {"position", 2}}, 3),
                         served("queue/other-day", {{"day", "d2"}, {"position", 0}}, 3),
                         served("elsewhere/c", {{"day", "d1"}, {"position", 0}}, 3)});
        store->rememberWritten({Mutation::set(ResourcePath::parse("queue/w"), {{"day", "d1"}, {"position", 3}}, SetOptions{}),
                                Mutation::update(ResourcePath::parse("queue/a"), ValueMap{{"day", "d2"}})});
        QCOMPARE(pathsOf(*store->answer(spec)), (QStringList{"queue/b", "queue/w", "queue/p"}));
        // Answered again by the server: what it left out stays out.
        store->rememberResult(spec, {served("queue/b", {{"day", "d1"}, {"position", 2}}, 3)});
        QCOMPARE(pathsOf(*store->answer(spec)), (QStringList{"queue/b", "queue/p"}));
    }

    // What nothing read, listened to or asked for in a month goes when the file is opened: documents and
    // answers. What was needed lately, what the queue's writes apply over and the queue itself stay.
    void unusedDocumentsGoAfterAMonth()
    {
        constexpr qint64 day = 86'400'000'000;
        Timestamp now = Timestamp::now();
        QuerySpec byPosition;
        byPosition.parent = ResourcePath::parse(QStringLiteral("queue"));
        byPosition.orders.append({ FieldPath::fromDotted(QStringLiteral("position")), false });
        byPosition.limit = 10;
        {
            const std::shared_ptr<OfflineStore> store = OfflineStore::open(m_file);
            store->setClockForTesting([&now] { return now; });
            store->rememberResult(byPosition,
                { served("queue/a", { { "day", "d1" }, { "position", 1 } }, 1),
                    served("queue/b", { { "day", "d1" }, { "position", 2 } }, 1),
                    served("queue/base", { { "day", "d1" }, { "position", 3 } }, 1) });
            store->enqueue({ Mutation::update(ResourcePath::parse("queue/base"), ValueMap { { "position", 0 } }) },
                OfflineStore::newWriteId(), now);
            now.micros += 20 * day;
            store->rememberResult(dayQueue(), { served("queue/b", { { "day", "d1" }, { "position", 2 } }, 1) });
            now.micros += 15 * day;
            store->forgetUnused();
            QVERIFY(!store->document(QStringLiteral("queue/a")).known);
            QVERIFY(store->document(QStringLiteral("queue/b")).known);
            QCOMPARE(store->document(QStringLiteral("queue/base")).document->data.value("position"), Value(0));
            QCOMPARE(store->pending().size(), 1);
            // The list's own answer went with it; asked again, it is answered from what stayed.
            QCOMPARE(pathsOf(*store->answer(byPosition)), (QStringList { "queue/base", "queue/b" }));
            QCOMPARE(pathsOf(*store->answer(dayQueue())), (QStringList { "queue/base", "queue/b" }));
        }
        now.micros += 31 * day;
        const std::shared_ptr<OfflineStore> reopened = OfflineStore::open(m_file);
        reopened->setClockForTesting([&now] { return now; });
        reopened->forgetUnused();
        QVERIFY(!reopened->document(QStringLiteral("queue/b")).known);
        QCOMPARE(reopened->pending().size(), 1);
        QVERIFY(reopened->document(QStringLiteral("queue/base")).document);
    }

    // A collection's field is indexed on the copy's worker a slice a transaction, behind the work handed
    // over later: the window's thread writing to the queue or reading the copy meanwhile waits for one
    // slice at most, not for the whole fill.
    void aFillingIndexHoldsTheWindowOneSliceAtMost_data()
    {
        QTest::addColumn<bool>("write");
        QTest::newRow("a queued write") << true;
        QTest::newRow("a read of the copy") << false;
    }
    void aFillingIndexHoldsTheWindowOneSliceAtMost()
    {
        QFETCH(bool, write);
        const std::shared_ptr<OfflineStore> store = OfflineStore::open(m_file);
        const QList<StoredDocument> kept = visits(50000);
        store->remember(kept);
        store->catchUp();
        const std::unique_ptr<SqliteConnection> look = SqliteConnection::openReader(m_file);
        enum class Fill { NotBegun, Filling, Filled };
        const auto fill = [&look] {
            SqliteStatement s = look->statement("SELECT filled_to IS NULL FROM indexed_fields");
            const Fill state = !s.step() ? Fill::NotBegun : s.integer(0) != 0 ? Fill::Filled : Fill::Filling;
            s.run();
            return state;
        };
        const auto waitWhile = [&fill](Fill state) {
            QElapsedTimer patience;
            patience.start();
            while (fill() == state && !patience.hasExpired(120000))
                QThread::msleep(1);
        };

        QElapsedTimer filling;
        filling.start();
        store->rememberResult(latestVisits(3), kept.mid(kept.size() - 3));
        waitWhile(Fill::NotBegun);
        QCOMPARE(fill(), Fill::Filling);
        QElapsedTimer held;
        held.start();
        if (write)
            store->enqueue({ Mutation::set(ResourcePath::parse("visits/new"), { { "day", -1 } }, SetOptions {}) },
                OfflineStore::newWriteId(), Timestamp { 1 });
        else
            QVERIFY(store->document(QStringLiteral("visits/v00007")).document);
        const qint64 heldNs = held.nsecsElapsed();
        waitWhile(Fill::Filling);
        QCOMPARE(fill(), Fill::Filled);
        const qint64 fillNs = filling.nsecsElapsed();
        // Held for the fill, it would wait nearly all of it; a slice is a few milliseconds, but a queued write
        // also waits for the disk (its commit is synced), which a busy machine can make tens of milliseconds.
        QVERIFY2(heldNs * 2 < fillNs,
            qPrintable(
                QStringLiteral("held %1 ms of a fill of %2 ms").arg(heldNs / 1'000'000).arg(fillNs / 1'000'000)));
    }

    // A field still filling answers no query: one asked meanwhile reads the whole collection. Documents
    // changed between slices, before and past the part filled, are in the index as they are once it is
    // whole, and it answers from then on.
    void aFieldAnswersOnlyOnceFilled()
    {
        OfflineStore::open(m_file)->remember(visits(600)); // kept when the store closes
        const std::unique_ptr<SqliteConnection> db = SqliteConnection::openReader(m_file);
        OfflineIndex index(*db);
        const QuerySpec latest = latestVisits(3);
        const QueryEngine engine(latest);
        const auto answer = [&] { return pathsOf(engine.finish(index.candidates(latest, engine, 0))); };
        index.indexFor(latest);
        QVERIFY(index.fillSlice(256));
        QCOMPARE(answer(), (QStringList { "visits/v00599", "visits/v00598", "visits/v00597" }));

        // As the copy's worker changes a kept document.
        const auto change = [&](const QString& path, const std::optional<ValueMap>& after) {
            index.refresh();
            SqliteStatement get = db->statement("SELECT data FROM documents WHERE path=?1");
            get.bind(1, path);
            QVERIFY(get.step());
            const ValueMap before = ValueCodec::decodeDocument(get.blobData(0), get.blobSize(0));
            get.run();
            SqliteStatement put = db->statement("UPDATE documents SET data=?2, version=?3 WHERE path=?1");
            put.bind(1, path).bindBlob(2, after ? ValueCodec::encodeDocument(*after) : QByteArray());
            put.bind(3, qint64(after ? 2 : 0)).run();
            index.follow(path, before, after);
        };
        change(QStringLiteral("visits/v00100"), ValueMap { { "day", 10000 } });
        change(QStringLiteral("visits/v00599"), std::nullopt);
        change(QStringLiteral("visits/v00598"), ValueMap { { "day", -1 } });
        const QStringList changed { "visits/v00100", "visits/v00597", "visits/v00596" };
        QCOMPARE(answer(), changed);

        while (index.fillSlice(256)) { }
        QCOMPARE(answer(), changed);
        QVERIFY(index.candidates(latest, engine, 0).size() < 10); // looked up by the field, not read whole
    }

    // Another window of the same person (its own connection and bell on the same file): a write kept
    // there rings here, and the writes that came and went since the last ring are answered once.
    void anotherWindowsKeptWritesRingHere()
    {
        const std::shared_ptr<OfflineStore> here = OfflineStore::open(m_file);
        // Reached by another name, the file gets a connection of its own here, as in another process.
        const QFileInfo file(m_file);
        const QString otherName = file.absolutePath() + QStringLiteral("-window");
        QVERIFY(QFile::link(file.absolutePath(), otherName));
        const std::shared_ptr<OfflineStore> there = OfflineStore::open(otherName + QLatin1Char('/') + file.fileName());
        QVERIFY(here != there);
        int rung = 0;
        QObject::connect(here->bell(), &SqliteChangeBell::rung, here->bell(), [&rung] { ++rung; });
        QVERIFY(here->pendingChangedElsewhere().isEmpty());

        const OfflineStore::PendingWrite kept = there->enqueue(
            {Mutation::set(ResourcePath::parse("queue/x"), {{"n", 1}}, SetOptions{})}, OfflineStore::newWriteId(), Timestamp{1});
        QTRY_COMPARE(rung, 1);
        QList<Mutation> changed = here->pendingChangedElsewhere();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().path.toString(), QStringLiteral("queue/x"));
        QVERIFY(here->document(QStringLiteral("queue/x")).document->pendingWrite);
        QVERIFY(here->pendingChangedElsewhere().isEmpty());

        // Sent (or refused) there: gone here too.
        there->remove(kept.seq);
        there->ringOthers();
        QTRY_COMPARE(rung, 2);
        changed = here->pendingChangedElsewhere();
        QCOMPARE(changed.size(), 1);
        QVERIFY(!here->document(QStringLiteral("queue/x")).known);
    }
};

ORVANE_TEST(CloudOfflineStoreTest)
#include "cloud_offline_store_test.moc"
