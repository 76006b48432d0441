#include "controllers/visit_editor_controller.h"
#include "controllers/workspace_controller.h"
#include "l10n/app_strings.h"
#include "models/paper_type.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/document_ref.h"
#include "platform/storage/app_folders.h"
#include "platform/system/window_manager.h"
#include "screens/workspace/visit_note_screen.h"
#include "services/money/pricing_service.h"
#include "services/visits/background_save_service.h"
#include "services/visits/dictionary_service.h"
#include "services/visits/pending_save_service.h"
#include "services/visits/visit_service.h"
#include "services/workspace/layout_service.h"
#include "support/staff_accounts.h"
#include "support/test_registry.h"
#include "support/wait_for.h"

#include <QDir>
#include <QProcess>
#include <QTest>
#include <csignal>

using controllers::VisitEditorController;
using screens::VisitNoteScreen;

namespace {

// A visit window of the clinic in a process of its own, signed in as the doctor.
class VisitWindowProcess {
public:
    explicit VisitWindowProcess(const QString& project, const QString& patient)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(VISIT_WINDOW_HELPER),
            { platform::AppFolders::overriddenRoot(), project, "doc@clinic.test", "password1", patient });
    }
    ~VisitWindowProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // The next line the window prints that starts with prefix (empty when none came in time).
    QString waitFor(const QString& prefix, int timeoutMs = 30000)
    {
        QString found;
        // This process's event loop keeps turning: its own workspace follows the clinic meanwhile.
        (void)QTest::qWaitFor(
            [&] {
                while (found.isEmpty() && m_process.canReadLine()) {
                    const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                    if (line.startsWith(prefix))
                        found = line;
                }
                return !found.isEmpty() || m_process.state() == QProcess::NotRunning;
            },
            timeoutMs);
        return found;
    }
    QString ask(const QString& line, const QString& prefix)
    {
        m_process.write((line + QLatin1Char('\n')).toUtf8());
        return waitFor(prefix);
    }
    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }
    bool ended(int timeoutMs)
    {
        return QTest::qWaitFor([this] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
    }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
};

class NoWindow : public platform::WindowManager {
public:
    void setCloseListener(CloseListener) override { }
    void clearCloseListener() override { }
    void setPreventClose(bool) override { }
    bool preventClose() const override { return false; }
    bool closeWindow() override { return true; }
    bool destroyWindow() override { return true; }
};

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

models::PaperType notePaper()
{
    for (const models::PaperType& p : models::builtInPapers(false, true)) {
        if (p.id == QLatin1String("note"))
            return p;
    }
    return models::paperFor(models::VisitItemType::note);
}

// The main window's workspace on the test's clinic, with a journal, dictionary and layouts of its own.
struct MainWorkspace {
    NoWindow window;
    services::PendingSaveService journal;
    services::DictionaryService dictionary;
    services::LayoutService layouts;
    services::BackgroundSaveService saves;
    l10n::AppStringsEn en;
    std::unique_ptr<VisitNoteScreen> screen;

    MainWorkspace(const cloud::Database& db, const QString& doctor)
        : journal(QDir(platform::AppFolders::applicationSupport()).filePath("main-journal"), [db] { return db; })
        , dictionary(QDir(platform::AppFolders::applicationSupport()).filePath("main-dictionary.json"))
        , layouts(services::LayoutBackends { [] { return std::optional<QString>(QStringLiteral("main")); },
              [] { return std::optional<cloud::Database>(); } })
    {
        screens::VisitNoteHost host;
        host.window = &window;
        host.database = db;
        host.layouts = &layouts;
        host.saves = &saves;
        host.prepareEditor = [this, db](VisitEditorController* e) {
            controllers::VisitEditorBackends b;
            b.database = db;
            b.journal = &journal;
            b.dictionary = &dictionary;
            e->setBackends(b);
        };
        host.routing = []() -> QCoro::Task<bool> { co_return false; };
        host.replayPending = []() -> QCoro::Task<int> { co_return 0; };
        host.leaveApplication = [] {};
        screens::VisitNoteInput input;
        input.doctorId = doctor;
        screen = std::make_unique<VisitNoteScreen>(en, input, host);
        screen->resize(1400, 900);
        screen->show();
    }
};

} // namespace

