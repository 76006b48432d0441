#include "pg_test_connections.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/internal/mutation.h"
#include "platform/cloud/internal/offline_sign_in.h"
#include "platform/cloud/internal/offline_store.h"
#include "platform/cloud/internal/value_codec.h"
#include "platform/cloud/listener.h"
#include "support/cloud_fixture.h"
#include "support/test_registry.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <sqlite3.h>
#include <vector>

using namespace cloud;
using cloudtest::await;
using cloudtest::errorCode;

namespace {

// What the server holds, read behind the client's back.
std::optional<ValueMap> onServer(const QString& projectId, const QString& path)
{
    const PgResult r = pgtest::execOn(pgtest::connectionAs(QString(), QString()),
                                      "SELECT data FROM orvane.documents WHERE project=$1 AND path=$2",
                                      pgParams(PgParam::text(projectId), PgParam::text(path)));
    if (r.rows() == 0)
        return std::nullopt;
    return ValueCodec::decodeDocument(r.data(0, 0), r.size(0, 0));
}

qint64 counterOnServer(const QString& projectId, const QString& path)
{
    const std::optional<ValueMap> data = onServer(projectId, path);
    return data ? data->value(QStringLiteral("n")).toInteger() : -1;
}

// Waits until the client's listeners hear the server (the change feed is back).
void waitUntilOnline(Database db)
{
    bool online = false;
    auto probe = db.doc("clinic_settings/connectivity_probe").listen(
        [&](const DocumentSnapshot& s) { online = !s.metadata().isFromCache; }, {}, true);
    QTRY_VERIFY_WITH_TIMEOUT(online, 15000);
}

void waitUntilOffline(Database db)
{
    bool offline = false;
    auto probe = db.doc("clinic_settings/connectivity_probe").listen(
        [&](const DocumentSnapshot& s) { offline = s.metadata().isFromCache; }, {}, true);
    QTRY_VERIFY_WITH_TIMEOUT(offline, 10000);
}

} // namespace

