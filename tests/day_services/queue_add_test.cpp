/*
 * Checks how an entry gets into a day's queue and what happens to it afterwards: its position and
 * ticket, the refusals, the free-revisit decision, the status counters and the live list of today.
 * Tests seed documents through day_fixture, call QueueService, and read the stored documents or
 * counters back. add() is the short route to addToQueue; tests that expect a refusal call the
 * service themselves so that the failure can be caught. Tests about two computers open a second
 * app with the same project id. The clock and the pause hook belong to the whole process, so
 * cleanup() has to undo them.
 */
#include "day_fixture.h"
#include "services/queue/queue_service.h"
#include "support/test_registry.h"
#include "utils/clock_changes.h"

#include <QCoroTimer>
#include <QTest>
#include <chrono>

using models::QueueEntry;
using services::QueueService;
namespace ts = testing_support;
namespace df = day_fixture;

namespace {

// The weekday matters: the tests for weekly days off store the number 2 for it, so another date
// here needs a matching number there.
const QString kAddDay = QStringLiteral("2026-03-10"); // a Tuesday

// Keyed by patient name, so two entries with one name would fold into one; the rows use distinct
// names. Comparing whole maps also catches an entry that is missing or was not expected, while the
// order of the list plays no part.
QMap<QString, int> positionsOf(const QList<QueueEntry>& entries)
{
    QMap<QString, int> positions;
    for (const QueueEntry& e : entries)
        positions.insert(e.patientName, e.position);
    return positions;
}

} // namespace

class QueueAddTest : public QObject {
    Q_OBJECT
    cloud::Database m_db;

    // Waits for the add to finish and returns the new entry's id. Options without a day get
    // kAddDay, and without a patient id the entry is a walk-in that points to no patient document.
    QString add(const QString& name, QueueService::AddOptions options = {}, std::optional<QString> patientId = {})
    {
        if (!options.dateStr)
            options.dateStr = kAddDay;
        return ts::waitFor(QueueService(m_db).addToQueue(QStringLiteral("desk"), patientId, name, QString(), options));
    }

private slots:
    // Qt Test runs init() and cleanup() around every data row as well as every plain test, so
    // counters start afresh in each row and an expected count covers that row alone.
    void init()
    {
        m_db = df::freshClinic();
        df::setLocalNow(df::at(kAddDay));
    }
    void cleanup()
    {
        // The hook is static and outlives the test object. It is emptied here rather than at the
        // end of the test that sets it, because a failed QCOMPARE returns from that test early and
        // later adds would still pause.
        QueueService::_setPauseBeforeAddWritesForTesting({});
        df::resetProcessState();
        m_db = {};
    }