// A visit window is a process of its own on the clinic's data: what it saves and what the workspace of the
// main window saves both stay, and it ends on a session logout the way its close button ends it.
class VisitWindowProcessTest : public QObject {
    Q_OBJECT
    cloud::Database m_db;
    QString m_project;
    QString m_doctor;

    QStringList storedTexts(const QString& patient)
    {
        const services::VisitService visits(m_db);
        QStringList texts;
        for (const models::Visit& visit : testing_support::waitFor(visits.getVisits(patient))) {
            for (const models::VisitItem& item : testing_support::waitFor(visits.itemsFor(visit))) {
                if (item.textContent)
                    texts << *item.textContent;
            }
        }
        return texts;
    }

private slots:
    void init()
    {
        m_project = testing_support::freshProjectId();
        m_db = cloud::CloudApp::initializeApp(testing_support::clinicOptions(m_project)).database();
        cloud::CloudApp& app = *cloud::CloudApp::find();
        testing_support::addStaff(app, "admin@clinic.test", "password1", "admin", "Admin");
        testing_support::waitFor(app.directory().signInWithEmailAndPassword("admin@clinic.test", "password1"));
        services::PricingService::resetProcessState();
        testing_support::waitFor(
            m_db.doc("clinic_settings/pricing").set({ { "visitPrice", 25000.0 }, { "currency", "IQD" } }));
        m_doctor = testing_support::addStaff(app, "doc@clinic.test", "password1", "doctor", "Dr Rana");
        testing_support::waitFor(app.directory().signInWithEmailAndPassword("doc@clinic.test", "password1"));
        testing_support::waitFor(m_db.doc("patients/p1").set({ { "fullName", "Patient p1" }, { "phone", "0770" } }));
    }
    void cleanup()
    {
        m_db = {};
        cloud::CloudApp::deleteAllApps();
    }

    // Killed politely (a logout, `kill`, Ctrl+C, a closed terminal) with unsaved writing in its tab: the window
    // saves it before it ends, and the window opened again shows it.
    void quittingOnASignalKeepsTheWriting_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void quittingOnASignalKeepsTheWriting()
    {
        QFETCH(int, signal);
        {
            VisitWindowProcess window(m_project, "p1");
            QVERIFY(!window.waitFor("ready").isEmpty());
            QCOMPARE(window.ask("write Cough for a week", "written"), QStringLiteral("written"));
            window.signal(signal);
            QVERIFY(window.ended(20000));
            QCOMPARE(window.process().exitStatus(), QProcess::NormalExit);
            QCOMPARE(window.process().exitCode(), 0);
        }
        VisitWindowProcess again(m_project, "p1");
        QVERIFY(!again.waitFor("ready").isEmpty());
        QCOMPARE(again.ask("texts", "texts"), QStringLiteral("texts Cough for a week"));
        again.ask("close", "never");
        QVERIFY(again.ended(20000));
        QCOMPARE(storedTexts("p1"), QStringList { "Cough for a week" });
    }
    // The main window's workspace and a visit window on one patient, each writing and saving in turn: every
    // save keeps what the other saved, and each shows the other's saved writing.
    void twoWindowsOnOnePatient()
    {
        MainWorkspace main(m_db, m_doctor);
        VisitNoteScreen& workspace = *main.screen;
        const auto texts = [](VisitEditorController* tab) {
            QStringList all;
            for (controllers::VisitBlock* block : tab->blocks()) {
                if (!block->text().isEmpty())
                    all << block->text();
            }
            return all;
        };
        const auto saveHere = [&workspace] { return testing_support::waitFor(workspace.saveVisit()); };

        // The workspace writes first and creates the visit; the visit window opened then shows it.
        QVERIFY(workspace.workspace()->openPatient(m_doctor, "p1", "Patient p1"));
        VisitEditorController* tab = workspace.workspace()->active();
        QTRY_COMPARE_WITH_TIMEOUT(workspace.workspace()->openingTabs(), 0, 15000);
        tab->addPaper(notePaper())->setText("Fever since Monday");
        QCOMPARE(saveHere(), controllers::VisitSaveOutcome::saved);
        VisitWindowProcess window(m_project, "p1");
        QVERIFY(!window.waitFor("ready").isEmpty());
        QCOMPARE(window.ask("texts", "texts"), QStringLiteral("texts Fever since Monday"));

        // The window adds to the visit; then the workspace adds to it too.
        window.ask("write Throat red", "written");
        QCOMPARE(window.ask("save", "saved"), QStringLiteral("saved saved"));
        tab->addPaper(notePaper())->setText("Paracetamol 500");
        QCOMPARE(saveHere(), controllers::VisitSaveOutcome::saved);
        const QStringList three { "Fever since Monday", "Paracetamol 500", "Throat red" };
        QCOMPARE(sorted(storedTexts("p1")), three);
        QCOMPARE(sorted(texts(tab)), three);

        // The window's next save keeps the workspace's line and shows it.
        window.ask("write Rest three days", "written");
        QCOMPARE(window.ask("save", "saved"), QStringLiteral("saved saved"));
        const QString shown = window.ask("texts", "texts").mid(6);
        const QStringList four { "Fever since Monday", "Paracetamol 500", "Rest three days", "Throat red" };
        QCOMPARE(sorted(shown.split('|')), four);
        QCOMPARE(sorted(storedTexts("p1")), four);
        window.ask("close", "never");
        QVERIFY(window.ended(20000));
        QTRY_VERIFY_WITH_TIMEOUT(!main.saves.isBusy(), 15000);
    }

