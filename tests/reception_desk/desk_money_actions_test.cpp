/*
 * Drives a reception desk controller over a test database and checks what its money actions leave
 * behind: the visit fee of an entry, and a patient's procedures and payments. A test puts its
 * records first, opens the desk on the same database, waits until the desk shows them, then awaits
 * one action at a time. An action writes to the store and the desk learns the result from its
 * feeds, so a wait comes before the desk's own lists are used again. Stored documents are read
 * straight from the database, past the desk.
 */
#include "desk_fixture.h"
#include "models/payment.h"
#include "platform/cloud/query_snapshot.h"
#include "services/money/visit_fee_service.h"
#include "services/treatments/treatment_service.h"
#include "support/test_registry.h"

#include <QTest>

using screens::ReceptionDeskController;
using services::TreatmentService;
using namespace desktest;

namespace {

// Asks the store and not the desk, with no filter on the day, so payments of other days and
// payments without a date are in the list too. The removal test needs that to see what was left
// alone.
QList<models::Payment> paymentsOfPatient(const cloud::Database& db, const QString& patientId)
{
    const cloud::QuerySnapshot snap = cloudtest::await(
        db.collection(QStringLiteral("payments")).where(QStringLiteral("patientId"), cloud::Op::Eq, patientId).get());
    QList<models::Payment> out;
    for (const cloud::DocumentSnapshot& d : snap.docs())
        out.append(models::Payment::fromFirestore(d.id(), d.data()));
    return out;
}

// Hands out a copy, or nullopt while the desk has no such procedure. The empty result lets the
// tests use the call itself as a wait condition, both for a procedure to appear and for it to go.
std::optional<models::Treatment> procedureNamed(const ReceptionDeskController& desk, const QString& code)
{
    for (const models::Treatment& t : desk.dayProcedures()) {
        if (t.procedureCode == code)
            return t;
    }
    return std::nullopt;
}

// The code doubles as the name, so a test finds the procedure again by the one word it passed in.
models::DentalProcedure catalogueEntry(const QString& code, double price)
{
    models::DentalProcedure p;
    p.code = code;
    p.name = code;
    p.defaultPrice = price;
    return p;
}

} // namespace

