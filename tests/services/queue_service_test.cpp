/*
 * Runs QueueService against an embedded cloud database and checks its day streams, the public
 * counts it keeps per day in public_schedule, and its changes to single queue entries. Tests write
 * entries from short text specs with put(), call the service, and look at the stored documents
 * through read() or counter(). Tasks are waited for directly, while stream results arrive later
 * and are polled with the QTRY macros. init() opens a separate project for each test, and
 * cleanup() removes the clock override, the database handle and the apps.
 */
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "services/queue/queue_service.h"
#include "support/test_registry.h"
#include "support/wait_for.h"
#include "utils/clock.h"

#include <QTest>

using models::QueueEntry;
using services::QueueService;

namespace {

// Entries whose spec names no day belong to this one; tests about today set the clock to match it.
const QString kDay = QStringLiteral("2026-03-10");

// "id status stage position [day]"
cloud::ValueMap entryDoc(const QString& spec)
{
    // For example, "e waiting queue 4" gives patientName "e", status "waiting", stage "queue",
    // position 4 and the date kDay. The first four words are required, since at() does not allow a
    // missing index; only the day has a default.
    const QStringList parts = spec.split(QLatin1Char(' '));
    return {{QStringLiteral("patientName"), parts.at(0)},
            {QStringLiteral("status"), parts.at(1)},
            {QStringLiteral("stage"), parts.at(2)},
            {QStringLiteral("position"), parts.at(3).toInt()},
            {QStringLiteral("date"), parts.value(4, kDay)}};
}

// Keeps the order of the entries, so comparing the ids also checks the sorting.
QStringList idsOf(const QList<QueueEntry>& entries)
{
    QStringList ids;
    for (const QueueEntry& e : entries)
        ids.append(e.id);
    return ids;
}

// Builds an entry without the database. The id is passed separately because the document holds it
// only as the patient's name.
QueueEntry entry(const QString& spec)
{
    const cloud::ValueMap doc = entryDoc(spec);
    return QueueEntry::fromFirestore(spec.section(QLatin1Char(' '), 0, 0), doc);
}

} // namespace

class QueueServiceTest : public QObject {
    Q_OBJECT
    cloud::Database m_db;
    // Counts on across the tests and is not set back by init(), so the project names differ: the
    // first ends in 1, the next in 2.
    int m_project = 0;

    // The first word of the spec is the document id, so a second put() with the same id replaces
    // the earlier entry.
    void put(const QString& spec)
    {
        testing_support::waitFor(m_db.collection(QStringLiteral("queue")).doc(spec.section(QLatin1Char(' '), 0, 0)).set(entryDoc(spec)));
    }
    cloud::ValueMap read(const QString& path)
    {
        return testing_support::waitFor(m_db.doc(path).get()).data();
    }
    // An empty optional means that nothing is stored under the key. This lets a test tell a
    // counter that was not touched from one that holds 0.
    std::optional<cloud::Value> counter(const QString& day, const QString& key)
    {
        const cloud::DocumentSnapshot doc = testing_support::waitFor(m_db.doc(QStringLiteral("public_schedule/") + day).get());
        return doc.get(key);
    }

private slots:
    void init()
    {
        cloud::CloudOptions options;
        // A project of its own per test: the embedded database lives on in this class's folder.
        options.projectId = QStringLiteral("queue-service-test-") + QString::number(++m_project);
        options.apiKey = options.appId = QStringLiteral("x");
        m_db = cloud::CloudApp::initializeApp(options).database();
    }
    void cleanup()
    {
        // An empty function removes the override, so a fixed time does not reach the next test.
        utils::Clock::setForTesting({});
        // The handle is let go before the apps it came from are deleted.
        m_db = {};
        cloud::CloudApp::deleteAllApps();
    }

