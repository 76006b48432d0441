/*
 * Drives the ribbon over a real workspace controller and frame, and checks which commands are on,
 * how they are laid out and what they run. make() gives the frame actions that only note their
 * names, so a click on such a command is checked through Fixture::called. State set through a
 * plain field is followed by rebuild() or by the controller's changed() signal, and settle() runs
 * before the results are read. The later tests put a TextRibbon straight on an editor, without a
 * workspace. init() resets the shared board preference and vital signs switch before each test.
 */
#include "config/clinic_features.h"
#include "controllers/visit_block.h"
#include "controllers/visit_editor_controller.h"
#include "controllers/workspace_controller.h"
#include "l10n/app_strings.h"
#include "platform/storage/preference_store.h"
#include "posted_events.h"
#include "services/visits/note_style_service.h"
#include "services/visits/paper_service.h"
#include "services/workspace/layout_service.h"
#include "support/test_registry.h"
#include "support/text_scale.h"
#include "test_workspace_frame.h"
#include "theme/app_theme.h"
#include "widgets/icon_provider.h"
#include "widgets/workspace/ribbon_button.h"
#include "widgets/workspace/ribbon_scroller.h"
#include "widgets/workspace/text_ribbon.h"
#include "widgets/workspace/visit_workspace.h"
#include "widgets/workspace/workspace_toolbar.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QMenu>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <algorithm>

using controllers::VisitBlock;
using controllers::VisitEditorController;
using controllers::WorkspaceController;
using widgets::RibbonButton;
using widgets::TextRibbon;
using widgets::WorkspaceToolbar;

using workspace_panels_test::settle;

namespace {

// Returns a copy. An unknown id ends the whole run: qFatal() does not return, so no value is
// needed after it.
models::PaperType paperById(const QString& id)
{
    for (const models::PaperType& p : services::PaperService::instance().all()) {
        if (p.id == id)
            return p;
    }
    qFatal("no paper %s", qPrintable(id));
}

// Sorted by name, so a comparison does not depend on the ribbon's order. An empty list means that
// no button is enabled.
QStringList enabledNames(const QList<RibbonButton*>& buttons)
{
    QStringList names;
    for (const RibbonButton* b : buttons) {
        if (b->isEnabled())
            names << b->objectName();
    }
    names.sort();
    return names;
}

} // namespace

// The ribbon's Home and Text tabs on a workspace of editors that load nothing, with every screen action given.
class WorkspaceRibbonTest : public QObject {
    Q_OBJECT
    l10n::AppStringsEn m_en;
    // The controllers hold this as a raw pointer, so it has to outlive each fixture of the running
    // test.
    std::unique_ptr<services::LayoutService> m_layouts;

    // The order of the members matters: the frame is destroyed before the controller it was built
    // on.
    struct Fixture {
        std::unique_ptr<WorkspaceController> ws;
        std::unique_ptr<widgets::VisitWorkspace> frame;
        // Owned by the frame, its parent, and valid only as long as the frame is.
        WorkspaceToolbar* toolbar = nullptr;
        // The names of the actions run, in the order they ran.
        QStringList called;
    };

