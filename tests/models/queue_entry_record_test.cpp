/*
 * Checks how stored documents become QueueEntry, Booking and ReservationRequest records, and how
 * the first two turn back into maps for writing. Documents are built in memory as ValueMap
 * literals, passed to fromFirestore, and the fields or the toMap result are compared with expected
 * values. A slot whose name ends in _data fills the table for the slot of the same name, and Qt
 * Test runs it first. The slots share no state, so their order does not matter. The moc include at
 * the end is needed because the Q_OBJECT class is declared in a .cpp file.
 */
#include "models/booking.h"
#include "models/queue_entry.h"
#include "models/reservation_request.h"
#include "support/test_registry.h"
#include "written_map_checks.h"

#include <QTest>

using namespace models;

class QueueEntryRecordTest : public QObject {
    Q_OBJECT
private slots:
    void entryFields_data()
    {
        QTest::addColumn<ValueMap>("doc");
        QTest::addColumn<QString>("ticket");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("visitType");
        // With nothing stored, the ticket is built from a position of 0, which gives "0", and the
        // words fall back to "waiting", "queue" and "visit".
        QTest::newRow("no keys") << ValueMap{} << "0" << "waiting" << "queue" << "visit";
        QTest::newRow("ticket from position") << ValueMap{{"position", 7}} << "7" << "waiting" << "queue" << "visit";
        // A stored ticketNumber wins over the position: 7 together with "A12" gives "A12", not
        // "7".
        QTest::newRow("stored ticket") << ValueMap{{"position", 7}, {"ticketNumber", "A12"}} << "A12" << "waiting"
                                       << "queue" << "visit";
        // followUp decides the visit type even when a price of 5000 is also set.
        QTest::newRow("follow-up wins over price")
            << ValueMap{{"followUp", true}, {"priceOverride", 5000}, {"status", "in_progress"}} << "0"
            << "in_progress" << "queue" << "followup";
        QTest::newRow("price override beats free flag")
            << ValueMap{{"freeVisit", true}, {"priceOverride", 5000}, {"stage", "registration"}} << "0" << "waiting"
            << "registration" << "visit";
        // Zero is a price that was set, not a missing one: 0.0 gives "free", while the absent
        // override in the first row gives "visit". The two must stay distinct after reading.
        QTest::newRow("zero override is free") << ValueMap{{"priceOverride", 0.0}} << "0" << "waiting" << "queue"
                                               << "free";
        QTest::newRow("free flag without override") << ValueMap{{"freeVisit", true}} << "0" << "waiting" << "queue"
                                                    << "free";
        // Status and stage are held as plain text, so a word this code does not know survives
        // reading instead of being replaced by the fallback.
        QTest::newRow("unknown words kept") << ValueMap{{"status", "paused"}, {"stage", "x"}} << "0" << "paused"
                                            << "x" << "visit";
    }
    void entryFields()
    {
        QFETCH(ValueMap, doc);
        const QueueEntry e = QueueEntry::fromFirestore("q1", doc);
        QTEST(e.ticketNumber, "ticket");
        QTEST(e.status, "status");
        QTEST(e.stage, "stage");
        QTEST(e.visitType(), "visitType");
    }

    void entryStrictFields_data()
    {
        QTest::addColumn<ValueMap>("doc");
        // 1.0 is a double, and position accepts integers only, even when no fraction would be
        // lost.
        QTest::newRow("double position") << ValueMap{{"position", 1.0}};
        QTest::newRow("number ticket") << ValueMap{{"ticketNumber", 12}};
        QTest::newRow("text free flag") << ValueMap{{"freeVisit", "true"}};
        QTest::newRow("text price override") << ValueMap{{"priceOverride", "5000"}};
        QTest::newRow("number patient id") << ValueMap{{"patientId", 5}};
    }
    void entryStrictFields()
    {
        QFETCH(ValueMap, doc);
        // Each row holds a single bad key, so a missing exception points straight at the field
        // whose check was loosened.
        QVERIFY_THROWS_EXCEPTION(RecordTypeError, QueueEntry::fromFirestore("q", doc));
    }

    void doctorAssignment()
    {
        QueueEntry e;
        QVERIFY(e.isUnassigned());
        e.doctorId = QStringLiteral("   ");
        QVERIFY(e.isUnassigned());
        // A blank id matches no doctor, not even an argument made of the same three spaces. Plain
        // string equality alone would fail here.
        QVERIFY(!e.belongsToDoctor(QStringLiteral("   ")));
        e.doctorId = QStringLiteral("d1");
        QVERIFY(e.belongsToDoctor(QStringLiteral("d1")));
        QVERIFY(!e.belongsToDoctor(QStringLiteral("D1")));
    }