    // A spec reads "name status stage position"; the first word serves as both document id and
    // patient name. `expected` lists the whole day after the add, old entries included.
    void positionsAndAddAtTop_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<bool>("atTop");
        QTest::addColumn<QString>("expected"); // name=position ...
        QTest::newRow("first of the day") << QStringList{} << false << "New=1";
        // Finished entries keep their numbers, so the next one is counted from the highest
        // position and not from the number of patients left: 1 and 3 are taken, New gets 4.
        QTest::newRow("after completed and dismissed")
            << QStringList{"A completed queue 1", "B dismissed queue 3"} << false << "A=1 B=3 New=4";
        // The add goes to the queue stage, where nothing is stored yet, so the 7 in registration
        // has no influence and New starts at 1.
        QTest::newRow("stages count apart")
            << QStringList{"A waiting registration 7"} << false << "A=7 New=1";
        // The top is the place of the first waiting patient, not position 1. New takes B's 2, and
        // the waiting B and C move back by two, from 2 to 4 and from 4 to 6. A in progress and D
        // completed keep 1 and 5.
        QTest::newRow("at top shifts only the waiting")
            << QStringList{"A in_progress queue 1", "B waiting queue 2", "C waiting queue 4", "D completed queue 5"}
            << true << "A=1 B=4 C=6 D=5 New=2";
        // With no waiting entry to go in front of, atTop falls back to the ordinary rule: the
        // highest position is 5, so New gets 6.
        QTest::newRow("at top with nobody waiting goes last")
            << QStringList{"A in_progress queue 1", "D completed queue 5"} << true << "A=1 D=5 New=6";
    }
    void positionsAndAddAtTop()
    {
        QFETCH(QStringList, existing);
        QFETCH(bool, atTop);
        QFETCH(QString, expected);
        for (const QString& spec : existing)
            df::putEntry(m_db, spec, kAddDay);
        QueueService::AddOptions options;
        options.atTop = atTop;
        add(QStringLiteral("New"), options);
        QMap<QString, int> wanted;
        // "A=1 B=3 New=4" is cut at the blanks and then at "=". A number that cannot be read
        // becomes 0 and so shows up as a mismatch.
        for (const QString& pair : expected.split(QLatin1Char(' ')))
            wanted.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1).toInt());
        QCOMPARE(positionsOf(ts::waitFor(QueueService(m_db).getQueueForDate(kAddDay))), wanted);
        // Seeded entries are written without touching the counter, so it reads 1 after the single
        // add, however many entries the row started with.
        QCOMPARE(df::counter(m_db, kAddDay, QStringLiteral("queueCount")), 1);
    }

    // Adds three kinds of patient in turn: one with a file number, which becomes the ticket; a
    // walk-in without a patient document; and one whose document has no number. The last two get a
    // four-digit ticket.
    void writesTheEntryWithTicketAndCounter()
    {
        ts::waitFor(m_db.doc(QStringLiteral("patients/p1")).set({{QStringLiteral("patientNumber"), QStringLiteral("F-77")}}));
        QueueService::AddOptions started;
        // An entry may start directly in progress. It then needs its start time at once, and it
        // counts in queueCount just as a waiting one does.
        started.initialStatus = models::QueueStatus::inProgress;
        const QString id = add(QStringLiteral("Sara"), started, QStringLiteral("p1"));
        const cloud::ValueMap doc = df::read(m_db, QStringLiteral("queue/") + id);
        QCOMPARE(doc.value(QStringLiteral("ticketNumber")).toString(), QStringLiteral("F-77"));
        QCOMPARE(doc.value(QStringLiteral("patientNumber")).toString(), QStringLiteral("F-77"));
        QVERIFY(doc.value(QStringLiteral("startedAt")).isTimestamp());
        QVERIFY(doc.value(QStringLiteral("priceOverride")).isNull());
        QCOMPARE(doc.value(QStringLiteral("followUp")).toBool(), false);
        QCOMPARE(df::counter(m_db, kAddDay, QStringLiteral("queueCount")), 1);

        QueueService::AddOptions registration;
        registration.stage = models::QueueStage::registration;
        const QString walkIn = add(QStringLiteral("Walk-in"), registration);
        // toInt() gives 0 for a missing or non-numeric ticket, which falls outside the range
        // checked next.
        const int ticket = df::read(m_db, QStringLiteral("queue/") + walkIn).value(QStringLiteral("ticketNumber")).toString().toInt();
        QVERIFY(ticket >= 1000 && ticket <= 9999);
        // Read before the next registration is added, since that one goes to the same counter.
        QCOMPARE(df::counter(m_db, kAddDay, QStringLiteral("registrationCount")), 1);
        // A patient whose document holds no file number gets a ticket from the clock, not a made-up number.
        ts::waitFor(m_db.doc(QStringLiteral("patients/p2")).set({{QStringLiteral("fullName"), QStringLiteral("Dana")}}));
        const QString unnumbered = add(QStringLiteral("Dana"), registration, QStringLiteral("p2"));
        const cloud::ValueMap dana = df::read(m_db, QStringLiteral("queue/") + unnumbered);
        // The clock ticket goes into ticketNumber alone; patientNumber stays null, so it cannot
        // pass for a real file number.
        QVERIFY(dana.value(QStringLiteral("patientNumber")).isNull());
        const int danaTicket = dana.value(QStringLiteral("ticketNumber")).toString().toInt();
        QVERIFY(danaTicket >= 1000 && danaTicket <= 9999);
    }

    // An empty configKey means no settings are written, and an empty `expected` means the add must
    // succeed. The last two words of a spec are the entry's day and patient id, here p1, the
    // patient whom refusals() adds.
    void refusals_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("configKey");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("day");
        QTest::addColumn<QString>("expected");
        // The check goes by patient and day across the stages: p1 waits in registration, and an
        // add to the queue stage is refused all the same.
        QTest::newRow("waiting in registration blocks the queue stage")
            << QStringList{"A waiting registration 1 2026-03-10 p1"} << QString() << "waiting" << kAddDay
            << "already_in_queue";
        // A finished visit leaves the patient free to be queued again on the same day.
        QTest::newRow("completed does not block") << QStringList{"A completed queue 1 2026-03-10 p1"} << QString()
                                                  << "waiting" << kAddDay << "";
        QTest::newRow("dismissed does not block") << QStringList{"A dismissed queue 1 2026-03-10 p1"} << QString()
                                                  << "waiting" << kAddDay << "";
        QTest::newRow("weekly day off") << QStringList{} << "weeklyOffDays" << "waiting" << kAddDay
                                        << "clinic_closed_day_off";
        QTest::newRow("listed closed day") << QStringList{} << "offDates" << "waiting" << kAddDay
                                           << "clinic_closed_day_off";
        // An entry can begin as waiting or in progress, as other tests here do, but not as already
        // completed.
        QTest::newRow("bad initial status") << QStringList{} << QString() << "completed" << kAddDay
                                            << "invalid_argument";
        // 30 February has the shape of a day key but is not on the calendar, so a check of the
        // pattern alone would let it through.
        QTest::newRow("day that is not a date") << QStringList{} << QString() << "waiting" << "2026-02-30"
                                                << "invalid_argument";
    }
    void refusals()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, configKey);
        QFETCH(QString, status);
        QFETCH(QString, day);
        QFETCH(QString, expected);
        for (const QString& spec : existing)
            df::putEntry(m_db, spec, kAddDay);
        // The two settings hold different things: weeklyOffDays has weekday numbers, with 2 for
        // the Tuesday of kAddDay, while offDates has day keys.
        if (configKey == QLatin1String("weeklyOffDays"))
            ts::waitFor(m_db.doc(QStringLiteral("clinic_settings/config")).set({{configKey, cloud::ValueList{2}}}));
        else if (!configKey.isEmpty())
            ts::waitFor(m_db.doc(QStringLiteral("clinic_settings/config")).set({{configKey, cloud::ValueList{kAddDay}}}));
        QueueService::AddOptions options;
        options.dateStr = day;
        options.initialStatus = status;
        // failureOf takes the task before it is awaited and gives the text of its failure, or an
        // empty string when it succeeds.
        const QString failure = df::failureOf(
            QueueService(m_db).addToQueue(QStringLiteral("desk"), QStringLiteral("p1"), QStringLiteral("B"), QString(), options));
        QCOMPARE(failure, expected);
        // A refused add must leave nothing behind, so the day still has just its seeded entries.
        // Rows that succeed are left out because they hold one entry more.
        if (!expected.isEmpty())
            QCOMPARE(ts::waitFor(QueueService(m_db).getQueueForDate(kAddDay)).size(), existing.size());
    }

    // kAddDay is made both a weekly day off and a listed open date. Getting an id back shows that
    // the single date outranks the weekly rule.
    void openDateWinsOverWeeklyDayOff()
    {
        ts::waitFor(m_db.doc(QStringLiteral("clinic_settings/config"))
                    .set({{QStringLiteral("weeklyOffDays"), cloud::ValueList{2}},
                          {QStringLiteral("openDates"), cloud::ValueList{kAddDay}}}));
        QVERIFY(!add(QStringLiteral("A")).isEmpty());
    }

    // The free-revisit rule counts calendar days from the last charged visit to the queue day: the 14th day
    // is free, the 15th is not, also across the change to summer time on 29 March.
    void freeRevisitDecision_data()
    {
        QTest::addColumn<QString>("queueDay");
        QTest::addColumn<bool>("free");
        QTest::newRow("same day") << "2026-03-20" << true;
        // From 20 March to 3 April is 11 + 3 = 14 days. Elapsed hours would mislead where the
        // clock changes on 29 March: 15 days are then 359 hours, which rounds down to 14 days and
        // would make the next row free.
        QTest::newRow("14th day across summer time") << "2026-04-03" << true;
        // This row also guards the start of the window. Counted from the free revisit stored for
        // 30 March, 4 April would be five days in, and the visit would wrongly be free.
        QTest::newRow("15th day across summer time") << "2026-04-04" << false;
    }
    void freeRevisitDecision()
    {
        QFETCH(QString, queueDay);
        QFETCH(bool, free);
        ts::waitFor(m_db.doc(QStringLiteral("clinic_settings/pricing"))
                    .set({{QStringLiteral("revisitFree"), true}, {QStringLiteral("revisitFreeDays"), 14}}));
        df::putPayment(m_db, QStringLiteral("fee1"), QStringLiteral("p1"), QStringLiteral("visit"), QStringLiteral("2026-03-20"), 100);
        // A free revisit never moves the window.
        df::putPayment(m_db, QStringLiteral("fee2"), QStringLiteral("p1"), QStringLiteral("revisit_free"), QStringLiteral("2026-03-30"), 0);
        QueueService::AddOptions options;
        // The clock still stands on 10 March, before the payment itself, so the decision has to be
        // measured from the queue day and not from today.
        options.dateStr = queueDay;
        const QString id = add(QStringLiteral("A"), options, QStringLiteral("p1"));
        const QueueEntry entry = *ts::waitFor(QueueService(m_db).getEntry(id));
        QCOMPARE(entry.followUp, free);
        // A free visit stores an explicit price of 0, whereas a charged one leaves the override
        // unset; 0 and unset must not be mixed up.
        QCOMPARE(entry.priceOverride, free ? std::optional<double>(0.0) : std::nullopt);
    }

    // A failing price check must not keep the patient out of the queue. The entry is stored as an
    // ordinary visit, and the log is where the failure shows.
    void failedFreeRevisitCheckAddsAPaidVisit()
    {
        ts::waitFor(m_db.doc(QStringLiteral("clinic_settings/pricing")).set({{QStringLiteral("revisitFree"), true}}));
        // A payment whose amount is text cannot be read: the check fails and says so.
        ts::waitFor(m_db.doc(QStringLiteral("payments/bad")).set({{QStringLiteral("patientId"), QStringLiteral("p1")},
                                                              {QStringLiteral("amount"), QStringLiteral("lots")}}));
        testing_support::LogCapture log;
        const QString id = add(QStringLiteral("A"), {}, QStringLiteral("p1"));
        const QueueEntry entry = *ts::waitFor(QueueService(m_db).getEntry(id));
        QVERIFY(!entry.followUp);
        QVERIFY(!entry.priceOverride);
        QVERIFY(log.contains(QStringLiteral("[queue] follow-up check failed: ")));
    }

    // Two desks (two clients of one clinic) add the same patient to the same day at the same moment.
    void twoDesksAddingTheSamePatientMakeOneEntry()
    {
        cloud::CloudApp* first = cloud::CloudApp::find();
        // Sharing the project id makes both clients work on the same data; the app name keeps them
        // apart within this process.
        cloud::CloudApp& second = cloudtest::freshApp(QStringLiteral("second-desk"), first->options().projectId);
        // Both desks read the day before either writes.
        QueueService::_setPauseBeforeAddWritesForTesting([]() -> QCoro::Task<void> {
            // Suspends the coroutine without blocking the thread, so the other desk can do its
            // reading during the pause.
            co_await QCoro::sleepFor(std::chrono::milliseconds(30));
        });
        QString failureA, failureB;
        // Captures nothing on purpose of lifetime: a coroutine reaches captures through the lambda
        // object, but parameters are copied into its own frame. The failure pointer does refer
        // outside, to strings that must live until both tasks have been awaited.
        auto addFrom = [](cloud::Database db, QString* failure) -> QCoro::Task<void> {
            QueueService::AddOptions options;
            options.dateStr = kAddDay;
            const QueueService queue(db);
            try {
                const QString id = co_await queue.addToQueue(QStringLiteral("desk"), QStringLiteral("p9"),
                                                             QStringLiteral("Ali"), QString(), options);
                Q_UNUSED(id);
            } catch (const std::runtime_error& e) {
                *failure = QString::fromUtf8(e.what());
            }
        };
        // A QCoro task starts running when it is called, so both adds are under way before the
        // first wait. Waiting for `a` before creating `b` would turn this into two adds in a row.
        QCoro::Task<void> a = addFrom(m_db, &failureA);
        QCoro::Task<void> b = addFrom(second.database(), &failureB);
        ts::waitFor(std::move(a));
        ts::waitFor(std::move(b));
        QCOMPARE(ts::waitFor(QueueService(m_db).getQueueForDate(kAddDay)).size(), 1);
        // Which desk loses is not fixed, so both results go into one list and exactly one of them
        // must hold the refusal.
        QCOMPARE(QStringList({failureA, failureB}).filter(QStringLiteral("already_in_queue")).size(), 1);
        QCOMPARE(df::counter(m_db, kAddDay, QStringLiteral("queueCount")), 1);
        cloud::CloudApp::deleteApp(QStringLiteral("second-desk"));
    }

    // Waiting and in progress are counted; completed and no_show are not. The counter moves when a
    // change crosses that line, and since seeding leaves it at 0, in_progress to completed ends at
    // -1.
    void updateStatusMovesTheCounter_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("delta");
        QTest::newRow("waiting to in progress") << "waiting" << "queue" << "in_progress" << 0;
        QTest::newRow("in progress to completed") << "in_progress" << "queue" << "completed" << -1;
        QTest::newRow("completed back to in progress") << "completed" << "queue" << "in_progress" << 1;
        QTest::newRow("registration no show") << "waiting" << "registration" << "no_show" << -1;
    }
    void updateStatusMovesTheCounter()
    {
        QFETCH(QString, from);
        QFETCH(QString, stage);
        QFETCH(QString, to);
        QFETCH(int, delta);
        df::putEntry(m_db, QStringLiteral("e1 ") + from + QLatin1Char(' ') + stage + QStringLiteral(" 1"), kAddDay);
        ts::waitFor(QueueService(m_db).updateStatus(QStringLiteral("e1"), to));
        const QString key = stage == QLatin1String("queue") ? QStringLiteral("queueCount") : QStringLiteral("registrationCount");
        QCOMPARE(df::counter(m_db, kAddDay, key), delta);
        const cloud::ValueMap doc = df::read(m_db, QStringLiteral("queue/e1"));
        QCOMPARE(doc.value(QStringLiteral("status")).toString(), to);
        // Works both ways: the start time must be present after a change to in_progress and absent
        // in the other rows.
        QCOMPARE(doc.value(QStringLiteral("startedAt")).isTimestamp(), to == QLatin1String("in_progress"));
        // A deleted entry changes nothing and is no error.
        ts::waitFor(QueueService(m_db).updateStatus(QStringLiteral("gone"), to));
        QVERIFY(!df::exists(m_db, QStringLiteral("queue/gone")));
    }

    // Next Patient pressed by two doctors on two computers: exactly one of them gets the patient.
    void twoDoctorsNeverTakeTheSamePatient()
    {
        df::putEntry(m_db, QStringLiteral("e1 waiting queue 1"), kAddDay);
        cloud::CloudApp* first = cloud::CloudApp::find();
        cloud::CloudApp& second = cloudtest::freshApp(QStringLiteral("second-doctor"), first->options().projectId);
        QCoro::Task<bool> a = QueueService(m_db).startIfWaiting(QStringLiteral("e1"));
        QCoro::Task<bool> b = QueueService(second.database()).startIfWaiting(QStringLiteral("e1"));
        const bool tookA = ts::waitFor(std::move(a));
        const bool tookB = ts::waitFor(std::move(b));
        // On two bools, != means exactly one is true, so the test fails both when the two doctors
        // get the patient and when neither does.
        QVERIFY(tookA != tookB);
        QCOMPARE(df::read(m_db, QStringLiteral("queue/e1")).value(QStringLiteral("status")).toString(),
                 models::QueueStatus::inProgress);
        // An entry already in progress and one that does not exist both answer false instead of
        // failing.
        QVERIFY(!ts::waitFor(QueueService(m_db).startIfWaiting(QStringLiteral("e1"))));
        QVERIFY(!ts::waitFor(QueueService(m_db).startIfWaiting(QStringLiteral("missing"))));
        cloud::CloudApp::deleteApp(QStringLiteral("second-doctor"));
    }

    // A screen left open overnight moves on to the new day without opening its stream again.
    void todayStreamMovesOnAtMidnight()
    {
        df::putEntry(m_db, QStringLiteral("late waiting queue 1 2026-03-10"), kAddDay);
        // Seeding does not count this entry, so the 1 read at the end of the test has to come from
        // the recount that syncPublicCounts asks for.
        df::putEntry(m_db, QStringLiteral("early waiting queue 1 2026-03-11"), kAddDay);
        // 23:00 plus 3599 seconds and 900 milliseconds is 23:59:59.9, so midnight is a tenth of a
        // second away and the test need not wait long for the timer.
        df::setLocalNow(df::at(kAddDay, 23).addSecs(3599).addMSecs(900));
        QStringList names;
        // Declared after `names`, so it is destroyed first; the callback writes into `names` and
        // must not outlive it.
        const std::unique_ptr<cloud::Subscription> sub
            = QueueService(m_db).getTodayQueueStreamAcrossMidnight({.syncPublicCounts = true}).listen(
                [&names](const QList<QueueEntry>& list) {
                    names.clear();
                    for (const QueueEntry& e : list)
                        names.append(e.patientName);
                });
        // The old day has to arrive before the clock moves, or the first list could already be the
        // new day's and no change of day would be tested.
        QTRY_COMPARE(names, QStringList{QStringLiteral("late")});
        // Nothing announces this change of the clock, unlike in the next test, so the stream's own
        // timer has to notice the new day.
        df::setLocalNow(df::at(QStringLiteral("2026-03-11"), 0).addSecs(1));
        QTRY_COMPARE(names, QStringList{QStringLiteral("early")});
        // The new day was recounted when the stream moved on.
        QTRY_COMPARE(df::counter(m_db, QStringLiteral("2026-03-11"), QStringLiteral("queueCount")), 1);
    }

    // The midnight timer runs on elapsed time: when the clock is set past midnight (after the computer slept,
    // or by hand) the screen moves to the new day at once, not when the timer armed for later fires.
    void todayStreamMovesOnWhenTheClockIsSet()
    {
        df::putEntry(m_db, QStringLiteral("late waiting queue 1 2026-03-10"), kAddDay);
        df::putEntry(m_db, QStringLiteral("early waiting queue 1 2026-03-11"), kAddDay);
        df::setLocalNow(df::at(kAddDay, 20)); // the timer is armed for an hour from now
        QStringList names;
        const std::unique_ptr<cloud::Subscription> sub
            = QueueService(m_db).getTodayQueueStreamAcrossMidnight({.syncPublicCounts = false}).listen(
                [&names](const QList<QueueEntry>& list) {
                    names.clear();
                    for (const QueueEntry& e : list)
                        names.append(e.patientName);
                });
        QTRY_COMPARE(names, QStringList{QStringLiteral("late")});
        df::setLocalNow(df::at(QStringLiteral("2026-03-11"), 7));
        // Plays the notice that the clock was set. The timer is armed for an hour, so it cannot be
        // what brings the new day within the three seconds allowed below.
        utils::ClockChanges::instance().announce();
        QTRY_COMPARE_WITH_TIMEOUT(names, QStringList{QStringLiteral("early")}, 3000);
    }

    // Position 3 is shared by all three. The entry added at 09:00 comes first although its id "z"
    // is the last in the alphabet; the two added at 11:00 are then ordered by id, "a" before "b".
    void equalPositionsOrderByAddedAtThenId()
    {
        QueueEntry late, early, tie;
        late.id = QStringLiteral("a");
        late.position = 3;
        late.addedAt = df::at(kAddDay, 11);
        early.id = QStringLiteral("z");
        early.position = 3;
        early.addedAt = df::at(kAddDay, 9);
        tie.id = QStringLiteral("b");
        tie.position = 3;
        tie.addedAt = late.addedAt;
        const QList<QueueEntry> sorted = QueueService::_byPosition({late, tie, early});
        QCOMPARE(sorted.at(0).id, QStringLiteral("z"));
        QCOMPARE(sorted.at(1).id, QStringLiteral("a"));
        QCOMPARE(sorted.at(2).id, QStringLiteral("b"));
    }
};

// A class with Q_OBJECT in a .cpp file needs its moc output included, and that include must stay
// below the class.
ORVANE_TEST(QueueAddTest)
#include "queue_add_test.moc"
