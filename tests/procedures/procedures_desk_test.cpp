/*
 * Runs ProceduresScreen against a cloud database whose changes reach the screen by themselves, so
 * a test opens a workspace, waits for the screen's own state and then compares rows. Before a
 * test, two new patients get four procedures: Sara owes 100 and 50 to different doctors, Omar owes
 * 30 and has paid 80 in full, both without a doctor. The expected rows are worked out from these
 * numbers. Tests that depend on elapsed time replace the shared clock, which is put back
 * afterwards.
 */
#include "l10n/locale_provider.h"
#include "models/payment.h"
#include "models/treatment.h"
#include "money_fixture.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "screens/procedures/procedures_screen.h"
#include "services/treatments/treatment_service.h"
#include "support/cloud_fixture.h"
#include "support/test_registry.h"
#include "utils/clock.h"
#include "l10n/app_strings.h"
#include "widgets/desk/queue_table.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

using models::Treatment;
using screens::ProceduresScreen;
using services::TreatmentService;

// Checks the condition again and again while events are handled, so it must have no side effects.
// On a timeout it returns from the enclosing function, so it belongs in a void test function and
// not in a helper with a result.
#define WAIT_FOR(condition) QTRY_VERIFY_WITH_TIMEOUT(condition, 10000)

// The procedures desk on a test clinic: which rows its live list gives for each workspace, scope, grouping
// and search, that another computer's collection shows, and the payment history's rules.
class ProceduresDeskTest : public QObject {
    Q_OBJECT
    l10n::LocaleProvider m_locale;
    // Not owned; set by init, and db() must not be used before that.
    cloud::CloudApp* m_app = nullptr;
    models::AppUser m_admin;
    QString m_sara;
    QString m_omar;

    cloud::Database db() const { return m_app->database(); }

    // The day serves as both the procedure's name and its date offset. For example, price 80, paid
    // 80 and day 2 give the spec "x2 80 0 80 completed 2". The spec has no doctor in it, so a
    // given doctor is added by writing the document a second time.
    Treatment put(const QString& patientId, double price, double paid, int day, const QString& doctorId,
                  const QString& doctorName)
    {
        const QString spec = QStringLiteral("x%1 %2 0 %3 completed %4").arg(day).arg(price).arg(paid).arg(day);
        Treatment t = moneytest::putTreatment(db(), patientId, spec, paid > 0);
        if (!doctorId.isEmpty()) {
            t.doctorId = doctorId;
            t.doctorName = doctorName;
            cloudtest::await(db().doc("patients/" + patientId + "/treatments/" + t.id).set(t.toMap()));
        }
        return t;
    }
    void putPatient(const QString& id, const QString& name, const QString& phone)
    {
        cloudtest::await(db().doc("patients/" + id).set(cloud::ValueMap{{"fullName", name}, {"phone", phone}}));
    }
    // Returns without waiting for data; the caller waits for whatever state its checks need.
    std::unique_ptr<ProceduresScreen> open(const models::AppUser& user, ProceduresScreen::Workspace workspace)
    {
        auto screen = std::make_unique<ProceduresScreen>(user, m_locale, db());
        screen->resize(1280, 800);
        screen->show();
        screen->selectWorkspace(workspace);
        return screen;
    }
    // Keeps the screen's order, so comparing this list checks the sorting too. When rows are
    // grouped by doctor or day, an id is the group key, a "|" and the patient's id.
    static QStringList ids(const ProceduresScreen& screen)
    {
        QStringList list;
        for (const ProceduresScreen::DeskRow& r : screen.rows())
            list << r.id;
        return list;
    }

private slots:
    void initTestCase() { m_locale.setLocale(QStringLiteral("en")); }
    void init()
    {
        // The expected rows name only the two patients made below, so procedures left from an
        // earlier test would break the comparisons.
        m_app = &moneytest::clinicApp(cloud::CloudApp::defaultName());
        m_admin.id = m_app->directory().currentUser()->uid;
        m_admin.displayName = QStringLiteral("Admin");
        m_admin.role = QStringLiteral("admin");
        m_sara = moneytest::newPatientId();
        m_omar = moneytest::newPatientId();
        putPatient(m_sara, "Sara Ali", "7501234567");
        putPatient(m_omar, "Omar", "7709998888");
        put(m_sara, 100, 0, 0, "d1", "Dr A");
        // The blanks around the name are deliberate input: the group key is expected as "Dr B".
        put(m_sara, 50, 0, 1, "d2", " Dr B ");
        put(m_omar, 80, 80, 2, "", "");
        put(m_omar, 30, 0, 3, "", "");
    }
    // The replaced clock is shared and would otherwise still be in force in later tests.
    void cleanup() { utils::Clock::setForTesting({}); }

