/*
 * Drives a workspace controller through its public calls and checks the tab list, active index,
 * panels, ribbon, remembered board and saved layouts that result. Test functions build a
 * controller on backends whose editor start-up does nothing, then read the outcome back from the
 * controller, its editors or the layout service. That service belongs to the fixture and is shared
 * with the controller, so a board can be stored before the controller exists and inspected after
 * it acts. It is rebuilt around each test run, and the remembered board is cleared from the
 * preference store at the same time.
 */
#include "controllers/visit_editor_controller.h"
#include "controllers/workspace_controller.h"
#include "services/workspace/layout_service.h"
#include "platform/storage/preference_store.h"
#include "support/test_registry.h"
#include "support/wait_for.h"

#include <QSignalSpy>
#include <QTest>

using controllers::VisitEditorController;
using controllers::WorkspaceController;
using models::PanelState;

namespace {

// An id that matches no built-in paper does not fail here: the loop runs out and a paper of the
// type other comes back, so a misspelt id is not reported at this point.
models::PaperType builtIn(const QString& id)
{
    for (const models::PaperType& p : models::builtInPapers(false, true)) {
        if (p.id == id)
            return p;
    }
    return models::paperFor(models::VisitItemType::other, { {}, id, {} });
}

// Flattens a board into one string per block, in board order, so a single comparison covers
// papers, order and sizes. A note 6 wide and 8 high becomes "note:6x8"; a board without blocks
// gives an empty list.
QStringList paperIds(const VisitEditorController* tab)
{
    QStringList ids;
    for (const controllers::VisitBlock* b : tab->blocks())
        ids << b->paper.id + QLatin1Char(':') + QString::number(b->w) + QLatin1Char('x') + QString::number(b->h);
    return ids;
}

} // namespace

// The workspace's tabs, panels and board memory, on editors that load nothing.
class WorkspaceControllerTest : public QObject {
    Q_OBJECT
    std::unique_ptr<services::LayoutService> m_layouts;
    bool m_dental = false;

    WorkspaceController::Backends backends()
    {
        WorkspaceController::Backends b;
        // A borrowed pointer: the fixture keeps ownership, and cleanup() frees the service after
        // the test function has returned, when the controllers local to it are already gone.
        b.layouts = m_layouts.get();
        b.customPapers = [] { return QList<models::PaperType> {}; };
        // The co_return makes this lambda a coroutine that finishes at once, so the editors stay
        // as constructed.
        b.initEditor = [](VisitEditorController*) -> QCoro::Task<void> { co_return; };
        // Captures the fixture, not the value, so the flag is read when the controller asks.
        b.dental = [this] { return m_dental; };
        return b;
    }

    // Opens patients p0, p1 and so on, so a tab's patient tells its original position. Opening
    // activates the new tab by default, which is why the wanted index is selected last.
    std::unique_ptr<WorkspaceController> withTabs(int count, int active)
    {
        auto ws = std::make_unique<WorkspaceController>(nullptr, backends());
        for (int i = 0; i < count; ++i)
            ws->openPatient("doc", "p" + QString::number(i), "Patient " + QString::number(i));
        ws->select(active);
        return ws;
    }

private slots:
    void init()
    {
        // Runs before each test function and each data row. The first callback supplies a fixed
        // user id, the second an empty optional, so there is no database behind the service.
        m_layouts = std::make_unique<services::LayoutService>(
            services::LayoutBackends { [] { return std::optional<QString>(QStringLiteral("u-ctl")); },
                [] { return std::optional<cloud::Database>(); } });
        // The preference store is a single instance that outlives the service. Without this
        // removal a board remembered by one test would reach the next, and the rows expecting the
        // default board would get that one instead.
        platform::PreferenceStore::instance().remove(services::LayoutService::lastBoardKey(QStringLiteral("u-ctl")));
        m_dental = false;
    }
    void cleanup() { m_layouts.reset(); }

