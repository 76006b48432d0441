/*
 * Runs the booking and reservation services against a new clinic for each test and checks the
 * documents they leave behind, not only what they return. A test stores bookings or requests
 * straight into the database, runs a service call to its end with ts::waitFor or df::failureOf,
 * and then reads back the documents, the day's public_schedule entry or the queue. Both classes
 * keep the clinic in m_db, which init has to fill before a helper writes, and both use kBookDay as
 * the common day. Who is signed in decides which booking writes go through, so the permission
 * tests choose the account themselves.
 */
#include "day_fixture.h"
#include "platform/cloud/live_stream.h"
#include "services/appointments/booking_service.h"
#include "services/appointments/reservation_service.h"
#include "services/queue/queue_service.h"
#include "support/test_registry.h"

#include <QTest>

using services::BookingService;
using services::QueueService;
using services::ReservationService;
namespace ts = testing_support;
namespace df = day_fixture;

namespace {

// The day putBooking and putRequest fill in by themselves, so a test names a date only where it
// needs another one.
const QString kBookDay = QStringLiteral("2026-03-10");

// The patient is always p42, so two calls for one day lead to the same booking id,
// followup-p42-2026-03-10 for kBookDay. A different title then shows which of two calls had its
// data kept.
BookingService::FollowUp followUpOf(const QString& day, const QString& title = QStringLiteral("Check"))
{
    return {.date = day, .doctorId = QStringLiteral("d1"), .patientId = QStringLiteral("p42"),
            .patientName = QStringLiteral("Omar"), .patientPhone = QStringLiteral("7501234567"), .title = title};
}

cloud::ValueList slotsOf(const cloud::Database& db, const QString& day)
{
    return df::read(db, QStringLiteral("public_schedule/") + day).value(QStringLiteral("slots")).toList();
}

} // namespace

// Looks at bookings from several sides: who may write them, what the day's public slots become
// after a write, how follow-ups keep to one document per patient and day, and in which order
// bookings are read.
class BookingServiceTest : public QObject {
    Q_OBJECT
    cloud::Database m_db;

    // Stores the document directly, past BookingService, so that a test can have data the service
    // would not write itself, such as a duration in words.
    void putBooking(const QString& id, const cloud::ValueMap& fields)
    {
        cloud::ValueMap m{{QStringLiteral("date"), kBookDay}, {QStringLiteral("status"), QStringLiteral("scheduled")}};
        // The caller's fields go in last and replace a default with the same key: a status of
        // cancelled takes the place of scheduled.
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            m.insert(it.key(), it.value());
        ts::waitFor(m_db.doc(QStringLiteral("bookings/") + id).set(m));
    }

private slots:
    // Qt runs this before each test and before each row of a data-driven one, so no row sees the
    // bookings of another. The doctor signed in here is what the tests without a role of their own
    // rely on.
    void init()
    {
        m_db = df::freshClinic();
        df::signInAs(models::Roles::doctor);
    }
    void cleanup()
    {
        // Qt calls cleanup after a failed or skipped test as well, so the reset does not depend on
        // a test reaching its end.
        df::resetProcessState();
        m_db = {};
    }

