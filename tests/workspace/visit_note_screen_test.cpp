#include "branding/app_colors.h"
#include "branding/app_vertical.h"
#include "config/clinic_features.h"
#include "controllers/visit_editor_controller.h"
#include "controllers/workspace_controller.h"
#include "l10n/app_strings.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/preference_store.h"
#include "platform/system/window_manager.h"
#include "screens/patient_record/patient_detail_screen.h"
#include "screens/workspace/visit_note_screen.h"
#include "screens/workspace/visit_workspace_app.h"
#include "services/money/pricing_service.h"
#include "services/visits/background_save_service.h"
#include "services/visits/dictionary_service.h"
#include "services/visits/paper_service.h"
#include "services/visits/pending_save_service.h"
#include "services/visits/visit_service.h"
#include "services/workspace/layout_service.h"
#include "support/dialogs.h"
#include "support/settle.h"
#include "support/staff_accounts.h"
#include "support/test_registry.h"
#include "support/text_scale.h"
#include "support/wait_for.h"
#include "support/test_environment.h"
#include "utils/clock.h"
#include "utils/readable_ink.h"
#include "widgets/ai/ai_result_dialog.h"
#include "widgets/appointments/follow_up_date_picker.h"
#include "widgets/lab/order_lab_test_dialog.h"
#include "widgets/message_bar.h"
#include "widgets/treatments/treatment_plan_panel.h"
#include "widgets/visit_editor/visit_block_body.h"
#include "widgets/workspace/focus_order.h"
#include "widgets/workspace/ribbon_button.h"
#include "widgets/workspace/ribbon_scroller.h"
#include "widgets/workspace/text_ribbon.h"
#include "widgets/workspace/visit_board.h"
#include "widgets/workspace/visit_workspace.h"
#include "widgets/workspace/workspace_launcher.h"
#include "widgets/workspace/workspace_shortcuts.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <coroutine>
#include <qcorotimer.h>

using controllers::VisitBlock;
using controllers::VisitEditorController;
using screens::VisitNoteScreen;
using widgets::WorkspaceCommand;

Q_DECLARE_METATYPE(std::optional<widgets::WorkspaceCommand>)

namespace {

const QDateTime kDay(QDate(2026, 3, 9), QTime(10, 0));

// The window around a screen: remembers what the screen asked of it.
class FakeWindow : public platform::WindowManager {
public:
    CloseListener listener;
    bool prevent = false;
    bool closed = false;
    void setCloseListener(CloseListener l) override { listener = std::move(l); }
    void clearCloseListener() override { listener = nullptr; }
    void setPreventClose(bool on) override { prevent = on; }
    bool preventClose() const override { return prevent; }
    bool closeWindow() override
    {
        if (prevent) {
            pressClose();
            return false;
        }
        closed = true;
        return true;
    }
    bool destroyWindow() override { return closed = true; }
    // The close button.
    void pressClose()
    {
        if (!prevent)
            closed = true;
        else if (listener)
            listener();
    }
};

models::PaperType screenPaper(const QString& id)
{
    for (const models::PaperType& p : models::builtInPapers(false, true)) {
        if (p.id == id)
            return p;
    }
    return models::paperFor(models::VisitItemType::other, { {}, id, {} });
}

// Once the widget is laid out and nothing is left to run.
void shot(QWidget* widget, const QString& name)
{
    testing_support::settle(widget);
    widget->grab().save(QDir(testing_support::TestEnvironment::pictureFolder(QStringLiteral("workspace")))
                            .filePath(name + QStringLiteral(".png")));
}

} // namespace

// The workspace screen on a test clinic with the real services: the queue followed, next patient, tabs,
// shortcuts and the close sequence.
class VisitNoteScreenTest : public QObject {
    Q_OBJECT
    cloud::Database m_db;
    QString m_doctor;
    QString m_folder;
    FakeWindow m_window;
    std::unique_ptr<services::PendingSaveService> m_journal;
    std::unique_ptr<services::DictionaryService> m_dictionary;
    std::unique_ptr<services::LayoutService> m_layouts;
    std::unique_ptr<services::BackgroundSaveService> m_saves;
    l10n::AppStringsEn m_en;
    l10n::AppStringsAr m_ar;
    std::chrono::milliseconds m_uploadDelay { 0 };
    // While set, each upload waits until releaseUploads lets the waiting ones go.
    bool m_holdUploads = false;
    std::vector<std::coroutine_handle<>> m_heldUploads;
    struct HeldUpload {
        VisitNoteScreenTest* test;
        bool await_ready() const { return !test->m_holdUploads; }
        void await_suspend(std::coroutine_handle<> upload) { test->m_heldUploads.push_back(upload); }
        void await_resume() const { }
    };
    void releaseUploads()
    {
        for (std::coroutine_handle<> upload : std::exchange(m_heldUploads, {}))
            upload.resume();
    }
    std::function<std::optional<bool>(QWidget*, bool)> m_askEndSession;
    std::optional<widgets::LabOrderResult> m_labAnswer;
    std::optional<QString> m_paperName;

    controllers::VisitEditorBackends backends()
    {
        services::VisitStoreHooks hooks;
        hooks.uploadDrawing = [this](QByteArray, QString base, QString) -> QCoro::Task<std::optional<QString>> {
            co_await QCoro::sleepFor(m_uploadDelay);
            HeldUpload held { this };
            co_await held;
            co_return QStringLiteral("https://img.test/") + base + QStringLiteral(".png");
        };
        controllers::VisitEditorBackends b;
        b.database = m_db;
        b.journal = m_journal.get();
        b.dictionary = m_dictionary.get();
        b.visitStore = [hooks](cloud::Database db) { return services::VisitService(db, hooks); };
        return b;
    }

    screens::VisitNoteHost host(FakeWindow* window)
    {
        screens::VisitNoteHost h;
        h.window = window;
        h.database = m_db;
        h.layouts = m_layouts.get();
        h.saves = m_saves.get();
        h.prepareEditor = [this](VisitEditorController* e) { e->setBackends(backends()); };
        h.routing = []() -> QCoro::Task<bool> { co_return false; };
        h.replayPending = []() -> QCoro::Task<int> { co_return 0; };
        h.askEndSession = [this](QWidget* parent, bool complete) {
            return m_askEndSession ? m_askEndSession(parent, complete) : std::nullopt;
        };
        h.confirmDiscard = [](QWidget*) { return true; };
        h.confirmRemoveBlock = [](QWidget*) { return true; };
        h.closeBudget = std::chrono::milliseconds(300);
        h.askLabOrder = [this](QWidget*, const QList<models::AppUser>&, const QString&, const std::optional<QString>&) {
            return m_labAnswer;
        };
        h.askPaperName = [this](QWidget*) { return m_paperName; };
        h.leaveApplication = [window] { window->closed = true; };
        return h;
    }

    std::unique_ptr<VisitNoteScreen> open(
        QString doctor = {}, QSize size = QSize(1400, 900), FakeWindow* window = nullptr)
    {
        screens::VisitNoteInput input;
        input.doctorId = doctor.isEmpty() ? m_doctor : doctor;
        auto screen = std::make_unique<VisitNoteScreen>(m_en, input, host(window ? window : &m_window));
        screen->resize(size);
        screen->show();
        if (!QTest::qWaitForWindowExposed(screen.get()))
            qWarning("screen not exposed");
        QCoreApplication::processEvents();
        return screen;
    }

    void queue(
        const QString& id, const QString& patient, const QString& status, int position, const QString& doctor = {})
    {
        cloud::ValueMap entry { { "patientId", patient }, { "patientName", "Patient " + patient }, { "status", status },
            { "stage", "queue" }, { "position", position }, { "date", "2026-03-09" } };
        if (!doctor.isEmpty())
            entry.insert("doctorId", doctor);
        testing_support::waitFor(m_db.doc("queue/" + id).set(entry));
    }

    QString status(const QString& id)
    {
        return testing_support::waitFor(m_db.doc("queue/" + id).get()).get("status")->toString();
    }

    // Patients p1 and p2 in two tabs, the first in front.
    controllers::WorkspaceController* openTwoTabs(VisitNoteScreen& screen)
    {
        controllers::WorkspaceController* ws = screen.workspace();
        for (const QString p : { "p1", "p2" })
            ws->openPatient(m_doctor, p, "Patient " + p);
        ws->select(0);
        return ws;
    }

    // Writing that needs the cloud after the journal: a note and a drawing to upload.
    void write(VisitEditorController* tab, const QString& text)
    {
        tab->addPaper(screenPaper("note"))->setText(text);
        VisitBlock* drawing = tab->addPaper(screenPaper("handwriting"));
        const QList<models::HandwritingPoint> points { { 0.1, 0.1, false, 1 }, { 0.5, 0.5, true, 1 } };
        tab->setDrawingPoints(drawing, points);
        drawing->canvas = VisitBlock::MountedCanvas { [points] { return points; },
            []() -> std::optional<QByteArray> { return QByteArray("png"); } };
    }

