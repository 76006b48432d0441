/*
 * Checks the panels that show a patient beside the visit: the facts, the editable lists, and the
 * choice of panel for a paper. The panels read from a tab controller and redraw when it emits
 * changed, so a test sets the tab's data, emits, and lets the posted work run with settle before
 * looking. List changes travel the other way, from the panel through the tab into the stored
 * record, and are checked by reading the database again. The simpler tests use a tab with no
 * backends, since they write nothing.
 */
#include "controllers/visit_editor_controller.h"
#include "l10n/app_strings.h"
#include "l10n/app_strings_labels.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "services/patients/patient_service.h"
#include "services/visits/dictionary_service.h"
#include "posted_events.h"
#include "support/staff_accounts.h"
#include "support/test_registry.h"
#include "support/wait_for.h"
#include "widgets/message_bar.h"
#include "widgets/workspace/panel_for.h"
#include "widgets/workspace/patient_info_panel.h"
#include "widgets/workspace/patient_list_panel.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

using controllers::VisitEditorController;
using widgets::PatientInfoPanel;
using widgets::PatientListPanel;
using workspace_panels_test::settle;

namespace {

// The id matters as well as the content: the lines learned from a list are kept under the paper's
// id, so each test uses its own.
models::PaperType listPaper(const QString& id, models::PaperContent content)
{
    models::PaperType paper;
    paper.id = id;
    paper.content = content;
    return paper;
}

} // namespace

// The panel papers over a tab of a test clinic: the patient's facts and the patient's lists written through the
// tab to the stored record.
class PatientPanelsTest : public QObject {
    Q_OBJECT
    l10n::AppStringsEn m_en;
    cloud::Database m_db;
    // Counts up with each test so that no project, and no patient "p1", is met twice.
    int m_project = 0;

    // A signed-in doctor and a stored patient "p1", open in a tab whose patient is loaded.
    std::unique_ptr<VisitEditorController> openTab(const cloud::ValueMap& record)
    {
        // The account has to exist before the sign-in, and the sign-in comes before the patient is
        // written.
        testing_support::addStaff(
            *cloud::CloudApp::find(), "doc@clinic.test", "password1", QStringLiteral("doctor"), "Dr Rana");
        testing_support::waitFor(
            cloud::CloudApp::find()->directory().signInWithEmailAndPassword("doc@clinic.test", "password1"));
        // Works on a copy, so that each test passes only the list it is about and the name is
        // added here.
        cloud::ValueMap stored = record;
        stored.insert(QStringLiteral("fullName"), QStringLiteral("Rana Aziz"));
        testing_support::waitFor(m_db.doc("patients/p1").set(stored));
        auto tab = std::make_unique<VisitEditorController>("doc", "p1", "Rana Aziz");
        // Only the database is real; the other backends stay empty, as loading the patient and
        // writing the lists do without them.
        tab->setBackends({ m_db, nullptr, nullptr, {} });
        // Without this wait the panel would be built over a tab that has no patient yet.
        testing_support::waitFor(tab->refreshPatient());
        return tab;
    }

    // Reads the record afresh from the database, not from the tab, so it proves what was written.
    // A missing record gives an empty list, the same as a patient with no entries.
    QStringList storedList(const QString& key)
    {
        const std::optional<models::Patient> p = testing_support::waitFor(services::PatientService(m_db).getPatient("p1"));
        return p ? services::PatientService::recordList(*p, key) : QStringList();
    }

private slots:
    void init()
    {
        cloud::CloudOptions options;
        options.projectId = QStringLiteral("patient-panels-") + QString::number(++m_project);
        options.apiKey = options.appId = QStringLiteral("x");
        m_db = cloud::CloudApp::initializeApp(options).database();
    }
    void cleanup()
    {
        // Lets go of the database before the app behind it is deleted.
        m_db = {};
        cloud::CloudApp::deleteAllApps();
    }

