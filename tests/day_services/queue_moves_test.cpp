/*
 * Exercises what can happen to entries that are already stored: admission from registration,
 * return to waiting, swapping places, moving to another day, dismissal, removal together with
 * payments, and the offer to carry over an earlier day. Entries are seeded from short specs,
 * fetched with entry() so that the service receives their stored state, and fetched again to see
 * the result. Seeding does not touch the counters, so an expected count is the change from 0 and
 * may be negative. init() gives each test or data row a fresh clinic with the clock on kMoveDay,
 * and cleanup() resets process-wide state.
 */
#include "day_fixture.h"
#include "services/queue/queue_service.h"
#include "support/test_registry.h"

#include <QTest>

using models::QueueEntry;
using services::QueueService;
namespace ts = testing_support;
namespace df = day_fixture;

namespace {

const QString kMoveDay = QStringLiteral("2026-03-10");
const QString kNextDay = QStringLiteral("2026-03-11");

} // namespace

class QueueMovesTest : public QObject {
    Q_OBJECT
    cloud::Database m_db;

    // The entry must exist, as the optional is dereferenced unchecked; use df::exists for one that
    // may be gone. The result is a copy from that moment, so fetch it again after each change.
    QueueEntry entry(const QString& id)
    {
        return *ts::waitFor(QueueService(m_db).getEntry(id));
    }
    qint64 count(const QString& day, const QString& key) { return df::counter(m_db, day, key); }

private slots:
    void init()
    {
        m_db = df::freshClinic();
        df::setLocalNow(df::at(kMoveDay));
    }
    void cleanup()
    {
        df::resetProcessState();
        m_db = {};
    }

    // The seeded queue holds positions 1, 3 and 4, so 5 means "placed last". The deltas follow one
    // rule: waiting and in-progress entries are counted in their stage, the other statuses used
    // here are not.
    void admitAndReturn_data()
    {
        QTest::addColumn<QString>("spec");
        QTest::addColumn<bool>("admit"); // moveToQueue, else returnToQueue
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("queueDelta");
        QTest::addColumn<int>("registrationDelta");
        QTest::newRow("admit waiting registration") << "r waiting registration 1" << true << 5 << 1 << -1;
        // The no-show had already left the registration count, so admitting it raises the queue
        // and takes nothing away.
        QTest::newRow("admit no-show registration") << "r no_show registration 1" << true << 5 << 1 << 0;
        // A completed patient does not get the old place 2 back but goes last, and is counted
        // again.
        QTest::newRow("return completed") << "r completed queue 2" << false << 5 << 1 << 0;
        // This entry never left the count and still holds 2, so just its status goes back to
        // waiting.
        QTest::newRow("return in progress keeps its place") << "r in_progress queue 2" << false << 2 << 0 << 0;
        // returnToQueue also takes an entry from registration, with the same result as admitting
        // it.
        QTest::newRow("return waiting registration") << "r waiting registration 1" << false << 5 << 1 << -1;
    }
    void admitAndReturn()
    {
        QFETCH(QString, spec);
        QFETCH(bool, admit);
        QFETCH(int, position);
        QFETCH(int, queueDelta);
        QFETCH(int, registrationDelta);
        // Position 2 is left open for the queue specs of the rows. The dismissed q4 still holds 4,
        // which is why the next free number is 5 and not 4.
        for (const QString& s : {QStringLiteral("q1 completed queue 1"), QStringLiteral("q3 waiting queue 3"),
                                 QStringLiteral("q4 dismissed queue 4")})
            df::putEntry(m_db, s, kMoveDay);
        df::putEntry(m_db, spec, kMoveDay);
        const QueueEntry e = entry(QStringLiteral("r"));
        // Just the chosen branch of the conditional is evaluated, so one of the two calls is made
        // per row.
        ts::waitFor(admit ? QueueService(m_db).moveToQueue(e) : QueueService(m_db).returnToQueue(e));
        const QueueEntry after = entry(QStringLiteral("r"));
        QCOMPARE(after.stage, models::QueueStage::queue);
        QCOMPARE(after.status, models::QueueStatus::waiting);
        QCOMPARE(after.position, position);
        QCOMPARE(count(kMoveDay, QStringLiteral("queueCount")), queueDelta);
        QCOMPARE(count(kMoveDay, QStringLiteral("registrationCount")), registrationDelta);
    }