    // Opens `tabs` patients and puts a ribbon over them. `canComplete` stands for a visit in
    // session: it changes what the Finish button is called and which action it runs.
    std::unique_ptr<Fixture> make(int tabs, bool canComplete = false)
    {
        auto f = std::make_unique<Fixture>();
        workspace_panels_test::TestWorkspaceFrame made
            = workspace_panels_test::makeTestWorkspaceFrame(m_layouts.get(), m_en, tabs);
        f->ws = std::move(made.ws);
        f->frame = std::move(made.frame);
        widgets::WorkspaceActions a;
        // The actions keep this pointer. The fixture lives on the heap, so the address stays good
        // when the unique_ptr is moved out to the test.
        Fixture* raw = f.get();
        // Keeps only the pointer to `name`, which is enough because the callers pass string
        // literals, and those last for the whole run.
        const auto note = [raw](const char* name) { return [raw, name] { raw->called << QString::fromLatin1(name); }; };
        a.canComplete = canComplete;
        a.save = note("save");
        a.saveAndClose = note("saveAndClose");
        a.saveAndPrint = note("saveAndPrint");
        a.saveAndEndSession = note("saveAndEndSession");
        a.endSessionKeepOpen = note("endSessionKeepOpen");
        a.openActivePatients = note("openActivePatients");
        a.orderLabTest = note("orderLabTest");
        a.pickFollowUp = note("pickFollowUp");
        a.showSuggestions = note("showSuggestions");
        a.showAiSummary = note("showAiSummary");
        a.openAiChat = note("openAiChat");
        a.editPatient = note("editPatient");
        a.showCollections = note("showCollections");
        a.newPaper = note("newPaper");
        a.closeWorkspace = note("closeWorkspace");
        a.openDictionary = note("openDictionary");
        // Also notes the slot, so that a test can tell which row of the layout menu was used: slot
        // 2 gives "saveLayout 2".
        a.saveLayout = [raw](int slot) { raw->called << QStringLiteral("saveLayout %1").arg(slot); };
        // Given before the toolbar is made, so the actions are already in the frame when its first
        // buttons are built.
        f->frame->setActions(a);
        f->toolbar = new WorkspaceToolbar(f->frame.get(), f->frame.get());
        f->frame->setRibbon(f->toolbar);
        settle();
        return f;
    }

private slots:
    void init()
    {
        // A signed-in user but no database, so the layouts have no cloud store to come from.
        m_layouts = std::make_unique<services::LayoutService>(
            services::LayoutBackends { [] { return std::optional<QString>(QStringLiteral("u-ribbon")); },
                [] { return std::optional<cloud::Database>(); } });
        // The preference store is shared and outlives the test, so a board remembered for this
        // user by an earlier test would otherwise carry over.
        platform::PreferenceStore::instance().remove(services::LayoutService::lastBoardKey(QStringLiteral("u-ribbon")));
        // A process-wide switch that insertPairsThePapers() turns on; without this, the papers
        // offered would depend on the order of the tests.
        ClinicFeatures::vitalSigns().enabled = false;
    }
    // Runs after the test function has returned, when its local fixture, and the controller
    // pointing at this service, are already gone.
    void cleanup() { m_layouts.reset(); }

    // The status bar's texts grow with the text size as the rest of the workspace does.
    void statusBarGrowsWithTheTextSize()
    {
        const testing_support::TextScaleScope plain;
        QList<int> sizes;
        for (const double scale : { 1.0, 1.35 }) {
            testing_support::TextScaleScope::apply(scale);
            auto f = make(1);
            f->frame->resize(1280, 800);
            f->frame->show();
            // The label's height is checked below, and it is settled only once the window has
            // really been laid out.
            QVERIFY(QTest::qWaitForWindowExposed(f->frame.get()));
            auto* saved = f->frame->statusBar()->findChild<QLabel*>("workspaceSavedState");
            QVERIFY(saved && !saved->text().isEmpty());
            // QFontInfo gives the pixel size actually used; QFont::pixelSize() would be -1 for a
            // font set in points.
            sizes << QFontInfo(saved->font()).pixelSize();
            // A label lower than its hint would cut off the larger text.
            QVERIFY(saved->height() >= saved->sizeHint().height());
        }
        // Asks for 1.25 although the scale is 1.35, because pixel sizes are whole numbers: 12 px
        // grows to 16.2, becomes 16 and passes, as the limit is 15.
        QVERIFY2(
            sizes.at(1) >= sizes.at(0) * 1.25, qPrintable(QStringLiteral("%1 %2").arg(sizes.at(0)).arg(sizes.at(1))));
    }