    void entryMapLeavesServiceKeysOut()
    {
        // These keys are readable but must not come back from toMap, except addedAt, which returns
        // as a server-time marker instead of the stored value 3.
        const QueueEntry e = QueueEntry::fromFirestore(
            "q", ValueMap{{"startedAt", cloud::Timestamp{1}}, {"completedAt", cloud::Timestamp{2}},
                          {"movedFrom", "2024-01-01"}, {"addedAt", cloud::Timestamp{3}}});
        QVERIFY(e.startedAt && e.completedAt && e.movedFrom);
        const ValueMap m = e.toMap();
        QVERIFY(!m.contains("startedAt") && !m.contains("completedAt") && !m.contains("movedFrom"));
        QVERIFY(isServerTime(m.value("addedAt")));
        // Unset optional fields are written as explicit nulls. The contains check is needed
        // because value() on an absent key returns a default Value, which also reads as null.
        for (const char* key : {"patientId", "patientNumber", "priceOverride", "doctorId", "doctorName",
                                "appointmentTime"})
            QVERIFY2(m.contains(key) && m.value(key).isNull(), key);
        // A rewrite leaves addedAt out, so saving an entry again cannot move the time it joined
        // the queue.
        QVERIFY(!e.toMap(WriteKind::Rewrite).contains("addedAt"));
    }

    void finishedOrder()
    {
        // All times fall in the same hour of one day, so the minute alone decides the order.
        const auto at = [](int minute) { return QDateTime(QDate(2024, 5, 3), QTime(9, minute)); };
        QueueEntry a;
        a.id = "a";
        a.addedAt = at(1);
        a.completedAt = at(30);
        QueueEntry b;
        b.id = "b";
        b.addedAt = at(40); // not finished: its added time counts
        QueueEntry c;
        c.id = "c";
        c.addedAt = at(0);
        c.completedAt = at(10);
        // The sort keys are c 09:10, a 09:30 and b 09:40, so the input is the exact reverse of the
        // expected order and an unsorted copy would fail.
        const QList<QueueEntry> input{c, a, b};
        const QList<QueueEntry> sorted = newestFinishedFirst(input);
        QCOMPARE(sorted.at(0).id, QStringLiteral("b"));
        QCOMPARE(sorted.at(1).id, QStringLiteral("a"));
        QCOMPARE(sorted.at(2).id, QStringLiteral("c"));
        // Sorting works on a copy; the caller's list still starts with c.
        QCOMPARE(input.first().id, QStringLiteral("c"));
    }

    void bookingMapping()
    {
        const Booking b = Booking::fromFirestore("b1", ValueMap{{"createdAt", cloud::Timestamp{1}}});
        QCOMPARE(b.title, QStringLiteral("Event"));
        QVERIFY(b.isScheduled() && !b.isCompleted() && !b.isCancelled());
        // A missing duration stays unset instead of turning into 0 minutes.
        QVERIFY(!b.durationMinutes && !b.patientId);
        QVERIFY(Booking::fromFirestore("b", {{"status", "cancelled"}}).isCancelled());
        QVERIFY_THROWS_EXCEPTION(RecordTypeError, Booking::fromFirestore("b", {{"durationMinutes", 30.0}}));
        QVERIFY_THROWS_EXCEPTION(RecordTypeError, Booking::fromFirestore("b", {{"isFollowUp", 1}}));
        // A plain write stamps the server time, whatever the document held.
        const ValueMap m = b.toMap();
        QVERIFY(isServerTime(m.value("createdAt")));
        QVERIFY(m.value("durationMinutes").isNull() && m.value("notes").isNull());
        // The count includes keys written as null, so a key added to or dropped from
        // Booking::toMap must be matched here.
        QCOMPARE(m.size(), 13);
        // Rewriting a booking made a week ago keeps the week-old creation time.
        QVERIFY(!b.toMap(WriteKind::Rewrite).contains("createdAt"));
    }

    void reservationRequest()
    {
        // Taken before parsing, because a missing createdAt falls back to the current time and can
        // only be checked against a lower bound.
        const QDateTime before = QDateTime::currentDateTime();
        const ReservationRequest r = ReservationRequest::fromFirestore(
            "r1", ValueMap{{"status", "pending"}, {"estimatePosition", 4}, {"date", "2024-05-03"}});
        QCOMPARE(r.id, QStringLiteral("r1"));
        QCOMPARE(r.date, QStringLiteral("2024-05-03"));
        // Here a missing patient id reads as an empty string, whereas Booking keeps it as an unset
        // optional.
        QCOMPARE(r.patientId, QString());
        QVERIFY(isNowSince(r.createdAt, before));
    }
};

ORVANE_TEST(QueueEntryRecordTest)
#include "queue_entry_record_test.moc"
