#include "branding/app_colors.h"
#include "config/clinic_features.h"
#include "controllers/visit_block.h"
#include "controllers/visit_editor_controller.h"
#include "controllers/workspace_controller.h"
#include "l10n/app_strings.h"
#include "platform/storage/preference_store.h"
#include "services/workspace/layout_service.h"
#include "widgets/button_text.h"
#include "posted_events.h"
#include "test_workspace_frame.h"
#include "support/test_registry.h"
#include "support/test_environment.h"
#include "widgets/workspace/single_patient_layout.h"
#include "widgets/workspace/visit_workspace.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QTest>
#include <QToolButton>

using controllers::VisitBlock;
using controllers::VisitEditorController;
using controllers::WorkspaceController;
using widgets::SinglePatientLayout;

using workspace_panels_test::settle;

namespace {

} // namespace

// The small-screen layout over a workspace of editors that load nothing (medical edition).
class SinglePatientLayoutTest : public QObject {
    Q_OBJECT
    l10n::AppStringsEn m_en;
    l10n::AppStringsAr m_ar;
    std::unique_ptr<services::LayoutService> m_layouts;

    struct Fixture {
        std::unique_ptr<WorkspaceController> ws;
        std::unique_ptr<widgets::VisitWorkspace> frame;
        std::unique_ptr<SinglePatientLayout> layout;
        QStringList called;
    };

    std::unique_ptr<Fixture> make(const l10n::AppStrings& strings, int tabs, bool canComplete = false)
    {
        auto f = std::make_unique<Fixture>();
        workspace_panels_test::TestWorkspaceFrame made =
            workspace_panels_test::makeTestWorkspaceFrame(m_layouts.get(), strings, tabs);
        f->ws = std::move(made.ws);
        f->frame = std::move(made.frame);
        widgets::WorkspaceActions a;
        Fixture* raw = f.get();
        const auto note = [raw](const char* name) { return [raw, name] { raw->called << QString::fromLatin1(name); }; };
        a.canComplete = canComplete;
        a.save = note("save");
        a.saveAndPrint = note("saveAndPrint");
        a.saveAndEndSession = note("saveAndEndSession");
        a.showSuggestions = note("showSuggestions");
        a.orderLabTest = note("orderLabTest");
        a.pickFollowUp = note("pickFollowUp");
        f->frame->setActions(a);
        f->layout = std::make_unique<SinglePatientLayout>(f->frame.get(), cloud::Database());
        f->layout->resize(480, 900);
        f->layout->show(); // hidden, it waits to be shown before following its tab
        settle();
        return f;
    }

private slots:
    void init()
    {
        m_layouts = std::make_unique<services::LayoutService>(
            services::LayoutBackends { [] { return std::optional<QString>(QStringLiteral("u-single")); },
                [] { return std::optional<cloud::Database>(); } });
        platform::PreferenceStore::instance().remove(services::LayoutService::lastBoardKey(QStringLiteral("u-single")));
        ClinicFeatures::vitalSigns().enabled = false;
        ClinicFeatures::proceduresEnabled = false;
    }
    void cleanup() { m_layouts.reset(); }

    void noTabShowsOnlyTheTitleAndTheText()
    {
        auto f = make(m_en, 0);
        QCOMPARE(f->layout->title()->text(), m_en.wsEmptyTitle());
        QVERIFY(f->layout->emptyText()->isVisibleTo(f->layout.get()));
        QVERIFY(!f->layout->addBar()->isVisibleTo(f->layout.get()));
        QVERIFY(!f->layout->bottomBar()->isVisibleTo(f->layout.get()));
    }

    // With no patient open, both ways to open one read alike: filled buttons of one height whose icons stand out
    // of their fill (the next-patient arrow was drawn in the fill's own colour, its label off centre).
    void noTabOffersBothWaysAlike()
    {
        auto f = make(m_en, 0);
        auto* frame = f->frame.get();
        frame->resize(1280, 800);
        frame->show();
        settle();
        auto* find = frame->findChild<QPushButton*>(QStringLiteral("workspaceFindPatient"));
        auto* next = frame->findChild<QPushButton*>(QStringLiteral("workspaceNextPatient"));
        QVERIFY(find && next);
        QCOMPARE(next->height(), find->height());
        for (QPushButton* button : { find, next }) {
            const QImage icon = button->icon().pixmap(QSize(18, 18), 1.0).toImage();
            QColor ink;
            for (int y = 0; y < icon.height() && !ink.isValid(); ++y)
                for (int x = 0; x < icon.width() && !ink.isValid(); ++x)
                    if (icon.pixelColor(x, y).alpha() == 255)
                        ink = icon.pixelColor(x, y);
            QVERIFY2(ink.isValid() && ink.rgb() != AppColors::primary.rgb(), qPrintable(button->objectName()));
        }
    }