// A server clinic's client with offline persistence, with the server stopped and started by the test:
// what was seen is answered from the offline copy, writes are kept, shown at once and land once.
class CloudPostgresOfflineTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        // A failed case must not leave the server stopped for the next one.
        pgtest::clusterDoes(QStringLiteral("resume"));
        CloudApp::deleteAllApps();
    }

    void whatWasSeenIsAnsweredFromCache()
    {
        CloudApp& app = cloudtest::freshApp();
        Database db = app.database();
        await(db.doc("queue/a").set({{"day", "2026-12-14"}, {"n", 1}}));
        await(db.doc("queue/b").set({{"day", "2026-12-15"}, {"n", 2}}));
        QList<QuerySnapshot> day;
        QList<DocumentSnapshot> doc;
        auto dayListener = db.collection("queue").where("day", Op::Eq, "2026-12-14").listen(
            [&](const QuerySnapshot& s) { day << s; }, {}, true);
        auto docListener = db.doc("queue/b").listen([&](const DocumentSnapshot& s) { doc << s; }, {}, true);
        QTRY_COMPARE(day.size(), 1);
        QTRY_COMPARE(doc.size(), 1);
        QCOMPARE(await(db.collection("queue").orderBy("n").get()).size(), 2);
        // Another computer adds to the day: heard here as a change, and the day's answer offline too.
        await(pgtest::otherClient(app.options().projectId).database().doc("queue/c").set({{"day", "2026-12-14"}, {"n", 3}}));
        QTRY_COMPARE_WITH_TIMEOUT(day.last().size(), 2, 10000);

        QVERIFY(pgtest::clusterDoes(QStringLiteral("halt")));
        QTRY_VERIFY_WITH_TIMEOUT(day.last().metadata().isFromCache, 10000);
        QCOMPARE(cloudtest::documentIds(day.last()), (QStringList{"a", "c"}));
        QCOMPARE(day.last().docs().first().get("n")->toInteger(), qint64(1));
        QTRY_VERIFY(doc.last().metadata().isFromCache);
        QVERIFY(doc.last().exists());
        QCOMPARE(doc.last().get("n")->toInteger(), qint64(2));

        // Reads of what was seen answer too, flagged, with what was heard since the last answer (c); what
        // was never seen is not made up.
        const DocumentSnapshot kept = await(db.doc("queue/a").get());
        QVERIFY(kept.metadata().isFromCache);
        QCOMPARE(kept.get("n")->toInteger(), qint64(1));
        const QuerySnapshot all = await(db.collection("queue").orderBy("n").get());
        QVERIFY(all.metadata().isFromCache);
        QCOMPARE(cloudtest::documentIds(all), (QStringList{"a", "b", "c"}));
        QCOMPARE(await(db.collection("queue").orderBy("n").count()), qint64(3));
        QCOMPARE(errorCode([&] { await(db.doc("queue/never-seen").get()); }), QStringLiteral("unavailable"));
        QCOMPARE(errorCode([&] { await(db.collection("patients").get()); }), QStringLiteral("unavailable"));

        // A transaction needs the server: it fails at once, and nothing of it is kept.
        QElapsedTimer timer;
        timer.start();
        const std::function<QCoro::Task<void>(Transaction&)> body = [&db](Transaction& t) -> QCoro::Task<void> {
            const DocumentSnapshot d = co_await t.get(db.doc("queue/a"));
            t.update(db.doc("queue/a"), {{"n", d.get("n")->toInteger() + 10}});
        };
        QCOMPARE(errorCode([&] { await(db.runTransaction(body)); }), QStringLiteral("unavailable"));
        QVERIFY(timer.elapsed() < 1000);

        QVERIFY(pgtest::clusterDoes(QStringLiteral("resume")));
        QTRY_VERIFY_WITH_TIMEOUT(!day.last().metadata().isFromCache, 15000);
        QTRY_VERIFY(!doc.last().metadata().isFromCache);
        QCOMPARE(counterOnServer(app.options().projectId, "queue/a"), qint64(1));
    }

    // A list read before this computer added, changed and removed documents (online, then during the cut)
    // answers with every one of those changes, each document in or out by the query's own rules; one
    // removed on the server behind this computer's back since the last answer does not come back.
    void aListAnswersTheChangesMadeSinceItWasRead()
    {
        CloudApp& app = cloudtest::freshApp();
        const QString project = app.options().projectId;
        Database db = app.database();
        const auto patient = [](const char* name, const char* ward) { return ValueMap{{"name", name}, {"ward", ward}}; };
        await(db.doc("patients/a").set(patient("Ali", "x")));
        await(db.doc("patients/b").set(patient("Bana", "x")));
        await(db.doc("patients/c").set(patient("Chro", "x")));
        await(db.doc("patients/old").set(patient("Omar", "x")));
        await(db.doc("queue/other").set({{"name", "Aaa"}, {"ward", "x"}}));
        const Query byName = db.collection("patients").orderBy("name");
        const Query wardX = db.collection("patients").where("ward", Op::Eq, "x").orderBy("name");
        const Query firstTwo = db.collection("patients").orderBy("name").limit(2);
        await(db.doc("patients/old").get()); // kept, then removed by another computer
        await(pgtest::otherClient(project).database().doc("patients/old").remove());
        QCOMPARE(cloudtest::documentIds(await(byName.get())), (QStringList{"a", "b", "c"}));
        QCOMPARE(cloudtest::documentIds(await(wardX.get())), (QStringList{"a", "b", "c"}));
        QCOMPARE(cloudtest::documentIds(await(firstTwo.get())), (QStringList{"a", "b"}));

        // Online, by this computer, with nothing listening: added, changed (out of the ward), removed.
        await(db.doc("patients/d").set(patient("Aram", "x")));
        await(db.doc("patients/b").update({{"ward", "y"}}));
        await(db.doc("patients/c").remove());

        const QString uid = app.directory().currentUser()->uid;
        const QString token = await(app.directory().issueSignInToken());
        QVERIFY(pgtest::clusterDoes(QStringLiteral("halt")));
        waitUntilOffline(db);
        await(db.doc("patients/f").set(patient("Awat", "x")));
        await(db.doc("patients/a").update({{"name", "Zana"}}));
        await(db.doc("patients/d").remove());

        const QuerySnapshot all = await(byName.get());
        QVERIFY(all.metadata().isFromCache);
        QCOMPARE(cloudtest::documentIds(all), (QStringList{"f", "b", "a"}));
        QCOMPARE(all.docs().at(1).get("ward")->toString(), QStringLiteral("y"));
        QCOMPARE(cloudtest::documentIds(await(wardX.get())), (QStringList{"f", "a"}));
        QCOMPARE(cloudtest::documentIds(await(firstTwo.get())), (QStringList{"f", "b"}));

        // The same from a window started during the cut, and in the next cut, after the kept writes landed.
        CloudApp::deleteAllApps();
        CloudApp& window = cloudtest::freshSignedOutApp(CloudApp::defaultName(), project);
        await(window.directory().signInWithSignInToken(token));
        Database again = window.database();
        QCOMPARE(cloudtest::documentIds(await(again.collection("patients").orderBy("name").get())),
                 (QStringList{"f", "b", "a"}));
        QVERIFY(pgtest::clusterDoes(QStringLiteral("resume")));
        const std::shared_ptr<OfflineStore> store = OfflineStore::open(OfflineStore::fileFor(project, uid));
        QTRY_VERIFY_WITH_TIMEOUT(store->pending().isEmpty(), 20000);
        QVERIFY(onServer(project, "patients/f") && !onServer(project, "patients/d"));
        QVERIFY(pgtest::clusterDoes(QStringLiteral("halt")));
        waitUntilOffline(again);
        QCOMPARE(cloudtest::documentIds(await(again.collection("patients").orderBy("name").get())),
                 (QStringList{"f", "b", "a"}));
        QVERIFY(pgtest::clusterDoes(QStringLiteral("resume")));
    }

    // A query first asked during a cut (a search typed then) is answered from the kept documents of its
    // collection exactly as the server answers it for the same documents: the patient search's shapes
    // (name prefix, words of the name, phone), with filters, orders, limits and a cursor, in Arabic, Kurdish
    // and English, through the kept index and without it; a patient registered during the cut is found.
    void queriesFirstAskedOfflineAnswerAsTheServer()
    {
        CloudApp& app = cloudtest::freshApp();
        const QString project = app.options().projectId;
        Database db = app.database();
        const auto patient = [](const QString& name, const char* phone, int age, const char* ward) {
            const QString lower = name.toLower();
            ValueList prefixes;
            const QStringList words = lower.split(QLatin1Char(' '));
            for (qsizetype w = 1; w < words.size(); ++w) {
                for (qsizetype n = 1; n <= qMin<qsizetype>(6, words.at(w).size()); ++n)
                    prefixes.append(words.at(w).left(n));
            }
            return ValueMap { { "fullName", name }, { "fullNameLower", lower }, { "phoneBare", phone },
                { "nameWordPrefixes", prefixes }, { "age", age }, { "ward", ward } };
        };
        const QList<ValueMap> patients {
            patient(QStringLiteral("Aram Ali"), "7501112233", 34, "x"),
            patient(QStringLiteral("Ari Kamal"), "7501119999", 28, "y"),
            patient(QStringLiteral("aras Hama"), "7709998877", 51, "x"),
            patient(QStringLiteral("محمد علي"), "7502223344", 40, "x"),
            patient(QStringLiteral("محمود حسن"), "7812223344", 19, "y"),
            patient(QStringLiteral("علي محمد"), "7503334455", 63, "z"),
            patient(QStringLiteral("ئاراس ژیلا"), "7504445566", 22, "x"),
            patient(QStringLiteral("ژیلا ئاراس"), "7505556677", 45, "y"),
            patient(QStringLiteral("Şêxo Bêrîvan"), "7506667788", 37, "x"),
            patient(QStringLiteral("şêrîn Şêxo"), "7507778899", 29, "z"),
        };
        for (qsizetype i = 0; i < patients.size(); ++i)
            await(db.doc(QStringLiteral("patients/p%1").arg(i)).set(patients.at(i)));
        await(db.doc("patients/p10").set({ { "fullName", "No search fields" } }));
        await(db.doc("patients/p10/visits/v1").set({ { "fullNameLower", "aram" } }));

        const auto prefix = [](const CollectionRef& c, const char* field, const QString& text) {
            return c.where(field, Op::Ge, text).where(field, Op::Lt, text + QString::fromUcs4(U"\U0010FFFF"));
        };
        const auto queries = [&](Database d) {
            const CollectionRef c = d.collection("patients");
            return QList<Query> {
                prefix(c, "fullNameLower", "ar").limit(20),
                prefix(c, "fullNameLower", "ar").limit(2),
                prefix(c, "fullNameLower", QStringLiteral("مح")).limit(20),
                prefix(c, "fullNameLower", QStringLiteral("ئارا")).limit(20),
                prefix(c, "fullNameLower", QStringLiteral("şê")).limit(20),
                c.where("nameWordPrefixes", Op::ArrayContains, QStringLiteral("عل")).limit(20),
                c.where("nameWordPrefixes", Op::ArrayContains, QStringLiteral("ئارا")).limit(20),
                c.where("nameWordPrefixes", Op::ArrayContains, QStringLiteral("şêxo")).limit(20),
                prefix(c, "phoneBare", "750").limit(20),
                prefix(c, "phoneBare", "7501").limit(1),
                c.orderBy("fullName").limit(4),
                c.orderBy("fullName", true).limit(3),
                c.orderBy("fullName").startAfter(ValueList { QStringLiteral("Aram Ali") }).limit(3),
                c.where("ward", Op::Eq, "x").orderBy("age", true).limit(2),
                c.where("ward", Op::In, ValueList { "y", "z" }).orderBy("fullName"),
                c.where("age", Op::Ge, 30).where("age", Op::Lt, 50).orderBy("age"),
                c.orderBy("age").limit(100),
            };
        };
        // The server's answers, to another computer that keeps nothing.
        QList<QStringList> expected;
        for (const Query& q : queries(pgtest::otherClient(project).database()))
            expected.append(cloudtest::documentIds(await(q.get())));
        QCOMPARE(expected.at(0), (QStringList { "p0", "p2", "p1" }));
        QCOMPARE(expected.at(5), (QStringList { "p3" }));

        // What a clinic reads when it opens: the list, and one page of each search shape (their fields get
        // the kept index; age and ward do not).
        const CollectionRef c = db.collection("patients");
        await(c.orderBy("fullName").get());
        await(prefix(c, "fullNameLower", "a").limit(1).get());
        await(c.where("nameWordPrefixes", Op::ArrayContains, "aa").limit(1).get());
        await(prefix(c, "phoneBare", "7").limit(1).get());
        QVERIFY(pgtest::clusterDoes(QStringLiteral("halt")));
        waitUntilOffline(db);
        const QList<Query> offline = queries(db);
        for (qsizetype i = 0; i < offline.size(); ++i) {
            const QuerySnapshot answer = await(offline.at(i).get());
            QVERIFY(answer.metadata().isFromCache);
            QVERIFY2(cloudtest::documentIds(answer) == expected.at(i), qPrintable(QString::number(i)));
        }
        // Registered during the cut: found by name and phone at once.
        await(db.doc("patients/p11").set(patient(QStringLiteral("Arya Nuri"), "7501110000", 5, "x")));
        QCOMPARE(cloudtest::documentIds(await(offline.at(0).get())), (QStringList { "p0", "p2", "p1", "p11" }));
        QCOMPARE(cloudtest::documentIds(await(prefix(c, "phoneBare", "75011").limit(20).get())),
            (QStringList { "p11", "p0", "p1" }));
        // A collection no query was answered of is not made up from the few documents read of it.
        QCOMPARE(errorCode([&] { await(db.collection("patients/p10/visits").get()); }), QStringLiteral("unavailable"));
        QVERIFY(pgtest::clusterDoes(QStringLiteral("resume")));
    }

    // Rows read for some of their fields are never kept as the documents: during a cut they are not
    // answered as if whole. A read of some fields is answered from what whole reads kept.
    void readsOfSomeFieldsAreNotKeptAsWhole()
    {
        CloudApp& app = cloudtest::freshApp();
        Database db = app.database();
        await(db.doc("queue/a").set({{"day", "2026-12-14"}, {"n", 1}, {"note", "x"}}));
        // Written with nothing kept: this computer knows of it only what it reads.
        db.setPersistenceEnabled(false);
        await(db.doc("patients/p").set({{"fullName", "P"}, {"phone", "0750"}}));
        db.setPersistenceEnabled(true);
        QCOMPARE(await(db.collection("queue").where("day", Op::Eq, "2026-12-14").select({"n"}).get()).size(), 1);
        QCOMPARE(await(db.collection("patients").getAll({"p"}, {"fullName"})).size(), 1);
        QCOMPARE(await(db.collection("queue").orderBy("n").get()).size(), 1);

        QVERIFY(pgtest::clusterDoes(QStringLiteral("halt")));
        waitUntilOffline(db);
        QCOMPARE(errorCode([&] { await(db.doc("patients/p").get()); }), QStringLiteral("unavailable"));
        // The day's list was read only for some fields; what it answers now comes from the whole document
        // the ordered list kept.
        const QuerySnapshot day = await(db.collection("queue").where("day", Op::Eq, "2026-12-14").get());
        QCOMPARE(day.size(), 1);
        QCOMPARE(day.docs().first().get("note")->toString(), QStringLiteral("x"));
        const QuerySnapshot kept = await(db.collection("queue").orderBy("n").select({"n"}).get());
        QVERIFY(kept.metadata().isFromCache);
        QCOMPARE(kept.docs().first().get("n")->toInteger(), qint64(1));
        QVERIFY(pgtest::clusterDoes(QStringLiteral("resume")));
    }

    // Writes during a cut are acknowledged here and shown at once (pending), survive a restart of the
    // client, and land once each when the server is back, in order, with the server's time.
    void writesDuringACutLandOnce()
    {
        CloudApp& app = cloudtest::freshApp();
        const QString project = app.options().projectId;
        Database db = app.database();
        await(db.doc("counters/fees").set({{"n", 0}}));
        QList<DocumentSnapshot> counter;
        QList<QuerySnapshot> queue;
        auto counterListener = db.doc("counters/fees").listen([&](const DocumentSnapshot& s) { counter << s; }, {}, true);
        auto queueListener = db.collection("queue").listen([&](const QuerySnapshot& s) { queue << s; }, {}, true);
        QTRY_COMPARE(counter.size(), 1);
        QTRY_COMPARE(queue.size(), 1);

        QVERIFY(pgtest::clusterDoes(QStringLiteral("halt")));
        waitUntilOffline(db);
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 100; ++i)
            await(db.doc("counters/fees").update({{"n", FieldValue::increment(1)}}));
        QVERIFY2(timer.elapsed() < 100 * 50, qPrintable(QString::number(timer.elapsed())));
        WriteBatch batch = db.batch();
        batch.set(db.doc("queue/a"), {{"position", 1}, {"at", FieldValue::serverTimestamp()}});
        batch.set(db.doc("queue/b"), {{"position", 2}});
        await(batch.commit());
        await(db.doc("queue/b").update({{"position", 3}}));
        await(db.doc("queue/gone").set({{"position", 9}}));
        await(db.doc("queue/gone").remove());

        QTRY_COMPARE(counter.last().get("n")->toInteger(), qint64(100));
        QVERIFY(counter.last().metadata().hasPendingWrites);
        QVERIFY(counter.last().metadata().isFromCache);
        QTRY_COMPARE(cloudtest::documentIds(queue.last()), (QStringList{"a", "b"}));
        QVERIFY(queue.last().metadata().hasPendingWrites);
        QCOMPARE(queue.last().docs().at(1).get("position")->toInteger(), qint64(3));
        QVERIFY(queue.last().docs().first().get("at")->isTimestamp()); // this computer's time until it lands

        // The window is closed and started again during the cut: the kept writes are in its file.
        counterListener.reset();
        queueListener.reset();
        CloudApp::deleteAllApps();
        const Timestamp resumed = Timestamp::now();
        QVERIFY(pgtest::clusterDoes(QStringLiteral("resume")));
        CloudApp& again = cloudtest::freshApp(CloudApp::defaultName(), project);
        Database db2 = again.database();
        QList<DocumentSnapshot> landed;
        auto landedListener = db2.doc("counters/fees").listen([&](const DocumentSnapshot& s) { landed << s; }, {}, true);
        QTRY_VERIFY_WITH_TIMEOUT(!landed.isEmpty() && !landed.last().metadata().hasPendingWrites
                                     && !landed.last().metadata().isFromCache,
                                 20000);
        QCOMPARE(landed.last().get("n")->toInteger(), qint64(100));
        QCOMPARE(counterOnServer(project, "counters/fees"), qint64(100));
        const std::optional<ValueMap> a = onServer(project, "queue/a");
        QVERIFY(a);
        QVERIFY(a->value("at").toTimestamp() >= resumed);
        QCOMPARE(onServer(project, "queue/b")->value("position").toInteger(), qint64(3));
        QVERIFY(!onServer(project, "queue/gone"));
        QVERIFY(OfflineStore::open(OfflineStore::fileFor(project, again.directory().currentUser()->uid))->pending().isEmpty());
    }

    // The server's return is told once the writes kept during the cut are on it (work kept outside the
    // database follows them); the first connection is no return.
    void theReturnIsToldAfterTheKeptWritesLanded()
    {
        CloudApp& app = cloudtest::freshApp();
        const QString project = app.options().projectId;
        Database db = app.database();
        int told = 0;
        bool keptWriteWasThere = false;
        db.onServerReachedAgain([&] {
            ++told;
            keptWriteWasThere = onServer(project, "queue/kept").has_value();
        });
        await(db.collection("queue").get());
        waitUntilOnline(db);
        QCOMPARE(told, 0);

        QVERIFY(pgtest::clusterDoes(QStringLiteral("halt")));
        waitUntilOffline(db);
        await(db.doc("queue/kept").set({ { "n", 1 } }));
        QVERIFY(pgtest::clusterDoes(QStringLiteral("resume")));
        QTRY_COMPARE_WITH_TIMEOUT(told, 1, 20000);
        QVERIFY(keptWriteWasThere);
        db.onServerReachedAgain({});
    }

    // A write the server applied whose answer was lost stays in the queue with its id: sent again, it is
    // not applied twice.
    void aWriteAppliedBeforeIsNotAppliedAgain()
    {
        CloudApp& app = cloudtest::freshApp();
        const QString project = app.options().projectId;
        Database db = app.database();
        await(db.doc("counters/fees").set({{"n", 0}}));
        const std::shared_ptr<OfflineStore> store
            = OfflineStore::open(OfflineStore::fileFor(project, app.directory().currentUser()->uid));
        const QString id = OfflineStore::newWriteId();
        const Mutation increment = Mutation::update(ResourcePath::parse("counters/fees"), ValueMap{{"n", FieldValue::increment(1)}});
        // Applied by the server (the id recorded with it), and still in the queue here.
        await(db.doc("counters/fees").set({{"n", 1}}));
        pgtest::execOn(pgtest::connectionAs(QString(), QString()),
                       "INSERT INTO orvane.applied_writes (project, write_id) VALUES ($1, $2)",
                       pgParams(PgParam::text(project), PgParam::text(id)));
        store->enqueue({increment}, id, Timestamp::now());
        // The next write goes behind it, and both are sent.
        await(db.doc("queue/after").set({{"n", 1}}));
        QTRY_VERIFY_WITH_TIMEOUT(store->pending().isEmpty(), 10000);
        QCOMPARE(counterOnServer(project, "counters/fees"), qint64(1));
        QVERIFY(onServer(project, "queue/after"));
    }

    // The window is closed while its kept writes are on their way (the server holds them behind a lock),
    // and the server then takes them or fails them: its answer reaches no part of the closed window, and
    // the writes land once, also when the next window sends them again.
    void aWindowClosedWhileItsKeptWritesAreSentLandsThemOnce_data()
    {
        QTest::addColumn<bool>("taken");
        QTest::newRow("taken by the server") << true;
        QTest::newRow("failed by the server") << false;
    }

    void aWindowClosedWhileItsKeptWritesAreSentLandsThemOnce()
    {
        QFETCH(bool, taken);
        QString project;
        QString uid;
        const auto locker = pgtest::connectionAs(QString(), QString());
        const auto watcher = pgtest::connectionAs(QString(), QString());
        {
            Database db = cloudtest::freshApp().database();
            CloudApp& app = *CloudApp::find();
            project = app.options().projectId;
            uid = app.directory().currentUser()->uid;
            await(db.doc("counters/fees").set({ { "n", 0 } }));
            pgtest::execOn(locker, "BEGIN");
            pgtest::execOn(locker, "SELECT 1 FROM orvane.documents WHERE project=$1 AND path=$2 FOR UPDATE",
                pgParams(PgParam::text(project), PgParam::text(QStringLiteral("counters/fees"))));
            // An increment needs the stored document: its sending locks the row first and waits there.
            const Mutation increment = Mutation::update(
                ResourcePath::parse("counters/fees"), ValueMap { { "n", FieldValue::increment(1) } });
            OfflineStore::open(OfflineStore::fileFor(project, uid))
                ->enqueue({ increment }, OfflineStore::newWriteId(), Timestamp::now());
            await(db.doc("queue/after").set({ { "n", 1 } }));
        }
        const QByteArray waiting = "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                                   "AND wait_event_type = 'Lock'";
        QTRY_VERIFY_WITH_TIMEOUT(pgtest::execOn(watcher, waiting).int64(0, 0) > 0, 10000);
        CloudApp::deleteAllApps();
        if (!taken)
            pgtest::execOn(watcher,
                "SELECT pg_cancel_backend(pid) FROM pg_stat_activity "
                "WHERE datname = current_database() AND wait_event_type = 'Lock'");
        pgtest::execOn(locker, "COMMIT");
        QTRY_COMPARE_WITH_TIMEOUT(pgtest::execOn(watcher, waiting).int64(0, 0), qint64(0), 10000);
        if (taken) {
            QTRY_VERIFY_WITH_TIMEOUT(onServer(project, "queue/after").has_value(), 10000);
            QCOMPARE(counterOnServer(project, "counters/fees"), qint64(1));
        } else {
            QCOMPARE(counterOnServer(project, "counters/fees"), qint64(0));
        }

        // The next window sends what is still kept once it reads.
        Database db = cloudtest::freshApp(CloudApp::defaultName(), project).database();
        await(db.doc("counters/fees").get());
        const std::shared_ptr<OfflineStore> store = OfflineStore::open(OfflineStore::fileFor(project, uid));
        QTRY_VERIFY_WITH_TIMEOUT(store->pending().isEmpty(), 10000);
        QCOMPARE(counterOnServer(project, "counters/fees"), qint64(1));
        QVERIFY(onServer(project, "queue/after"));
        QCOMPARE(await(db.doc("counters/fees").get()).get("n")->toInteger(), qint64(1));
    }

    // The server forgets the ids of the writes it applied after a while. A kept write that may have been
    // sent before then (a computer off for a month between the server applying its writes and clearing
    // them from its queue) is refused and told, never applied twice; one whose id is still known was
    // applied and is dropped quietly; one first sent now lands.
    void aWriteKeptLongerThanTheServerRemembersIsRefused()
    {
        CloudApp& app = cloudtest::freshApp();
        const QString project = app.options().projectId;
        Database db = app.database();
        QList<QStringList> told;
        db.onQueuedWritesRefused([&](const QStringList& paths) { told << paths; });
        await(db.doc("counters/fees").set({ { "n", 0 } }));
        const auto admin = [] { return pgtest::connectionAs(QString(), QString()); };
        pgtest::execOn(admin(), "UPDATE orvane.applied_writes_forgotten SET before = now() - interval '1 hour'", {});
        const PgResult clock = pgtest::execOn(admin(), "SELECT (extract(epoch FROM now()) * 1000000)::int8");
        const qint64 longAgo = clock.int64(0, 0) - qint64(40) * 86'400'000'000;
        const std::shared_ptr<OfflineStore> store
            = OfflineStore::open(OfflineStore::fileFor(project, app.directory().currentUser()->uid));
        const Mutation increment
            = Mutation::update(ResourcePath::parse("counters/fees"), ValueMap { { "n", FieldValue::increment(1) } });
        const QString known = OfflineStore::newWriteId();
        pgtest::execOn(admin(), "INSERT INTO orvane.applied_writes (project, write_id) VALUES ($1, $2)",
            pgParams(PgParam::text(project), PgParam::text(known)));
        store->enqueue({ increment }, OfflineStore::newWriteId(), Timestamp::now(), longAgo);
        store->enqueue({ increment }, known, Timestamp::now(), longAgo);
        store->enqueue({ increment }, OfflineStore::newWriteId(), Timestamp::now());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refused by the server.*counters/fees")));
        await(db.doc("queue/after").set({ { "n", 1 } }));
        QTRY_VERIFY_WITH_TIMEOUT(store->pending().isEmpty(), 10000);
        QCOMPARE(counterOnServer(project, "counters/fees"), qint64(1));
        QTRY_COMPARE(told.size(), 1);
        QCOMPARE(told.first(), QStringList { "counters/fees" });
        QVERIFY(onServer(project, "queue/after"));
    }

    // Nesting deeper than documents may is refused when written during a cut too, as online; what is
    // taken lands and reads back.
    void deepWritesAreRefusedDuringACutAsOnline()
    {
        CloudApp& app = cloudtest::freshApp();
        const QString project = app.options().projectId;
        Database db = app.database();
        await(db.collection("deep").get());
        const auto nested = [](int maps) {
            Value leaf(1);
            for (int i = 0; i < maps; ++i)
                leaf = Value(ValueMap { { "n", leaf } });
            return leaf.toMap();
        };
        QVERIFY(pgtest::clusterDoes(QStringLiteral("halt")));
        waitUntilOffline(db);
        QCOMPARE(errorCode([&] { await(db.doc("deep/over").set(nested(maxNesting + 1))); }),
            QStringLiteral("invalid-argument"));
        await(db.doc("deep/most").set(nested(maxNesting)));
        QVERIFY(await(db.doc("deep/most").get()).exists());
        QVERIFY(pgtest::clusterDoes(QStringLiteral("resume")));
        QTRY_VERIFY_WITH_TIMEOUT(onServer(project, "deep/most").has_value(), 20000);
        QVERIFY(!onServer(project, "deep/over"));
        QCOMPARE(await(db.collection("deep").get()).size(), 1);
    }

    // A write cut short by a crash is dropped, never sent in part; the whole ones around it land.
    void aDamagedKeptWriteIsDropped()
    {
        CloudApp& app = cloudtest::freshApp();
        const QString project = app.options().projectId;
        const QString file = OfflineStore::fileFor(project, app.directory().currentUser()->uid);
        const std::shared_ptr<OfflineStore> store = OfflineStore::open(file);
        store->enqueue({Mutation::set(ResourcePath::parse("queue/first"), {{"n", 1}}, SetOptions{})},
                       OfflineStore::newWriteId(), Timestamp::now());
        const OfflineStore::PendingWrite cut = store->enqueue(
            {Mutation::set(ResourcePath::parse("queue/cut"), {{"n", 2}}, SetOptions{})}, OfflineStore::newWriteId(),
            Timestamp::now());
        // The last entry lost its end (as another window left it, crashing mid-write).
        sqlite3* raw = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(file).constData(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_busy_timeout(raw, 5000); // the copy's upkeep may be writing meanwhile
        const QByteArray damage = "UPDATE pending SET body = substr(body, 1, length(body) - 3) WHERE seq = "
            + QByteArray::number(cut.seq);
        QCOMPARE(sqlite3_exec(raw, damage.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("kept write was damaged")));
        await(app.database().doc("queue/last").set({{"n", 3}}));
        QTRY_VERIFY_WITH_TIMEOUT(store->pending().isEmpty(), 10000);
        QVERIFY(onServer(project, "queue/first"));
        QVERIFY(!onServer(project, "queue/cut"));
        QVERIFY(onServer(project, "queue/last"));
    }

    // The server refuses a kept write when it arrives (a doctor may not change the administrator's record):
    // it is dropped and told once; the rest of the queue lands.
    void aRefusedKeptWriteIsDroppedAndTold()
    {
        CloudApp& admin = cloudtest::freshApp();
        const QString project = admin.options().projectId;
        const QString adminUid = admin.directory().currentUser()->uid;
        pgtest::addStaff(admin, QStringLiteral("doc@clinic.example"), QStringLiteral("secret1"));
        CloudApp::deleteAllApps();
        CloudApp& desk = cloudtest::freshSignedOutApp(CloudApp::defaultName(), project);
        await(desk.directory().signInWithEmailAndPassword("doc@clinic.example", "secret1"));
        Database db = desk.database();
        QList<QStringList> told;
        db.onQueuedWritesRefused([&](const QStringList& paths) { told << paths; });
        bool allSent = false;
        db.onServerReachedAgain([&] { allSent = true; });
        await(db.collection("queue").get());

        QVERIFY(pgtest::clusterDoes(QStringLiteral("halt")));
        waitUntilOffline(db);
        await(db.doc("queue/before").set({{"n", 1}}));
        await(db.doc(QStringLiteral("users/") + adminUid).set({{"role", "receptionist"}}, SetOptions::merge()));
        await(db.doc("queue/after").set({{"n", 2}}));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refused by the server.*users/")));
        QVERIFY(pgtest::clusterDoes(QStringLiteral("resume")));
        QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, 20000);
        QCOMPARE(told.first(), QStringList{QStringLiteral("users/") + adminUid});
        QVERIFY(onServer(project, "queue/before"));
        QVERIFY(onServer(project, "queue/after"));
        QCOMPARE(onServer(project, QStringLiteral("users/") + adminUid)->value("role").toString(), QStringLiteral("admin"));
        // Its sending over with nothing left kept, nothing can be told again.
        QTRY_VERIFY_WITH_TIMEOUT(allSent, 20000);
        QVERIFY(OfflineStore::open(OfflineStore::fileFor(project, desk.directory().currentUser()->uid))->pending().isEmpty());
        QCOMPARE(told.size(), 1);
    }

    // Each person's kept writes go with that person's own sign-in: another person signing in on the
    // computer neither sends nor sees them.
    void twoPeoplesQueuesStayApart()
    {
        CloudApp& app = cloudtest::freshApp();
        const QString project = app.options().projectId;
        pgtest::addStaff(app, QStringLiteral("doc@clinic.example"), QStringLiteral("secret1"));
        Database db = app.database();
        await(db.collection("queue").get());

        QVERIFY(pgtest::clusterDoes(QStringLiteral("halt")));
        waitUntilOffline(db);
        await(db.doc("queue/mine").set({{"n", 1}}));
        await(app.directory().signOut());
        QVERIFY(pgtest::clusterDoes(QStringLiteral("resume")));

        await(app.directory().signInWithEmailAndPassword("doc@clinic.example", "secret1"));
        waitUntilOnline(db);
        QVERIFY(!await(db.doc("queue/mine").get()).exists());
        QCOMPARE(await(db.collection("queue").get()).size(), 0);
        // A write of this person goes after whatever this sign-in would send of what is kept: once it is on
        // the server, the other person's write has not gone before it.
        await(db.doc("queue/theirs").set({{"n", 2}}));
        QTRY_VERIFY_WITH_TIMEOUT(onServer(project, "queue/theirs").has_value(), 10000);
        QVERIFY(!onServer(project, "queue/mine"));

        await(app.directory().signOut());
        cloudtest::signInTester(app);
        QTRY_VERIFY_WITH_TIMEOUT(onServer(project, "queue/mine").has_value(), 10000);
    }

    // Writes made together while the server goes away are kept in the order they were made, and land so:
    // the last one made is what the server ends with.
    void writesMadeTogetherKeepTheirOrder()
    {
        CloudApp& app = cloudtest::freshApp();
        const QString project = app.options().projectId;
        Database db = app.database();
        await(db.doc("queue/a").set({{"v", -1}}));
        const DocumentRef ref = db.doc("queue/a");
        std::vector<QCoro::Task<void>> writes;
        for (int i = 0; i < 20; ++i) {
            const ValueMap data{{"v", i}};
            writes.push_back(ref.set(data));
        }
        QVERIFY(pgtest::clusterDoes(QStringLiteral("halt")));
        for (QCoro::Task<void>& w : writes)
            await(std::move(w));
        const std::shared_ptr<OfflineStore> store
            = OfflineStore::open(OfflineStore::fileFor(project, app.directory().currentUser()->uid));
        qint64 previous = -1;
        for (const OfflineStore::PendingWrite& w : store->pending()) {
            const qint64 v = w.mutations.first().data.value("v").toInteger();
            QVERIFY2(v > previous, qPrintable(QStringLiteral("%1 kept after %2").arg(v).arg(previous)));
            previous = v;
        }
        QCOMPARE(previous, qint64(19));
        QVERIFY(pgtest::clusterDoes(QStringLiteral("resume")));
        QTRY_VERIFY_WITH_TIMEOUT(store->pending().isEmpty(), 20000);
        QCOMPARE(onServer(project, "queue/a")->value("v").toInteger(), qint64(19));
    }

    // A window started during a cut signs in from its saved token, checked against what this computer kept
    // of it (never the token itself); its writes go out with that sign-in once the server is back. A token
    // the computer did not keep, or one of a person who signed out, signs nobody in.
    void aSavedSignInWorksDuringACut()
    {
        CloudApp& app = cloudtest::freshApp();
        const QString project = app.options().projectId;
        const QString uid = app.directory().currentUser()->uid;
        await(app.database().doc("queue/seen").set({{"n", 1}}));
        await(app.database().doc("queue/seen").get());
        const QString token = await(app.directory().issueSignInToken());
        QFile kept(OfflineSignIn::fileFor(project));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QVERIFY(!kept.readAll().contains(token.toUtf8()));
        QCOMPARE(QFileInfo(kept).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
        kept.close();
        CloudApp::deleteAllApps();

        QVERIFY(pgtest::clusterDoes(QStringLiteral("halt")));
        CloudApp& window = cloudtest::freshSignedOutApp(CloudApp::defaultName(), project);
        UserDirectory directory = window.directory();
        QCOMPARE(errorCode([&] { await(directory.signInWithSignInToken(token + QStringLiteral("x"))); }),
                 QStringLiteral("unavailable"));
        QVERIFY(!directory.currentUser());
        const std::pair<User, QString> signedIn = await(directory.signInWithSignInToken(token));
        QCOMPARE(signedIn.first.uid, uid);
        QCOMPARE(signedIn.second, token);
        Database db = window.database();
        QCOMPARE(await(db.doc("queue/seen").get()).get("n")->toInteger(), qint64(1));
        await(db.doc("queue/kept").set({{"n", 2}}));

        QVERIFY(pgtest::clusterDoes(QStringLiteral("resume")));
        QTRY_VERIFY_WITH_TIMEOUT(onServer(project, "queue/kept").has_value(), 20000);

        await(directory.signOut());
        QVERIFY(pgtest::clusterDoes(QStringLiteral("halt")));
        QCOMPARE(errorCode([&] { await(directory.signInWithSignInToken(token)); }), QStringLiteral("unavailable"));
    }

    // Windows of one person each work on a sign-in of their own. Two started during a cut from the kept
    // token stay signed in once the server is back, after a later start has renewed (so ended) that token;
    // a window that redeemed the kept token stays signed in when the next one redeems the token it left.
    void windowsOfOnePersonKeepTheirSignIns()
    {
        CloudApp& app = cloudtest::freshApp();
        const QString project = app.options().projectId;
        const QString uid = app.directory().currentUser()->uid;
        await(app.database().doc("queue/seen").set({{"n", 1}}));
        await(app.database().doc("queue/seen").get());
        const QString kept = await(app.directory().issueSignInToken());
        CloudApp::deleteAllApps();
        const auto liveTokens = [&] {
            return pgtest::execOn(pgtest::connectionAs(QString(), QString()),
                                  "SELECT count(*) FROM orvane.sign_in_roles WHERE uid=$1", pgParams(PgParam::text(uid)))
                .int64(0, 0);
        };
        QCOMPARE(liveTokens(), qint64(1));

        QVERIFY(pgtest::clusterDoes(QStringLiteral("halt")));
        const QStringList names{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third"),
                                QStringLiteral("fourth")};
        QList<CloudApp*> windows;
        for (const QString& name : names.mid(0, 2)) {
            windows << &cloudtest::freshSignedOutApp(name, project);
            UserDirectory directory = windows.last()->directory();
            QCOMPARE(await(directory.signInWithSignInToken(kept)).second, kept);
        }
        QVERIFY(pgtest::clusterDoes(QStringLiteral("resume")));
        for (CloudApp* window : windows)
            waitUntilOnline(window->database());
        // Each took a token of its own; the kept one still lives.
        QTRY_COMPARE_WITH_TIMEOUT(liveTokens(), qint64(3), 15000);

        windows << &cloudtest::freshSignedOutApp(names.at(2), project);
        UserDirectory third = windows.last()->directory();
        const QString left = await(third.signInWithSignInToken(kept)).second;
        QVERIFY(left != kept);
        windows << &cloudtest::freshSignedOutApp(names.at(3), project);
        UserDirectory fourth = windows.last()->directory();
        QVERIFY(await(fourth.signInWithSignInToken(left)).second != left);

        // Every connection starts over: each window signs in again with the sign-in it holds.
        QVERIFY(pgtest::clusterDoes(QStringLiteral("cut")));
        for (qsizetype i = 0; i < windows.size(); ++i) {
            await(windows.at(i)->database().doc("queue/" + names.at(i)).set({{"n", 1}}));
            QTRY_VERIFY_WITH_TIMEOUT(onServer(project, "queue/" + names.at(i)).has_value(), 15000);
            QCOMPARE(windows.at(i)->directory().currentUser()->uid, uid);
        }
    }
};

ORVANE_TEST(CloudPostgresOfflineTest)
#include "cloud_postgres_offline_test.moc"