    void everyIconTheRibbonNamesExists()
    {
        auto f = make(1);
        QStringList unknown;
        // Unknown icons are gathered as "button=icon" and compared once at the end, so a failure
        // lists them all and not just the first.
        for (const RibbonButton* b : f->toolbar->buttons()) {
            if (!widgets::IconProvider::isKnown(b->options().icon))
                unknown << b->objectName() + "=" + b->options().icon;
        }
        // The Text tab has buttons that the Home tab does not, so the ribbon is walked a second
        // time.
        f->ws->setRibbonTab(models::RibbonTab::text);
        settle();
        for (const RibbonButton* b : f->toolbar->buttons()) {
            if (!widgets::IconProvider::isKnown(b->options().icon))
                unknown << b->objectName() + "=" + b->options().icon;
        }
        QCOMPARE(unknown, QStringList());
    }

    // Which commands run without a tab, while the tab saves, and in or out of a session.
    void enableStatesFollowTheTab_data()
    {
        QTest::addColumn<int>("tabs");
        QTest::addColumn<bool>("saving");
        QTest::addColumn<bool>("inSession");
        QTest::addColumn<QStringList>("off");
        const QStringList always { "ribbonActivePatients", "ribbonClose", "ribbonCollections", "ribbonDictionary",
            "ribbonFocus", "ribbonLayouts", "ribbonMode", "ribbonNewWindow", "ribbonQueuePanel", "ribbonToolsPanel" };
        // The names in `off` must be in sorted order, since the test sorts what it finds and
        // compares the whole lists. A button missing from `off` is thereby required to be enabled.
        QTest::newRow("no tab") << 0 << false << false
                                << QStringList { "ribbonAiChat", "ribbonAiSummary", "ribbonEndSession", "ribbonFinish",
                                       "ribbonFollowUp", "ribbonFreeVisit", "ribbonLabOrder", "ribbonPatientProfile",
                                       "ribbonSave", "ribbonSaveAndPrint", "ribbonSuggestion", "ribbonTidyUp" };
        QTest::newRow("not in session") << 1 << false << false << QStringList { "ribbonEndSession", "ribbonFreeVisit" };
        QTest::newRow("in session") << 1 << false << true << QStringList { "ribbonFreeVisit" };
        // Follow-up, lab order, patient profile and tidy up stay on during a save, unlike in the
        // row without a tab. End session goes off although the visit is in session.
        QTest::newRow("saving") << 1 << true << true
                                << QStringList { "ribbonAiChat", "ribbonAiSummary", "ribbonEndSession", "ribbonFinish",
                                       "ribbonFreeVisit", "ribbonSave", "ribbonSaveAndPrint", "ribbonSuggestion" };
    }
    void enableStatesFollowTheTab()
    {
        QFETCH(int, tabs);
        QFETCH(bool, saving);
        QFETCH(bool, inSession);
        QFETCH(QStringList, off);
        auto f = make(tabs, inSession);
        if (saving)
            f->ws->active()->saving = true;
        // `saving` is a plain field and the test sends no signal for it here, so the ribbon is
        // made again by hand.
        f->toolbar->rebuild();
        QStringList disabled;
        for (const RibbonButton* b : f->toolbar->buttons()) {
            // The paper buttons depend on the papers there are, so they stay out of the fixed
            // lists and are checked on their own below.
            if (!b->isEnabled() && !b->objectName().startsWith("ribbonPaper_"))
                disabled << b->objectName();
        }
        disabled.sort();
        QCOMPARE(disabled, off);
        // Papers go in while the tab saves; without a tab there is nothing to add them to.
        for (const RibbonButton* b : f->toolbar->buttons()) {
            if (b->objectName().startsWith("ribbonPaper_"))
                QCOMPARE(b->isEnabled(), tabs > 0);
        }
        // Finish is one button with two meanings: in session it saves and ends the session,
        // otherwise it saves and closes the tab.
        RibbonButton* finish = f->toolbar->button("ribbonFinish");
        QCOMPARE(finish->showsSpinner(), saving);
        QCOMPARE(finish->options().label, inSession ? m_en.wsSaveAndClose() : m_en.wsSaveAndCloseTab());
        // In the remaining cases the button is disabled and a click would run nothing.
        if (tabs > 0 && !saving) {
            finish->click();
            settle();
            QCOMPARE(f->called, QStringList { inSession ? "saveAndEndSession" : "saveAndClose" });
        }
    }