    // Pills come and go with the tab: the summary once written, the follow-up once set (a chip instead).
    void pillsFollowTheTab()
    {
        auto f = make(m_en, 1);
        VisitEditorController* tab = f->ws->active();
        QCOMPARE(f->layout->title()->text(), m_en.newVisit() + QString::fromUtf8(" — ") + "Patient 0");
        const QStringList first = f->layout->pillLabels();
        QCOMPARE(first.first(), m_en.whatHappened());
        QVERIFY(!first.contains(m_en.vitalSigns()));
        QCOMPARE(first.mid(first.size() - 2), (QStringList { m_en.orderLabTest(), m_en.followUp() }));
        QVERIFY(!f->layout->planCard()); // procedures off in a medical clinic

        tab->openSummary();
        tab->setFollowUp(QDateTime(QDate(2026, 3, 17), QTime(10, 0)));
        settle();
        const QStringList after = f->layout->pillLabels();
        QVERIFY(!after.contains(m_en.whatHappened()));
        QVERIFY(!after.contains(m_en.followUp()));
        const QList<QToolButton*> chips = f->layout->ordersRow()->findChildren<QToolButton*>("singleOrderChip");
        QCOMPARE(chips.size(), 1);
        QVERIFY(chips.first()->text().contains("17/03/2026"));
        chips.first()->click();
        settle();
        QVERIFY(!tab->followUpDate);
        QVERIFY(f->layout->pillLabels().contains(m_en.followUp()));

        tab->vitals = models::VitalSigns {}; // a visit opened with stored vital signs
        f->layout->rebuild();
        QVERIFY(f->layout->pillLabels().contains(m_en.vitalSigns()));
    }

    // A section belongs to its block: other blocks coming and going leave it (and its text entry) in place.
    void sectionsAreKeptByBlock()
    {
        auto f = make(m_en, 1);
        f->layout->show();
        VisitEditorController* tab = f->ws->active();
        VisitBlock* note = tab->addItem(models::VisitItemType::note);
        settle();
        QWidget* section = f->layout->sectionOf(note);
        QVERIFY(section);
        VisitBlock* medicine = tab->addItem(models::VisitItemType::medicine);
        settle();
        QCOMPARE(f->layout->sectionOf(note), section);
        QVERIFY(f->layout->sectionOf(medicine));
        tab->removeItem(medicine);
        settle();
        QCOMPARE(f->layout->sectionOf(note), section);
        QVERIFY(!f->layout->sectionOf(medicine));
    }

    // On a desktop the layout is a hidden page beside the board, whose tiles show the same text documents: it
    // makes no section there (a text entry made off screen lays the note out at its unshown width, a word a
    // line on the board) and does not follow its tab (that cost every tab switch). Shown, it makes them, each
    // laid out at its own width; hidden again, a change drops them.
    void sectionsOnlyWhileShown()
    {
        auto f = make(m_en, 1);
        f->layout->hide();
        VisitEditorController* tab = f->ws->active();
        VisitBlock* note = tab->addItem(models::VisitItemType::note);
        note->setText("Headache for three days");
        settle();
        QVERIFY(!f->layout->sectionOf(note));
        QVERIFY(f->layout->findChildren<QTextEdit*>().isEmpty());

        f->layout->show();
        settle();
        QWidget* section = f->layout->sectionOf(note);
        QVERIFY(section);
        auto* entry = section->findChild<QTextEdit*>("noteText");
        QVERIFY(entry);
        QVERIFY(entry->viewport()->width() > 200);
        QCOMPARE(qRound(note->document()->pageSize().width()), entry->viewport()->width());

        f->layout->hide();
        tab->addItem(models::VisitItemType::medicine);
        settle();
        QVERIFY(!f->layout->sectionOf(note));
    }

    void bottomBarBySessionAndSaving_data()
    {
        QTest::addColumn<bool>("canComplete");
        QTest::addColumn<bool>("saving");
        QTest::newRow("no session") << false << false;
        QTest::newRow("in session") << true << false;
        QTest::newRow("saving") << true << true;
    }
    void bottomBarBySessionAndSaving()
    {
        QFETCH(bool, canComplete);
        QFETCH(bool, saving);
        auto f = make(m_en, 1, canComplete);
        f->ws->active()->saving = saving;
        f->layout->rebuild();
        QWidget* bar = f->layout->bottomBar();
        auto* wide = bar->findChild<QPushButton*>("singleFinish");
        // Shown with its ampersand, not as a shortcut mark.
        QCOMPARE(wide->text(), widgets::buttonText(canComplete ? m_en.saveAndComplete() : m_en.save()));
        QCOMPARE(bool(bar->findChild<QPushButton*>("singleSave")), canComplete);
        QCOMPARE(bool(bar->findChild<QWidget*>("singleFinishRing")), saving);
        for (QWidget* w : bar->findChildren<QAbstractButton*>())
            QCOMPARE(w->isEnabled(), !saving);
        if (!saving) {
            wide->click();
            settle();
            QCOMPARE(f->called, QStringList { canComplete ? "saveAndEndSession" : "save" });
        }
    }

    void screenshots()
    {
        for (const l10n::AppStrings* s :
            { static_cast<const l10n::AppStrings*>(&m_en), static_cast<const l10n::AppStrings*>(&m_ar) }) {
            auto f = make(*s, 1);
            VisitEditorController* tab = f->ws->active();
            models::Patient patient;
            patient.id = "p0";
            patient.fullName = "Patient 0";
            patient.allergies = QStringList { "Penicillin", "Latex" };
            tab->patient = patient;
            tab->lastVisitDay = QStringLiteral("02/03/2026");
            tab->lastVisitSummary = QStringLiteral("Sore throat, amoxicillin for 7 days");
            tab->openSummary();
            tab->addItem(models::VisitItemType::medicine)->setText("Ibuprofen 400 mg");
            tab->setLabOrder(std::nullopt, std::nullopt, "CBC");
            f->layout->show();
            settle();
            QVERIFY(QTest::qWaitForWindowExposed(f->layout.get()));
            settle();
            f->layout->grab().save(testing_support::TestEnvironment::pictureFolder(QStringLiteral("workspace_panels"))
                + "/single-patient-"
                + (s == &m_ar ? "ar" : "en") + ".png");
        }
    }
};

ORVANE_TEST(SinglePatientLayoutTest)
#include "single_patient_layout_test.moc"