    // The texts of the patient's stored visit items, each as often as it is stored.
    QStringList storedTexts(const QString& patient)
    {
        QStringList texts;
        const services::VisitService visits(m_db);
        for (const models::Visit& visit : testing_support::waitFor(visits.getVisits(patient))) {
            for (const models::VisitItem& item : testing_support::waitFor(visits.itemsFor(visit)))
                texts << item.textContent.value_or(QString());
        }
        return texts;
    }

    int journalFiles() const { return int(QDir(m_folder).entryList({ "*.json" }, QDir::Files).size()); }
    int visitsOf(const QString& patient)
    {
        return int(testing_support::waitFor(services::VisitService(m_db).getVisits(patient)).size());
    }

private slots:
    void init()
    {
        utils::Clock::setForTesting([] { return kDay; });
        m_db = cloud::CloudApp::initializeApp(testing_support::clinicOptions(testing_support::freshProjectId()))
                   .database();
        testing_support::addStaff(*cloud::CloudApp::find(), "admin@clinic.test", "password1", "admin", "Admin");
        testing_support::waitFor(
            cloud::CloudApp::find()->directory().signInWithEmailAndPassword("admin@clinic.test", "password1"));
        services::PricingService::resetProcessState();
        testing_support::waitFor(
            m_db.doc("clinic_settings/pricing").set({ { "visitPrice", 25000.0 }, { "currency", "IQD" } }));
        m_doctor
            = testing_support::addStaff(*cloud::CloudApp::find(), "doc@clinic.test", "password1", "doctor", "Dr Rana");
        testing_support::waitFor(
            cloud::CloudApp::find()->directory().signInWithEmailAndPassword("doc@clinic.test", "password1"));
        for (const QString p : { "p1", "p2", "p3" })
            testing_support::waitFor(
                m_db.doc("patients/" + p).set({ { "fullName", "Patient " + p }, { "phone", "0770" } }));
        static int run = 0;
        ++run;
        m_folder = QDir(platform::AppFolders::applicationSupport()).filePath("ws-journal-" + QString::number(run));
        m_journal = std::make_unique<services::PendingSaveService>(m_folder, [db = m_db] { return db; });
        m_dictionary = std::make_unique<services::DictionaryService>(
            QDir(platform::AppFolders::applicationSupport())
                .filePath("ws-dictionary-" + QString::number(run) + ".json"));
        m_layouts = std::make_unique<services::LayoutService>(
            services::LayoutBackends { [] { return std::optional<QString>(QStringLiteral("ws-screen")); },
                [] { return std::optional<cloud::Database>(); } });
        m_saves = std::make_unique<services::BackgroundSaveService>();
        m_window = FakeWindow();
        m_uploadDelay = std::chrono::milliseconds(0);
        m_holdUploads = false;
        m_askEndSession = nullptr;
    }
    void cleanup()
    {
        // Saves the close left to the cloud finish before the clinic goes.
        m_holdUploads = false;
        releaseUploads();
        QTRY_VERIFY_WITH_TIMEOUT(!m_saves->isBusy(), 15000);
        testing_support::drainEvents();
        m_journal.reset();
        m_dictionary.reset();
        m_db = {};
        cloud::CloudApp::deleteAllApps();
        utils::Clock::setForTesting({});
    }