    // Bookings are the clinic's: a lab account or an account without a staff record changes none, and only
    // doctors (administrators among them) add or cancel calendar bookings. The server's own rules are
    // tested apart; this is the service's check, the only guard on the embedded backend.
    void writesNeedTheRole_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("write");
        QTest::addColumn<bool>("allowed");
        const QStringList roles{QStringLiteral("doctor"), QStringLiteral("receptionist"), QStringLiteral("lab"),
                                QStringLiteral("none")};
        const QList<std::pair<QString, QStringList>> writes { { QStringLiteral("addBooking"),
                                                                  { QStringLiteral("doctor") } },
            { QStringLiteral("cancelBooking"), { QStringLiteral("doctor") } },
            { QStringLiteral("setFollowUp"), { QStringLiteral("doctor"), QStringLiteral("receptionist") } },
            { QStringLiteral("bookFollowUp"), { QStringLiteral("doctor"), QStringLiteral("receptionist") } },
            { QStringLiteral("markDone"), { QStringLiteral("doctor"), QStringLiteral("receptionist") } },
            { QStringLiteral("deleteBooking"), { QStringLiteral("doctor"), QStringLiteral("receptionist") } } };
        // Crosses the six writes with the four roles into 24 rows. A row is allowed when the
        // write's own list names the role: addBooking with receptionist expects a refusal,
        // setFollowUp with receptionist expects success.
        for (const auto& [write, allowedRoles] : writes) {
            for (const QString& role : roles)
                QTest::newRow(qPrintable(write + QLatin1Char(' ') + role)) << role << write << allowedRoles.contains(role);
        }
    }
    void writesNeedTheRole()
    {
        QFETCH(QString, role);
        QFETCH(QString, write);
        QFETCH(bool, allowed);
        if (df::onPostgres())
            QSKIP("the server signs its tests in as the administrator; its rules are tested on raw connections");
        // Stored while the doctor from init is still signed in, so the fixture does not depend on
        // the role under test. Cancelling, marking done and deleting act on b1; the other writes
        // make a document of their own.
        putBooking(QStringLiteral("b1"), {{QStringLiteral("timeSlot"), QStringLiteral("11:00")}});
        df::signInAs(role);
        const BookingService bookings(m_db);
        models::Booking booking;
        booking.date = kBookDay;
        booking.timeSlot = QStringLiteral("09:00");
        QString failure;
        // Turns the write named in the row into the call. The last branch stands for deleteBooking
        // and would also take a name that matches none of the others, so the names here and in the
        // table have to agree.
        if (write == QLatin1String("addBooking"))
            failure = df::failureOf(bookings.addBooking(booking));
        else if (write == QLatin1String("cancelBooking"))
            failure = df::failureOf(bookings.cancelBooking(QStringLiteral("b1")));
        else if (write == QLatin1String("setFollowUp"))
            failure = df::failureOf(bookings.setFollowUp(followUpOf(kBookDay)));
        else if (write == QLatin1String("bookFollowUp"))
            failure = df::failureOf(bookings.bookFollowUp(followUpOf(kBookDay)));
        else if (write == QLatin1String("markDone"))
            failure = df::failureOf(bookings.updateBookingStatus(QStringLiteral("b1")));
        else
            failure = df::failureOf(bookings.deleteBooking(QStringLiteral("b1")));
        // An allowed row expects an empty string, which is what failureOf gives when the call went
        // through.
        QCOMPARE(failure, allowed ? QString() : QStringLiteral("permission-denied"));
        // A refusal has to come before any change: a call that reported permission-denied after it
        // had touched b1 would fail here.
        if (!allowed) {
            const cloud::ValueMap b1 = df::read(m_db, QStringLiteral("bookings/b1"));
            QCOMPARE(b1.value(QStringLiteral("status")).toString(), QStringLiteral("scheduled"));
        }
    }

    // A visit save's follow-up finished by the journal at the next start acts with the role of the account
    // that recorded the save, whoever is signed in by then (or nobody).
    void journalFollowUpActsAsTheAccountThatRecordedIt_data()
    {
        QTest::addColumn<QString>("recordedBy");
        QTest::addColumn<QString>("signedIn"); // empty: nobody
        QTest::addColumn<bool>("allowed");
        QTest::newRow("doctor's save, lab signed in") << "doctor"
                                                      << "lab" << true;
        QTest::newRow("doctor's save, nobody signed in") << "doctor"
                                                         << "" << true;
        QTest::newRow("receptionist's save, doctor signed in") << "receptionist"
                                                               << "doctor" << true;
        QTest::newRow("lab's save, doctor signed in") << "lab"
                                                      << "doctor" << false;
        QTest::newRow("account without a clinic role") << "none"
                                                       << "doctor" << false;
    }
    void journalFollowUpActsAsTheAccountThatRecordedIt()
    {
        QFETCH(QString, recordedBy);
        QFETCH(QString, signedIn);
        QFETCH(bool, allowed);
        if (df::onPostgres())
            QSKIP("the server signs its tests in as the administrator; its rules are tested on raw connections");
        // The recording account is remembered, then somebody else signs in or nobody stays signed
        // in. In the first row a lab account is current, which could not book a follow-up by
        // itself, so success there can come only from the recorder's role.
        const QString recorder = df::signInAs(recordedBy);
        cloud::UserDirectory directory = cloud::CloudApp::find()->directory();
        if (signedIn.isEmpty())
            ts::waitFor(directory.signOut());
        else
            df::signInAs(signedIn);
        const QString failure = df::failureOf(BookingService(m_db).bookFollowUp(followUpOf(kBookDay), recorder));
        QCOMPARE(failure, allowed ? QString() : QStringLiteral("permission-denied"));
        // The id follows from patient and day, so the place where the booking would be is known
        // even when the call was refused. A refused row must leave nothing there.
        const QString path = QStringLiteral("bookings/") + BookingService::followUpId(QStringLiteral("p42"), kBookDay);
        QCOMPARE(ts::waitFor(m_db.doc(path).get()).exists(), allowed);
    }

    // The day's taken slots: scheduled bookings with a time; a duration that is not a number counts as 15
    // minutes instead of leaving the whole day's slots stale.
    void slotRebuild()
    {
        // The counter lies in the same document as the slots. It must still be 4 after the
        // rebuilds, which a rebuild that replaced the whole document would not leave.
        ts::waitFor(m_db.doc(QStringLiteral("public_schedule/") + kBookDay).set({{QStringLiteral("queueCount"), 4}}));
        putBooking(QStringLiteral("b1"), {{QStringLiteral("timeSlot"), QStringLiteral("11:00")},
                                          {QStringLiteral("durationMinutes"), QStringLiteral("half an hour")}});
        // Cancelled, so 12:00 must be absent from the slots below.
        putBooking(QStringLiteral("b2"), {{QStringLiteral("timeSlot"), QStringLiteral("12:00")},
                                          {QStringLiteral("status"), QStringLiteral("cancelled")}});
        // The null replaces the default status, and the booking still counts as scheduled. Its
        // 45.7 minutes must come out as 45, cut off and not rounded up.
        putBooking(QStringLiteral("b3"), {{QStringLiteral("timeSlot"), QStringLiteral("13:00")},
                                          {QStringLiteral("durationMinutes"), 45.7},
                                          {QStringLiteral("status"), cloud::Value()}});
        // A stored duration far past any day (typed before every field refused such numbers).
        putBooking(QStringLiteral("b4"), {{QStringLiteral("timeSlot"), QStringLiteral("14:00")},
                                          {QStringLiteral("durationMinutes"), 1e23}});
        models::Booking booking;
        booking.date = kBookDay;
        booking.timeSlot = QStringLiteral("09:30");
        // Opened before the calls that rebuild the slots, so that the message about b1 is caught
        // when it is written.
        testing_support::LogCapture log;
        const QString id = ts::waitFor(BookingService(m_db).addBooking(booking));
        // A follow-up from followUpOf has no time and must take no slot; one listed with an empty
        // time would appear below as a fifth key.
        QVERIFY(ts::waitFor(BookingService(m_db).bookFollowUp(followUpOf(kBookDay))));
        const cloud::ValueList taken = slotsOf(m_db, kBookDay);
        QMap<QString, qint64> byTime;
        for (const cloud::Value& s : taken)
            byTime.insert(s.toMap().value(QStringLiteral("time")).toString(), s.toMap().value(QStringLiteral("duration")).toInteger());
        // The new booking gives no duration and gets 15 minutes, as do the words of b1 and the
        // 1e23 of b4. The parentheses around the map keep its commas from splitting the macro's
        // arguments.
        QCOMPARE(byTime, (QMap<QString, qint64>{{"09:30", 15}, {"11:00", 15}, {"13:00", 45}, {"14:00", 15}}));
        QVERIFY(log.contains(QStringLiteral("b1")));
        QCOMPARE(df::counter(m_db, kBookDay, QStringLiteral("queueCount")), 4);

        ts::waitFor(BookingService(m_db).cancelBooking(id));
        // Four slots less the cancelled 09:30 leave three. The raw list is counted, so a time
        // listed twice, which byTime would have merged, shows here.
        QCOMPARE(slotsOf(m_db, kBookDay).size(), 3);
        QCOMPARE(df::failureOf(BookingService(m_db).cancelBooking(QStringLiteral("missing"))), QStringLiteral("not-found"));
    }

    void followUpsAreOnePerPatientAndDay()
    {
        const BookingService bookings(m_db);
        const QString id = BookingService::followUpId(QStringLiteral("p42"), QStringLiteral("2025-03-04"));
        QCOMPARE(id, QStringLiteral("followup-p42-2025-03-04"));
        // The result tells whether this call made the booking: the second one finds the same id
        // taken and gives false, and its title Other is not stored.
        QVERIFY(ts::waitFor(bookings.bookFollowUp(followUpOf(kBookDay))));
        QVERIFY(!ts::waitFor(bookings.bookFollowUp(followUpOf(kBookDay, QStringLiteral("Other")))));
        const QString path = QStringLiteral("bookings/") + BookingService::followUpId(QStringLiteral("p42"), kBookDay);
        ts::waitFor(bookings.setFollowUp(followUpOf(kBookDay, QStringLiteral("Other")))); // scheduled: kept
        QCOMPARE(df::read(m_db, path).value(QStringLiteral("title")).toString(), QStringLiteral("Check"));
        // Called without a status, this stores completed. A finished follow-up still occupies its
        // id, so bookFollowUp makes no new one, whereas setFollowUp puts it back to scheduled with
        // the new title.
        ts::waitFor(bookings.updateBookingStatus(BookingService::followUpId(QStringLiteral("p42"), kBookDay)));
        QVERIFY(!ts::waitFor(bookings.bookFollowUp(followUpOf(kBookDay))));
        QCOMPARE(df::read(m_db, path).value(QStringLiteral("status")).toString(), QStringLiteral("completed"));
        ts::waitFor(bookings.setFollowUp(followUpOf(kBookDay, QStringLiteral("Again"))));
        QCOMPARE(df::read(m_db, path).value(QStringLiteral("status")).toString(), QStringLiteral("scheduled"));
        QCOMPARE(df::read(m_db, path).value(QStringLiteral("title")).toString(), QStringLiteral("Again"));
        // A patient id that is not one document id is refused before anything is read.
        BookingService::FollowUp bad = followUpOf(kBookDay);
        // The patient id becomes part of a document path, where the slash would start another
        // segment.
        bad.patientId = QStringLiteral("../x");
        QCOMPARE(df::failureOf(bookings.bookFollowUp(bad)), QStringLiteral("invalid_argument"));
    }

    void moveFollowUpWritesTheTargetIdAndDropsTheOld()
    {
        // The id auto1 does not have the form followup-patient-day, so the move cannot work out
        // the old document's place from the booking's data and has to use the booking's own id.
        putBooking(QStringLiteral("auto1"), {{QStringLiteral("isFollowUp"), true}, {QStringLiteral("patientId"), QStringLiteral("p42")},
                                             {QStringLiteral("title"), QStringLiteral("Next")}, {QStringLiteral("timeSlot"), QString()},
                                             {QStringLiteral("durationMinutes"), 30}});
        const models::Booking booking = models::Booking::fromFirestore(QStringLiteral("auto1"), df::read(m_db, QStringLiteral("bookings/auto1")));
        ts::waitFor(BookingService(m_db).moveFollowUp(booking, kBookDay)); // same day: nothing
        QVERIFY(df::exists(m_db, QStringLiteral("bookings/auto1")));
        ts::waitFor(BookingService(m_db).moveFollowUp(booking, QStringLiteral("2026-03-12")));
        QVERIFY(!df::exists(m_db, QStringLiteral("bookings/auto1")));
        const cloud::ValueMap moved = df::read(m_db, QStringLiteral("bookings/followup-p42-2026-03-12"));
        QCOMPARE(moved.value(QStringLiteral("title")).toString(), QStringLiteral("Next"));
        // The title goes along to the new day, but the 30 minutes do not.
        QVERIFY(moved.value(QStringLiteral("durationMinutes")).isNull());
        QVERIFY(df::exists(m_db, QStringLiteral("public_schedule/2026-03-12")));
    }

    void followUpReadsAndTheirOrder()
    {
        // Booking a lies on the first day of the range asked for below and b on the last. Only b
        // is expected, so the range leaves out its first day and includes its last; c lies inside
        // but is cancelled.
        putBooking(QStringLiteral("a"), {{QStringLiteral("isFollowUp"), true}, {QStringLiteral("date"), QStringLiteral("2025-03-01")}});
        putBooking(QStringLiteral("b"), {{QStringLiteral("isFollowUp"), true}, {QStringLiteral("date"), QStringLiteral("2025-03-10")}});
        putBooking(QStringLiteral("c"), {{QStringLiteral("isFollowUp"), true}, {QStringLiteral("date"), QStringLiteral("2025-03-05")},
                                         {QStringLiteral("status"), QStringLiteral("cancelled")}});
        // Declared before the subscription and so destroyed after it: the callback holds a
        // reference to this list.
        QList<QStringList> seen;
        const std::unique_ptr<cloud::Subscription> sub
            = BookingService(m_db).watchFollowUpsBetween(QStringLiteral("2025-03-01"), QStringLiteral("2025-03-10"))
                  .listen([&seen](const QList<models::Booking>& list) {
                      QStringList ids;
                      for (const models::Booking& b : list)
                          ids.append(b.id);
                      seen.append(ids);
                  });
        // The list arrives through the event loop, so the test has to wait for it before it looks
        // at the last one.
        QTRY_VERIFY(!seen.isEmpty());
        QCOMPARE(seen.last(), QStringList{QStringLiteral("b")});

        putBooking(QStringLiteral("t10"), {{QStringLiteral("timeSlot"), QStringLiteral("10:00")}});
        putBooking(QStringLiteral("t9"), {{QStringLiteral("timeSlot"), QStringLiteral("9:00")}});
        putBooking(QStringLiteral("t8"), {{QStringLiteral("timeSlot"), QStringLiteral("08:00")}});
        putBooking(QStringLiteral("f"), {{QStringLiteral("timeSlot"), QString()}, {QStringLiteral("isFollowUp"), true}});
        QStringList order;
        for (const models::Booking& b : ts::waitFor(BookingService(m_db).getBookingsForDate(kBookDay)))
            order.append(b.id);
        // Times are ordered as text: the empty one first, then 08:00 and 10:00, and 9:00 at the
        // end because the character 9 comes after 1. A time stored without its leading zero
        // therefore sorts late.
        QCOMPARE(order, (QStringList{"f", "t8", "t10", "t9"}));
    }
};

