/*
 * Runs the queue actions of one or two reception desks over a shared test database: admitting,
 * starting, completing, reordering, reassigning, carrying over and removing entries. One desk
 * acts, and the result is looked for in the store, on that desk or on a second one that hears of
 * it only through its feeds. Each action is a coroutine the test awaits, but the desk's lists may
 * follow later, so they are waited for before the next step picks an entry from them. Messages to
 * the user are caught by a small listener where a refusal, or silence, is part of the result.
 */
#include "desk_fixture.h"
#include "platform/cloud/query_snapshot.h"
#include "services/money/visit_fee_service.h"
#include "support/test_registry.h"

#include <QSignalSpy>
#include <QTest>

using screens::DeskTab;
using screens::ReceptionDeskController;
using namespace desktest;

namespace {

// The last message the desk showed, as "red: text" or "plain: text".
struct DeskMessages {
    // Hears only what is shown after it was made, so the tests create it just before the action
    // they ask about. A later message replaces an earlier one.
    explicit DeskMessages(ReceptionDeskController& desk)
    {
        QObject::connect(&desk, &ReceptionDeskController::messageShown, &desk,
                         [this](const QString& text, bool red) { last = (red ? QStringLiteral("red: ") : QStringLiteral("plain: ")) + text; });
    }
    // Empty until the first message, which is how a test can tell that nothing was reported.
    QString last;
};

// Counts in the store whatever the status or the list of the entries, so a patient moved twice
// shows as 2 even if a desk displays only one of them.
int entriesOfPatientOn(const cloud::Database& db, const QString& patientId, const QString& day)
{
    const cloud::QuerySnapshot snap = cloudtest::await(db.collection(QStringLiteral("queue"))
                                                           .where(QStringLiteral("patientId"), cloud::Op::Eq, patientId)
                                                           .where(QStringLiteral("date"), cloud::Op::Eq, day)
                                                           .get());
    return int(snap.docs().size());
}

} // namespace

// The desk's actions on queue entries, through the real queue service, as a second desk sees them.
class DeskQueueActionsTest : public QObject {
    Q_OBJECT

private slots:
    void init() { resetSwitches(); }
    void cleanup() { resetSwitches(); }

    void aVisitFromRegistrationToCompletion()
    {
        Clinic c = openClinic(QStringLiteral("admin"));
        setVisitPrice(c, 15000);
        setConfig(c, {{QStringLiteral("registrationEnabled"), true}});
        putEntry(c.db, QStringLiteral("r Rawa waiting registration 1 pr"));
        auto desk = openDesk(c, int(DeskTab::registration));
        auto other = openDesk(c);
        // Both desks must have settled before the first action, or a late first load on the second
        // one could be mistaken for the change it is meant to follow.
        WAIT_FOR(settled(*desk) && settled(*other) && desk->registrationEnabled() && desk->dayEntries().size() == 1);

        // Admit from the registration tab.
        desk->select(QStringLiteral("r"));
        QVERIFY(desk->actionStates().admit);
        // admit works on the selected entry, so the selection above comes first. The check that
        // follows is made on the other desk, which did nothing itself.
        cloudtest::await(desk->admit(*desk->selectedEntry()));
        WAIT_FOR(entryIn(*other, QStringLiteral("r")) && entryIn(*other, QStringLiteral("r"))->isQueue());
        QCOMPARE(other->partition().queue.size(), 1);

        // Start on the first desk, the second desk follows.
        desk->setTab(int(DeskTab::queue));
        // After the change of tab the selected entry must have come back as a queue entry;
        // activating the row before that would act on one still in registration.
        WAIT_FOR(desk->selectedEntry() && desk->selectedEntry()->isQueue());
        // Activating the row of a waiting entry starts the visit.
        cloudtest::await(desk->activateRow(QStringLiteral("r")));
        WAIT_FOR(statusIn(*other, QStringLiteral("r")) == QStringLiteral("in_progress"));

        // The end of session says no: the visit stays open and no fee is written.
        int asked = 0;
        // Answers no for exactly this patient, so it also checks that the right id is passed: any
        // other id would give yes and the visit would complete. The counter shows that the
        // question was asked once.
        desk->setEndOfSessionFlow([&asked](screens::EndOfSessionInput ask) -> QCoro::Task<bool> {
            ++asked;
            co_return ask.patientId != QStringLiteral("pr");
        });
        // completeVisit is given this desk's own copy of the entry, so this desk has to show the
        // visit as started too, not only the other one.
        WAIT_FOR(statusIn(*desk, QStringLiteral("r")) == QStringLiteral("in_progress"));
        cloudtest::await(desk->completeVisit(*entryIn(*desk, QStringLiteral("r"))));
        QCOMPARE(asked, 1);
        const QString feeId = services::VisitFeeService::paymentIdFor(QStringLiteral("pr"), dayKey());
        QCOMPARE(statusIn(*desk, QStringLiteral("r")), QStringLiteral("in_progress"));
        QVERIFY(!exists(c.db, QStringLiteral("payments/") + feeId));

        // It says yes: completed with the day's fee.
        desk->setEndOfSessionFlow([](screens::EndOfSessionInput) -> QCoro::Task<bool> { co_return true; });
        cloudtest::await(desk->completeVisit(*entryIn(*desk, QStringLiteral("r"))));
        WAIT_FOR(statusIn(*other, QStringLiteral("r")) == QStringLiteral("completed"));
        // No price was stored for this patient, so the fee is the clinic's 15000.
        QCOMPARE(read(c.db, QStringLiteral("payments/") + feeId).value(QStringLiteral("amount")).toDouble(), 15000.0);
        WAIT_FOR(other->paidBy(QStringLiteral("pr")) == 15000.0);

        // Return to the queue from the completed tab switches to the queue tab.
        desk->setTab(int(DeskTab::completed));
        cloudtest::await(desk->returnToQueue(*entryIn(*desk, QStringLiteral("r"))));
        // The tab is checked straight after the action without a wait, since the desk sets it
        // itself; the status on the other desk has to travel through the store.
        QCOMPARE(desk->tab(), int(DeskTab::queue));
        WAIT_FOR(statusIn(*other, QStringLiteral("r")) == QStringLiteral("waiting"));
    }