    void reorderSwapsWithinTheStage()
    {
        for (const QString& s : {QStringLiteral("a waiting queue 1"), QStringLiteral("b no_show queue 2"),
                                 QStringLiteral("c completed queue 3"), QStringLiteral("d waiting queue 4"),
                                 QStringLiteral("x waiting registration 1")})
            df::putEntry(m_db, s, kMoveDay);
        // True moves an entry towards the front. `a` is already first, and `x` is alone in
        // registration and has nobody behind it, so both calls answer false.
        QVERIFY(!ts::waitFor(QueueService(m_db).reorder(entry(QStringLiteral("a")), true)));
        QVERIFY(!ts::waitFor(QueueService(m_db).reorder(entry(QStringLiteral("x")), false)));
        // The no-show takes part; the completed entry does not.
        QVERIFY(ts::waitFor(QueueService(m_db).reorder(entry(QStringLiteral("d")), true)));
        // d and b have exchanged their numbers 4 and 2. The completed c at 3 was passed over, so
        // the neighbour is the nearest entry taking part, not the nearest number.
        QCOMPARE(entry(QStringLiteral("d")).position, 2);
        QCOMPARE(entry(QStringLiteral("b")).position, 4);
    }

    void moveToDateKeepsOrderAndCounts()
    {
        // The target day already has position 7 in use, so the three moved entries should follow
        // as 8, 9 and 10 in the order they are passed.
        for (const QString& s : {QStringLiteral("t7 waiting queue 7 2026-03-11"),
                                 QStringLiteral("a waiting queue 1 2026-03-09"), QStringLiteral("b in_progress queue 2 2026-03-09"),
                                 QStringLiteral("c no_show queue 3 2026-03-09")})
            df::putEntry(m_db, s, kMoveDay);
        // Makes `a` an entry that was moved once before. Its first origin, 5 March, must survive
        // the second move, while `c`, moved for the first time, records 9 March.
        ts::waitFor(m_db.doc(QStringLiteral("queue/a")).update(cloud::ValueMap{{QStringLiteral("movedFrom"), QStringLiteral("2026-03-05")}}));
        const QList<QueueEntry> moving{entry(QStringLiteral("a")), entry(QStringLiteral("b")), entry(QStringLiteral("c"))};
        const QueueService::MoveResult result = ts::waitFor(QueueService(m_db).moveToDate(moving, kNextDay));
        QCOMPARE(result.moved, 3);
        QCOMPARE(result.skipped, 0);
        QCOMPARE(entry(QStringLiteral("a")).position, 8);
        QCOMPARE(entry(QStringLiteral("b")).position, 9);
        QCOMPARE(entry(QStringLiteral("c")).position, 10);
        QCOMPARE(*entry(QStringLiteral("a")).movedFrom, QStringLiteral("2026-03-05"));
        QCOMPARE(*entry(QStringLiteral("c")).movedFrom, QStringLiteral("2026-03-09"));
        // b was in progress on the old day; on the new day it has no start time.
        QVERIFY(!entry(QStringLiteral("b")).startedAt);
        QCOMPARE(count(QStringLiteral("2026-03-09"), QStringLiteral("queueCount")), -2); // the no-show was not counted
        // Three arrive although two were subtracted from the old day: the no-show counts again on
        // the day it is moved to.
        QCOMPARE(count(kNextDay, QStringLiteral("queueCount")), 3);
    }