// Tests how a request leaves the pending state, by a confirm that also queues the patient or by a
// reject. A request can be answered once; every later answer has to fail with not_pending.
class ReservationTest : public QObject {
    Q_OBJECT
    cloud::Database m_db;

    // Stores a request without raising pendingCount as well. The counter therefore starts from
    // nothing in these tests, and one answered request leaves it at -1.
    void putRequest(const QString& id, const cloud::ValueMap& extra = {})
    {
        cloud::ValueMap m{{QStringLiteral("status"), QStringLiteral("pending")},
                          {QStringLiteral("patientId"), QStringLiteral("p1")},
                          {QStringLiteral("patientName"), QStringLiteral("Lana")},
                          {QStringLiteral("phone"), QStringLiteral("7500000000")},
                          {QStringLiteral("date"), kBookDay}};
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            m.insert(it.key(), it.value());
        ts::waitFor(m_db.doc(QStringLiteral("reservation_requests/") + id).set(m));
    }
    // Gives the request as it is stored at this moment. A confirm works from such a copy, which
    // may be out of date by the time it runs.
    models::ReservationRequest request(const QString& id)
    {
        return models::ReservationRequest::fromFirestore(id, df::read(m_db, QStringLiteral("reservation_requests/") + id));
    }

private slots:
    void init()
    {
        m_db = df::freshClinic();
        // Today is then the day the requests are for, whatever the real date is.
        df::setLocalNow(df::at(kBookDay));
    }
    void cleanup()
    {
        df::resetProcessState();
        m_db = {};
    }