    void bindings_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<std::optional<WorkspaceCommand>>("command");
        using C = WorkspaceCommand;
        const int ctrl = Qt::ControlModifier;
        const int alt = Qt::AltModifier;
        const auto is = [](C c) { return std::optional<C>(c); };
        const std::optional<C> none;
        QTest::newRow("Ctrl+S") << int(Qt::Key_S) << ctrl << is(C::save);
        QTest::newRow("Ctrl+P") << int(Qt::Key_P) << ctrl << is(C::saveAndPrint);
        QTest::newRow("Ctrl+Enter") << int(Qt::Key_Return) << ctrl << is(C::saveAndEndSession);
        QTest::newRow("Ctrl+keypad Enter") << int(Qt::Key_Enter) << int(ctrl | Qt::KeypadModifier) << none;
        QTest::newRow("Ctrl+W") << int(Qt::Key_W) << ctrl << is(C::closeTab);
        QTest::newRow("Ctrl+T") << int(Qt::Key_T) << ctrl << is(C::nextPatient);
        QTest::newRow("Ctrl+5") << int(Qt::Key_5) << ctrl << is(C::selectTab5);
        QTest::newRow("Ctrl+6") << int(Qt::Key_6) << ctrl << none;
        QTest::newRow("Ctrl+keypad 1") << int(Qt::Key_1) << int(ctrl | Qt::KeypadModifier) << none;
        QTest::newRow("Ctrl+Shift+S") << int(Qt::Key_S) << int(ctrl | Qt::ShiftModifier) << none;
        QTest::newRow("Ctrl+Alt+S") << int(Qt::Key_S) << int(ctrl | alt) << none;
        QTest::newRow("S alone") << int(Qt::Key_S) << 0 << none;
        QTest::newRow("Alt+X") << int(Qt::Key_X) << alt << is(C::addImaging);
        QTest::newRow("Alt+V") << int(Qt::Key_V) << alt << is(C::openVitals);
        QTest::newRow("Alt+Shift+N") << int(Qt::Key_N) << int(alt | Qt::ShiftModifier) << none;
        QTest::newRow("F9") << int(Qt::Key_F9) << 0 << is(C::cycleLeft);
        QTest::newRow("Ctrl+F12") << int(Qt::Key_F12) << ctrl << none;
        QTest::newRow("F12") << int(Qt::Key_F12) << 0 << is(C::toggleView);
    }
    void bindings()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(std::optional<WorkspaceCommand>, command);
        QCOMPARE(widgets::workspaceCommandFor(key, Qt::KeyboardModifiers(modifiers)), command);
    }

    // The bindings reach the screen while the doctor types in a block; keypad digits and a dialog do not.
    void shortcutsWorkInsideTextFields()
    {
        auto screen = open();
        controllers::WorkspaceController* ws = screen->workspace();
        ws->openPatient(m_doctor, "p1", "Patient p1");
        ws->openPatient(m_doctor, "p2", "Patient p2");
        VisitBlock* note = ws->active()->addPaper(screenPaper("note"));
        QCoreApplication::processEvents();
        widgets::VisitBoard* board = screen->frame()->boardOf(ws->active());
        QVERIFY(board);
        QWidget* field = board->tileOf(note)->body()->findChild<widgets::NoteTextEdit*>();
        QVERIFY(field);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A);
        QCOMPARE(note->text(), QStringLiteral("a"));
        QTest::keyClick(field, Qt::Key_1, Qt::ControlModifier | Qt::KeypadModifier);
        QCOMPARE(ws->activeIndex(), 1);
        QTest::keyClick(field, Qt::Key_1, Qt::ControlModifier);
        QCOMPARE(ws->activeIndex(), 0);
        QTest::keyClick(screen.get(), Qt::Key_F12);
        QCOMPARE(ws->view(), models::BoardView::page);
        const qsizetype before = ws->active()->blocks().size();
        QTest::keyClick(screen.get(), Qt::Key_T, Qt::AltModifier);
        QCOMPARE(ws->active()->blocks().size(), before + 1);
        QCOMPARE(ws->active()->blocks().last()->paper.itemType, models::VisitItemType::test);
        // Under a modal dialog the keys are the dialog's.
        QTimer::singleShot(0, [&] {
            QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_2, Qt::ControlModifier);
            QCOMPARE(ws->activeIndex(), 0);
            QApplication::activeModalWidget()->close();
        });
        QDialog dialog(screen.get());
        dialog.exec();
    }

    // Patients going into the room arrive as tabs; a tab the doctor closed does not come back by itself.
    void followsTheQueue()
    {
        queue("q1", "p1", "in_progress", 1);
        queue("q2", "p2", "waiting", 2);
        auto screen = open();
        controllers::WorkspaceController* ws = screen->workspace();
        QTRY_COMPARE(ws->tabs().size(), 1);
        QCOMPARE(ws->active()->patientId, QStringLiteral("p1"));
        QCOMPARE(ws->active()->queueEntryId, QStringLiteral("q1"));
        // A desk starts the second patient: a background tab.
        testing_support::waitFor(m_db.doc("queue/q2").update(cloud::ValueMap { { "status", "in_progress" } }));
        QTRY_COMPARE(ws->tabs().size(), 2);
        QCOMPARE(ws->activeIndex(), 0);
        // Closed by hand (nothing written, in the room: the session ends with the save), not reopened.
        ws->closeTab(1);
        testing_support::waitFor(m_db.doc("queue/q2").update(cloud::ValueMap { { "position", 3 } }));
        // A patient started after that change arrives; by then the change was seen too.
        queue("q3", "p3", "in_progress", 4);
        QTRY_COMPARE(ws->tabs().size(), 2);
        QCOMPARE(ws->tabs().at(1)->patientId, QStringLiteral("p3"));

        // A window too small for the workspace takes no tab from the queue.
        FakeWindow small;
        auto narrow = open({}, QSize(700, 450), &small);
        QVERIFY(testing_support::settle(narrow.get()));
        QVERIFY(!narrow->fitsNow());
        QVERIFY(narrow->workspace()->isEmpty());
    }

    // Two doctors pressing Next Patient at the same moment never take one patient: the loser moves on.
    void nextPatientTwoDoctorsAtOnce()
    {
        queue("w1", "p1", "waiting", 1);
        queue("w2", "p2", "waiting", 2);
        queue("r1", "p3", "waiting", 0); // registration stage below: never taken
        testing_support::waitFor(m_db.doc("queue/r1").update(cloud::ValueMap { { "stage", "registration" } }));
        FakeWindow other;
        auto first = open();
        auto second = open(QStringLiteral("doc-2"), QSize(1400, 900), &other);
        QCoro::Task<void> a = first->nextPatient();
        QCoro::Task<void> b = second->nextPatient();
        testing_support::waitFor(std::move(a));
        testing_support::waitFor(std::move(b));
        const QString mine = first->workspace()->active()->patientId;
        const QString theirs = second->workspace()->active()->patientId;
        QCOMPARE(QSet<QString>({ mine, theirs }), QSet<QString>({ "p1", "p2" }));
        // Without routing each room follows every patient in progress: the other doctor's patient arrives as a
        // background tab once the queue list shows it, the doctor's own stays in front, and no patient is
        // tabbed twice.
        for (VisitNoteScreen* s : { first.get(), second.get() }) {
            QTRY_COMPARE(s->workspace()->tabs().size(), 2);
            QVERIFY(s->workspace()->tabs().at(0)->patientId != s->workspace()->tabs().at(1)->patientId);
        }
        QVERIFY(testing_support::settle(first.get()) && testing_support::settle(second.get()));
        QCOMPARE(first->workspace()->tabs().size(), 2);
        QCOMPARE(second->workspace()->tabs().size(), 2);
        QCOMPARE(first->workspace()->active()->patientId, mine);
        QCOMPARE(second->workspace()->active()->patientId, theirs);
        QCOMPARE(status("w1"), QStringLiteral("in_progress"));
        QCOMPARE(status("w2"), QStringLiteral("in_progress"));
        QCOMPARE(status("r1"), QStringLiteral("waiting"));
    }

    // Close without saving for a patient in the room: the tab goes, the entry is completed and the fee is
    // recorded, with no end-of-session questions.
    void discardingATabInTheRoomEndsTheSession()
    {
        queue("q1", "p1", "in_progress", 1);
        auto screen = open();
        controllers::WorkspaceController* ws = screen->workspace();
        QTRY_COMPARE(ws->tabs().size(), 1);
        ws->active()->addPaper(screenPaper("note"))->setText("Headache");
        bool asked = false;
        m_askEndSession = [&asked](QWidget*, bool complete) {
            asked = complete;
            return std::optional<bool>(false);
        };
        testing_support::waitFor(screen->closeTab(0));
        QVERIFY(asked);
        QVERIFY(ws->isEmpty());
        QCOMPARE(status("q1"), QStringLiteral("completed"));
        QTRY_COMPARE(int(testing_support::waitFor(m_db.collection("payments").get()).size()), 1);
        QCOMPARE(visitsOf("p1"), 0);
    }

    // Once the session ends, nothing of the patient's plan stays: the empty page shows the windows a new tab
    // opens with as outlines with their icons, which cannot be taken for the plan panel left open.
    void endingTheSessionLeavesNoPlanPanel()
    {
        Vertical::setCurrent(AppVertical::dental);
        ClinicFeatures::proceduresEnabled = true;
        const auto medicalAgain = qScopeGuard([] {
            Vertical::setCurrent(AppVertical::medical);
            ClinicFeatures::proceduresEnabled = false;
        });
        queue("q1", "p1", "in_progress", 1);
        auto screen = open();
        controllers::WorkspaceController* ws = screen->workspace();
        QTRY_COMPARE(ws->tabs().size(), 1);
        m_askEndSession = [](QWidget*, bool) { return std::optional<bool>(true); };
        screen->runCommand(widgets::WorkspaceCommand::saveAndEndSession);
        QTRY_VERIFY_WITH_TIMEOUT(ws->isEmpty(), 10000);
        testing_support::settle(screen.get());
        shot(screen.get(), "workspace_empty_after_session_dental");
        for (const widgets::TreatmentPlanPanel* plan : screen->findChildren<widgets::TreatmentPlanPanel*>())
            QVERIFY(!plan->isVisible());
        const QList<QWidget*> cards = screen->findChildren<QWidget*>(QStringLiteral("workspacePreviewCard"));
        QVERIFY(!cards.isEmpty());
        for (const QWidget* card : cards) {
            const auto* label = card->findChild<QLabel*>(QStringLiteral("workspacePreviewLabel"));
            QVERIFY(label && label->isVisible());
            QCOMPARE(card->findChildren<QLabel*>().size(), 2); // the window's icon and name
        }
    }

    // A visit saved at the end of the session while the clinic's server is out of reach: the doctor is told it
    // is kept on this computer, the session ends as it would online, and once the server is back the journal
    // stores the visit, the end of the session and the fee exactly once.
    void aVisitSavedDuringACutIsKeptAndTheSessionEnds()
    {
        queue("q1", "p1", "in_progress", 1);
        auto screen = open();
        controllers::WorkspaceController* ws = screen->workspace();
        QTRY_COMPARE(ws->tabs().size(), 1);
        ws->active()->addPaper(screenPaper("note"))->setText("Headache");
        m_askEndSession = [](QWidget*, bool) { return std::optional<bool>(true); };
        m_db.setSimulatedWriteFailure(QStringLiteral("unavailable"));
        screen->closeTab(0);
        QTRY_VERIFY_WITH_TIMEOUT(ws->isEmpty(), 10000);
        QTRY_VERIFY(widgets::MessageBar::current(screen.get()));
        QCOMPARE(widgets::MessageBar::current(screen.get())->text(), m_en.visitKeptOffline());
        QTRY_VERIFY_WITH_TIMEOUT(!m_saves->isBusy(), 10000);
        QCOMPARE(journalFiles(), 1);
        QCOMPARE(visitsOf("p1"), 0);

        m_db.setSimulatedWriteFailure(std::nullopt);
        QCOMPARE(testing_support::waitFor(m_journal->replayPending()), 1);
        QCOMPARE(testing_support::waitFor(m_journal->replayPending()), 0);
        QCOMPARE(journalFiles(), 0);
        QCOMPARE(visitsOf("p1"), 1);
        QCOMPARE(status("q1"), QStringLiteral("completed"));
        QCOMPARE(int(testing_support::waitFor(m_db.collection("payments").get()).size()), 1);
    }

    // At midnight by the clock the workspace follows the new day's queue; the old day's tabs stay.
    void followsTheQueueAcrossMidnight()
    {
        // The clock stands just before midnight until the old day's tab is checked, however long opening takes;
        // then it runs on, and the timer the queue armed for midnight moves the workspace to the new day.
        const QDateTime night(QDate(2026, 3, 9), QTime(23, 59, 59, 400));
        auto elapsed = std::make_shared<QElapsedTimer>();
        elapsed->start();
        auto runsFrom = std::make_shared<std::atomic<qint64>>(-1);
        utils::Clock::setForTesting([night, elapsed, runsFrom] {
            const qint64 from = runsFrom->load();
            return from < 0 ? night : night.addMSecs(elapsed->elapsed() - from);
        });
        queue("q1", "p1", "in_progress", 1);
        testing_support::waitFor(
            m_db.doc("queue/q2")
                .set(cloud::ValueMap { { "patientId", "p2" }, { "patientName", "Patient p2" },
                    { "status", "in_progress" }, { "stage", "queue" }, { "position", 1 }, { "date", "2026-03-10" } }));
        auto screen = open();
        controllers::WorkspaceController* ws = screen->workspace();
        QTRY_COMPARE(ws->tabs().size(), 1);
        QCOMPARE(ws->active()->patientId, QStringLiteral("p1"));
        runsFrom->store(elapsed->elapsed());
        QTRY_COMPARE_WITH_TIMEOUT(ws->tabs().size(), 2, 20000);
        QVERIFY(ws->indexOfPatient(QStringLiteral("p2")));
        QVERIFY(ws->indexOfPatient(QStringLiteral("p1")));
        QCOMPARE(screen->todayQueue().size(), 1);
        QCOMPARE(screen->todayQueue().first().id, QStringLiteral("q2"));
    }

    // The ribbon's patient actions on the tab of a patient in the room.
    void ribbonPatientActions()
    {
        queue("q1", "p1", "in_progress", 1);
        testing_support::waitFor(
            m_db.doc("queue/q1").update(cloud::ValueMap { { "followUp", true }, { "priceOverride", 0.0 } }));
        auto screen = open();
        controllers::WorkspaceController* ws = screen->workspace();
        QTRY_COMPARE(ws->tabs().size(), 1);
        VisitEditorController* tab = ws->active();
        QTRY_VERIFY(screen->frame()->actions().toggleFreeVisit);
        QVERIFY(screen->frame()->actions().freeVisit);

        // A follow-up made paid takes the clinic's price as its override and is no longer a follow-up.
        screen->frame()->actions().toggleFreeVisit();
        QTRY_VERIFY(!screen->frame()->actions().freeVisit);
        const cloud::ValueMap paid = testing_support::waitFor(m_db.doc("queue/q1").get()).data();
        QCOMPARE(paid.value("priceOverride").toDouble(), 25000.0);
        QCOMPARE(paid.value("followUp").toBool(), false);
        screen->frame()->actions().toggleFreeVisit();
        QTRY_VERIFY(screen->frame()->actions().freeVisit);
        QCOMPARE(testing_support::waitFor(m_db.doc("queue/q1").get()).data().value("priceOverride").toDouble(), 0.0);

        // Lab orders: one a non-blank line; only blank lines clear them; a dismissed dialog changes nothing.
        m_labAnswer = widgets::LabOrderResult { "CBC\n  \nESR", std::nullopt, std::nullopt, false };
        testing_support::waitFor(screen->orderLabTest());
        QCOMPARE(tab->labOrders.size(), 2);
        m_labAnswer = std::nullopt;
        testing_support::waitFor(screen->orderLabTest());
        QCOMPARE(tab->labOrders.size(), 2);
        m_labAnswer = widgets::LabOrderResult { " \n ", std::nullopt, std::nullopt, false };
        testing_support::waitFor(screen->orderLabTest());
        QVERIFY(tab->labOrders.isEmpty());

        // Follow-up: a month from now (no cancel offered without a date), then cancelled from the same list.
        bool offeredCancel = true;
        const QString inAMonth = m_en.followUpInMonths(1);
        testing_support::onNextDialog<widgets::FollowUpOptionDialog>([&](widgets::FollowUpOptionDialog* d) {
            offeredCancel = d->cancelButton() != nullptr;
            for (QPushButton* b : d->optionButtons()) {
                if (b->text() == inAMonth)
                    b->click();
            }
        });
        testing_support::waitFor(screen->pickFollowUp());
        QVERIFY(!offeredCancel);
        QCOMPARE(tab->followUpDate, std::optional<QDateTime>(kDay.addMonths(1)));
        testing_support::onNextDialog<widgets::FollowUpOptionDialog>([&](widgets::FollowUpOptionDialog* d) {
            offeredCancel = d->cancelButton() && d->cancelButton()->text() == m_en.followUpCancel();
            if (d->cancelButton())
                d->cancelButton()->click();
        });
        testing_support::waitFor(screen->pickFollowUp());
        QVERIFY(offeredCancel);
        QVERIFY(!tab->followUpDate);
    }

    // The assistant, the dictionary and the patient record open over the screen for the active tab.
    void pagesOverTheScreen_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("writing");
        QTest::addColumn<QString>("opens"); // the class of what opens; empty: a message only
        QTest::addColumn<QString>("text"); // its title, or the message
        QTest::newRow("suggestions, nothing written") << "suggestions" << false << QString() << m_en.aiNoData();
        QTest::newRow("suggestions") << "suggestions" << true << "widgets::AiResultDialog" << m_en.aiSuggestionTitle();
        QTest::newRow("summary of a patient without visits")
            << "summary" << false << "widgets::AiResultDialog" << m_en.aiSummaryTitle();
        QTest::newRow("chat") << "chat" << false << "screens::AiChatScreen" << QString();
        QTest::newRow("dictionary") << "dictionary" << false << "screens::DictionaryScreen" << m_en.dictionaryTitle();
        QTest::newRow("patient record, read again when it closes")
            << "record" << false << "screens::PatientDetailScreen" << QString();
    }
    void pagesOverTheScreen()
    {
        QFETCH(QString, action);
        QFETCH(bool, writing);
        QFETCH(QString, opens);
        QFETCH(QString, text);
        queue("q1", "p1", "in_progress", 1);
        auto screen = open();
        controllers::WorkspaceController* ws = screen->workspace();
        QTRY_COMPARE(ws->tabs().size(), 1);
        VisitEditorController* tab = ws->active();
        QTRY_VERIFY(tab->patient && tab->currentUser);
        if (writing)
            tab->addPaper(screenPaper("note"))->setText(QStringLiteral("Cough for a week"));
        std::optional<QCoro::Task<void>> running;
        if (action == "suggestions")
            screen->showSuggestions();
        else if (action == "summary")
            screen->showAiSummary();
        else if (action == "chat")
            testing_support::waitFor(screen->openAiChat());
        else if (action == "dictionary")
            testing_support::waitFor(screen->openDictionary());
        else
            running.emplace(screen->editPatient());
        if (opens.isEmpty()) {
            QTRY_VERIFY(widgets::MessageBar::current(screen.get()));
            QCOMPARE(widgets::MessageBar::current(screen.get())->text(), text);
            return;
        }
        QPointer<QWidget> shown;
        QTRY_VERIFY(shown = [&opens]() -> QWidget* {
            for (QWidget* w : QApplication::allWidgets()) {
                if (w->isVisible() && QLatin1String(w->metaObject()->className()) == opens)
                    return w;
            }
            return nullptr;
        }());
        if (!text.isEmpty())
            QCOMPARE(shown->windowTitle(), text);
        if (action == "summary") {
            auto* dialog = static_cast<widgets::AiResultDialog*>(shown.data());
            dialog->agree();
            QTRY_COMPARE(dialog->state(), widgets::AiResultDialog::State::error);
            QCOMPARE(dialog->errorText(), m_en.aiNoData());
        }
        if (action == "record") {
            auto* record = static_cast<screens::PatientDetailScreen*>(shown.data());
            QCOMPARE(record->patient().id, QStringLiteral("p1"));
            testing_support::waitFor(m_db.doc("patients/p1").update(cloud::ValueMap { { "fullName", "Rana Ali" } }));
            testing_support::waitFor(std::move(*running));
            QCOMPARE(tab->patient->fullName, QStringLiteral("Patient p1"));
            emit record->closeRequested();
            QTRY_COMPARE(tab->patient->fullName, QStringLiteral("Rana Ali"));
            return;
        }
        shown->close();
    }

    // A new paper joins the clinic's papers once; the same name again is refused with its message.
    void newPaperIsAddedOnce()
    {
        auto screen = open();
        const QString name = QStringLiteral("Referral %1").arg(QRandomGenerator::global()->bounded(1000000));
        const auto papers = [&name] {
            int count = 0;
            for (const models::PaperType& p : services::PaperService::instance().custom())
                count += p.name == name ? 1 : 0;
            return count;
        };
        m_paperName = std::nullopt; // dismissed
        testing_support::waitFor(screen->newPaper());
        QCOMPARE(papers(), 0);
        m_paperName = name;
        testing_support::waitFor(screen->newPaper());
        QCOMPARE(widgets::MessageBar::current(screen.get())->text(), m_en.wsWindowAdded());
        QTRY_COMPARE(papers(), 1);
        // The ribbon offers it at once.
        QString id;
        for (const models::PaperType& p : services::PaperService::instance().custom())
            id = p.name == name ? p.id : id;
        QTRY_VERIFY(screen->frame()->ribbon()->findChild<QWidget*>("ribbonPaper_" + id));
        testing_support::waitFor(screen->newPaper());
        QCOMPARE(widgets::MessageBar::current(screen.get())->text(), m_en.wsWindowExists());
        QCOMPARE(papers(), 1);
    }

    // The window closes only once every tab's work is on file; what cannot reach the file keeps the curtain.
    void closeSequence_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<int>("dirtyTabs");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<int>("onFile"); // tabs whose work is in the journal or the cloud after the close
        QTest::newRow("clean") << "clean" << 0 << true << 0;
        QTest::newRow("three dirty, the cloud stalls") << "stall" << 3 << true << 3;
        QTest::newRow("one at the close-tab question") << "question" << 1 << true << 1;
        QTest::newRow("journal failing") << "journal" << 1 << false << 0;
        QTest::newRow("discard chosen") << "discard" << 2 << true << 0;
    }
    void closeSequence()
    {
        QFETCH(QString, situation);
        QFETCH(int, dirtyTabs);
        QFETCH(bool, closes);
        QFETCH(int, onFile);
        if (situation == "journal") {
            QFile blocker(m_folder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            blocker.close();
            m_journal
                = std::make_unique<services::PendingSaveService>(m_folder + "/inside", [db = m_db] { return db; });
        }
        const bool cloudFails = situation == "journal"; // and the cloud refuses the visit too: nothing holds it
        m_uploadDelay = std::chrono::milliseconds(situation == "stall" ? 2500 : 0);
        auto screen = open();
        controllers::WorkspaceController* ws = screen->workspace();
        for (const QString p : { "p1", "p2", "p3" })
            ws->openPatient(m_doctor, p, "Patient " + p);
        for (int i = 0; i < dirtyTabs; ++i)
            write(ws->tabs().at(i), "Note " + QString::number(i));
        QVERIFY(m_window.prevent);
        if (cloudFails)
            m_db.setSimulatedWriteFailure(QStringLiteral("unavailable"));
        if (situation == "discard")
            screen->closeWorkspace(); // asks, then closes without saving
        QElapsedTimer clock;
        clock.start();
        if (situation == "question") {
            m_askEndSession = [&screen](QWidget* parent, bool) {
                QDialog question(parent);
                QTimer::singleShot(50, screen.get(), [&screen] { screen->requestClose(); });
                question.exec();
                return std::optional<bool>();
            };
            screen->closeTab(0);
        } else if (situation != "discard") {
            m_window.pressClose();
            m_window.pressClose(); // twice: one close sequence
        }
        if (closes) {
            QTRY_VERIFY_WITH_TIMEOUT(m_window.closed, 10000);
            QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(screen->curtainNote()->isVisible(), 10000);
            QVERIFY(screen->curtainNote()->text().contains("Patient p1"));
            QVERIFY(!m_window.closed);
            screen->findChild<QPushButton*>("workspaceCloseAnyway")->click();
            QVERIFY(m_window.closed);
        }
        QVERIFY(screen->shuttingDown() || situation == "discard");
        m_db.setSimulatedWriteFailure(std::nullopt);
        // A save still under way leaves the journal once the clinic's store has it, possibly between the two
        // reads: wait until the count settles rather than reading each place once.
        const auto onFileNow = [&] {
            const int journal = journalFiles();
            int held = 0;
            for (const QString p : { "p1", "p2", "p3" })
                held += visitsOf(p) > 0 ? 1 : 0;
            return std::max(held, journal);
        };
        QTRY_COMPARE_WITH_TIMEOUT(onFileNow(), onFile, 10000);
    }

    // Switching away from a tab with changes waits for its journal entry, not for its cloud writes: with the
    // drawing's upload stalled the other tab is in front at once, and the save still ends on file.
    void switchWaitsForTheJournalOnly()
    {
        m_uploadDelay = std::chrono::milliseconds(2500);
        auto screen = open();
        controllers::WorkspaceController* ws = openTwoTabs(*screen);
        VisitEditorController* first = ws->tabs().at(0);
        write(first, "Note");
        QElapsedTimer clock;
        clock.start();
        screen->selectTab(1);
        QTRY_COMPARE_WITH_TIMEOUT(ws->activeIndex(), 1, 2000);
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(first->saving); // the upload still runs
        QCOMPARE(journalFiles(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!first->saving, 10000);
        QCOMPARE(visitsOf("p1"), 1);
        m_uploadDelay = std::chrono::milliseconds(0);
    }

    // A board journalled while the visit's first save was still making it stands under the key of a visit to
    // be made. Journalled again once the visit exists, it is one entry under the visit's key, and the save
    // after clears it: nothing is left to be replayed at the next start.
    void aBoardJournalledBeforeItsVisitExistedIsNotLeftBehind()
    {
        m_holdUploads = true;
        auto screen = open();
        controllers::WorkspaceController* ws = openTwoTabs(*screen);
        VisitEditorController* tab = ws->tabs().at(0);
        write(tab, "change 0");
        screen->selectTab(1);
        QTRY_VERIFY_WITH_TIMEOUT(tab->saving, 5000);
        QVERIFY(tab->journalNow(m_en)); // the board, under the key of the visit still to be made
        m_holdUploads = false;
        releaseUploads();
        QTRY_VERIFY_WITH_TIMEOUT(!tab->saving, 10000);
        QVERIFY(tab->visitId.has_value());
        QVERIFY(tab->journalNow(m_en)); // the same board, now under the visit's own key
        QCOMPARE(journalFiles(), 1);
        screen->selectTab(0);
        write(tab, "change 1");
        screen->selectTab(1);
        QTRY_VERIFY_WITH_TIMEOUT(!m_saves->isBusy() && !tab->saving, 10000);
        QCOMPARE(journalFiles(), 0);
        QCOMPARE(storedTexts("p1").count("change 0"), 1);
        QCOMPARE(storedTexts("p1").count("change 1"), 1);
    }

    // Switching faster than saves finish: each switch leaves a tab whose earlier save still runs (its drawing's
    // upload held back), and is answered at once; when the uploads go, every change is stored once.
    void switchWhileTheEarlierSaveRuns_data()
    {
        QTest::addColumn<int>("releaseEvery"); // rounds between letting the held uploads go; 0: held to the end
        QTest::newRow("uploads held throughout") << 0;
        QTest::newRow("uploads let go every 5 rounds") << 5;
    }
    void switchWhileTheEarlierSaveRuns()
    {
        QFETCH(int, releaseEvery);
        const int rounds = 50;
        m_holdUploads = true;
        auto screen = open();
        controllers::WorkspaceController* ws = openTwoTabs(*screen);
        for (int round = 0; round < rounds; ++round) {
            VisitEditorController* outgoing = ws->active();
            if (round >= 2)
                QVERIFY2(outgoing->saving, qPrintable(QString::number(round)));
            write(outgoing, "change " + QString::number(round)); // a note and a drawing, whose upload holds
            const int next = 1 - ws->activeIndex();
            screen->selectTab(next);
            QTRY_COMPARE_WITH_TIMEOUT(ws->activeIndex(), next, 5000);
            if (releaseEvery > 0 && round % releaseEvery == releaseEvery - 1) {
                releaseUploads();
                // The saves queued behind the held ones begin, and hold on their own drawings.
                QTRY_VERIFY_WITH_TIMEOUT(ws->tabs().at(0)->saving && ws->tabs().at(1)->saving, 5000);
            }
        }
        m_holdUploads = false;
        releaseUploads();
        QTRY_VERIFY_WITH_TIMEOUT(!m_saves->isBusy() && !ws->tabs().at(0)->saving && !ws->tabs().at(1)->saving, 15000);
        for (const QString p : { "p1", "p2" }) {
            const int first = p == QLatin1String("p1") ? 0 : 1;
            const QStringList texts = storedTexts(p);
            QCOMPARE(visitsOf(p), 1);
            for (int round = first; round < rounds; round += 2)
                QCOMPARE(texts.count("change " + QString::number(round)), 1);
            QCOMPARE(int(texts.size()), rounds); // one note and one drawing per round of the tab
        }
        QCOMPARE(journalFiles(), 0);
        const widgets::MessageBar* bar = widgets::MessageBar::current(screen.get());
        QVERIFY(!bar || bar->kind() != widgets::MessageBar::Kind::Error);
        // The board of fifty papers it leaves behind is not the next screen's to start from.
        screen.reset();
        platform::PreferenceStore::instance().remove(
            services::LayoutService::lastBoardKey(QStringLiteral("ws-screen")));
    }

    // The visit window: today's visit in the first tab, or a new one; a failed read offers a retry.
    void visitWindowLoadsToday()
    {
        const QString day = QStringLiteral("daily_2026-03-09");
        testing_support::waitFor(m_db.doc("patients/p1/visits/" + day)
                                     .set({ { "patientId", "p1" }, { "doctorId", m_doctor },
                                         { "date", cloud::Timestamp { kDay.toMSecsSinceEpoch() * 1000 } } }));
        screens::VisitWindowLaunch launch { "p1", "Patient p1", m_doctor, QStringLiteral("q1") };
        m_db.setSimulatedFailure(QStringLiteral("unavailable"));
        screens::VisitWorkspaceLoader loader(m_en, launch, host(&m_window));
        QTRY_VERIFY(loader.errorLabel()->isVisible() || !loader.loading());
        QVERIFY(loader.errorLabel()->text().startsWith(m_en.wsLoadVisitFailed()));
        QVERIFY(!loader.screen());
        m_db.setSimulatedFailure(std::nullopt);
        loader.retryButton()->click();
        QTRY_VERIFY(loader.screen());
        controllers::WorkspaceController* ws = loader.screen()->workspace();
        QCOMPARE(ws->tabs().size(), 1);
        QCOMPARE(ws->active()->visitId, day);
        QCOMPARE(ws->active()->queueEntryId, QStringLiteral("q1"));

        screens::VisitWindowLaunch other { "p2", "Patient p2", m_doctor, std::nullopt };
        screens::VisitWorkspaceLoader fresh(m_en, other, host(&m_window));
        QTRY_VERIFY(fresh.screen());
        QVERIFY(!fresh.screen()->workspace()->active()->visitId);
    }

    // Screenshots for review, in English and Arabic: wide, rails, page view, empty and the curtain.
    void screenshots()
    {
        l10n::AppStringsAr ar;
        for (const l10n::AppStrings* strings :
            { static_cast<const l10n::AppStrings*>(&m_en), static_cast<const l10n::AppStrings*>(&ar) }) {
            const QString lang = strings == &m_en ? "en" : "ar";
            for (const QSize size : { QSize(1920, 1080), QSize(1366, 768) }) {
                const QString tag = lang + "_" + QString::number(size.width());
                FakeWindow window;
                screens::VisitNoteInput input;
                input.doctorId = m_doctor;
                VisitNoteScreen screen(*strings, input, host(&window));
                screen.resize(size);
                screen.show();
                QVERIFY(QTest::qWaitForWindowExposed(&screen));
                shot(&screen, "workspace_empty_" + tag);
                controllers::WorkspaceController* ws = screen.workspace();
                for (const QString p : { "p1", "p2", "p3" })
                    ws->openPatient(m_doctor, p, lang == "en" ? "Rana Ali " + p : "رنا علي " + p);
                QTRY_VERIFY(ws->active() && !ws->active()->blocks().isEmpty());
                ws->active()->blocks().at(0)->setText(lang == "en" ? "Paracetamol 500 mg tab" : "باراسيتامول ٥٠٠ ملغ");
                shot(&screen, "workspace_wide_" + tag);
                ws->toggleView();
                shot(&screen, "workspace_page_" + tag);
                ws->toggleView();
                screen.resize(1000, 700);
                shot(&screen, "workspace_rails_" + tag);
                screen.resize(size);
                m_uploadDelay = std::chrono::milliseconds(400);
                write(ws->active(), "x");
                screen.requestClose();
                shot(&screen, "workspace_curtain_" + tag);
                QTRY_VERIFY_WITH_TIMEOUT(window.closed, 10000);
                QTRY_VERIFY_WITH_TIMEOUT(!m_saves->isBusy(), 10000);
                m_uploadDelay = std::chrono::milliseconds(0);
            }
        }
    }

    // A key goes to whatever has the keyboard, as a person's would.
    static void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* target = QApplication::focusWidget();
        QVERIFY(target);
        QTest::keyClick(target, Qt::Key(key), modifiers);
    }

    std::unique_ptr<VisitNoteScreen> openOnPatient(const l10n::AppStrings& strings, QSize size)
    {
        screens::VisitNoteInput input;
        input.doctorId = m_doctor;
        input.patientId = "p1";
        input.patientName = "Patient p1";
        auto screen = std::make_unique<VisitNoteScreen>(strings, input, host(&m_window));
        screen->resize(size);
        screen->show();
        screen->activateWindow();
        if (!QTest::qWaitForWindowActive(screen.get()))
            qWarning("screen not active");
        return screen;
    }

    static void bothDirections()
    {
        QTest::addColumn<bool>("rtl");
        QTest::newRow("English") << false;
        QTest::newRow("Arabic") << true;
    }

    // The screen on a patient whose board is made, in the application's look (its style takes scroll frames out of
    // the Tab order), with the keyboard on the page's ground as after a click there.
    std::unique_ptr<VisitNoteScreen> openForTheKeys(bool rtl, QSize size)
    {
        testing_support::TextScaleScope::apply(1.0);
        auto screen = openOnPatient(rtl ? static_cast<const l10n::AppStrings&>(m_ar) : m_en, size);
        controllers::WorkspaceController* ws = screen->workspace();
        if (!QTest::qWaitFor([ws] { return ws->active() && ws->active()->blocks().size() >= 3; }))
            qWarning("the board was not made");
        testing_support::settle(screen.get());
        screen->setFocus();
        return screen;
    }

    static QList<VisitBlock*> notesOf(VisitEditorController* tab)
    {
        QList<VisitBlock*> notes;
        for (VisitBlock* b : tab->blocks()) {
            if (b->paper.id == QLatin1String("note"))
                notes << b;
        }
        return notes;
    }

    // A block added with the keys takes them: what the doctor types next is written into it, and a space does
    // not press the command again.
    void anAddedBlockTakesTheKeys()
    {
        auto screen = openOnPatient(m_en, QSize(1400, 900));
        controllers::WorkspaceController* ws = screen->workspace();
        QTRY_VERIFY(ws->active() && !ws->active()->blocks().isEmpty());
        QWidget* note = nullptr;
        QTRY_VERIFY((note = screen->frame()->ribbon()->findChild<QWidget*>("ribbonPaper_note")) && note->isEnabled());
        VisitEditorController* tab = ws->active();
        const qsizetype notes = notesOf(tab).size();
        note->setFocus(Qt::TabFocusReason);
        QVERIFY(note->hasFocus());
        press(Qt::Key_Space);
        QTRY_COMPARE(notesOf(tab).size(), notes + 1);
        QTest::keyClicks(QApplication::focusWidget(), "abc def");
        QCoreApplication::processEvents();
        QCOMPARE(notesOf(tab).size(), notes + 1);
        QCOMPARE(notesOf(tab).last()->text(), QStringLiteral("abc def"));

        // The shortcuts add theirs the same way, from inside another block.
        press(Qt::Key_M, Qt::AltModifier);
        VisitBlock* medicine = tab->blocks().last();
        QCOMPARE(medicine->paper.itemType, models::VisitItemType::medicine);
        QTest::keyClicks(QApplication::focusWidget(), "x");
        QCOMPARE(medicine->text(), QStringLiteral("x"));
        QCOMPARE(notesOf(tab).last()->text(), QStringLiteral("abc def"));
    }

    void opensWithTheKeysOnTheFirstBlock_data() { bothDirections(); }
    // The workspace opens with the keyboard on the entry of the block read first (top row, reading side), not on
    // the page where no mark shows; with no patient open, on Find patient. The shortcuts work from there.
    void opensWithTheKeysOnTheFirstBlock()
    {
        QFETCH(bool, rtl);
        l10n::AppStringsAr ar;
        const l10n::AppStrings& strings = rtl ? static_cast<const l10n::AppStrings&>(ar) : m_en;
        {
            FakeWindow window;
            screens::VisitNoteInput input;
            input.doctorId = m_doctor;
            VisitNoteScreen empty(strings, input, host(&window));
            empty.resize(1400, 900);
            empty.show();
            empty.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&empty));
            QTRY_COMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(),
                QStringLiteral("workspaceFindPatient"));
        }
        auto screen = openOnPatient(strings, QSize(1400, 900));
        controllers::WorkspaceController* ws = screen->workspace();
        QTRY_VERIFY(ws->active() && ws->active()->blocks().size() >= 3);
        widgets::VisitBoard* board = screen->frame()->boardOf(ws->active());
        QVERIFY(board);
        // The tile at the top, at the reading side.
        const auto readingSide = [rtl](const QRect& r) { return rtl ? -r.right() : r.left(); };
        const widgets::BoardTile* first = nullptr;
        for (VisitBlock* block : ws->active()->blocks()) {
            const widgets::BoardTile* tile = board->tileOf(block);
            if (!first || tile->y() < first->y()
                || (tile->y() == first->y() && readingSide(tile->geometry()) < readingSide(first->geometry())))
                first = tile;
        }
        QTRY_VERIFY(QApplication::focusWidget() && first->isAncestorOf(QApplication::focusWidget()));
        QVERIFY(qobject_cast<widgets::NoteTextEdit*>(QApplication::focusWidget()));
        QCOMPARE(first->block(), ws->active()->blocks().first());
        press(Qt::Key_F12);
        QCOMPARE(ws->view(), models::BoardView::page);
    }

    void tabFollowsTheReadingOrder_data() { bothDirections(); }
    // Tab goes row by row from the top: the tab strip, the ribbon as one stop, then the queue panel, the board's
    // tiles as read (right first in Arabic) and the tools panel, and comes round. Shift+Tab goes back the same way.
    void tabFollowsTheReadingOrder()
    {
        QFETCH(bool, rtl);
        testing_support::TextScaleScope look;
        auto screen = openForTheKeys(rtl, QSize(1400, 900));
        controllers::WorkspaceController* ws = screen->workspace();
        widgets::VisitWorkspace* frame = screen->frame();
        // The walk below is of the board as it stands once made: a body that came after Tab had passed its tile
        // would stand between two stops when the walk is retraced.
        QTRY_VERIFY(frame->boardOf(ws->active()) && !frame->boardOf(ws->active())->stillMaking());
        const QList<QWidget*> regions { frame->findChild<QWidget*>("workspaceTabSlot"),
            frame->findChild<QWidget*>("workspaceRibbonSlot"), frame->queueSlot(),
            frame->findChild<QWidget*>("workspaceCentre"), frame->toolsSlot() };
        const auto regionOf = [&](const QWidget* w) {
            for (int i = 0; i < regions.size(); ++i) {
                if (regions.at(i)->isAncestorOf(w))
                    return i;
            }
            return -1;
        };
        QList<QWidget*> walked;
        for (int i = 0; i < 200; ++i) {
            press(Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            QVERIFY(now);
            if (walked.contains(now))
                break;
            walked << now;
        }
        QVERIFY(walked.size() > 6);
        // The cycle from the tab strip.
        const qsizetype start
            = std::find_if(walked.begin(), walked.end(), [&](QWidget* w) { return regionOf(w) == 0; }) - walked.begin();
        QVERIFY(start < walked.size());
        std::rotate(walked.begin(), walked.begin() + start, walked.end());
        QStringList trail;
        for (QWidget* w : walked)
            trail << QString::number(regionOf(w)) + ":" + w->metaObject()->className() + "/" + w->objectName();
        // The ribbon: its Home/Text switch, then its buttons as one stop.
        QStringList ribbonStops;
        for (qsizetype i = 0; i < walked.size(); ++i) {
            QVERIFY2(regionOf(walked.at(i)) >= 0, qPrintable(trail.join(' ')));
            if (i > 0)
                QVERIFY2(regionOf(walked.at(i)) >= regionOf(walked.at(i - 1)), qPrintable(trail.join(' ')));
            if (regionOf(walked.at(i)) == 1)
                ribbonStops << (qobject_cast<widgets::RibbonButton*>(walked.at(i)) ? "button"
                                                                                   : walked.at(i)->objectName());
        }
        QVERIFY2(ribbonStops == QStringList({ "ribbonTabHome", "button" }), qPrintable(trail.join(' ')));
        for (int region : { 0, 2, 3, 4 })
            QVERIFY2(std::any_of(walked.begin(), walked.end(), [&](QWidget* w) { return regionOf(w) == region; }),
                qPrintable(trail.join(' ')));
        // The board's tiles: row by row, along a row from the reading side.
        widgets::VisitBoard* board = frame->boardOf(ws->active());
        QList<const widgets::BoardTile*> tiles;
        for (QWidget* w : walked) {
            for (VisitBlock* block : ws->active()->blocks()) {
                const widgets::BoardTile* tile = board->tileOf(block);
                if (tile->isAncestorOf(w) && !tiles.contains(tile))
                    tiles << tile;
            }
        }
        for (VisitBlock* block : ws->active()->blocks()) {
            const widgets::BoardTile* tile = board->tileOf(block);
            QVERIFY(tiles.contains(tile) || widgets::tabStopsUnder(tile).isEmpty());
        }
        QVERIFY(tiles.size() >= 3);
        for (qsizetype i = 1; i < tiles.size(); ++i) {
            const QRect a = tiles.at(i - 1)->geometry();
            const QRect b = tiles.at(i)->geometry();
            QVERIFY(a.top() <= b.top());
            if (a.top() == b.top())
                QVERIFY(rtl ? a.right() > b.right() : a.left() < b.left());
        }
        // Shift+Tab retraces the walk.
        for (qsizetype i = walked.size() - 1; i > 0; --i) {
            walked.at(i)->setFocus(Qt::OtherFocusReason);
            press(Qt::Key_Backtab);
            QCOMPARE(QApplication::focusWidget(), walked.at(i - 1));
        }
    }

    void tabReachesTilesStillToCome_data() { bothDirections(); }
    // A long visit's tiles come over several turns after the workspace shows; Tab pressed meanwhile goes through
    // every block, in the order the board is read, not only through those already made.
    void tabReachesTilesStillToCome()
    {
        QFETCH(bool, rtl);
        testing_support::TextScaleScope look;
        testing_support::TextScaleScope::apply(1.0);
        screens::VisitNoteInput input;
        input.doctorId = m_doctor;
        input.patientId = "p1";
        input.patientName = "Patient p1";
        // A visit opened with its items: the blocks are there as the screen is made.
        input.visitId = QStringLiteral("long-visit");
        for (int i = 0; i < 30; ++i) {
            models::VisitItem item;
            item.type = models::VisitItemType::note;
            item.textContent = QStringLiteral("Line %1").arg(i);
            item.order = i;
            input.existingItems << item;
        }
        VisitNoteScreen screen(rtl ? static_cast<const l10n::AppStrings&>(m_ar) : m_en, input, host(&m_window));
        screen.resize(1400, 900);
        screen.show();
        controllers::WorkspaceController* ws = screen.workspace();
        widgets::VisitBoard* board = ws->active() ? screen.frame()->boardOf(ws->active()) : nullptr;
        QVERIFY(board);
        // The stops as Tab finds them once the screen shows, its board's first slice made.
        QCOMPARE(ws->active()->blocks().size(), 30);
        QVERIFY(board->tilesInReadingOrder().size() < 30);
        const QList<QWidget*> stops = screen.frame()->focusStops();
        // Each block's tile is reached, the tiles one after another as they are read.
        const QList<widgets::BoardTile*> read = board->tilesInReadingOrder();
        QCOMPARE(read.size(), 30);
        QList<widgets::BoardTile*> reached;
        for (QWidget* stop : stops) {
            for (widgets::BoardTile* tile : read) {
                if (tile->isAncestorOf(stop) && (reached.isEmpty() || reached.last() != tile))
                    reached << tile;
            }
        }
        QCOMPARE(reached, read);
        for (qsizetype i = 1; i < read.size(); ++i) {
            const QRect a = read.at(i - 1)->geometry();
            const QRect b = read.at(i)->geometry();
            QVERIFY(a.top() < b.top() || (a.top() == b.top() && (rtl ? a.right() > b.right() : a.left() < b.left())));
        }
    }

    // Every control Tab reaches in the workspace shows that it has the keys: its look with the focus differs from
    // its look without by a mark of 3:1 against what was there, on dark grounds (the tab strip, a block's header) too.
    void everyStopShowsItsMark()
    {
        testing_support::TextScaleScope look;
        auto screen = openForTheKeys(false, QSize(1400, 900));
        controllers::WorkspaceController* ws = screen->workspace();
        ws->openPatient(m_doctor, "p2", "Patient p2"); // a tab in the background has its own close button
        ws->select(0);
        QVERIFY(testing_support::settle(screen.get()));
        // The pointer over a block shows its header's tools.
        widgets::BoardTile* hovered = screen->frame()->boardOf(ws->active())->tileOf(ws->active()->blocks().first());
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(hovered, &enter);
        screen->setFocus();
        // The control as it stands on the screen, scrolled into sight first.
        const auto shown = [&](QWidget* w) {
            for (QWidget* up = w->parentWidget(); up; up = up->parentWidget()) {
                if (auto* scroll = qobject_cast<QScrollArea*>(up))
                    scroll->ensureWidgetVisible(w, 0, 0);
            }
            QCoreApplication::processEvents();
            return screen->grab(QRect(w->mapTo(screen.get(), QPoint(0, 0)), w->size()).adjusted(-3, -3, 3, 3))
                .toImage();
        };
        QList<QWidget*> stops;
        QList<QImage> focused;
        for (int i = 0; i < 200; ++i) {
            press(Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            if (stops.contains(now))
                break;
            testing_support::settle(screen.get()); // the focus mark drawn, the stop scrolled into sight
            stops << now;
            focused << shown(now);
        }
        QVERIFY(stops.size() > 10);
        QVERIFY(
            std::any_of(stops.begin(), stops.end(), [&](QWidget* w) { return hovered->header()->isAncestorOf(w); }));
        screen->setFocus();
        testing_support::settle(screen.get());
        QStringList unmarked;
        for (qsizetype i = 0; i < stops.size(); ++i) {
            const QImage plain = shown(stops.at(i));
            int marked = 0;
            for (int y = 0; y < plain.height(); ++y) {
                for (int x = 0; x < plain.width(); ++x)
                    marked += utils::contrastRatio(plain.pixelColor(x, y), focused.at(i).pixelColor(x, y)) >= 3.0;
            }
            if (marked < 12)
                unmarked << stops.at(i)->objectName() + "/" + stops.at(i)->metaObject()->className();
        }
        QVERIFY2(unmarked.isEmpty(), qPrintable(unmarked.join(' ')));
    }

    void ribbonArrowKeys_data() { bothDirections(); }
    // The ribbon's buttons are walked with the arrow keys, which go the way they point (Down and Up onwards and
    // back, never out of the ribbon); Home and End go to the ends; the ribbon stays one Tab stop, on the button
    // last walked to; Enter presses it. At the workspace's smallest size the button walked to is in sight.
    void ribbonArrowKeys()
    {
        QFETCH(bool, rtl);
        testing_support::TextScaleScope look;
        auto screen = openForTheKeys(rtl, QSize(1100, 700));
        controllers::WorkspaceController* ws = screen->workspace();
        const auto ribbonFocus = [] { return qobject_cast<widgets::RibbonButton*>(QApplication::focusWidget()); };
        const auto focused = [&] { return ribbonFocus() ? ribbonFocus()->objectName() : QString(); };
        for (int i = 0; i < 100 && !ribbonFocus(); ++i)
            press(Qt::Key_Tab);
        QVERIFY(ribbonFocus());
        auto* scroller = screen->frame()->ribbon()->findChild<widgets::RibbonScroller*>();
        const int onward = rtl ? Qt::Key_Left : Qt::Key_Right;
        const int back = rtl ? Qt::Key_Right : Qt::Key_Left;
        press(Qt::Key_Home);
        QCOMPARE(focused(), QStringLiteral("ribbonFinish"));
        // Down and Up stay in the ribbon: onwards and back (Down once left it for the note's search field).
        press(Qt::Key_Down);
        QCOMPARE(focused(), QStringLiteral("ribbonSave"));
        press(Qt::Key_Up);
        QCOMPARE(focused(), QStringLiteral("ribbonFinish"));
        press(back); // the start stays the start
        QCOMPARE(focused(), QStringLiteral("ribbonFinish"));
        press(onward);
        QCOMPARE(focused(), QStringLiteral("ribbonSave"));
        press(onward);
        QCOMPARE(focused(), QStringLiteral("ribbonSaveAndPrint"));
        press(Qt::Key_End);
        QCOMPARE(focused(), QStringLiteral("ribbonClose"));
        press(back);
        QCOMPARE(focused(), QStringLiteral("ribbonMode"));
        QVERIFY(scroller->endArrow()->isVisible()); // the row is cut at this size
        for (int i = 0; i < 60 && ribbonFocus() && focused() != QLatin1String("ribbonQueuePanel"); ++i) {
            press(back);
            QVERIFY(ribbonFocus());
            const QRect seen(ribbonFocus()->mapTo(scroller->viewport(), QPoint(0, 0)), ribbonFocus()->size());
            if (scroller->isAncestorOf(ribbonFocus()))
                QVERIFY2(scroller->viewport()->rect().contains(seen), qPrintable(ribbonFocus()->objectName()));
        }
        QCOMPARE(focused(), QStringLiteral("ribbonQueuePanel"));
        // One stop: Tab leaves the ribbon, Shift+Tab comes back to the button walked to.
        press(Qt::Key_Tab);
        QVERIFY(!ribbonFocus());
        press(Qt::Key_Backtab);
        QCOMPARE(focused(), QStringLiteral("ribbonQueuePanel"));
        QCOMPARE(ws->left(), models::PanelState::open);
        press(Qt::Key_Return);
        QTRY_COMPARE(ws->left(), models::PanelState::rail);
    }

    void tabIntoTheRibbonAtItsStart_data() { bothDirections(); }
    // Tab comes into a ribbon nobody has walked at its first button, with the save buttons in sight, at a size
    // where the row is cut: the board still empty at the opening gives Add note, at the far end, the keys for a
    // moment, and that must not move where Tab comes in.
    void tabIntoTheRibbonAtItsStart()
    {
        QFETCH(bool, rtl);
        testing_support::TextScaleScope look;
        auto screen = openForTheKeys(rtl, QSize(1100, 700));
        const auto ribbonFocus = [] { return qobject_cast<widgets::RibbonButton*>(QApplication::focusWidget()); };
        for (int i = 0; i < 100 && !ribbonFocus(); ++i)
            press(Qt::Key_Tab);
        QVERIFY(ribbonFocus());
        QCOMPARE(ribbonFocus()->objectName(), QStringLiteral("ribbonFinish"));
        testing_support::settle(screen.get());
        auto* scroller = screen->frame()->ribbon()->findChild<widgets::RibbonScroller*>();
        QVERIFY(scroller->endArrow()->isVisible()); // the row is cut at this size
        for (const char* name : { "ribbonFinish", "ribbonSave", "ribbonSaveAndPrint" }) {
            auto* button = scroller->findChild<QWidget*>(name);
            QVERIFY2(button && button->isVisible(), name);
            const QRect seen(button->mapTo(scroller->viewport(), QPoint(0, 0)), button->size());
            QVERIFY2(scroller->viewport()->rect().contains(seen), name);
        }
    }

    void ribbonSwitchFromTheKeys_data() { bothDirections(); }
    // The Home/Text switch is reached with Tab just before the ribbon's buttons; the arrows move between its two
    // tabs, Enter or Space shows the one with the keys, and the keys stay on it while the ribbon is made again.
    void ribbonSwitchFromTheKeys()
    {
        QFETCH(bool, rtl);
        testing_support::TextScaleScope look;
        auto screen = openForTheKeys(rtl, QSize(1400, 900));
        controllers::WorkspaceController* ws = screen->workspace();
        const auto focused
            = [] { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(); };
        for (int i = 0; i < 100 && !qobject_cast<widgets::RibbonButton*>(QApplication::focusWidget()); ++i)
            press(Qt::Key_Tab);
        QVERIFY(qobject_cast<widgets::RibbonButton*>(QApplication::focusWidget()));
        press(Qt::Key_Backtab);
        QCOMPARE(focused(), QStringLiteral("ribbonTabHome"));
        press(Qt::Key_Up); // the first stays the first
        QCOMPARE(focused(), QStringLiteral("ribbonTabHome"));
        press(Qt::Key_Down);
        QCOMPARE(focused(), QStringLiteral("ribbonTabText"));
        QCOMPARE(ws->ribbonTab(), models::RibbonTab::home); // moving is not choosing
        press(Qt::Key_Return);
        QTRY_COMPARE(ws->ribbonTab(), models::RibbonTab::text);
        QTRY_VERIFY(screen->frame()->ribbon()->findChild<widgets::TextRibbon*>());
        QCOMPARE(focused(), QStringLiteral("ribbonTabText"));
        press(rtl ? Qt::Key_Right : Qt::Key_Left);
        QCOMPARE(focused(), QStringLiteral("ribbonTabHome"));
        press(Qt::Key_Space);
        QTRY_COMPARE(ws->ribbonTab(), models::RibbonTab::home);
        QTRY_VERIFY(!screen->frame()->ribbon()->findChild<widgets::TextRibbon*>());
        QCOMPARE(focused(), QStringLiteral("ribbonTabHome"));
        // (A key a person presses comes after the rebuilt ribbon is shown.)
        QTRY_VERIFY(QApplication::focusWidget()->isVisible());
        // One stop: Tab goes on to the ribbon's buttons.
        press(Qt::Key_Tab);
        QVERIFY2(qobject_cast<widgets::RibbonButton*>(QApplication::focusWidget()), qPrintable(focused()));
    }

    void blockToolsFromTheKeys_data() { bothDirections(); }
    // A block's print, size and delete tools show while the block has the keys, not only under the pointer: Tab
    // reaches them first in the block, then its body, and they hide again once the keys leave the block.
    void blockToolsFromTheKeys()
    {
        QFETCH(bool, rtl);
        testing_support::TextScaleScope look;
        auto screen = openForTheKeys(rtl, QSize(1400, 900));
        VisitEditorController* tab = screen->workspace()->active();
        widgets::VisitBoard* board = screen->frame()->boardOf(tab);
        const auto tileOfFocus = [&]() -> widgets::BoardTile* {
            for (VisitBlock* block : tab->blocks()) {
                widgets::BoardTile* tile = board->tileOf(block);
                if (tile->isAncestorOf(QApplication::focusWidget()))
                    return tile;
            }
            return nullptr;
        };
        for (int i = 0; i < 100 && !tileOfFocus(); ++i)
            press(Qt::Key_Tab);
        widgets::BoardTile* tile = tileOfFocus();
        QVERIFY(tile);
        const QList<QWidget*> tools { tile->printTool(), tile->sizeTool(), tile->removeTool() };
        QVERIFY(tile->keyTools() == tools); // a typed block on the board
        for (QWidget* tool : tools) {
            QCOMPARE(QApplication::focusWidget(), tool);
            QVERIFY(tool->isVisible());
            press(Qt::Key_Tab);
        }
        QCOMPARE(tileOfFocus(), tile);
        QVERIFY(!tools.contains(QApplication::focusWidget()));
        for (QWidget* tool : tools)
            QVERIFY(tool->isVisible());
        press(Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), tile->removeTool());
        for (int i = 0; i < 20 && tileOfFocus() == tile; ++i)
            press(Qt::Key_Tab);
        QVERIFY(tileOfFocus() != tile);
        for (QWidget* tool : tools)
            QVERIFY(!tool->isVisible());
    }

    void launcherArrangement()
    {
        widgets::WorkspaceLauncher launcher(m_en, [] {});
        launcher.resize(649, 200);
        launcher.show();
        QCoreApplication::processEvents();
        QVERIFY(!launcher.buttonBesideText());
        launcher.resize(650, 200);
        QCoreApplication::processEvents();
        QVERIFY(launcher.buttonBesideText());
    }

    // The light "Open workspace" button on the dark banner, reached with Tab: a light ring stands apart from the
    // button with a dark gap between, so the mark reads against the banner; without the focus the button's edge
    // is the banner's.
    void launcherButtonShowsTheFocus()
    {
        QWidget window;
        auto* before = new QPushButton(QStringLiteral("before"), &window);
        auto* launcher = new widgets::WorkspaceLauncher(
            m_en, [] {}, &window);
        auto* column = new QVBoxLayout(&window);
        column->addWidget(before);
        column->addWidget(launcher);
        window.resize(800, 240);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto* open = launcher->findChild<QPushButton*>(QStringLiteral("open-workspace-button"));
        QVERIFY(open);
        // Colours across the button's start edge, from its outermost pixel inwards, along its middle row.
        const auto edge = [&] {
            const QImage image = launcher->grab().toImage();
            const QRect r = open->geometry();
            QList<QColor> out;
            for (int x = 1; x <= 5; x += 2)
                out << image.pixelColor(r.left() + x, r.center().y());
            return out;
        };
        const auto light = [](const QColor& c) { return utils::contrastRatio(c, AppColors::primary) >= 3.0; };
        before->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(before->hasFocus());
        const QList<QColor> plain = edge();
        const QSize plainSize = open->size();
        QVERIFY2(!light(plain.at(0)), qPrintable(plain.at(0).name()));
        QTest::keyClick(before, Qt::Key_Tab);
        QTRY_VERIFY(open->hasFocus());
        const QList<QColor> focused = edge();
        QVERIFY2(light(focused.at(0)) && !light(focused.at(1)) && light(focused.at(2)),
            qPrintable(focused.at(0).name() + ' ' + focused.at(1).name() + ' ' + focused.at(2).name()));
        QCOMPARE(open->size(), plainSize); // the ring takes no room of its own
    }
};

ORVANE_TEST(VisitNoteScreenTest)
#include "visit_note_screen_test.moc"