    void dayStreamFollowsOneDayByPosition()
    {
        // The entries are written out of order, so the expected a, r, c shows that the stream
        // sorts by position. r shows that both stages are included, and "other" is left out
        // because of its date.
        put(QStringLiteral("c waiting queue 3"));
        put(QStringLiteral("a in_progress queue 1"));
        put(QStringLiteral("r waiting registration 2"));
        put(QStringLiteral("other waiting queue 1 2026-03-11"));
        QList<QList<QueueEntry>> lists;
        auto sub = QueueService(m_db).getQueueStreamForDate(kDay).listen(
            [&lists](const QList<QueueEntry>& l) { lists.append(l); });
        // All entries were stored before listening began, so they arrive together as one list.
        QTRY_COMPARE(lists.size(), 1);
        QCOMPARE(idsOf(lists.last()), (QStringList{"a", "r", "c"}));

        put(QStringLiteral("b waiting queue 0"));
        QTRY_COMPARE(lists.size(), 2);
        QCOMPARE(idsOf(lists.last()), (QStringList{"b", "a", "r", "c"}));

        // Ends the subscription, so the write of d must not add a third list.
        sub.reset();
        put(QStringLiteral("d waiting queue 9"));
        // A listener made after the change hears of it; by then the ended one would have too.
        QList<QueueEntry> later;
        auto witness = QueueService(m_db).getQueueStreamForDate(kDay).listen(
            [&later](const QList<QueueEntry>& l) { later = l; });
        QTRY_VERIFY(idsOf(later).contains(QStringLiteral("d")));
        QCOMPARE(lists.size(), 2);
    }

    void todayIsFixedWhenTheStreamIsMade()
    {
        put(QStringLiteral("yesterday waiting queue 1"));
        put(QStringLiteral("tomorrow waiting queue 1 2026-03-11"));
        // The stream is made ten seconds before midnight and listened to ten seconds after it. It
        // must still deliver the 10th, while getTodayQueue, called after midnight, returns the
        // 11th. The entries are named as seen from after midnight.
        utils::Clock::setForTesting([] { return QDateTime(QDate(2026, 3, 10), QTime(23, 59, 50)); });
        const QueueService::QueueStream stream = QueueService(m_db).getTodayQueueStream({.syncPublicCounts = false});
        utils::Clock::setForTesting([] { return QDateTime(QDate(2026, 3, 11), QTime(0, 0, 10)); });
        QList<QueueEntry> last;
        auto sub = stream.listen([&last](const QList<QueueEntry>& l) { last = l; });
        QTRY_COMPARE(idsOf(last), QStringList{"yesterday"});
        QCOMPARE(idsOf(testing_support::waitFor(QueueService(m_db).getTodayQueue())), QStringList{"tomorrow"});
    }

    void todayStreamRecountsUnlessAskedNot_data()
    {
        QTest::addColumn<bool>("sync");
        QTest::newRow("recount") << true;
        QTest::newRow("no recount") << false;
    }
    void todayStreamRecountsUnlessAskedNot()
    {
        QFETCH(bool, sync);
        utils::Clock::setForTesting([] { return QDateTime(QDate(2026, 3, 10), QTime(9, 0)); });
        // In the queue stage a and b count and the completed c does not, which gives 2. In
        // registration r counts and the no-show n does not, which gives 1.
        put(QStringLiteral("a in_progress queue 1"));
        put(QStringLiteral("b waiting queue 2"));
        put(QStringLiteral("c completed queue 3"));
        put(QStringLiteral("r waiting registration 1"));
        put(QStringLiteral("n no_show registration 2"));
        // Two of the three requests are pending, so pendingCount must be 2; the confirmed one is
        // not counted.
        for (const QString& status : {QStringLiteral("pending"), QStringLiteral("pending"), QStringLiteral("confirmed")})
            testing_support::waitFor(m_db.collection(QStringLiteral("reservation_requests"))
                        .add({{QStringLiteral("date"), kDay}, {QStringLiteral("status"), status}}));

        const QueueService::QueueStream stream = QueueService(m_db).getTodayQueueStream({ .syncPublicCounts = sync });
        if (!sync) {
            // The next day's stream, made afterwards, recounts the same way: once its counts are written, a recount
            // of this day would have been written as well.
            const QString nextDay = QStringLiteral("2026-03-11");
            utils::Clock::setForTesting([] { return QDateTime(QDate(2026, 3, 11), QTime(9, 0)); });
            const QueueService::QueueStream witness = QueueService(m_db).getTodayQueueStream();
            QTRY_VERIFY_WITH_TIMEOUT(read(QStringLiteral("public_schedule/") + nextDay)
                                         .value(QStringLiteral("queueUpdatedAt"))
                                         .isTimestamp(),
                10000);
            QVERIFY(!testing_support::waitFor(m_db.doc(QStringLiteral("public_schedule/") + kDay).get()).exists());
            return;
        }
        // The recount runs on without anybody listening, and writes the day's counts at once.
        QTRY_VERIFY_WITH_TIMEOUT(
            read(QStringLiteral("public_schedule/") + kDay).value(QStringLiteral("queueUpdatedAt")).isTimestamp(),
            10000);
        const cloud::ValueMap counts = read(QStringLiteral("public_schedule/") + kDay);
        QCOMPARE(counts.value(QStringLiteral("queueCount")), cloud::Value(2));
        QCOMPARE(counts.value(QStringLiteral("registrationCount")), cloud::Value(1));
        QCOMPARE(counts.value(QStringLiteral("pendingCount")), cloud::Value(2));
        QCOMPARE(counts.value(QStringLiteral("date")), cloud::Value(kDay));
        QVERIFY(counts.value(QStringLiteral("queueUpdatedAt")).isTimestamp());
    }