    void confirmQueuesIntoTheStageOfTheSwitch_data()
    {
        QTest::addColumn<bool>("registration");
        QTest::newRow("registration on") << true;
        QTest::newRow("registration off") << false;
    }
    void confirmQueuesIntoTheStageOfTheSwitch()
    {
        QFETCH(bool, registration);
        ts::waitFor(m_db.doc(QStringLiteral("clinic_settings/config")).set({{QStringLiteral("registrationEnabled"), registration}}));
        putRequest(QStringLiteral("r1"), {{QStringLiteral("patientId"), QString()}});
        ts::waitFor(ReservationService(m_db).confirm(QStringLiteral("u1"), request(QStringLiteral("r1"))));
        const QList<models::QueueEntry> day = ts::waitFor(QueueService(m_db).getQueueForDate(kBookDay));
        QCOMPARE(day.size(), 1);
        // With registration on, the patient first waits at the registration stage; with it off,
        // the entry goes straight to the queue stage.
        QCOMPARE(day.first().stage, registration ? models::QueueStage::registration : models::QueueStage::queue);
        // The empty patient id of the request must become an absent one in the queue entry, not an
        // empty text.
        QVERIFY(!day.first().patientId);
        const cloud::ValueMap answered = df::read(m_db, QStringLiteral("reservation_requests/r1"));
        QCOMPARE(answered.value(QStringLiteral("status")).toString(), QStringLiteral("confirmed"));
        QCOMPARE(answered.value(QStringLiteral("confirmedBy")).toString(), QStringLiteral("u1"));
        QCOMPARE(df::counter(m_db, kBookDay, QStringLiteral("pendingCount")), -1);
    }