// The desk's money: the visit fee kept in step with the entry, and the procedures of the selected patient,
// with the books checked after every change.
class DeskMoneyActionsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and every data row, and cleanup after it, so
    // switches set by one row cannot reach the next.
    void init() { resetSwitches(); }
    void cleanup() { resetSwitches(); }

    void visitFeeFollowsTheEntry_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("fee"); // "type amount" of the day's fee afterwards, "-" for none
        QTest::newRow("waiting: the entry only") << QStringLiteral("waiting") << QStringLiteral("price:7000") << QStringLiteral("-");
        QTest::newRow("completed: price creates the fee") << QStringLiteral("completed") << QStringLiteral("price:7000")
                                                        << QStringLiteral("visit 7000");
        QTest::newRow("completed: price 0 is a free revisit") << QStringLiteral("completed") << QStringLiteral("price:0")
                                                             << QStringLiteral("revisit_free 0");
        // Paid again: the patient's own price (9000), not the clinic's (10000).
        QTest::newRow("completed: free then paid") << QStringLiteral("completed") << QStringLiteral("free paid")
                                                  << QStringLiteral("visit 9000");
        // One toggle makes the visit a free follow-up. The second toggle has to bring back the
        // patient's own 9000 and not leave the fee at 0.
        QTest::newRow("completed: follow-up on") << QStringLiteral("completed") << QStringLiteral("followup")
                                                << QStringLiteral("revisit_free 0");
        QTest::newRow("completed: follow-up on and off") << QStringLiteral("completed") << QStringLiteral("followup followup")
                                                        << QStringLiteral("visit 9000");
    }

    void visitFeeFollowsTheEntry()
    {
        QFETCH(QString, status);
        QFETCH(QString, steps);
        QFETCH(QString, fee);
        Clinic c = openClinic(QStringLiteral("receptionist"));
        // The clinic's price and the patient's price differ on purpose: a fee of 10000 or 9000
        // tells which of the two was used.
        setVisitPrice(c, 10000);
        cloudtest::await(c.db.doc(QStringLiteral("patients/pv")).set({{QStringLiteral("fullName"), QStringLiteral("Vian")},
                                                                     {QStringLiteral("visitPrice"), 9000.0}}));
        putEntry(c.db, QStringLiteral("v Vian ") + status + QStringLiteral(" queue 1 pv"));
        auto desk = openDesk(c);
        // The default price is part of the wait because the steps work with prices; a step taken
        // before it arrived would run on a desk that does not know the 10000 yet.
        WAIT_FOR(settled(*desk) && desk->defaultPrice() == 10000 && desk->dayEntries().size() == 1);
        for (const QString& step : steps.split(QLatin1Char(' '))) {
            // A copy from before the step. The waits below compare the desk's newer entry with it,
            // so it must be taken again in every round.
            const models::QueueEntry e = *entryIn(*desk, QStringLiteral("v"));
            const std::optional<double> feeBefore = desk->visitFeeOf(e);
            // The amount follows the six characters of "price:", so "price:7000" gives 7000 and
            // "price:0" gives 0.
            if (step.startsWith(QStringLiteral("price:")))
                cloudtest::await(desk->changePrice(e, step.mid(6).toDouble()));
            else if (step == QLatin1String("free"))
                cloudtest::await(desk->setVisitFree(e, true));
            else if (step == QLatin1String("paid"))
                cloudtest::await(desk->setVisitFree(e, false));
            else
                cloudtest::await(desk->toggleFollowUp(e));
            // The next step works on what the feeds brought back.
            WAIT_FOR(entryIn(*desk, QStringLiteral("v"))->priceOverride != e.priceOverride
                     || entryIn(*desk, QStringLiteral("v"))->followUp != e.followUp);
            // Only the first fee is waited for. With "free paid", the first step starts without a
            // fee and waits for one; the second starts with a fee of 0, which still counts as a
            // value in the optional, so the condition holds at once.
            if (status == QLatin1String("completed"))
                WAIT_FOR(desk->visitFeeOf(*entryIn(*desk, QStringLiteral("v"))) != feeBefore || feeBefore);
        }
        // The id is built from patient and day alone, so the test can work out the path without
        // having seen the payment, and several steps on one day lead to the same document.
        const QString path = QStringLiteral("payments/") + services::VisitFeeService::paymentIdFor(QStringLiteral("pv"), dayKey());
        if (fee == QLatin1String("-")) {
            QVERIFY(!exists(c.db, path));
            return;
        }
        // Type and amount are joined in the form of the data rows: "visit" and 7000.0 become
        // "visit 7000". QString::number keeps six significant digits by default, so a row with an
        // amount of a million would need its exponent form.
        const cloud::ValueMap stored = read(c.db, path);
        QCOMPARE(stored.value(QStringLiteral("type")).toString() + QLatin1Char(' ')
                     + QString::number(stored.value(QStringLiteral("amount")).toDouble()),
                 fee);
    }

    void proceduresOfTheDayKeepTheBooks()
    {
        Clinic c = openClinic(QStringLiteral("admin"), true);
        const QString patient = moneytest::newPatientId();
        putEntry(c.db, QStringLiteral("p Pari in_progress queue 1 ") + patient);
        const models::Treatment older = moneytest::putTreatment(c.db, patient, QStringLiteral("old 40000"));
        auto desk = openDesk(c);
        WAIT_FOR(settled(*desk) && desk->dayEntries().size() == 1);
        const models::QueueEntry entry = *entryIn(*desk, QStringLiteral("p"));

        cloudtest::await(desk->addProcedure(entry, catalogueEntry(QStringLiteral("fill"), 30000)));
        WAIT_FOR(procedureNamed(*desk, QStringLiteral("fill")));
        VERIFY_LEDGER(c.db, patient);
        QCOMPARE(desk->chargedOf(patient).size(), 1);
        // The older procedure has to be on the desk before the total is checked, because the 70000
        // is made of both: 40000 for the old one and 30000 for the filling.
        WAIT_FOR(desk->earlierOf(patient).size() == 1);
        QCOMPARE(desk->outstandingOf(patient), 70000.0);

        // Today's payment pays the new procedure and part of the older one.
        const models::Treatment fill = *procedureNamed(*desk, QStringLiteral("fill"));
        // The money is taken through the service and not through the desk, so the desk hears of it
        // only from its feeds; the wait below covers that.
        cloudtest::await(TreatmentService(c.db).collectSession(c.user.id, c.user.displayName, QStringLiteral("IQD"),
                                                               std::nullopt, std::nullopt, 50000, patient,
                                                               QStringLiteral("Pari"), {older, fill}));
        VERIFY_LEDGER(c.db, patient);
        WAIT_FOR(desk->paidTodayForProcedures(patient) == 50000.0);

        // Halving the day's payment halves every share.
        models::Payment payment;
        // The list can hold payments of other kinds, so the procedure payment is picked by type.
        // There is one here, from the session just collected.
        for (const models::Payment& p : desk->paymentsOf(patient)) {
            if (p.isTreatment())
                payment = p;
        }
        cloudtest::await(desk->repricePayment(payment, 25000));
        VERIFY_LEDGER(c.db, patient);
        WAIT_FOR(desk->paidTodayForProcedures(patient) == 25000.0);

        // Repricing the paid procedure takes back what paid it, everywhere, and leaves it unpaid.
        WAIT_FOR(procedureNamed(*desk, QStringLiteral("fill"))->paidAmount > 0);
        QVERIFY(desk->canChange(*procedureNamed(*desk, QStringLiteral("fill"))));
        cloudtest::await(desk->repriceProcedure(*procedureNamed(*desk, QStringLiteral("fill")), 35000));
        VERIFY_LEDGER(c.db, patient);
        WAIT_FOR(procedureNamed(*desk, QStringLiteral("fill"))->price == 35000.0);
        QCOMPARE(procedureNamed(*desk, QStringLiteral("fill"))->paidAmount, 0.0);
        // 75000 is the old 40000 plus the new price of 35000. Nothing counts as paid on either
        // procedure, so the share of the older one went back together with that of the repriced
        // one.
        WAIT_FOR(desk->outstandingOf(patient) == 75000.0);

        cloudtest::await(desk->removeProcedure(*procedureNamed(*desk, QStringLiteral("fill"))));
        VERIFY_LEDGER(c.db, patient);
        WAIT_FOR(!procedureNamed(*desk, QStringLiteral("fill")));
    }

    void whoMayChangeAProcedureLine_data()
    {
        QTest::addColumn<bool>("admin");
        QTest::addColumn<double>("discount");
        QTest::addColumn<double>("paid");
        QTest::addColumn<bool>("may");
        QTest::newRow("discounted, admin") << true << 5.0 << 0.0 << false;
        QTest::newRow("paid, admin") << true << 0.0 << 10.0 << true;
        QTest::newRow("paid, receptionist") << false << 0.0 << 10.0 << false;
        QTest::newRow("unpaid, receptionist") << false << 0.0 << 0.0 << true;
    }

    // The right depends on the role and on the procedure passed in, so a controller on a default
    // database is enough and no desk is opened. A discount stops even an admin, while a payment
    // stops only the receptionist.
    void whoMayChangeAProcedureLine()
    {
        QFETCH(bool, admin);
        QFETCH(double, discount);
        QFETCH(double, paid);
        QFETCH(bool, may);
        models::AppUser user;
        user.role = admin ? QStringLiteral("admin") : QStringLiteral("receptionist");
        const ReceptionDeskController desk(cloud::Database(), user, english());
        models::Treatment t;
        t.price = 100;
        t.discount = discount;
        t.paidAmount = paid;
        QCOMPARE(desk.canChange(t), may);
    }

    void removalByAnAdminTakesTheDaysChargesAndKeepsTheBooks()
    {
        Clinic c = openClinic(QStringLiteral("admin"), true);
        const QString patient = moneytest::newPatientId();
        // The entry is stored as completed without going through the desk, so no visit fee is
        // written. The count of two payments further down relies on that.
        putEntry(c.db, QStringLiteral("p Pari completed queue 1 ") + patient);
        const models::Treatment older = moneytest::putTreatment(c.db, patient, QStringLiteral("old 40000 0 10000"));
        auto desk = openDesk(c);
        WAIT_FOR(settled(*desk) && desk->dayEntries().size() == 1);
        const models::QueueEntry entry = *entryIn(*desk, QStringLiteral("p"));
        cloudtest::await(desk->addProcedure(entry, catalogueEntry(QStringLiteral("crown"), 20000)));
        WAIT_FOR(procedureNamed(*desk, QStringLiteral("crown")));
        const models::Treatment crown = *procedureNamed(*desk, QStringLiteral("crown"));
        // The session is given the older procedure as it is stored now, not the copy made when it
        // was put.
        const models::Treatment olderNow = moneytest::readTreatment(c.db, patient, older.id);
        cloudtest::await(TreatmentService(c.db).collectSession(c.user.id, c.user.displayName, QStringLiteral("IQD"),
                                                               std::nullopt, std::nullopt, 30000, patient,
                                                               QStringLiteral("Pari"), {olderNow, crown}));
        VERIFY_LEDGER(c.db, patient);
        const double olderPaidBefore = moneytest::readTreatment(c.db, patient, older.id).paidAmount;
        // The crown can take at most 20000 of the 30000, so at least 10000 goes to the older
        // procedure. Without this the later check for 10000 would prove nothing about money being
        // taken back.
        QVERIFY(olderPaidBefore > 10000);
        // A sale of the same day stays.
        cloudtest::await(c.db.collection(QStringLiteral("payments")).doc(QStringLiteral("sale1")).set(
            {{QStringLiteral("patientId"), patient}, {QStringLiteral("type"), QStringLiteral("sale")},
             {QStringLiteral("date"), dayKey()}, {QStringLiteral("amount"), 3000.0}}));
        // The two are the session's payment and the sale. The 10000 paid earlier on the older
        // procedure has no date and is not among the desk's payments of the day.
        WAIT_FOR(desk->paymentsOf(patient).size() == 2);

        const std::optional<screens::DeskRemovalPlan> plan = cloudtest::await(desk->removalPlan(entry));
        QVERIFY(plan && !plan->needsAdmin);
        // Only the crown was charged today; the older procedure stays out of the plan and must
        // survive the removal.
        QCOMPARE(plan->charged.size(), 1);
        cloudtest::await(desk->remove(entry));

        QVERIFY(!exists(c.db, QStringLiteral("queue/p")));
        const QList<models::Payment> left = paymentsOfPatient(c.db, patient);
        QStringList types;
        for (const models::Payment& p : left)
            types << p.type + QLatin1Char(':') + p.date;
        // Sorted because the query asks for no order. The entry "treatment:" ends at the colon
        // since that older payment carries no date.
        types.sort();
        // What is left: the older procedure's own payment of its day, and the sale.
        QCOMPARE(types, (QStringList{QStringLiteral("sale:") + dayKey(), QStringLiteral("treatment:")}));
        // Back to the 10000 from before the session: the removal undoes the day's share and keeps
        // the earlier payment.
        QCOMPARE(moneytest::readTreatment(c.db, patient, older.id).paidAmount, 10000.0);
        QVERIFY(!exists(c.db, QStringLiteral("patients/") + patient + QStringLiteral("/treatments/") + crown.id));
        VERIFY_LEDGER(c.db, patient);
    }
};

ORVANE_TEST(DeskMoneyActionsTest)

#include "desk_money_actions_test.moc"