    void recountKeepsOtherKeysOfTheDay()
    {
        // The stored count of 7 is wrong on purpose. A recount must replace it with 1, not add to
        // it, and takenSlots must survive, which it would not if the whole document were
        // overwritten.
        testing_support::waitFor(m_db.doc(QStringLiteral("public_schedule/") + kDay)
                    .set({{QStringLiteral("takenSlots"), cloud::ValueList{QStringLiteral("09:00")}},
                          {QStringLiteral("queueCount"), 7}}));
        put(QStringLiteral("a waiting queue 1"));
        testing_support::waitFor(QueueService(m_db).syncPublicQueueCounts(kDay));
        const cloud::ValueMap counts = read(QStringLiteral("public_schedule/") + kDay);
        QCOMPARE(counts.value(QStringLiteral("queueCount")), cloud::Value(1));
        QCOMPARE(counts.value(QStringLiteral("takenSlots")), cloud::Value(cloud::ValueList{QStringLiteral("09:00")}));
    }

    void recountNeverFails()
    {
        // waitFor passes on an exception from the task, so getting beyond the next line shows that
        // the recount kept the failure to itself.
        m_db.setSimulatedFailure(QStringLiteral("unavailable"));
        testing_support::waitFor(QueueService(m_db).syncPublicQueueCounts(kDay));
        // The failure has to be switched off first, or the read that checks for a missing document
        // would fail too.
        m_db.setSimulatedFailure(std::nullopt);
        QVERIFY(!testing_support::waitFor(m_db.doc(QStringLiteral("public_schedule/") + kDay).get()).exists());
    }

    void streamErrorsReachTheListener()
    {
        std::optional<QString> code;
        auto sub = QueueService(m_db).getQueueStreamForDate(kDay).listen(
            {}, [&code](const cloud::CloudError& e) { code = e.code(); });
        // The failure begins after listen(), so it has to reach a listener that is already
        // registered.
        m_db.setSimulatedFailure(QStringLiteral("permission-denied"));
        QTRY_COMPARE(code, std::optional<QString>(QStringLiteral("permission-denied")));
        m_db.setSimulatedFailure(std::nullopt);
    }

    void aMisreadEntryIsAnErrorAndTheStreamGoesOn()
    {
        cloud::ValueMap bad = entryDoc(QStringLiteral("a waiting queue 1"));
        // Text where a number belongs makes the entry unreadable, and the listener gets this as a
        // single "internal" error.
        bad.insert(QStringLiteral("position"), QStringLiteral("first"));
        testing_support::waitFor(m_db.doc(QStringLiteral("queue/a")).set(bad));
        QStringList errors;
        QList<QueueEntry> last;
        auto sub = QueueService(m_db).getQueueStreamForDate(kDay).listen(
            [&last](const QList<QueueEntry>& l) { last = l; },
            [&errors](const cloud::CloudError& e) { errors.append(e.code()); });
        QTRY_COMPARE(errors, QStringList{QStringLiteral("internal")});
        // Replaces the broken document under the same id. The same subscription must then deliver
        // the entry, so the error did not end the stream.
        put(QStringLiteral("a waiting queue 1"));
        QTRY_COMPARE(idsOf(last), QStringList{"a"});
    }