    void closeTabMovesTheActiveIndex_data()
    {
        QTest::addColumn<int>("tabs");
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("closed");
        QTest::addColumn<int>("activeAfter");
        QTest::addColumn<QString>("activePatientAfter");
        QTest::newRow("the last and active: the previous") << 3 << 2 << 2 << 1 << "p1";
        // Closing p0 shifts p2 from index 2 to 1, so the index must drop by one for the same
        // patient to stay active.
        QTest::newRow("before the active: the same patient") << 3 << 2 << 0 << 1 << "p2";
        QTest::newRow("after the active: unchanged") << 3 << 0 << 2 << 0 << "p0";
        // Closing p1 leaves p0 and p2: the index stays 1 but now points at p2.
        QTest::newRow("the active in the middle: the one taking its place") << 3 << 1 << 1 << 1 << "p2";
        // With no tabs left the index is 0 although nothing is active; the empty patient id stands
        // for the null active tab.
        QTest::newRow("the only tab: none left") << 1 << 0 << 0 << 0 << "";
        QTest::newRow("outside the list: nothing") << 2 << 1 << 5 << 1 << "p1";
    }
    void closeTabMovesTheActiveIndex()
    {
        QFETCH(int, tabs);
        QFETCH(int, active);
        QFETCH(int, closed);
        QFETCH(int, activeAfter);
        QFETCH(QString, activePatientAfter);
        auto ws = withTabs(tabs, active);
        // Created after the tabs are set up, so the count covers closeTab() alone: one signal for
        // a real close, none for an index outside the list.
        QSignalSpy notified(ws.get(), &WorkspaceController::changed);
        ws->closeTab(closed);
        QCOMPARE(ws->activeIndex(), activeAfter);
        QCOMPARE(ws->active() ? ws->active()->patientId : QString(), activePatientAfter);
        QCOMPARE(notified.count(), closed < tabs ? 1 : 0);
    }

    void openAndSelect()
    {
        auto ws = std::make_unique<WorkspaceController>(nullptr, backends());
        // The only tab is made active even in the background.
        ws->openPatient("doc", "p0", "A", false);
        QCOMPARE(ws->activeIndex(), 0);
        ws->openPatient("doc", "p1", "B", false);
        QCOMPARE(ws->activeIndex(), 0);
        QSignalSpy notified(ws.get(), &WorkspaceController::changed);
        QVERIFY(ws->openPatient("doc", "p1", "B", false)); // already open, not activated: nothing
        QCOMPARE(notified.count(), 0);
        QCOMPARE(ws->tabs().size(), 2);
        // Index 0 is already active, while -1 and 2 lie just outside the two tabs; none of them
        // may send a signal.
        for (int index : { 0, -1, 2 })
            ws->select(index);
        QCOMPARE(notified.count(), 0);
        QVERIFY(ws->openPatient("doc", "p1", "B")); // already open: selected
        QCOMPARE(ws->activeIndex(), 1);

        // A replacement must be of the same patient.
        auto* stranger = new VisitEditorController("doc", "p9", "C");
        // A refused replacement stays with the caller, hence the delete below. The accepted one
        // further down becomes the tab itself and must not be deleted here.
        QVERIFY(!ws->replaceTab(1, stranger));
        delete stranger;
        QCOMPARE(ws->tabs().at(1)->patientId, QStringLiteral("p1"));
        auto* again = new VisitEditorController("doc", "p1", "B", std::nullopt, QStringLiteral("v1"));
        QVERIFY(ws->replaceTab(1, again));
        QCOMPARE(ws->tabs().at(1), again);
    }

    void panelsRibbonAndSize()
    {
        WorkspaceController ws(nullptr, backends());
        // Both widths are out of range: 100 is raised to the left minimum of 180 and 1000 is
        // lowered to the right maximum of 420.
        ws.setPanelWidth(100, 1000);
        QCOMPARE(ws.leftWidth(), 180.0);
        QCOMPARE(ws.rightWidth(), 420.0);
        ws.setLeft(PanelState::hidden);
        ws.cycleLeft();
        QCOMPARE(ws.left(), PanelState::open);
        ws.cycleLeft();
        QCOMPARE(ws.left(), PanelState::rail);

        // Focus hides both and brings back what they were.
        ws.setRight(PanelState::open);
        ws.toggleFocus();
        QCOMPARE(ws.left(), PanelState::hidden);
        QCOMPARE(ws.right(), PanelState::hidden);
        ws.toggleFocus();
        QCOMPARE(ws.left(), PanelState::rail);
        QCOMPARE(ws.right(), PanelState::open);
        // Both hidden by other means: focus restores the saved states.
        ws.setLeft(PanelState::hidden);
        ws.setRight(PanelState::hidden);
        ws.toggleFocus();
        QCOMPARE(ws.left(), PanelState::rail);

        QSignalSpy notified(&ws, &WorkspaceController::changed);
        // Home is already the current ribbon tab, so choosing it again must stay silent.
        ws.setRibbonTab(models::RibbonTab::home);
        QCOMPARE(notified.count(), 0);
        ws.adoptWidth(false);
        QCOMPARE(ws.left(), PanelState::rail);
        QCOMPARE(ws.ribbon(), models::RibbonMode::compact);
        ws.adoptWidth(true);
        QCOMPARE(ws.right(), PanelState::open);
        QCOMPARE(ws.ribbon(), models::RibbonMode::full);
    }