    // The rows of "All remaining" for each grouping, search and scope.
    void rows_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<int>("doctors"); // -1: the list has not arrived
        QTest::addColumn<int>("group"); // GroupBy
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected"); // "S" Sara, "O" Omar, with the group key before a "|"
        // Omar's latest unpaid procedure is from day 3 and Sara's from day 1, so Omar comes first.
        QTest::newRow("by patient, newest first") << "admin" << 1 << 0 << "" << QStringList{"O", "S"};
        // Sara has an unpaid procedure with two doctors and so appears twice. Omar's unpaid one
        // has no doctor and goes under "Not assigned".
        QTest::newRow("by doctor, sorted, none not assigned")
            << "admin" << 1 << 1 << "" << QStringList{"Dr A|S", "Dr B|S", "Not assigned|O"};
        // Day 0 is 2026-01-01, so day 3 is 2026-01-04. Omar's procedure of day 2 is fully paid and
        // gives no row for 2026-01-03.
        QTest::newRow("by day") << "admin" << 1 << 2 << "" << QStringList{"2026-01-04|O", "2026-01-02|S", "2026-01-01|S"};
        // The blank is ignored: 750123 is part of 7501234567. With a 0 in front, as in the next
        // row, it no longer is.
        QTest::newRow("phone digits") << "admin" << 1 << 0 << "750 123" << QStringList{"S"};
        QTest::newRow("a leading 0 the number lacks") << "admin" << 1 << 0 << "0750123" << QStringList{};
        // Case is ignored, so X1 finds Sara's x1. Omar has x2 and x3 and a phone number without a
        // 1, so neither way of matching brings him in.
        QTest::newRow("procedure name (its digit is searched in phones too)")
            << "admin" << 1 << 0 << "X1" << QStringList{"S"};
        // Until the doctor list arrives, d1 sees only patients with a procedure of their own,
        // which is Sara. Once the clinic is known to have one doctor, Omar's procedures without a
        // doctor are shown as well.
        QTest::newRow("doctor before the list") << "doctor" << -1 << 0 << "" << QStringList{"S"};
        QTest::newRow("doctor of a one-doctor clinic") << "doctor" << 1 << 0 << "" << QStringList{"O", "S"};
    }
    void rows()
    {
        QFETCH(QString, role);
        QFETCH(int, doctors);
        QFETCH(int, group);
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        // A copy, so the doctor rows can change id and role without touching the admin that init
        // set up.
        models::AppUser user = m_admin;
        if (role == QLatin1String("doctor")) {
            user.id = QStringLiteral("d1");
            user.role = QStringLiteral("doctor");
        }
        auto screen = open(user, ProceduresScreen::allRemaining);
        WAIT_FOR(!screen->isWaiting() && !screen->patientsPending());
        {
            QList<models::AppUser> list; // empty: the list has not arrived
            // With -1 the loop does not run and the list stays empty. With 1 it holds just d1, the
            // id the doctor rows sign in with.
            for (int i = 0; i < doctors; ++i) {
                models::AppUser d;
                d.id = QStringLiteral("d%1").arg(i + 1);
                d.role = QStringLiteral("doctor");
                list << d;
            }
            screen->setDoctorsForTesting(list);
        }
        screen->setGroupBy(ProceduresScreen::GroupBy(group));
        screen->setSearch(search);
        QStringList want;
        // The copy is needed because replace changes the string itself. The $ limits it to the
        // last letter: "Dr A|S" becomes "Dr A|" and Sara's id.
        for (QString e : expected)
            want << e.replace(QRegularExpression("S$"), m_sara).replace(QRegularExpression("O$"), m_omar);
        QCOMPARE(ids(*screen), want);
    }

    // "Show all" adds the period's paid procedures as settled rows.
    void showAllListsSettledRows()
    {
        auto screen = open(m_admin, ProceduresScreen::toCollect);
        // Covers days 0 to 2, the last date included. Sara's two unpaid procedures fall inside and
        // Omar's unpaid one of 4 January does not, so he can only appear through his paid one of 3
        // January.
        screen->setPeriod({QDateTime(QDate(2026, 1, 1), QTime(0, 0)), QDateTime(QDate(2026, 1, 3), QTime(0, 0))});
        WAIT_FOR(!screen->isWaiting() && !screen->patientsPending());
        QCOMPARE(ids(*screen), (QStringList{m_sara}));
        screen->setShowAll(true);
        // Waits for the second row too, so the check below does not run on the list as it was
        // before.
        WAIT_FOR(!screen->isWaiting() && ids(*screen).size() == 2);
        const ProceduresScreen::DeskRow omar = screen->rows().first();
        QCOMPARE(omar.patientId, m_omar);
        QVERIFY(omar.settled());
    }

    // "Due now" waits for the plans, then lists the patients whose plan has gone 30 days unpaid.
    void duePlansAfterThirtyDays()
    {
        // The amount is Sara's whole debt, 100 and 50. The plan is made before the clock is moved,
        // so 31 days then lie between the two.
        cloudtest::await(TreatmentService(db()).setPlanMonths(m_sara, "IQD", 3, m_admin.id, 150));
        utils::Clock::setForTesting([] { return QDateTime::currentDateTime().addDays(31); });
        auto screen = open(m_admin, ProceduresScreen::due);
        WAIT_FOR(!screen->isWaiting() && !screen->patientsPending());
        QCOMPARE(ids(*screen), (QStringList{m_sara}));
        // 20 days are inside the thirty, so the same plan must no longer be listed.
        utils::Clock::setForTesting([] { return QDateTime::currentDateTime().addDays(20); });
        screen->setSearch(QString());
        QVERIFY(screen->rows().isEmpty());
    }

    // A collection written by another app on the clinic's database changes the row it paid.
    void anotherComputersCollectionShows()
    {
        auto screen = open(m_admin, ProceduresScreen::allRemaining);
        WAIT_FOR(!screen->isWaiting());
        // Sara is last because her procedures are the older ones.
        QCOMPARE(screen->rows().last().owed, 150.0);
        // A second app with its own name on the same project: what it writes can reach the screen
        // only through the database.
        cloud::CloudApp& other = moneytest::clinicApp(QStringLiteral("other_desk"), db().projectId());
        const TreatmentService service(other.database());
        const QList<Treatment> sara = cloudtest::await(service.getTreatments(m_sara));
        cloudtest::await(service.collectSession(m_admin.id, "Admin", "IQD", std::nullopt, std::nullopt, 120, m_sara,
                                                "Sara Ali", sara));
        // 150 less the 120 collected leaves 30. Sara still owes something, so both rows remain,
        // and nothing is called on the screen to make it read again.
        WAIT_FOR(screen->rows().size() == 2 && screen->rows().last().owed == 30.0);
        VERIFY_LEDGER(db(), m_sara);
    }

    // Only procedure payments are listed, with their collectors; a failed load shows the failure, not
    // "No payments recorded yet"; choosing the tab again loads again.
    void paymentHistory()
    {
        const QString day = QDate::currentDate().toString("yyyy-MM-dd");
        auto payment = [&](const QString& type, const QString& by, double amount) {
            models::Payment p;
            p.patientId = m_sara;
            p.patientName = "Sara Ali";
            p.type = type;
            p.amount = amount;
            p.date = day;
            p.createdBy = by;
            p.createdAt = QDateTime::currentDateTime();
            cloudtest::await(db().collection("payments").doc().set(p.toMap()));
        };
        payment(models::PaymentTypes::treatment, m_admin.id, 40);
        payment(models::PaymentTypes::treatment, "", 10);
        // This payment is of another type and must be left out, which leaves the two above.
        payment(QStringLiteral("visit"), m_admin.id, 5);
        auto screen = open(m_admin, ProceduresScreen::paymentHistory);
        WAIT_FOR(!screen->paymentsLoading());
        const QList<models::Payment> listed = screen->listedPayments();
        QCOMPARE(listed.size(), 2);
        QStringList collectors;
        for (const models::Payment& p : listed)
            collectors << screen->collectorOf(p);
        // The payments are written moments apart on the same day, so the names are sorted instead
        // of relying on the list's order. The payment without a collector gives the dash.
        collectors.sort();
        QCOMPARE(collectors, (QStringList{"Admin", "—"}));
        const int loads = screen->paymentLoads();
        screen->selectWorkspace(ProceduresScreen::paymentHistory);
        // The count goes up as soon as the tab is chosen, so there is no need to wait for the read
        // to end.
        QCOMPARE(screen->paymentLoads(), loads + 1);

        // A refused read says so, with a retry that reads again.
        db().setSimulatedFailure(QStringLiteral("permission-denied"));
        screen->selectWorkspace(ProceduresScreen::paymentHistory);
        WAIT_FOR(!screen->paymentsLoading());
        // Cleared only after the load has ended, so that the read meets the failure, and before
        // the retry, so that the next one succeeds.
        db().setSimulatedFailure(std::nullopt);
        QVERIFY(screen->paymentsFailed());
        QVERIFY(!screen->table()->isVisible());
        QCOMPARE(screen->failureLabel()->text(), m_locale.strings().noPermission());
        QVERIFY(screen->failureLabel()->isVisible());
        QTest::mouseClick(screen->retryButton(), Qt::LeftButton);
        WAIT_FOR(!screen->paymentsLoading());
        QVERIFY(!screen->paymentsFailed());
        QVERIFY(screen->table()->isVisible());
    }
};

ORVANE_TEST(ProceduresDeskTest)
#include "procedures_desk_test.moc"