    // An entry counts while it is waiting or in progress, so a counter moves only when a change
    // enters or leaves that pair: waiting to in_progress gives 0, in_progress to completed gives
    // -1, and completed to in_progress gives +1. The counter that moves is the one of the entry's
    // stage. The last column names the time key that must be written, or is empty if there is
    // none.
    void statusChangesMoveTheCounters_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("queueDelta");
        QTest::addColumn<int>("registrationDelta");
        QTest::addColumn<QString>("stamped");
        QTest::newRow("start") << "waiting" << "queue" << "in_progress" << 0 << 0 << "startedAt";
        QTest::newRow("finish") << "in_progress" << "queue" << "completed" << -1 << 0 << "completedAt";
        QTest::newRow("back in") << "completed" << "queue" << "in_progress" << 1 << 0 << "startedAt";
        // A status already so keeps the time it was stamped with (a completion kept during a cut lands before the
        // visit's journal says it again): nothing is written.
        QTest::newRow("start again") << "in_progress" << "queue" << "in_progress" << 0 << 0 << "";
        QTest::newRow("finish again") << "completed" << "queue" << "completed" << 0 << 0 << "";
        QTest::newRow("no show") << "waiting" << "registration" << "no_show" << 0 << -1 << "";
        QTest::newRow("no show back") << "no_show" << "registration" << "waiting" << 0 << 1 << "";
    }
    void statusChangesMoveTheCounters()
    {
        QFETCH(QString, from);
        QFETCH(QString, stage);
        QFETCH(QString, to);
        QFETCH(int, queueDelta);
        QFETCH(int, registrationDelta);
        QFETCH(QString, stamped);
        // For the row "finish" this stores "e in_progress queue 4". No counts exist for the day
        // yet, so afterwards each counter equals its change, here a queueCount of -1.
        put(QStringLiteral("e %1 %2 4").arg(from, stage));
        testing_support::waitFor(QueueService(m_db).updateStatus(QStringLiteral("e"), to));

        const cloud::ValueMap doc = read(QStringLiteral("queue/e"));
        QCOMPARE(doc.value(QStringLiteral("status")), cloud::Value(to));
        // The stored entry starts with neither key, so a key found here was written by
        // updateStatus.
        for (const QString& key : {QStringLiteral("startedAt"), QStringLiteral("completedAt")})
            QCOMPARE(doc.contains(key), key == stamped);
        // A change of 0 expects no value at all, not a stored 0: a counter that does not move must
        // not be written.
        const auto expected = [](int delta) {
            return delta ? std::optional<cloud::Value>(cloud::Value(delta)) : std::nullopt;
        };
        QCOMPARE(counter(kDay, QStringLiteral("queueCount")), expected(queueDelta));
        QCOMPARE(counter(kDay, QStringLiteral("registrationCount")), expected(registrationDelta));
    }

    // Unlike the setters, updateStatus ends quietly for an unknown id. It must create neither the
    // entry nor the day's counts.
    void statusOfAMissingEntryIsNoError()
    {
        testing_support::waitFor(QueueService(m_db).updateStatus(QStringLiteral("gone"), QStringLiteral("completed")));
        QVERIFY(!testing_support::waitFor(m_db.doc(QStringLiteral("queue/gone")).get()).exists());
        QVERIFY(!testing_support::waitFor(m_db.doc(QStringLiteral("public_schedule/") + kDay).get()).exists());
    }

    // The rows show how the fields depend on each other. Turning the follow-up off also clears the
    // price, and a price of 50 ends both the follow-up and the free visit. A price of 0 or a
    // cleared price leaves both flags true. An expected cloud::Value() stands for no price.
    void settersWriteTheirKeys_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("followUp"); // expected after the call; "" = untouched (true)
        QTest::addColumn<cloud::Value>("price");
        QTest::addColumn<bool>("freeVisit");
        QTest::newRow("follow-up on") << "followUp on" << "true" << cloud::Value(0) << true;
        QTest::newRow("follow-up off") << "followUp off" << "false" << cloud::Value() << true;
        QTest::newRow("price 0") << "price 0" << "true" << cloud::Value(0.0) << true;
        QTest::newRow("price 50") << "price 50" << "false" << cloud::Value(50.0) << false;
        QTest::newRow("price cleared") << "price none" << "true" << cloud::Value() << true;
    }
    void settersWriteTheirKeys()
    {
        QFETCH(QString, op);
        QFETCH(QString, followUp);
        QFETCH(cloud::Value, price);
        QFETCH(bool, freeVisit);
        cloud::ValueMap doc = entryDoc(QStringLiteral("e waiting queue 1"));
        doc.insert(QStringLiteral("followUp"), true);
        doc.insert(QStringLiteral("freeVisit"), true);
        // No row expects 10, so a price that the setter failed to change is noticed.
        doc.insert(QStringLiteral("priceOverride"), 10.0);
        testing_support::waitFor(m_db.doc(QStringLiteral("queue/e")).set(doc));

        const QueueService service(m_db);
        // Takes what follows the first space: "on" from "followUp on", "50" from "price 50". The
        // word "none" becomes an empty optional, which clears the price, whereas "0" is a real
        // price.
        const QString arg = op.section(QLatin1Char(' '), 1);
        if (op.startsWith(QStringLiteral("followUp")))
            testing_support::waitFor(service.setFollowUp(QStringLiteral("e"), arg == QStringLiteral("on")));
        else
            testing_support::waitFor(service.setPriceOverride(QStringLiteral("e"), arg == QStringLiteral("none")
                                                                     ? std::nullopt
                                                                     : std::optional<double>(arg.toDouble())));
        const cloud::ValueMap after = read(QStringLiteral("queue/e"));
        QCOMPARE(after.value(QStringLiteral("followUp")), cloud::Value(followUp == QStringLiteral("true")));
        QCOMPARE(after.value(QStringLiteral("priceOverride")), price);
        QCOMPARE(after.value(QStringLiteral("freeVisit")), cloud::Value(freeVisit));
    }

    // A setter must report an unknown id as "not-found". QFAIL is reached only if the call ends
    // without an exception.
    void settersOfAMissingEntryFail()
    {
        try {
            testing_support::waitFor(QueueService(m_db).setDoctor(QStringLiteral("gone"), QStringLiteral("d1"), QStringLiteral("Dr")));
            QFAIL("no error");
        } catch (const cloud::CloudError& e) {
            QCOMPARE(e.code(), QStringLiteral("not-found"));
        }
    }

    void rangeHoldsQueueStageOfTheDaysBetween()
    {
        // Both ends of the range are included, so the 10th and the 12th are found and the 9th and
        // the 13th are not. "reg" lies inside the range but in the wrong stage, while "last" shows
        // that completed entries are returned too.
        put(QStringLiteral("before waiting queue 1 2026-03-09"));
        put(QStringLiteral("first waiting queue 1 2026-03-10"));
        put(QStringLiteral("reg waiting registration 1 2026-03-11"));
        put(QStringLiteral("last completed queue 2 2026-03-12"));
        put(QStringLiteral("after waiting queue 1 2026-03-13"));
        QStringList ids = idsOf(testing_support::waitFor(QueueService(m_db).getEntriesForRange(kDay, QStringLiteral("2026-03-12"))));
        // The order of the result is not part of this check, so the ids are sorted before
        // comparing.
        ids.sort();
        QCOMPARE(ids, (QStringList{"first", "last"}));
    }

    void positionsOfAnAddAtTheTop()
    {
        // The day mixes statuses and stages, so each helper has entries it must pass over.
        const QList<QueueEntry> day{entry(QStringLiteral("A in_progress queue 1")),
                                    entry(QStringLiteral("B waiting queue 2")),
                                    entry(QStringLiteral("C waiting queue 4")),
                                    entry(QStringLiteral("D completed queue 5")),
                                    entry(QStringLiteral("R waiting registration 9"))};
        const QString queue = models::QueueStage::queue;
        // A is in progress and is skipped, so the first waiting entry is B at position 2.
        QCOMPARE(QueueService::_firstWaitingPosition(day, queue), std::optional<int>(2));
        // Each waiting entry of the stage moves down by two: B from 2 to 4 and C from 4 to 6. This
        // frees position 2 for a new first entry. A, D and R are not in the map, so they keep
        // their places.
        QCOMPARE(QueueService::_shiftDownForNewFirst(day, queue), (QMap<QString, int>{{"B", 4}, {"C", 6}}));
        // One more than the highest position in the stage, whatever the status: the completed D at
        // 5 gives 6. Registration has R at 9, which gives 10, and an empty day starts at 1.
        QCOMPARE(QueueService::_nextPositionIn(day, queue), 6);
        QCOMPARE(QueueService::_nextPositionIn(day, QStringLiteral("registration")), 10);
        QCOMPARE(QueueService::_nextPositionIn({}, queue), 1);

        // With only an entry in progress there is no waiting position to take, and nothing has to
        // move.
        const QList<QueueEntry> nobodyWaiting{entry(QStringLiteral("A in_progress queue 3"))};
        QCOMPARE(QueueService::_firstWaitingPosition(nobodyWaiting, queue), std::nullopt);
        QVERIFY(QueueService::_shiftDownForNewFirst(nobodyWaiting, queue).isEmpty());
    }
};

ORVANE_TEST(QueueServiceTest)
#include "queue_service_test.moc"