    void moveToDateSkipsAndRefuses()
    {
        // p1 already waits on the target day. Moving the old entry there would queue the patient
        // twice, so it is skipped and keeps its date, and the call itself does not fail.
        df::putEntry(m_db, QStringLiteral("today waiting queue 1 2026-03-11 p1"), kMoveDay);
        df::putEntry(m_db, QStringLiteral("old waiting queue 4 2026-03-10 p1"), kMoveDay);
        const QueueService::MoveResult result
            = ts::waitFor(QueueService(m_db).moveToDate({entry(QStringLiteral("old"))}, kNextDay));
        QCOMPARE(result.moved, 0);
        QCOMPARE(result.skipped, 1);
        QCOMPARE(entry(QStringLiteral("old")).date, kMoveDay);

        // Closed only now, because the first move had to find the day open. That move may have
        // left the settings in the cache, and without the clear below the second one could still
        // see an open day.
        ts::waitFor(m_db.doc(QStringLiteral("clinic_settings/config")).set({{QStringLiteral("offDates"), cloud::ValueList{kNextDay}}}));
        services::ClinicConfigCache::clear(); // as after this window's copy expired
        df::putEntry(m_db, QStringLiteral("other waiting queue 5"), kMoveDay);
        // A closed target day fails the whole call, unlike a patient who is already there, who is
        // merely skipped.
        QCOMPARE(df::failureOf(QueueService(m_db).moveToDate({entry(QStringLiteral("other"))}, kNextDay)),
                 QStringLiteral("clinic_closed_day_off"));
        QCOMPARE(entry(QStringLiteral("other")).date, kMoveDay);
    }

    void dismissWritesOneCounterChangePerDay()
    {
        // One call covers two days and both stages. On 9 March `a` lowers the queue by one and `b`
        // the registration by one; `c` is dismissed but was not counted as a no-show; `d` lowers
        // 10 March.
        for (const QString& s : {QStringLiteral("a waiting queue 1 2026-03-09"), QStringLiteral("b waiting registration 1 2026-03-09"),
                                 QStringLiteral("c no_show queue 2 2026-03-09"), QStringLiteral("d in_progress queue 1 2026-03-10")})
            df::putEntry(m_db, s, kMoveDay);
        ts::waitFor(QueueService(m_db).dismiss({entry(QStringLiteral("a")), entry(QStringLiteral("b")),
                                            entry(QStringLiteral("c")), entry(QStringLiteral("d"))}));
        QCOMPARE(count(QStringLiteral("2026-03-09"), QStringLiteral("queueCount")), -1);
        QCOMPARE(count(QStringLiteral("2026-03-09"), QStringLiteral("registrationCount")), -1);
        QCOMPARE(count(kMoveDay, QStringLiteral("queueCount")), -1);
        QCOMPARE(entry(QStringLiteral("c")).status, models::QueueStatus::dismissed);
    }

    // Each payment that stays differs from the visit's money in one respect: `sale` in type,
    // `older` in day, `other` in patient. Visit and treatment payments of p1 on that day go with
    // the entry.
    void removalTakesOnlyTheVisitsMoneyOfThatDay()
    {
        // Deleting payments along with an entry needs an administrator, as the next test shows.
        df::signInAs(models::Roles::admin);
        df::putEntry(m_db, QStringLiteral("e waiting queue 1 2026-03-10 p1"), kMoveDay);
        df::putPayment(m_db, QStringLiteral("fee"), QStringLiteral("p1"), QStringLiteral("visit"), kMoveDay, 100);
        df::putPayment(m_db, QStringLiteral("proc"), QStringLiteral("p1"), QStringLiteral("treatment"), kMoveDay, 50);
        df::putPayment(m_db, QStringLiteral("sale"), QStringLiteral("p1"), QStringLiteral("sale"), kMoveDay, 70);
        df::putPayment(m_db, QStringLiteral("older"), QStringLiteral("p1"), QStringLiteral("visit"), QStringLiteral("2026-03-01"), 100);
        df::putPayment(m_db, QStringLiteral("other"), QStringLiteral("p2"), QStringLiteral("visit"), kMoveDay, 100);
        ts::waitFor(QueueService(m_db).removeFromQueue(QStringLiteral("e")));
        QVERIFY(!df::exists(m_db, QStringLiteral("queue/e")));
        QVERIFY(!df::exists(m_db, QStringLiteral("payments/fee")));
        QVERIFY(!df::exists(m_db, QStringLiteral("payments/proc")));
        QVERIFY(df::exists(m_db, QStringLiteral("payments/sale")));
        QVERIFY(df::exists(m_db, QStringLiteral("payments/older")));
        QVERIFY(df::exists(m_db, QStringLiteral("payments/other")));
        QCOMPARE(count(kMoveDay, QStringLiteral("queueCount")), -1);
        ts::waitFor(QueueService(m_db).removeFromQueue(QStringLiteral("e"))); // gone: no error
    }

