/*
 * Checks the queue panel and the pieces it is built from: the sorting of a day into three lists,
 * the time text of a row, the panel's cards, and the picker of earlier visits. The day reaches the
 * panel either through showQueue or through a live stream, while setInputs tells it which tabs are
 * open; presses only call the actions given. The picker gets its visits from a loader, which the
 * tests replace with small coroutines to control what comes back, how late, and whether it fails.
 * The clock stands at 11:00 throughout.
 */
#include "l10n/app_strings.h"
#include "platform/cloud/cloud_app.h"
#include "platform/storage/app_folders.h"
#include "services/queue/queue_service.h"
#include "support/staff_accounts.h"
#include "support/test_registry.h"
#include "support/wait_for.h"
#include "widgets/treatments/treatment_plan_panel.h"
#include "utils/clock.h"
#include "widgets/workspace/queue_panel.h"
#include "widgets/workspace/queue_panel_lists.h"
#include "widgets/workspace/queue_rows_view.h"
#include "widgets/workspace/workspace_palette.h"

#include <QComboBox>
#include <QCoroTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>

using models::QueueEntry;
using widgets::QueuePanel;
using widgets::VisitPicker;

namespace {

// The expected texts are worked out from this moment: 25 minutes earlier is 10:35 and 10 minutes
// earlier is 10:50.
const QDateTime kQueueNow(QDate(2026, 3, 10), QTime(11, 0));

// The completed minute counts back from now, so a larger number means seen earlier. Left out, the
// entry has no completion time, even with the status completed.
QueueEntry entry(const QString& name, const QString& status, int position, std::optional<int> completedMinute = {},
    const QString& stage = models::QueueStage::queue)
{
    QueueEntry e;
    e.id = name;
    // The patient id is the name with "p-" in front, which lets a test name an open tab as
    // "p-Omar".
    e.patientId = QStringLiteral("p-") + name;
    e.patientName = name;
    e.status = status;
    e.stage = stage;
    e.position = position;
    e.addedAt = kQueueNow.addSecs(-25 * 60);
    if (completedMinute)
        e.completedAt = kQueueNow.addSecs(-60 * *completedMinute);
    return e;
}

QStringList names(const QList<QueueEntry>& entries)
{
    QStringList list;
    for (const QueueEntry& e : entries)
        list << e.patientName;
    return list;
}

// Only the id and the date are filled in: the id is what the picker lists, and the date tells
// today's visits from earlier ones.
models::Visit visit(const QString& id, const QDateTime& date)
{
    models::Visit v;
    v.id = id;
    v.date = date;
    return v;
}

} // namespace

class QueuePanelTest : public QObject {
    Q_OBJECT
    l10n::AppStringsEn m_en;

private slots:
    void init()
    {
        utils::Clock::setForTesting([] { return kQueueNow; });
    }
    void cleanup() { utils::Clock::setForTesting({}); }

    void listsAreOrderedForThePanel()
    {
        // The entries are out of order on purpose, and one is still in registration and one did
        // not show up; those two must appear in no list.
        const QList<QueueEntry> day { entry("W3", "waiting", 3), entry("W1", "waiting", 1),
            entry("R", "waiting", 0, {}, models::QueueStage::registration), entry("In2", "in_progress", 5),
            entry("In1", "in_progress", 2), entry("S-old", "completed", 4, 50), entry("S-none-4", "completed", 4),
            entry("S-new", "completed", 6, 5), entry("S-none-7", "completed", 7), entry("Gone", "no_show", 8) };
        const widgets::QueuePanelLists lists = widgets::QueuePanelLists::from(day);
        // Lowest position first, as the patients will be called.
        QCOMPARE(names(lists.waiting), (QStringList { "W1", "W3" }));
        // The other way round from waiting: position 5 stands before position 2.
        QCOMPARE(names(lists.inRoom), (QStringList { "In2", "In1" }));
        // Those with a completion time lead, the latest first: 5 minutes ago, then 50. Those
        // without one follow by position from the highest, 7 before 4.
        QCOMPARE(names(lists.seen), (QStringList { "S-new", "S-old", "S-none-7", "S-none-4" }));
    }