    void fits_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<bool>("fits");
        // The rows pin both limits in either orientation: the shorter side needs 500 and the
        // longer 800. So 499 x 2000 fails on the shorter side and 799 x 600 on the longer.
        QTest::newRow("499 x 2000") << QSizeF(499, 2000) << false;
        QTest::newRow("500 x 800") << QSizeF(500, 800) << true;
        QTest::newRow("800 x 500") << QSizeF(800, 500) << true;
        QTest::newRow("799 x 600") << QSizeF(799, 600) << false;
        // Comparisons with NaN are false, so a check that merely looks for sides that are too
        // small would let this size through.
        QTest::newRow("not a number") << QSizeF(qQNaN(), 900) << false;
    }
    void fits()
    {
        QFETCH(QSizeF, size);
        QFETCH(bool, fits);
        QCOMPARE(WorkspaceController::fits(size), fits);
    }

    // The default board only reaches untouched tabs without a stored visit, and only while nothing was
    // remembered and no layout is saved.
    void restoreLastBoard_data()
    {
        QTest::addColumn<bool>("lastBoard");
        QTest::addColumn<bool>("filledSlot");
        QTest::addColumn<bool>("storedVisit");
        QTest::addColumn<QStringList>("board");
        const QStringList medical { "medicine:4x10", "note:4x10", "summary:4x10", "xray:4x12", "attachments:4x12",
            "handwriting:4x12" };
        QTest::newRow("nothing saved: the default") << false << false << false << medical;
        QTest::newRow("a stored visit never takes the default") << false << false << true << QStringList {};
        QTest::newRow("a filled slot: no default") << false << true << false << QStringList {};
        // The slot is filled here as well, which shows that a saved layout holds back the default
        // board but not the remembered one.
        QTest::newRow("the last board reaches a stored visit too")
            << true << true << true << QStringList { "note:6x8", "medicine:6x8" };
    }
    void restoreLastBoard()
    {
        QFETCH(bool, lastBoard);
        QFETCH(bool, filledSlot);
        QFETCH(bool, storedVisit);
        QFETCH(QStringList, board);
        if (lastBoard) {
            models::StartingBlock note { models::VisitItemType::note, 6, 8, QStringLiteral("note"), std::nullopt };
            models::StartingBlock medicine { models::VisitItemType::medicine, 6, 8, QStringLiteral("medicine"),
                std::nullopt };
            m_layouts->saveLastBoard({ note, medicine });
        }
        if (filledSlot) {
            models::WorkspaceLayout layout;
            layout.name = QStringLiteral("Mine");
            // Waits for the save to finish, so slot 0 is filled before the controller decides
            // about the default. The layout carries just a name, as its being there is what
            // counts.
            testing_support::waitFor(m_layouts->save(0, layout));
        }
        auto* first = new VisitEditorController("doc", "p0", "A", std::nullopt,
            storedVisit ? std::optional<QString>(QStringLiteral("v1")) : std::nullopt);
        WorkspaceController ws(first, backends());
        ws.restoreLastBoard();
        QCOMPARE(paperIds(first), board);
    }

    void rememberingFollowsTheGuards()
    {
        WorkspaceController ws(nullptr, backends());
        ws.openPatient("doc", "p0", "A");
        ws.restoreLastBoard(); // the medical default is on offer and dresses the untouched tab
        VisitEditorController* first = ws.active();
        QCOMPARE(first->blocks().size(), 6);
        // Switching away from a tab that only holds the untouched default keeps the default pending.
        ws.openPatient("doc", "p1", "B");
        QVERIFY(m_layouts->lastBoard().isEmpty());
        QCOMPARE(ws.active()->blocks().size(), 6);
        // The first touch makes that tab's board the remembered one and ends the offer.
        VisitEditorController* second = ws.active();
        // Resizing the first block from 4x10 to 12x8 counts as a touch: all six blocks are
        // remembered with the new width, and selecting the first tab then gives it that width too.
        second->resizeBlock(second->blocks().at(0), 12, 8);
        QCOMPARE(m_layouts->lastBoard().size(), 6);
        QCOMPARE(m_layouts->lastBoard().at(0).w, 12);
        ws.select(0);
        QCOMPARE(first->blocks().at(0)->w, 12);

        // A stored, untouched visit is never recorded.
        auto* stored = new VisitEditorController("doc", "p2", "C", std::nullopt, QStringLiteral("v2"));
        stored->addPaper(builtIn("note"));
        QVERIFY(ws.replaceTab(0, new VisitEditorController("doc", "p0", "A", std::nullopt, QStringLiteral("v0"))));
        delete stored;
        // A copy taken before the switch. Leaving tab 0, now an untouched stored visit, is the
        // moment its empty board could overwrite the remembered one.
        const auto before = m_layouts->lastBoard();
        ws.select(1);
        QVERIFY(services::LayoutService::_sameBoard(m_layouts->lastBoard(), before));
    }

    // Switching to a tab already in the remembered shape leaves it alone (its board is not notified); a tab
    // in another shape is dressed.
    void switchingDressesOnlyATabOutOfShape()
    {
        WorkspaceController ws(nullptr, backends());
        ws.openPatient("doc", "p0", "A");
        VisitEditorController* first = ws.active();
        first->resizeBlock(first->addPaper(builtIn("note")), 6, 8);
        ws.openPatient("doc", "p1", "B");
        VisitEditorController* second = ws.active();
        QCOMPARE(paperIds(second), QStringList { "note:6x8" });
        // Watches the first editor rather than the controller, since select() may signal a tab
        // change while the board itself must stay quiet.
        QSignalSpy notified(first, &VisitEditorController::changed);
        ws.select(0);
        QCOMPARE(notified.count(), 0);
        ws.select(1);
        // The remembered board becomes 8x8 while the first tab is still 6x8, so returning to it
        // has to dress it and notify.
        second->resizeBlock(second->blocks().at(0), 8, 8);
        ws.select(0);
        QVERIFY(notified.count() > 0);
        QCOMPARE(paperIds(first), QStringList { "note:8x8" });
    }

    void applyAndCaptureLayouts()
    {
        WorkspaceController ws(nullptr, backends());
        ws.openPatient("doc", "p0", "A");
        ws.active()->addPaper(builtIn("note"));
        ws.setView(models::BoardView::page);
        ws.setPanelWidth(300, std::nullopt);
        const models::WorkspaceLayout captured = ws.capture(QStringLiteral("Mine"));
        QCOMPARE(captured.view, models::BoardView::page);
        QCOMPARE(captured.leftWidth, 300.0);
        QCOMPARE(captured.blocks.size(), 1);

        testing_support::waitFor(ws.saveLayout(2, QStringLiteral("Mine")));
        QCOMPARE(m_layouts->layoutSlots().at(2)->name, QStringLiteral("Mine"));
        QCOMPARE(ws.applied()->name, QStringLiteral("Mine"));

        models::WorkspaceLayout other;
        other.name = QStringLiteral("Other");
        other.left = PanelState::hidden;
        other.blocks = { { models::VisitItemType::medicine, 12, 9, QStringLiteral("medicine"), std::nullopt } };
        ws.apply(other);
        QCOMPARE(ws.left(), PanelState::hidden);
        // The layout sets no view of its own, so its default, the board, replaces the page view
        // chosen earlier.
        QCOMPARE(ws.view(), models::BoardView::board);
        // The layout holds just a medicine block, yet the note already on the tab is kept and
        // placed after it.
        QCOMPARE(paperIds(ws.active()), (QStringList { "medicine:12x9", "note:12x7" }));
        // A new tab takes the board of the tab it was opened from.
        ws.openPatient("doc", "p1", "B");
        QCOMPARE(paperIds(ws.active()), (QStringList { "medicine:12x9", "note:12x7" }));
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
ORVANE_TEST(WorkspaceControllerTest)
#include "workspace_controller_test.moc"