    void removalWithMoneyIsForAdministrators()
    {
        if (df::onPostgres())
            QSKIP("the server's tester is an administrator");
        df::signInAs(models::Roles::receptionist);
        // p1 has a visit fee that would be deleted with the entry, so a receptionist is refused.
        // p2 has just a sale, which removal leaves alone, so the same role may remove that entry.
        df::putEntry(m_db, QStringLiteral("paid waiting queue 1 2026-03-10 p1"), kMoveDay);
        df::putEntry(m_db, QStringLiteral("free waiting queue 2 2026-03-10 p2"), kMoveDay);
        df::putPayment(m_db, QStringLiteral("fee"), QStringLiteral("p1"), QStringLiteral("visit"), kMoveDay, 100);
        df::putPayment(m_db, QStringLiteral("sale"), QStringLiteral("p2"), QStringLiteral("sale"), kMoveDay, 70);
        QCOMPARE(df::failureOf(QueueService(m_db).removeFromQueue(QStringLiteral("paid"))), QStringLiteral("permission-denied"));
        // The refusal must come before anything is deleted: entry and fee are both still there.
        QVERIFY(df::exists(m_db, QStringLiteral("queue/paid")));
        QVERIFY(df::exists(m_db, QStringLiteral("payments/fee")));
        ts::waitFor(QueueService(m_db).removeFromQueue(QStringLiteral("free")));
        QVERIFY(!df::exists(m_db, QStringLiteral("queue/free")));
    }

    void carryOverLooksAtTheLastActiveDayOnly()
    {
        // 5 March has a patient still waiting, but 8 March is the later day with entries. As
        // everybody there is finished, nothing is offered, and the search does not go further
        // back.
        df::putEntry(m_db, QStringLiteral("old waiting queue 1 2026-03-05"), kMoveDay);
        df::putEntry(m_db, QStringLiteral("done completed queue 1 2026-03-08"), kMoveDay);
        df::putEntry(m_db, QStringLiteral("gone dismissed queue 2 2026-03-08"), kMoveDay);
        QCOMPARE(*ts::waitFor(QueueService(m_db).lastActiveDate(kMoveDay)), QStringLiteral("2026-03-08"));
        QVERIFY(!ts::waitFor(QueueService(m_db).getCarryOver(kMoveDay)));

        // These make 9 March the last active day. q2 is stored before q1, so finding q1 first
        // shows that the offer is sorted by position; the no-show in registration is offered too.
        df::putEntry(m_db, QStringLiteral("r no_show registration 1 2026-03-09"), kMoveDay);
        df::putEntry(m_db, QStringLiteral("q2 waiting queue 2 2026-03-09"), kMoveDay);
        df::putEntry(m_db, QStringLiteral("q1 in_progress queue 1 2026-03-09"), kMoveDay);
        const QueueService::CarryOver offer = *ts::waitFor(QueueService(m_db).getCarryOver(kMoveDay));
        QCOMPARE(offer.date, QStringLiteral("2026-03-09"));
        QCOMPARE(offer.queue.size(), 2);
        QCOMPARE(offer.queue.first().id, QStringLiteral("q1"));
        QCOMPARE(offer.registration.size(), 1);
        // The given day itself does not count: 5 March has an entry, yet nothing lies before it,
        // so there is no result.
        QVERIFY(!ts::waitFor(QueueService(m_db).lastActiveDate(QStringLiteral("2026-03-05"))));
    }
};

ORVANE_TEST(QueueMovesTest)
#include "queue_moves_test.moc"