    // "Loading..." until the tab's patient arrives; then a dash for what is unknown, and the allergies either
    // as the banner or as a dashed row, never both.
    void infoPanelFacts()
    {
        // This tab has a name but no patient record, and the panel takes that as still loading.
        VisitEditorController tab("doc", "p1", "Rana");
        PatientInfoPanel panel(&tab, m_en);
        QVERIFY(panel.isLoading());
        QCOMPARE(panel.findChild<QLabel*>("patientInfoLoading")->text(), m_en.loading());

        models::Patient bare;
        bare.id = "p1";
        bare.fullName = "Rana";
        tab.patient = bare;
        // Setting the field tells nobody; the signal is what makes the panel look again. The
        // rebuild runs after the current event, hence the settle.
        emit tab.changed();
        settle();
        QVERIFY(!panel.isLoading());
        QVERIFY(!panel.allergyBanner());
        const QString dash = QString::fromUtf8("—");
        // Name, allergies, age and blood type keep their rows even when unknown. Gender, marital
        // status, conditions and last visit have no row until there is something to say.
        QCOMPARE(panel.rows(),
            (QStringList { m_en.fullName() + ": Rana", m_en.allergies() + ": " + dash, m_en.age() + ": " + dash,
                m_en.bloodType() + ": " + dash }));

        models::Patient full = bare;
        full.allergies = { "Penicillin", "Latex" };
        full.gender = QStringLiteral("female");
        full.maritalStatus = QStringLiteral("married");
        full.bloodType = QStringLiteral("A+");
        full.chronicConditions = { "Asthma" };
        tab.patient = full;
        tab.lastVisitDay = QStringLiteral("02/03/2026");
        emit tab.changed();
        settle();
        QVERIFY(panel.allergyBanner());
        // The names are joined with the Arabic comma, also in the English interface.
        QCOMPARE(panel.allergyBanner()->text(), QString::fromUtf8("⚠ Allergies: Penicillin، Latex"));
        // The allergies row has gone because the banner now carries them. Age is still a dash,
        // since nothing set here gives one, and the last visit comes from the tab and not from the
        // patient.
        QCOMPARE(panel.rows(),
            (QStringList { m_en.fullName() + ": Rana", m_en.age() + ": " + dash, m_en.gender() + ": " + m_en.female(),
                m_en.maritalStatus() + ": "
                    + l10n::AppStringsLabels::maritalStatusLabel(m_en, QStringLiteral("married")),
                m_en.bloodType() + ": A+", m_en.chronicConditions() + ": Asthma",
                m_en.lastVisit() + ": 02/03/2026" }));
    }

    void eachPaperItsList_data()
    {
        // The paper content travels through the table as a plain int and is cast back when it is
        // used.
        QTest::addColumn<int>("content");
        QTest::addColumn<QString>("field");
        QTest::newRow("chronic") << int(models::PaperContent::chronicConditions) << "chronicConditions";
        QTest::newRow("medicines") << int(models::PaperContent::activeMedications) << "activeMedications";
        QTest::newRow("allergies") << int(models::PaperContent::allergies) << "allergies";
        QTest::newRow("referral") << int(models::PaperContent::referral) << "referral";
        // A content that has no list of its own falls back to the chronic conditions.
        QTest::newRow("any other") << int(models::PaperContent::toothChart) << "chronicConditions";
    }
    void eachPaperItsList()
    {
        QFETCH(int, content);
        QFETCH(QString, field);
        QCOMPARE(PatientListPanel::fieldFor(models::PaperContent(content)), field);
    }

    // A text paper gets an empty box; each list paper its own list panel.
    void panelForByContent()
    {
        VisitEditorController tab("doc", "p1", "Rana");
        // The panels are made without a parent, so the test owns each one and deletes it through
        // the pointer.
        std::unique_ptr<QWidget> text(widgets::panelFor(m_db, m_en, &tab, listPaper("note", models::PaperContent::text)));
        QVERIFY(text->children().isEmpty());
        std::unique_ptr<QWidget> info(
            widgets::panelFor(m_db, m_en, &tab, listPaper("info", models::PaperContent::patientInfo)));
        QVERIFY(qobject_cast<PatientInfoPanel*>(info.get()));
        std::unique_ptr<QWidget> referral(
            widgets::panelFor(m_db, m_en, &tab, listPaper("ref", models::PaperContent::referral)));
        QVERIFY(qobject_cast<PatientListPanel*>(referral.get()));
    }