    void reorderTimeAndDoctor()
    {
        Clinic c = openClinic(QStringLiteral("admin"));
        putEntry(c.db, QStringLiteral("a Ala waiting queue 1 pa"));
        putEntry(c.db, QStringLiteral("b Bes waiting queue 2 pb"), {{QStringLiteral("appointmentTime"), QStringLiteral("10:30")}});
        auto desk = openDesk(c);
        WAIT_FOR(settled(*desk) && desk->dayEntries().size() == 2);
        desk->select(QStringLiteral("a"));
        QVERIFY(!desk->actionStates().moveUp);
        QVERIFY(desk->actionStates().moveDown);
        // The false means down: Ala goes from first to second. The selection stays on her, so the
        // two move states swap, and each end of the list blocks one direction.
        cloudtest::await(desk->reorder(*desk->selectedEntry(), false));
        WAIT_FOR(desk->partition().queue.first().id == QStringLiteral("b"));
        QVERIFY(desk->actionStates().moveUp);
        QVERIFY(!desk->actionStates().moveDown);

        // The same time again writes nothing and offers no message; a new one offers it (there is a phone).
        const models::QueueEntry b = *entryIn(*desk, QStringLiteral("b"));
        // The result tells whether a message to the patient is to be offered. 10:30 is already the
        // stored time, so the answer is no.
        QVERIFY(!cloudtest::await(desk->changeTime(b, QTime(10, 30))));
        QVERIFY(cloudtest::await(desk->changeTime(b, QTime(9, 5))));
        // Hours and minutes are stored with two digits each, so 9:05 becomes "09:05".
        WAIT_FOR(entryIn(*desk, QStringLiteral("b"))->appointmentTime == QStringLiteral("09:05"));

        models::AppUser doctor;
        doctor.id = QStringLiteral("doc1");
        doctor.displayName = QStringLiteral("Dr One");
        cloudtest::await(desk->changeDoctor(b, doctor));
        WAIT_FOR(entryIn(*desk, QStringLiteral("b"))->doctorId == QStringLiteral("doc1"));
        // Still the copy taken before any doctor was set. The doctor must be cleared in the store
        // even though the entry passed in shows none.
        cloudtest::await(desk->changeDoctor(b, std::nullopt));
        WAIT_FOR(entryIn(*desk, QStringLiteral("b"))->isUnassigned());
    }