    // Two desks confirm the same request at once: one queues the patient, the other is told it was answered.
    void confirmingTwiceQueuesOnce()
    {
        putRequest(QStringLiteral("r1"), {{QStringLiteral("patientId"), QString()}});
        // An app under another name but with the first one's project id, so both desks work on the
        // same documents.
        cloud::CloudApp& second
            = cloudtest::freshApp(QStringLiteral("second-desk"), cloud::CloudApp::find()->options().projectId);
        const models::ReservationRequest r = request(QStringLiteral("r1"));
        // Both tasks are started before either is waited for, and both hold the same pending copy
        // r. The one that comes second has to notice from the stored request that it was answered
        // meanwhile.
        QCoro::Task<QString> first = df::failureTask(ReservationService(m_db).confirm(QStringLiteral("u1"), r));
        QCoro::Task<QString> other = df::failureTask(ReservationService(second.database()).confirm(QStringLiteral("u2"), r));
        const QString a = ts::waitFor(std::move(first));
        const QString b = ts::waitFor(std::move(other));
        // Either desk may win, so the two results are searched together: exactly one of them must
        // contain not_pending.
        QCOMPARE(QStringList({a, b}).filter(QStringLiteral("not_pending")).size(), 1);
        QCOMPARE(ts::waitFor(QueueService(m_db).getQueueForDate(kBookDay)).size(), 1);
        // The value is -1 and not -2, so only the winning confirm lowered the counter.
        QCOMPARE(df::counter(m_db, kBookDay, QStringLiteral("pendingCount")), -1);
        QCOMPARE(df::failureOf(ReservationService(m_db).reject(QStringLiteral("r1"), QStringLiteral("u1"))),
                 QStringLiteral("not_pending"));
        // The reference second must not be used after this.
        cloud::CloudApp::deleteApp(QStringLiteral("second-desk"));
    }