    // Adding folds blanks, appends, learns the line and gives the entry the focus back; a value that differs only
    // in letter case is dropped; removing takes every equal entry; the entry is off while a write runs.
    void listPanelWritesThroughTheTab()
    {
        // Asthma is stored twice on purpose: the panel must show both, and one removal must take
        // both.
        std::unique_ptr<VisitEditorController> tab
            = openTab({ { "chronicConditions", cloud::ValueList { "Asthma", "Gout", "Asthma" } } });
        const models::PaperType paper = listPaper("chronic-test", models::PaperContent::chronicConditions);
        PatientListPanel panel(tab.get(), paper, m_en);
        panel.resize(320, 300);
        panel.show();
        // The focus is checked further down, and an entry in a window that is not on the screen
        // could not hold it.
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // One mark for each stored entry, equal ones included.
        QCOMPARE(panel.removeMarks().size(), 3);

        // Blanks at the ends go and each run inside, the tab among them, becomes one space: "High
        // blood pressure".
        testing_support::waitFor(panel.add("   High   blood\tpressure  "));
        settle();
        QCOMPARE(storedList("chronicConditions"), (QStringList { "Asthma", "Gout", "Asthma", "High blood pressure" }));
        QCOMPARE(panel.values(), storedList("chronicConditions"));
        QVERIFY(panel.entry()->text().isEmpty());
        QVERIFY(panel.entry()->hasFocus());
        QCOMPARE(panel.removeMarks().size(), 4);
        // The dictionary is shared by the whole program and keeps lines by paper id, so this line
        // is found under this paper.
        QVERIFY(services::DictionaryService::instance().suggest(paper.id, "High").size() == 1);

        // Matches the stored "Gout" apart from case. The text still leaves the entry, as after a
        // real addition, but the list stays at four.
        panel.entry()->setText("gout");
        testing_support::waitFor(panel.add(panel.entry()->text()));
        QVERIFY(panel.entry()->text().isEmpty());
        QCOMPARE(storedList("chronicConditions").size(), 4);

        // The tab tells of the stored list while the write is still running: the entry is off then.
        bool offWhileWriting = false;
        // Each signal overwrites the flag, so the last one decides. It starts as false, so the
        // check also fails if the tab never signals at all.
        connect(tab.get(), &VisitEditorController::changed, this,
            [&] { offWhileWriting = panel.isBusy() && !panel.entry()->isEnabled(); });
        testing_support::waitFor(panel.remove("Asthma"));
        settle();
        QVERIFY(offWhileWriting);
        QVERIFY(!panel.isBusy() && panel.entry()->isEnabled());
        // Of four entries the two equal ones are gone, and the other two keep their order.
        QCOMPARE(storedList("chronicConditions"), (QStringList { "Gout", "High blood pressure" }));
        QCOMPARE(panel.removeMarks().size(), 2);
    }

    // Suggestions are the paper's learned lines, never one already in the list, and none for a blank entry.
    void suggestionsLeaveOutTheList()
    {
        std::unique_ptr<VisitEditorController> tab = openTab({ { "activeMedications", cloud::ValueList { "Aspirin 81" } } });
        const models::PaperType paper = listPaper("meds-test", models::PaperContent::activeMedications);
        // Learned in small letters while the list has a capital, so leaving it out shows that the
        // comparison ignores case.
        testing_support::waitFor(services::DictionaryService::instance().learnLine(paper.id, "aspirin 81"));
        testing_support::waitFor(services::DictionaryService::instance().learnLine(paper.id, "Aspirin 100"));
        PatientListPanel panel(tab.get(), paper, m_en);
        panel.show();
        // "Asp" fits both learned lines. One is already in the list, which leaves "Aspirin 100".
        QTest::keyClicks(panel.entry(), "Asp");
        QCOMPARE(panel.suggestions(), QStringList { "Aspirin 100" });
        panel.entry()->clear();
        // Two spaces are text but say nothing; taken as a search they could bring up every learned
        // line.
        QTest::keyClicks(panel.entry(), "  ");
        QVERIFY(panel.suggestions().isEmpty());
    }

    // A write that fails (the record is gone) shows the red bar and leaves the list as it was.
    void aFailedWriteShowsTheBar()
    {
        // Stored as a single text and not as a list; the panel reads it as a list of one.
        std::unique_ptr<VisitEditorController> tab = openTab({ { "allergies", QStringLiteral("Dust") } });
        PatientListPanel panel(tab.get(), listPaper("allergy-test", models::PaperContent::allergies), m_en);
        panel.resize(320, 300);
        panel.show();
        // The record goes only after the panel has been built, so the panel still shows "Dust"
        // while the write has nothing to write to.
        testing_support::waitFor(m_db.doc("patients/p1").remove());
        testing_support::waitFor(panel.add("Latex"));
        settle();
        QCOMPARE(panel.values(), QStringList { "Dust" });
        // The entry must come back on after a failure too, or the user could not try again.
        QVERIFY(panel.entry()->isEnabled());
        widgets::MessageBar* bar = widgets::MessageBar::current(&panel);
        QVERIFY(bar);
        QCOMPARE(bar->kind(), widgets::MessageBar::Kind::Error);
        QCOMPARE(bar->text(), m_en.somethingWentWrong());
    }
};

ORVANE_TEST(PatientPanelsTest)
#include "patient_panels_test.moc"