    // The doctor change once freed its arguments twice, which corrupted the heap only now and then: many
    // reassignments in a row, to a doctor and to none, each stored as asked and none reported as failed.
    void changeDoctorManyTimes()
    {
        Clinic c = openClinic(QStringLiteral("admin"));
        putEntry(c.db, QStringLiteral("b Bes waiting queue 1 pb"));
        auto desk = openDesk(c);
        WAIT_FOR(settled(*desk) && desk->dayEntries().size() == 1);
        DeskMessages told(*desk);
        // The same copy serves all 200 rounds, so from the second round on it no longer matches
        // what is stored.
        const models::QueueEntry entry = *entryIn(*desk, QStringLiteral("b"));
        for (int i = 0; i < 200; ++i) {
            std::optional<models::AppUser> doctor;
            if (i % 2 == 0) {
                doctor.emplace();
                // Even rounds set a doctor and odd rounds set none. The ids repeat in the order 0,
                // 2, 1 (rounds 0, 2 and 4), while the name carries the round number and is new
                // each time, so a value left from an earlier round is noticed.
                doctor->id = QStringLiteral("doctor-%1").arg(i % 3);
                doctor->displayName = QStringLiteral("Dr %1").arg(i);
            }
            cloudtest::await(desk->changeDoctor(entry, doctor));
            const cloud::ValueMap stored = read(c.db, QStringLiteral("queue/b"));
            // An empty QString equals a null one, so this accepts a field that was emptied as well
            // as one that is absent.
            QCOMPARE(stored.value(QStringLiteral("doctorId")).toString(), doctor ? doctor->id : QString());
            QCOMPARE(stored.value(QStringLiteral("doctorName")).toString(), doctor ? doctor->displayName : QString());
        }
        QCOMPARE(told.last, QString());
        // The last round is 199, an odd one, so the desk must end with no doctor.
        WAIT_FOR(entryIn(*desk, QStringLiteral("b")) && entryIn(*desk, QStringLiteral("b"))->isUnassigned());
    }

    void carryOverTakenByTwoDesksMovesOnce()
    {
        Clinic c = openClinic(QStringLiteral("receptionist"));
        const QString yesterday = dayKey(-1);
        putEntry(c.db, QStringLiteral("y1 Yara waiting queue 1 py1 ") + yesterday);
        // An entry left in registration is carried over like one left in the queue; both count in
        // the two that are offered.
        putEntry(c.db, QStringLiteral("y2 Yusuf waiting registration 1 py2 ") + yesterday);
        putEntry(c.db, QStringLiteral("y3 Yas completed queue 2 py3 ") + yesterday);
        auto one = openDesk(c, int(DeskTab::notSeen));
        auto two = openDesk(c, int(DeskTab::notSeen));
        WAIT_FOR(settled(*one) && settled(*two) && one->partition().notSeen && two->partition().notSeen);
        QCOMPARE(one->effectiveTab(), DeskTab::notSeen);
        QCOMPARE(one->partition().notSeen->size(), 2); // the completed one is not offered
        QVERIFY(one->actionStates().moveAll);

        DeskMessages toldOne(*one);
        DeskMessages toldTwo(*two);
        // A QCoro task starts running when it is called, so both moves are under way before either
        // is awaited. Awaiting the first before starting the second would no longer test two desks
        // taking the same leftovers.
        auto a = one->move(*one->partition().notSeen);
        auto b = two->move(*two->partition().notSeen);
        cloudtest::await(std::move(a));
        cloudtest::await(std::move(b));
        QCOMPARE(entriesOfPatientOn(c.db, QStringLiteral("py1"), dayKey()), 1);
        QCOMPARE(entriesOfPatientOn(c.db, QStringLiteral("py2"), dayKey()), 1);
        QVERIFY2(toldOne.last.startsWith(QStringLiteral("plain: ") + english().patientsMoved()), qPrintable(toldOne.last));
        // The desk that came second also reports a plain success: finding the patients already
        // moved is not an error for the user.
        QVERIFY2(toldTwo.last.startsWith(QStringLiteral("plain: ") + english().patientsMoved()), qPrintable(toldTwo.last));
        // Both offers are gone once the leftovers have moved, and no other day offers anything.
        WAIT_FOR(!one->partition().notSeen && !two->partition().notSeen);
        // The desk was opened on the tab of the leftovers; with nothing left to offer, the tab in
        // effect falls back to the queue.
        QCOMPARE(one->effectiveTab(), DeskTab::queue);
        one->previousDay();
        WAIT_FOR(settled(*one));
        QVERIFY(!one->carryOver());
    }