    // A save starting and ending in the tab in front (every switch from a tab with changes) turns the commands
    // that wait for it off and on again in place: the ribbon keeps its buttons, and they run their commands.
    void aSaveChangesItsCommandsInPlace()
    {
        auto f = make(1, true);
        RibbonButton* finish = f->toolbar->button("ribbonFinish");
        RibbonButton* save = f->toolbar->button("ribbonSave");
        RibbonButton* patients = f->toolbar->button("ribbonActivePatients");
        QVERIFY(finish && save && patients);
        // The order matters: the last pass ends with the save over, so that the clicks after the
        // loop find their buttons enabled.
        for (const bool saving : { true, false }) {
            f->ws->active()->saving = saving;
            // Sent by hand because `saving` is a plain field. Unlike a direct rebuild(), this
            // takes the path by which the toolbar hears of changes itself.
            emit f->ws->changed();
            settle();
            // (Compared as addresses: a button made again leaves the old one deleted.)
            QVERIFY(f->toolbar->button("ribbonFinish") == finish);
            QVERIFY(f->toolbar->button("ribbonActivePatients") == patients);
            QCOMPARE(finish->showsSpinner(), saving);
            QCOMPARE(save->isEnabled(), !saving);
            QCOMPARE(f->toolbar->button("ribbonAiChat")->isEnabled(), !saving);
            QCOMPARE(f->toolbar->button("ribbonEndSession")->isEnabled(), !saving);
            QVERIFY(patients->isEnabled());
        }
        // The Tab stop is on a button that takes the keys.
        const QList<RibbonButton*> stops = f->toolbar->keyStops();
        // Exactly one: with none the Tab key could not reach the ribbon, and with two it would
        // stop there twice.
        QCOMPARE(int(std::count_if(stops.begin(), stops.end(), [](const RibbonButton* b) { return b->isTabStop(); })), 1);
        save->click();
        finish->click();
        settle();
        // The fixture was made in session, so Finish ran the action that also ends the session.
        QCOMPARE(f->called, (QStringList { "save", "saveAndEndSession" }));
    }

    // The papers go two to a stack, New window last; vital signs only when the clinic uses them or the visit
    // already holds them.
    void insertPairsThePapers()
    {
        auto f = make(1);
        // Flattens the stacks into one list of labels. A stack that is empty or holds more than
        // two gives a list whose last entry is "bad stack", so the check for New window fails with
        // that text.
        const auto labels = [&] {
            QStringList all;
            for (const QStringList& stack : f->toolbar->insertStacks()) {
                if (stack.size() > 2 || stack.isEmpty())
                    return QStringList { "bad stack" };
                all << stack;
            }
            return all;
        };
        QList<QStringList> stacks = f->toolbar->insertStacks();
        // The last stack is left out because an odd number of entries leaves it with one: five
        // labels go 2, 2, 1.
        for (int i = 0; i + 1 < stacks.size(); ++i)
            QCOMPARE(stacks.at(i).size(), 2);
        QCOMPARE(labels().last(), m_en.wsNewWindow());
        // Ends the run if there is no such paper, so "absent" below means that the ribbon left it
        // out, not that the service does not know it.
        const models::PaperType vitals = paperById("vitals");
        const QString vitalsLabel = f->toolbar->button("ribbonPaper_vitals") ? "present" : "absent";
        QCOMPARE(vitalsLabel, QStringLiteral("absent"));
        const int without = int(labels().size());

        // Empty vital signs still count: what matters is that the visit has a value, not that
        // anything was measured. This goes through a setter, so the ribbon follows without a
        // rebuild.
        f->ws->active()->setVitals(models::VitalSigns {});
        settle();
        QVERIFY(f->toolbar->button("ribbonPaper_vitals"));
        QCOMPARE(int(labels().size()), without + 1);

        // Taken off the visit first, so that only the clinic's switch can account for the button
        // in the next check.
        f->ws->active()->setVitals(std::nullopt);
        ClinicFeatures::vitalSigns().enabled = true;
        f->toolbar->rebuild();
        QVERIFY(f->toolbar->button("ribbonPaper_vitals"));

        const int before = int(f->ws->active()->blocks().size());
        // A paper button acts on the editor itself and not through one of the noted actions, so
        // the result is read from the tab's blocks.
        f->toolbar->button("ribbonPaper_medicine")->click();
        settle();
        QCOMPARE(int(f->ws->active()->blocks().size()), before + 1);
    }