    void refusedConfirmLeavesTheRequestPending()
    {
        ts::waitFor(m_db.doc(QStringLiteral("clinic_settings/config")).set({{QStringLiteral("offDates"), cloud::ValueList{kBookDay}}}));
        putRequest(QStringLiteral("r1"));
        QCOMPARE(df::failureOf(ReservationService(m_db).confirm(QStringLiteral("u1"), request(QStringLiteral("r1")))),
                 QStringLiteral("clinic_closed_day_off"));
        QCOMPARE(df::read(m_db, QStringLiteral("reservation_requests/r1")).value(QStringLiteral("status")).toString(),
                 QStringLiteral("pending"));
        // The refused confirm must not have begun the day's public document either, which is where
        // the counters are kept.
        QVERIFY(!df::exists(m_db, QStringLiteral("public_schedule/") + kBookDay));
    }

    void rejectLowersTheCounterOnlyWithADay()
    {
        putRequest(QStringLiteral("r1"));
        // This request has no day, so there is no counter to lower: two rejects leave the day at
        // -1, and r2 is still marked rejected.
        putRequest(QStringLiteral("r2"), {{QStringLiteral("date"), cloud::Value()}});
        ts::waitFor(ReservationService(m_db).reject(QStringLiteral("r1"), QStringLiteral("u1")));
        ts::waitFor(ReservationService(m_db).reject(QStringLiteral("r2"), QStringLiteral("u1")));
        QCOMPARE(df::counter(m_db, kBookDay, QStringLiteral("pendingCount")), -1);
        const cloud::ValueMap r2 = df::read(m_db, QStringLiteral("reservation_requests/r2"));
        QCOMPARE(r2.value(QStringLiteral("status")).toString(), QStringLiteral("rejected"));
        QCOMPARE(r2.value(QStringLiteral("rejectedBy")).toString(), QStringLiteral("u1"));
    }