    void movingToADayOffMovesNobody()
    {
        Clinic c = openClinic(QStringLiteral("receptionist"));
        putEntry(c.db, QStringLiteral("y Yara waiting queue 1 py ") + dayKey(-1));
        auto desk = openDesk(c, int(DeskTab::notSeen));
        WAIT_FOR(settled(*desk) && desk->partition().notSeen);
        // Copied before the day off is set, so the move gets yesterday's entry whatever the desk
        // offers once the new configuration arrives.
        const QList<models::QueueEntry> offered = *desk->partition().notSeen;
        // Qt counts weekdays from 1 for Monday to 7 for Sunday. Taking today's number makes today
        // the day off whenever the test runs.
        setConfig(c, {{QStringLiteral("weeklyOffDays"), cloud::ValueList{qint64(utils::Clock::now().date().dayOfWeek())}}});
        DeskMessages told(*desk);
        cloudtest::await(desk->move(offered));
        QCOMPARE(told.last, QStringLiteral("red: ") + english().clinicClosedDayOff());
        QCOMPARE(entriesOfPatientOn(c.db, QStringLiteral("py"), dayKey()), 0);
        // A refused move has to end the busy state as well, not only a successful one.
        QVERIFY(!desk->busy());
    }

    void removalTakesTheDaysMoneyForAdminsOnly()
    {
        Clinic c = openClinic(QStringLiteral("receptionist"));
        putEntry(c.db, QStringLiteral("e Eva completed queue 1 pe"));
        putEntry(c.db, QStringLiteral("w Walk waiting queue 2 -"));
        setVisitPrice(c, 12000);
        // The entry was stored as completed without a desk, so its fee is recorded here by hand.
        // The price must be set before this call.
        cloudtest::await(services::VisitFeeService(c.db).recordForQueueEntry(
            models::QueueEntry::fromFirestore(QStringLiteral("e"), read(c.db, QStringLiteral("queue/e"))),
            QStringLiteral("Staff"), c.user.id));
        auto desk = openDesk(c);
        WAIT_FOR(settled(*desk) && desk->dayEntries().size() == 2);

        // An entry without a patient goes after the plain confirmation.
        const models::QueueEntry walkIn = *entryIn(*desk, QStringLiteral("w"));
        const std::optional<screens::DeskRemovalPlan> none = cloudtest::await(desk->removalPlan(walkIn));
        QVERIFY(none && none->payments.isEmpty() && !none->needsAdmin);
        cloudtest::await(desk->remove(walkIn));
        WAIT_FOR(!entryIn(*desk, QStringLiteral("w")));

        // Not for a receptionist once money was taken (the service refuses too).
        const QString feeId = QStringLiteral("payments/") + services::VisitFeeService::paymentIdFor(QStringLiteral("pe"), dayKey());
        QVERIFY(exists(c.db, feeId));
        // The fee is in the store already, but the desk has to show it too before it is asked for
        // a plan.
        WAIT_FOR(!desk->paymentsOf(QStringLiteral("pe")).isEmpty());
        const models::QueueEntry paid = *entryIn(*desk, QStringLiteral("e"));
        QVERIFY(cloudtest::await(desk->removalPlan(paid))->needsAdmin);
        DeskMessages told(*desk);
        cloudtest::await(desk->remove(paid));
        QCOMPARE(told.last, QStringLiteral("red: ") + english().noPermission());
        // A refusal must leave both halves in place: an entry removed without its fee, or a fee
        // without its entry, would be a partial removal.
        QVERIFY(exists(c.db, QStringLiteral("queue/e")));
        QVERIFY(exists(c.db, feeId));
    }
};

ORVANE_TEST(DeskQueueActionsTest)

#include "desk_queue_actions_test.moc"