    // A filled slot applies; an empty slot, or any slot's save icon, hands the slot to the screen.
    void layoutMenuAppliesOrSaves()
    {
        auto f = make(1);
        std::unique_ptr<QMenu> menu = f->toolbar->layoutMenu();
        // The pattern is anchored and takes one digit, so it finds the slot rows themselves and no
        // widget whose name merely contains theirs.
        const QList<QWidget*> rows = menu->findChildren<QWidget*>(QRegularExpression("^layoutSlot\\d$"));
        QCOMPARE(rows.size(), services::LayoutService::kSlots);
        // Rows and slots both count from 0. Slot 2 holds no layout here, so choosing it asks the
        // screen to save into it.
        rows.at(2)->findChild<QToolButton*>("layoutChoose")->click();
        rows.at(1)->findChild<QToolButton*>("layoutSaveHere")->click();
        settle();
        QCOMPARE(f->called, (QStringList { "saveLayout 2", "saveLayout 1" }));
    }

    void compactModeAndTheTextTab()
    {
        auto f = make(1);
        QVERIFY(f->toolbar->button("ribbonSave")->showsLabel());
        // The click changes the mode in the controller, and the toolbar then follows it; the
        // checks below look at both ends.
        f->toolbar->button("ribbonMode")->click();
        settle();
        QCOMPARE(f->ws->ribbon(), models::RibbonMode::compact);
        QVERIFY(!f->toolbar->button("ribbonSave")->showsLabel());
        // The button names the view that a click leads to, so in the compact ribbon it offers the
        // group view.
        QCOMPARE(f->toolbar->button("ribbonMode")->options().label, m_en.wsGroupView());
        // One short row: no band left over from the full ribbon.
        const int row = f->toolbar->button("ribbonSave")->sizeHint().height();
        // Allows at most 16 px around the buttons; a height kept from the ribbon with labels and
        // group titles would go past that.
        QVERIFY2(
            f->toolbar->sizeHint().height() <= row + 16, qPrintable(QString::number(f->toolbar->sizeHint().height())));
        // Still compact here. The Home commands are gone, so button() finds no ribbonSave, while
        // Close and the mode switch are there on both tabs.
        f->ws->setRibbonTab(models::RibbonTab::text);
        settle();
        QVERIFY(!f->toolbar->button("ribbonSave"));
        QVERIFY(f->toolbar->button("textBullets"));
        QVERIFY(f->toolbar->button("ribbonClose")->isEnabled());
        QVERIFY(f->toolbar->button("ribbonMode"));
    }