    void pendingListIsOldestFirst()
    {
        // A Timestamp counts microseconds and Qt gives milliseconds, hence the factor 1000. The 9
        // o'clock request is stored before the 8 o'clock one, so the order of writing cannot
        // produce the expected list by accident.
        putRequest(QStringLiteral("late"), {{QStringLiteral("createdAt"), cloud::Timestamp{df::at(kBookDay, 9).toMSecsSinceEpoch() * 1000}}});
        putRequest(QStringLiteral("early"), {{QStringLiteral("createdAt"), cloud::Timestamp{df::at(kBookDay, 8).toMSecsSinceEpoch() * 1000}}});
        putRequest(QStringLiteral("done"), {{QStringLiteral("status"), QStringLiteral("confirmed")}});
        QStringList ids;
        const std::unique_ptr<cloud::Subscription> sub = ReservationService(m_db).watchPending().listen(
            [&ids](const QList<models::ReservationRequest>& list) {
                // Each call brings the whole list, so the ids of the call before have to go first
                // or they would be doubled.
                ids.clear();
                for (const models::ReservationRequest& r : list)
                    ids.append(r.id);
            });
        QTRY_COMPARE(ids, (QStringList{"early", "late"}));
    }
};

ORVANE_TEST(BookingServiceTest)
ORVANE_TEST(ReservationTest)
#include "appointments_test.moc"