    void rowsTellTheTimeTheyKnow_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::addColumn<bool>("seen");
        QTest::addColumn<bool>("completed");
        QTest::addColumn<QString>("appointment");
        QTest::addColumn<QString>("text");
        // Times as the record shows them, minutes counted in the interface language.
        QTest::newRow("waiting, minutes") << false << false << false << ""
                                          << "25 min";
        // An appointment wins over the minutes waited.
        QTest::newRow("waiting, appointment") << false << false << false << "10:30"
                                              << "10:30 AM";
        // For a seen patient the completion wins over the appointment: 11:00 less 10 minutes is
        // 10:50.
        QTest::newRow("seen, completed") << false << true << true << "10:30"
                                         << "10:50 AM";
        // Without a completion time the row falls back to the appointment, and in the next case,
        // with neither, to the minutes since the patient was added.
        QTest::newRow("seen, no completion") << false << true << false << "10:30"
                                             << "10:30 AM";
        QTest::newRow("seen, nothing") << false << true << false << ""
                                       << "25 min";
        QTest::newRow("arabic minutes") << true << false << false << "" << QStringLiteral("25 دقيقة");
        QTest::newRow("arabic seen") << true << true << true << "" << QStringLiteral("10:50 ص");
    }
    void rowsTellTheTimeTheyKnow()
    {
        QFETCH(bool, arabic);
        QFETCH(bool, seen);
        QFETCH(bool, completed);
        QFETCH(QString, appointment);
        QFETCH(QString, text);
        QueueEntry e = entry("A", seen ? "completed" : "waiting", 1, completed ? std::optional<int>(10) : std::nullopt);
        // The field is left unset when the table has no appointment, which is not the same as
        // setting it to an empty text.
        if (!appointment.isEmpty())
            e.appointmentTime = appointment;
        const l10n::AppStringsAr ar;
        // The two language classes are different types, so one side is cast to their common base
        // to let the choice give a reference.
        const l10n::AppStrings& strings = arabic ? static_cast<const l10n::AppStrings&>(ar) : m_en;
        QCOMPARE(widgets::QueueRowsModel::timeText(strings, e, seen, kQueueNow), text);
    }

    void panelShowsTheDayAndOpensWhatIsChosen()
    {
        QList<QString> opened;
        QueuePanel::Actions actions;
        actions.openQueueEntry = [&opened](const QueueEntry& e) { opened << e.patientName; };
        // No stream is given, so the panel stays empty until showQueue is called, and the checks
        // on an empty day can come first.
        QueuePanel panel(m_en, {}, {}, actions);
        panel.resize(300, 800);
        panel.show();
        QVERIFY(!panel.nextButton()->isEnabled());
        QVERIFY(panel.waitingEmpty()->isVisible());
        QCOMPARE(panel.waitingCard()->titleLabel()->text(), m_en.wsWaiting() + " \u00B7 0");
        // The picker belongs to an open visit, and no tab is active yet.
        QVERIFY(!panel.picker()->isVisible());

        QueueEntry inRoom = entry("Nadia", "in_progress", 1);
        // Omar is passed first but has position 3, so he lands below Sara with position 2.
        panel.showQueue(
            { entry("Omar", "waiting", 3), entry("Sara", "waiting", 2), inRoom, entry("Lina", "completed", 4, 10) });
        // Nadia's tab is the active one, and Omar has a tab in the background.
        panel.setInputs({ QueuePanel::ActiveTab { "p-Nadia", {} }, { "p-Omar" } });
        QVERIFY(panel.nextButton()->isEnabled());
        panel.nextButton()->click();
        // Next takes the top of the sorted waiting list, Sara, and not the first entry handed in.
        QCOMPARE(opened, QStringList { "Sara" });
        QCOMPARE(panel.nowCards().size(), 1);
        // The card is marked as current because its patient id is that of the active tab.
        QVERIFY(panel.nowCards().at(0)->property("current").toBool());
        QVERIFY(!panel.nowCards().at(0)->findChild<QLabel*>("nowSince")); // no start time: caption and name only
        // Row 1 is Omar, whose id is among the open tabs.
        QCOMPARE(panel.waitingRows()
                     ->rows()
                     ->data(panel.waitingRows()->rows()->index(1), widgets::QueueRowsModel::OpenedRole)
                     .toBool(),
            true);
        QCOMPARE(panel.seenCard()->titleLabel()->text(), m_en.wsSeen() + " \u00B7 1");
        QCOMPARE(panel.todaySummary(), m_en.wsSeen() + ": 1\n" + m_en.wsWaiting() + ": 2");

        // A tapped row (Omar, who has a tab) still goes to the screen's open.
        const QRect second = panel.waitingRows()->visualRect(panel.waitingRows()->rows()->index(1));
        // The rectangle of a row is given in the coordinates of the viewport, so the click has to
        // go there and not to the view around it.
        QTest::mouseClick(panel.waitingRows()->viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(opened, (QStringList { "Sara", "Omar" }));
    }

    // The plan card comes with a tab (in a clinic with procedures), starts closed, is made once and then
    // follows the tab; without a tab it goes.
    void planCardFollowsTheTab()
    {
        cloud::CloudOptions options;
        options.projectId = QStringLiteral("queue-panel-plan");
        options.apiKey = options.appId = QStringLiteral("x");
        const cloud::Database db = cloud::CloudApp::initializeApp(options).database();
        // Counts how often the panel asks for a plan. Each one made would start anew and lose what
        // the user had open in it.
        int made = 0;
        QueuePanel::Actions actions;
        // The database handle is captured by value, so the maker holds its own; the counter is
        // captured by reference and must outlive the panel.
        actions.makePlan = [&made, db, this](const widgets::TreatmentPlanInputs& inputs) {
            ++made;
            return new widgets::TreatmentPlanPanel(db, m_en, inputs);
        };
        QueuePanel panel(m_en, {}, {}, actions);
        panel.show();
        QVERIFY(!panel.planCard());
        widgets::TreatmentPlanInputs plan;
        plan.patientId = "p1";
        plan.patientName = "Rana";
        plan.sessionMode = true;
        panel.setInputs({ QueuePanel::ActiveTab { "p1", {} }, {}, plan });
        QVERIFY(panel.planCard() && panel.planCard()->isVisible());
        QVERIFY(!panel.planCard()->isOpen());
        QCOMPARE(panel.planCard()->titleLabel()->text(), m_en.treatmentPlan());
        plan.patientId = "p2";
        panel.setInputs({ QueuePanel::ActiveTab { "p2", {} }, {}, plan });
        // Still one after the patient changed from p1 to p2: the existing card was given the new
        // inputs.
        QCOMPARE(made, 1);
        panel.setInputs({});
        // The card is hidden and not deleted, as it can still be asked for here.
        QVERIFY(!panel.planCard()->isVisible());
        // The shared cleanup only resets the clock, so the tests that open a cloud project close
        // it themselves.
        cloud::CloudApp::deleteAllApps();
    }

    // Another window of the clinic (another process) takes a waiting patient in: the panel moves them from
    // the waiting list to the room.
    void followsADeskInAnotherProcess()
    {
        cloud::CloudOptions options;
        options.projectId = QStringLiteral("queue-panel-live");
        options.apiKey = options.appId = QStringLiteral("x");
        const cloud::Database db = cloud::CloudApp::initializeApp(options).database();
        // The queue is written as a signed-in member of staff, so the account is made and signed
        // in before the first entry is added.
        testing_support::addStaff(*cloud::CloudApp::find(), "desk@clinic.test", "password1", "admin", "Desk");
        testing_support::waitFor(
            cloud::CloudApp::find()->directory().signInWithEmailAndPassword("desk@clinic.test", "password1"));
        const services::QueueService queue(db);
        // The id of the new entry comes back and is kept, because the other process needs it to
        // name the document it changes.
        const QString amal = testing_support::waitFor(queue.addToQueue("desk", QString("pA"), "Amal", "0750"));
        testing_support::waitFor(queue.addToQueue("desk", QString("pB"), "Badr", "0751"));
        QueuePanel panel(m_en, queue.getTodayQueueStreamAcrossMidnight(), {}, {});
        panel.show();
        // The stream answers in its own time, so the first list is waited for and not expected at
        // once.
        QTRY_COMPARE(panel.waitingRows()->rows()->rowCount(), 2);
        QVERIFY(panel.nowCards().isEmpty());

        QProcess desk;
        // The writer gets the same storage folder and project id as this process; with any other
        // it would change a different store and the panel would never hear of it.
        desk.start(QStringLiteral(CLOUD_TEST_WRITER),
            { platform::AppFolders::overriddenRoot(), options.projectId, "queue/" + amal,
                R"({"status": "in_progress"})", "fields" });
        // Waiting this way keeps the event loop running. The long limit allows for a slow start of
        // the process, and the shorter one below is for the change to arrive.
        QTRY_VERIFY_WITH_TIMEOUT(desk.state() == QProcess::NotRunning, 60000);
        QCOMPARE(desk.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(panel.nowCards().size(), 1, 5000);
        QCOMPARE(panel.nowCards().first()->findChild<QLabel*>("nowName")->text(), QStringLiteral("Amal"));
        // Amal must leave the waiting list as well as enter the room; only Badr is left.
        QCOMPARE(panel.waitingRows()->rows()->rowCount(), 1);
        QCOMPARE(panel.waitingCard()->titleLabel()->text(), m_en.wsWaiting() + " \u00B7 1");
        cloud::CloudApp::deleteAllApps();
    }

    // Four visits give Load more; after it the list is complete. Today's visits never show.
    void pickerLoadsFourThenAll()
    {
        // Records the limit of each load, so the test can tell how many there were and what each
        // one asked for.
        QList<std::optional<int>> limits;
        // Newest first, as a limited load takes from the front. Today's visit uses up one of the
        // four places.
        const QList<models::Visit> stored { visit("today", kQueueNow.addSecs(-600)), visit("v1", kQueueNow.addDays(-1)),
            visit("v2", kQueueNow.addDays(-5)), visit("v3", kQueueNow.addDays(-9)), visit("v4", kQueueNow.addDays(-30)) };
        VisitPicker::Loader load
            = [&limits, stored](QString, std::optional<int> limit) -> QCoro::Task<QList<models::Visit>> {
            limits << limit;
            // With a limit of 4 this gives today, v1, v2 and v3. Today's is then left out, so
            // three earlier visits are shown and v4 waits behind Load more.
            co_return limit ? stored.mid(0, *limit) : stored;
        };
        QStringList calls;
        VisitPicker::Actions actions;
        actions.openVisitFromHistory = [&calls](models::Visit v) -> QCoro::Task<void> {
            calls << "open " + v.id;
            co_return;
        };
        actions.returnToToday = [&calls]() -> QCoro::Task<void> {
            calls << "today";
            co_return;
        };
        VisitPicker picker(m_en, load, actions);
        picker.setEditor("p1", QString("today"));
        QTRY_VERIFY(!picker.isLoading());
        QCOMPARE(picker.itemValues(), (QStringList { VisitPicker::kToday, "v1", "v2", "v3", VisitPicker::kMore }));
        QVERIFY(!picker.resetButton()->isVisibleTo(&picker));
        // Had this called an action, "today" would stand first in the calls compared further down.
        picker.choose(VisitPicker::kToday); // already today's visit: nothing
        picker.choose(VisitPicker::kMore);
        QTRY_VERIFY(picker.isComplete());
        QCOMPARE(picker.itemValues(), (QStringList { VisitPicker::kToday, "v1", "v2", "v3", "v4" }));
        // Four for the first load and no limit for the rest: the second load reads the whole list
        // again and does not continue after the fourth.
        QCOMPARE(limits, (QList<std::optional<int>> { 4, std::nullopt }));

        picker.choose("v2");
        QTRY_COMPARE(calls, QStringList { "open v2" });
        // Choosing only asks for a visit to be opened. The picker follows when the editor says
        // which visit it now shows, and then the way back to today appears.
        picker.setEditor("p1", QString("v2"));
        QCOMPARE(picker.field()->currentData().toString(), QStringLiteral("v2"));
        QVERIFY(picker.resetButton()->isVisibleTo(&picker));
        picker.choose("v2"); // the visit shown: nothing
        picker.choose(VisitPicker::kToday);
        QTRY_COMPARE(calls, (QStringList { "open v2", "today" }));
        QCOMPARE(limits.size(), 2); // the same patient loads nothing again
    }

    // Quick tab switches over a slow store: the list shown is always the patient shown.
    void aLateAnswerForAnotherPatientIsDropped()
    {
        int answered = 0;
        // The patient id is taken by value because the coroutine reads it again after its pause,
        // when the caller's text may be gone.
        VisitPicker::Loader load
            = [&answered](QString patientId, std::optional<int>) -> QCoro::Task<QList<models::Visit>> {
            // The first request takes 200 ms and the second 10, so the answers come back in the
            // opposite order.
            const int delay = patientId == "slow" ? 200 : 10;
            co_await QCoro::sleepFor(std::chrono::milliseconds(delay));
            ++answered;
            co_return QList<models::Visit> { visit(patientId + "-old", kQueueNow.addDays(-3)) };
        };
        VisitPicker picker(m_en, load, {});
        picker.setEditor("slow", std::nullopt);
        // Set before the first answer can arrive, as nothing has let the events run in between.
        picker.setEditor("fast", std::nullopt);
        QTRY_VERIFY(!picker.isLoading());
        // The late answer is in (the picker takes an answer as it comes) and was dropped.
        QTRY_COMPARE(answered, 2);
        QCOMPARE(picker.itemValues(), (QStringList { VisitPicker::kToday, "fast-old" }));

        // A failing load leaves only Today, with no Load more.
        VisitPicker failing(m_en,
            [](QString, std::optional<int>) -> QCoro::Task<QList<models::Visit>> {
                throw std::runtime_error("offline");
                // Never reached, but it makes the function a coroutine: the error is then carried
                // by the task and raised when it is awaited, and not thrown straight at the call.
                co_return {};
            },
            {});
        failing.setEditor("p", std::nullopt);
        QTRY_VERIFY(!failing.isLoading());
        QCOMPARE(failing.itemValues(), QStringList { VisitPicker::kToday });
    }
};

ORVANE_TEST(QueuePanelTest)
#include "queue_panel_test.moc"