    // Both editors change the same line and save in turn, then each adds one: every line is stored once,
    // and the line both changed shows both texts in both editors rather than losing one.
    void bothEditorsChangeOneLine()
    {
        MainWorkspace main(m_db, m_doctor);
        VisitNoteScreen& workspace = *main.screen;
        const auto shownHere = [](VisitEditorController* tab) {
            QStringList all;
            for (controllers::VisitBlock* block : tab->blocks()) {
                if (!block->text().isEmpty())
                    all << block->text();
            }
            return sorted(all);
        };
        const auto saveHere = [&workspace] { return testing_support::waitFor(workspace.saveVisit()); };

        QVERIFY(workspace.workspace()->openPatient(m_doctor, "p1", "Patient p1"));
        VisitEditorController* tab = workspace.workspace()->active();
        QTRY_COMPARE_WITH_TIMEOUT(workspace.workspace()->openingTabs(), 0, 15000);
        tab->addPaper(notePaper())->setText("Fever");
        QCOMPARE(saveHere(), controllers::VisitSaveOutcome::saved);
        VisitWindowProcess window(m_project, "p1");
        QVERIFY(!window.waitFor("ready").isEmpty());
        QCOMPARE(window.ask("texts", "texts"), QStringLiteral("texts Fever"));

        QCOMPARE(window.ask("change Fever|Fever since Monday", "changed"), QStringLiteral("changed"));
        for (controllers::VisitBlock* block : tab->blocks()) {
            if (block->text() == QLatin1String("Fever"))
                block->setText("Fever and cough");
        }
        QCOMPARE(window.ask("save", "saved"), QStringLiteral("saved saved"));
        QCOMPARE(saveHere(), controllers::VisitSaveOutcome::saved);
        const QStringList both { "Fever and cough", "Fever since Monday" };
        QCOMPARE(sorted(storedTexts("p1")), both);
        QCOMPARE(shownHere(tab), both);
        // The window follows the save it did not make.
        QTRY_COMPARE_WITH_TIMEOUT(sorted(window.ask("texts", "texts").mid(6).split('|')), both, 15000);

        window.ask("write Throat red", "written");
        tab->addPaper(notePaper())->setText("Paracetamol 500");
        QCOMPARE(window.ask("save", "saved"), QStringLiteral("saved saved"));
        QCOMPARE(saveHere(), controllers::VisitSaveOutcome::saved);
        const QStringList all { "Fever and cough", "Fever since Monday", "Paracetamol 500", "Throat red" };
        QCOMPARE(sorted(storedTexts("p1")), all);
        QCOMPARE(shownHere(tab), all);
        QTRY_COMPARE_WITH_TIMEOUT(sorted(window.ask("texts", "texts").mid(6).split('|')), all, 15000);
        window.ask("close", "never");
        QVERIFY(window.ended(20000));
        QTRY_VERIFY_WITH_TIMEOUT(!main.saves.isBusy(), 15000);
    }
};

ORVANE_TEST(VisitWindowProcessTest)

#include "visit_window_process_test.moc"