    // Switching between tabs whose ribbons differ makes the ribbon again where it was scrolled to, in either
    // direction.
    void tabSwitchesKeepTheRibbonsOffset_data()
    {
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::newRow("left to right") << Qt::LeftToRight;
        QTest::newRow("right to left") << Qt::RightToLeft;
    }
    void tabSwitchesKeepTheRibbonsOffset()
    {
        QFETCH(Qt::LayoutDirection, direction);
        auto f = make(2);
        f->frame->setLayoutDirection(direction);
        // Narrower than the row of buttons, so that there is something to scroll.
        f->frame->resize(900, 700);
        f->frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(f->frame.get()));
        settle();
        auto* scroller = f->toolbar->findChild<widgets::RibbonScroller*>("ribbonScroller");
        QVERIFY(scroller);
        QScrollBar* bar = scroller->horizontalScrollBar();
        // Enough room for the middle to be clearly neither end: a maximum of 240 gives an offset
        // of 120. Near 0, a ribbon that jumped back to its start could pass unnoticed.
        QVERIFY2(bar->maximum() > 100, qPrintable(QString::number(bar->maximum())));
        const int offset = bar->maximum() / 2;
        bar->setValue(offset);
        // Only the tab in front gets a follow-up, so the two tabs need different ribbons and each
        // switch has to make the buttons again.
        f->ws->active()->setFollowUp(QDateTime(QDate(2026, 3, 20), QTime(9, 0)));
        settle();
        // Alternates so that each select() is a real switch, and goes through both directions
        // twice, where a small drift would add up.
        for (const int tab : { 0, 1, 0, 1 }) {
            // Turns null when the button is deleted. This proves that the offset was restored on a
            // new ribbon, not just left alone on the old one.
            QPointer<RibbonButton> before = f->toolbar->button("ribbonFollowUp");
            f->ws->select(tab);
            settle();
            QVERIFY(!before); // made again
            QCOMPARE(bar->value(), offset);
        }
    }

    // At the workspace's smallest window, with the largest text too, the ribbon's arrows lie beside its buttons,
    // never over one: clicking an arrow until the row's end only moves the row, and adds no block.
    void arrowClicksOnlyScroll_data()
    {
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::addColumn<double>("textScale");
        QTest::newRow("left to right") << Qt::LeftToRight << 1.0;
        QTest::newRow("right to left, largest text") << Qt::RightToLeft << 1.35;
        QTest::newRow("left to right, largest text") << Qt::LeftToRight << 1.35;
    }
    void arrowClicksOnlyScroll()
    {
        QFETCH(Qt::LayoutDirection, direction);
        QFETCH(double, textScale);
        // Taken before the theme is applied, since palette and font belong to the whole
        // application and later tests would inherit the changes.
        const QPalette palette = QApplication::palette();
        const QFont font = QApplication::font();
        // Applied before the fixture exists, so its widgets are made with the text size under
        // test.
        theme::AppTheme::apply(theme::AppTheme::themeFor(QStringLiteral("en"), textScale));
        // A failing QVERIFY returns from the function at once, and the guard still runs then. The
        // fixture is declared later, so it is destroyed before the theme changes back.
        const auto plain = qScopeGuard([&] {
            theme::AppTheme::apply(theme::AppTheme::themeFor(QStringLiteral("en"))); // the text scale back to 1
            qApp->setStyleSheet(QString());
            QApplication::setPalette(palette);
            QApplication::setFont(font);
        });
        auto f = make(1);
        f->frame->setLayoutDirection(direction);
        f->frame->resize(1100, 700);
        f->frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(f->frame.get()));
        settle();
        auto* scroller = f->toolbar->findChild<widgets::RibbonScroller*>("ribbonScroller");
        QScrollBar* bar = scroller->horizontalScrollBar();
        // With everything in view there would be no arrow to click, and the loop below would pass
        // without trying anything.
        QVERIFY2(bar->maximum() > 0, "the ribbon fits: nothing to try");
        const qsizetype blocks = f->ws->active()->blocks().size();
        // The count is only a stop for an arrow that never turns off; the row must reach its end
        // within 20 clicks, as checked after the loop.
        for (int click = 0; click < 20 && scroller->endArrow()->isEnabled(); ++click) {
            // Both arrows are compared with the buttons again at each offset, since scrolling
            // brings other buttons next to them.
            for (QToolButton* arrow : { scroller->startArrow(), scroller->endArrow() }) {
                const QRect at(arrow->mapTo(f->frame.get(), QPoint(0, 0)), arrow->size());
                for (const RibbonButton* b : f->toolbar->findChildren<RibbonButton*>()) {
                    if (!b->isVisible())
                        continue;
                    // Only the part seen through the viewport counts: a button scrolled out keeps
                    // its full rectangle, which may reach under an arrow without being on screen.
                    // Everything is mapped to the frame, so the rectangles can be compared.
                    const QRect shown
                        = QRect(b->mapTo(f->frame.get(), QPoint(0, 0)), b->size())
                              .intersected(QRect(scroller->viewport()->mapTo(f->frame.get(), QPoint(0, 0)),
                                  scroller->viewport()->size()));
                    QVERIFY2(!shown.intersects(at), qPrintable(b->objectName()));
                }
            }
            const int before = bar->value();
            QTest::mouseClick(scroller->endArrow(), Qt::LeftButton);
            settle();
            // Each click must move the row; one that lands on something else, or scrolls by
            // nothing, ends the test here.
            QVERIFY(bar->value() > before);
        }
        QCOMPARE(bar->value(), bar->maximum());
        QTest::mouseClick(scroller->startArrow(), Qt::LeftButton);
        settle();
        QVERIFY(bar->value() < bar->maximum());
        // Neither a paper button nor a noted action may have taken one of the clicks.
        QCOMPARE(f->ws->active()->blocks().size(), blocks);
        QVERIFY2(f->called.isEmpty(), qPrintable(f->called.join(QLatin1Char(' '))));
    }

    // Text commands act on the typing block and hand the caret back to its text entry.
    void textCommandsReturnTheCaret_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("after");
        // Positions count characters. 14 lies inside "three", whose end is at 15, so a line that
        // is only partly selected is still treated whole. The "- " is replaced by the bullet, not
        // put behind it.
        QTest::newRow("bullets replace a mark")
            << "textBullets"
            << "one\n- two\nthree" << 0 << 14 << QString::fromUtf8("• one\n• two\n• three");
        // Both lines already have a bullet, so the command takes them off; the two spaces of
        // indent stay. 13 is the end of the text.
        QTest::newRow("bullets off") << "textBullets" << QString::fromUtf8("  • one\n• two") << 0 << 13 << "  one\ntwo";
        QTest::newRow("numbers") << "textNumbering"
                                 << "a\nb" << 0 << 3 << "1. a\n2. b";
        // Start and end are equal, so nothing is selected: position 5 is inside "two", and the
        // command takes that whole line.
        QTest::newRow("upper on the caret's line") << "textUpper"
                                                   << "one\ntwo" << 5 << 5 << "one\nTWO";
        // The divider is twelve em dashes on a line of its own, so a line break comes first after
        // text.
        QTest::newRow("divider after text") << "textDivider"
                                            << "end" << 3 << 3 << "end\n" + QString(12, QChar(0x2014));
    }
    void textCommandsReturnTheCaret()
    {
        QFETCH(QString, button);
        QFETCH(QString, before);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QString, after);
        VisitEditorController editor("doc", "p1", "Rana");
        VisitBlock* block = editor.addPaper(paperById("note"));
        block->setText(before);
        QWidget window;
        auto* edit = new QTextEdit(&window);
        // The text entry shows the block's own document, so what the ribbon writes appears in it,
        // but it has a caret of its own.
        edit->setDocument(block->document());
        // `false` asks for the full ribbon, not the compact one.
        auto* ribbon = new TextRibbon(&editor, m_en, false, &window);
        ribbon->move(0, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The ribbon reads the selection kept on the block. The first call sets the anchor, the
        // second moves only the position, so start 0 and end 3 select three characters.
        block->selection.setPosition(start);
        block->selection.setPosition(end, QTextCursor::KeepAnchor);
        ribbon->button(button)->setFocus(); // a press that took the focus away
        ribbon->button(button)->click();
        settle();
        QCOMPARE(block->text(), after);
        QVERIFY(editor.dirty());
        // The focus was on the button just before the click, so the command itself must have given
        // it back.
        QVERIFY(edit->hasFocus());
        QCOMPARE(edit->textCursor().position(), block->selection.position());
        // The caret goes behind the new divider: 3 letters, 1 line break and 12 dashes make
        // position 16.
        if (button == "textDivider")
            QCOMPARE(edit->textCursor().position(), int(after.size()));
    }

    void styleCommandsStopAtTheLimits()
    {
        VisitEditorController editor("doc", "p1", "Rana");
        VisitBlock* block = editor.addPaper(paperById("note"));
        TextRibbon ribbon(&editor, m_en, false);
        // Makes the ribbon again before reading, because the setters below are called on the
        // editor directly, and looks the button up each time, since a rebuild may replace it.
        const auto enabled = [&](const char* name) {
            ribbon.rebuild();
            return ribbon.button(name)->isEnabled();
        };
        const double clinic = services::NoteStyleService::instance().fontSize();
        // The block has no size of its own yet, so there is nothing to reset. The button still
        // shows the clinic's size, rounded to a whole number.
        QVERIFY(!enabled("textSizeReset"));
        QCOMPARE(ribbon.button("textSizeReset")->options().label, m_en.wsTextSize(int(std::lround(clinic))));
        ribbon.button("textBigger")->click();
        settle();
        // The first step starts from the clinic's size and goes up by one; from then on the block
        // has a size of its own.
        QCOMPARE(block->fontSize, std::optional<double>(clinic + 1));
        QVERIFY(enabled("textSizeReset"));
        QVERIFY(ribbon.button("textSizeReset")->options().selected);
        // 28 is the largest size and 11 the smallest: at each end only the button leading further
        // out goes off.
        editor.setBlockFontSize(block, 28);
        QVERIFY(!enabled("textBigger"));
        QVERIFY(enabled("textSmaller"));
        editor.setBlockFontSize(block, 11);
        QVERIFY(!enabled("textSmaller"));

        // Starts just below the upper limit: one click goes from 2.35 to 2.4, and Wider turns off
        // there. The value is compared within 1e-9 because a double cannot hold 2.4 exactly.
        editor.setBlockLineHeight(block, 2.35);
        ribbon.rebuild();
        ribbon.button("textWider")->click();
        settle();
        QVERIFY(std::abs(*block->lineHeight - 2.4) < 1e-9);
        QVERIFY(!enabled("textWider"));
        // The same at the lower end: from 1.05 one click reaches 1, shown with two decimals as
        // "1.00", and Tighter turns off.
        editor.setBlockLineHeight(block, 1.05);
        ribbon.rebuild();
        ribbon.button("textTighter")->click();
        settle();
        QVERIFY(!enabled("textTighter"));
        QCOMPARE(ribbon.button("textSpacingReset")->options().label, m_en.wsLineSpacingAmount("1.00"));

        // Automatic stores nothing on a block that follows the clinic; on an aligned block it stores auto.
        ribbon.rebuild();
        ribbon.button("textAlignAuto")->click();
        settle();
        // An empty value means that the block follows the clinic. This differs from a stored
        // autoAlign, which would stay even if the clinic's alignment changed.
        QVERIFY(!block->align.has_value());
        editor.setBlockAlign(block, services::NoteAlign::left);
        ribbon.rebuild();
        QVERIFY(ribbon.button("textAlignLeft")->options().selected);
        ribbon.button("textAlignAuto")->click();
        settle();
        QCOMPARE(block->align, std::optional<services::NoteAlign>(services::NoteAlign::autoAlign));
    }

    // Two ways of having no block to type in: no editor at all, and an editor without a paper.
    void nothingToWriteOnDisablesEverything()
    {
        VisitEditorController editor("doc", "p1", "Rana");
        TextRibbon full(nullptr, m_en, false);
        QCOMPARE(enabledNames(full.buttons()), QStringList());
        // Only the full ribbon explains itself; the compact one disables its buttons without a
        // hint.
        QVERIFY(full.hint());
        QCOMPARE(full.hint()->text(), m_en.wsNothingToWriteOn());
        TextRibbon compact(&editor, m_en, true);
        QCOMPARE(enabledNames(compact.buttons()), QStringList());
        QVERIFY(!compact.hint());
    }
};

// As the Q_OBJECT class is defined in this .cpp, its moc code is included below it and not
// compiled from a header.
ORVANE_TEST(WorkspaceRibbonTest)
#include "workspace_ribbon_test.moc"
