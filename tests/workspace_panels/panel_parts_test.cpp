/*
 * Checks the building blocks of the workspace panels one at a time: the resizable side panel, the
 * collapsible card, the label and value row, and the tab strip. The side panel does not change its
 * own state or width; it calls back, and the host stores the answer and hands the options in
 * again, so the tests compare what the host has stored. The tab strip works the same way: its
 * actions only report, here into a list of strings, and the strip changes when setTabs is called.
 */
#include "l10n/app_strings.h"
#include "support/test_registry.h"
#include "widgets/workspace/panel_row.h"
#include "widgets/workspace/workspace_palette.h"
#include "widgets/workspace/workspace_panel.h"
#include "widgets/workspace/workspace_tabs.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>

using models::PanelState;
using widgets::WorkspacePanel;

namespace {

// A host that stores the width as the workspace does: clamped to 180..420.
struct PanelHost {
    // The window is a member declared first, so it exists before the panel is put into it and
    // takes the panel and the board down with it at the end.
    QWidget window;
    WorkspacePanel* panel = nullptr;
    // The host's copy is the one that counts. The callbacks capture this host by address, so it
    // must not be copied or moved once built.
    WorkspacePanel::Options options;

    PanelHost(bool atEnd, Qt::LayoutDirection direction)
    {
        window.setLayoutDirection(direction);
        window.resize(900, 400);
        options.atEnd = atEnd;
        options.width = 280;
        options.title = QStringLiteral("Queue");
        options.railItems = { { QStringLiteral("people"), QStringLiteral("Queue") } };
        // The panel proposes a width and the host decides. Handing the clamped value back is what
        // makes the next drag start from 420 and not from the width asked for.
        options.onResize = [this](double w) {
            options.width = std::clamp(w, 180.0, 420.0);
            panel->setOptions(options);
        };
        options.onCollapse = [this] {
            options.state = PanelState::rail;
            panel->setOptions(options);
        };
        options.onExpand = [this] {
            options.state = PanelState::open;
            panel->setOptions(options);
        };
        // The callbacks use this pointer, so it must be set before any of them can run; they run
        // only on later presses and drags.
        panel = new WorkspacePanel(options, new QLabel(QStringLiteral("content")));
        auto* board = new QWidget;
        auto* row = new QHBoxLayout(&window);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(atEnd ? board : panel);
        // Only the second widget gets the stretch. The order in the row is logical: in a
        // right-to-left window the first widget lands on the right.
        row->addWidget(atEnd ? panel : board, 1);
        window.show();
    }

    void drag(int dx)
    {
        // Plays a whole drag of dx screen pixels, negative to the left: press in the middle of the
        // grip, one move, release at the same offset.
        QWidget* grip = panel->grip();
        const QPoint start = grip->rect().center();
        QTest::mousePress(grip, Qt::LeftButton, {}, start);
        // The move is built by hand so that it says the left button is held down. Its global
        // position is worked out before it is sent, because the grip itself shifts once the panel
        // takes the new width.
        QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(dx, 0)),
            QPointF(grip->mapToGlobal(start + QPoint(dx, 0))), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grip, &move);
        QTest::mouseRelease(grip, Qt::LeftButton, {}, start + QPoint(dx, 0));
    }
};

} // namespace

class PanelPartsTest : public QObject {
    Q_OBJECT
    l10n::AppStringsEn m_en;

private slots:
    void statesTakeTheirSpace()
    {
        PanelHost host(false, Qt::LeftToRight);
        // An open panel takes its stored width and the grip beside it; the rail and hidden states
        // below have no grip to add.
        QCOMPARE(host.panel->targetWidth(), 280 + widgets::ResizeGrip::kWidth);
        QVERIFY(host.panel->grip()->isVisible());
        host.panel->collapseButton()->click();
        QCOMPARE(host.options.state, PanelState::rail);
        QCOMPARE(host.panel->targetWidth(), WorkspacePanel::kRailWidth);
        QVERIFY(!host.panel->grip()->isVisible());
        QCOMPARE(host.panel->railButtons().size(), 1);
        QCOMPARE(host.panel->railButtons().at(0)->toolTip(), QStringLiteral("Queue"));
        // The target is known at once, but the width on screen may take a while to reach it, so
        // this check is repeated until it holds.
        QTRY_COMPARE(host.panel->width(), WorkspacePanel::kRailWidth);
        host.panel->railButtons().at(0)->click();
        QCOMPARE(host.options.state, PanelState::open);

        // No button hides the panel. The host does it through the options, and then the panel asks
        // for no space at all.
        host.options.state = PanelState::hidden;
        host.panel->setOptions(host.options);
        QVERIFY(!host.panel->isVisible());
        QCOMPARE(host.panel->targetWidth(), 0);

        host.options.state = PanelState::rail;
        // An empty rail still keeps its place, or there would be nothing left to open the panel
        // from.
        host.options.railItems.clear();
        host.panel->setOptions(host.options);
        QVERIFY(host.panel->isVisible());
        QTRY_COMPARE(host.panel->width(), WorkspacePanel::kRailWidth);
    }

    // Towards the board widens either panel in either direction; past a bound, a drag back acts at once.
    void dragsTowardsTheBoardWiden_data()
    {
        QTest::addColumn<bool>("atEnd");
        QTest::addColumn<bool>("rtl");
        QTest::addColumn<int>("towardsBoard"); // screen pixels
        QTest::addColumn<bool>("pointsLeft");
        // A panel on the left of the screen widens with a positive drag and collapses to the left;
        // one on the right does the opposite. The start panel in left-to-right and the end panel
        // in right-to-left are the two on the left.
        QTest::newRow("start, ltr") << false << false << 40 << true;
        QTest::newRow("start, rtl") << false << true << -40 << false;
        QTest::newRow("end, ltr") << true << false << -40 << false;
        QTest::newRow("end, rtl") << true << true << 40 << true;
    }
    void dragsTowardsTheBoardWiden()
    {
        QFETCH(bool, atEnd);
        QFETCH(bool, rtl);
        QFETCH(int, towardsBoard);
        QFETCH(bool, pointsLeft);
        PanelHost host(atEnd, rtl ? Qt::RightToLeft : Qt::LeftToRight);
        QCOMPARE(host.panel->collapsePointsLeft(), pointsLeft);
        // In right-to-left the start panel sits at the right of the screen.
        const bool onRight = host.panel->geometry().center().x() > host.window.width() / 2;
        // Exactly one of the two flags puts the panel on the right; with both set they cancel out.
        QCOMPARE(onRight, atEnd != rtl);
        host.drag(towardsBoard);
        // From 280, 40 pixels towards the board make 320. The drag is -40 for the panels on the
        // right, and the result is the same.
        QCOMPARE(host.options.width, 320.0);
        // Asks for 320 + 400 = 720 and is held at 420. The 300 pixels too many must not be
        // remembered, or the next drag would have to undo them first.
        host.drag(towardsBoard * 10); // far past 420
        QCOMPARE(host.options.width, 420.0);
        host.drag(-towardsBoard / 4); // back by 10: at once
        QCOMPARE(host.options.width, 410.0);
    }

    void paletteKeepsItsOwnOpenState()
    {
        auto* content = new QLabel(QStringLiteral("rows"));
        // The last argument starts the card closed, so the content stays hidden although the card
        // is shown.
        widgets::WorkspacePalette card(QStringLiteral("Waiting"), QStringLiteral("people"), content, false);
        card.show();
        QVERIFY(!content->isVisible());
        QTest::mouseClick(card.header(), Qt::LeftButton);
        QVERIFY(card.isOpen());
        QVERIFY(content->isVisible());
        // New content must not reset the card: it stays as the user left it. From here on the
        // content is asked of the card, since the old label has been replaced.
        card.setContent(new QLabel(QStringLiteral("new rows")));
        QVERIFY(card.isOpen());
        QTest::mouseClick(card.header(), Qt::LeftButton);
        QVERIFY(!card.content()->isVisible());
    }

    void aLongValueWrapsUnderItself()
    {
        // Turns 120 letters into 24 words of four letters and a space, so the value is far too
        // long for one line of 200 pixels but has places to break.
        widgets::PanelRow row(
            QStringLiteral("Seen"), QString(20, QLatin1Char('x')).repeated(6).replace("xxxxx", "xxxx "));
        // A widget without a height for its width answers -1, hence the fallback of 100.
        row.resize(200, row.heightForWidth(200) > 0 ? row.heightForWidth(200) : 100);
        row.show();
        QVERIFY(row.valueLabel()->wordWrap());
        // The label keeps its natural width, so the value wraps in its own column and does not
        // squeeze the label.
        QCOMPARE(row.labelLabel()->width(), row.labelLabel()->sizeHint().width());
    }

    void tabsShowTheirStateAndTheAddMenu()
    {
        // One list takes the calls of all the actions, so the comparison at the end checks their
        // order as well as their number.
        QStringList calls;
        widgets::WorkspaceTabs::Actions actions;
        actions.nextPatient = [&calls] { calls << "next"; };
        actions.findPatient = [&calls] { calls << "find"; };
        actions.openQueueEntry = [&calls](const models::QueueEntry& e) { calls << "open " + e.patientName; };
        actions.selectTab = [&calls](int i) { calls << QString("select %1").arg(i); };
        actions.closeTab = [&calls](int i) { calls << QString("close %1").arg(i); };
        widgets::WorkspaceTabs strip(m_en, actions);
        strip.resize(800, 40);
        strip.show();
        QCOMPARE(strip.countLabel()->text(), m_en.wsTabsOpen(0));
        QCOMPARE(strip.badge(), 0);
        QCOMPARE(strip.addButton()->toolTip(), m_en.wsFindPatient());
        std::unique_ptr<QMenu> menu = strip.addMenu();
        QCOMPARE(menu->actions().size(), 2); // no divider without patients

        models::QueueEntry waiting;
        waiting.patientName = QStringLiteral("Sara");
        // The two flags after the title are unsaved work and being in the room. The first tab has
        // both and a title of 60 wide letters, which must be cut; the second has neither.
        strip.setTabs({ { QString(60, QLatin1Char('N')), true, true }, { QStringLiteral("Omar"), false, false } }, 0,
            { waiting });
        // The badge counts the waiting patients, 1, and not the two open tabs.
        QCOMPARE(strip.badge(), 1);
        QCOMPARE(strip.addButton()->toolTip(), m_en.currentPatient() + " (1)");
        menu = strip.addMenu();
        // Sara, the divider, next patient and find patient. The places 0, 2 and 3 triggered below
        // are the three that act.
        QCOMPARE(menu->actions().size(), 4);
        QCOMPARE(menu->actions().at(0)->text(), QStringLiteral("Sara"));
        QVERIFY(menu->actions().at(1)->isSeparator());
        menu->actions().at(0)->trigger();
        menu->actions().at(2)->trigger();
        menu->actions().at(3)->trigger();

        widgets::WorkspaceTab* first = strip.tabs().at(0);
        QVERIFY(first->isActive());
        // The 60 letters would need more than the widest tab allows, so the title ends in an
        // ellipsis while both dots and the close button keep their room.
        QVERIFY(first->width() <= widgets::WorkspaceTab::kMaxWidth);
        QCOMPARE(first->height(), widgets::WorkspaceTab::kHeight);
        QVERIFY(first->roomDot()->isVisible() && first->unsavedDot()->isVisible() && first->closeButton()->isVisible());
        QVERIFY(first->roomDot()->x() < first->unsavedDot()->x());
        QVERIFY(first->unsavedDot()->x() < first->closeButton()->x());
        QVERIFY(first->titleLabel()->text().endsWith(QChar(0x2026)));
        QCOMPARE(first->closeButton()->toolTip(), m_en.wsEndSession());
        QVERIFY(!strip.tabs().at(1)->roomDot()->isVisible());

        // Closing an inactive tab leaves the choice to the close action; a tap selects.
        strip.tabs().at(1)->closeButton()->click();
        // The second tab is still there to be tapped: its close button only reported, and no new
        // setTabs followed.
        QTest::mouseClick(strip.tabs().at(1), Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(calls, (QStringList { "open Sara", "next", "find", "close 1", "select 1" }));
    }

    // Opening and closing tabs keeps the tabs of the patients still open; a tap and a close reach the tab's place
    // in the strip as it is now.
    void tabsOfPatientsStillOpenStay()
    {
        QStringList calls;
        widgets::WorkspaceTabs::Actions actions;
        actions.selectTab = [&calls](int i) { calls << QString("select %1").arg(i); };
        actions.closeTab = [&calls](int i) { calls << QString("close %1").arg(i); };
        widgets::WorkspaceTabs strip(m_en, actions);
        strip.resize(900, 40);
        strip.show();
        // Writes each tab as its title, with * for the active one and ! for unsaved work, so one
        // comparison covers order, choice and dots.
        const auto titles = [&strip] {
            QStringList out;
            for (const widgets::WorkspaceTab* tab : strip.tabs())
                out << tab->title() + (tab->isActive() ? "*" : "") + (tab->unsavedDot()->isVisibleTo(tab) ? "!" : "");
            return out;
        };
        strip.setTabs({ { "Ali" }, { "Bana" }, { "Chra" } }, 0, {});
        // Remembers the widgets themselves. Comparing these addresses later shows whether a tab
        // was kept or made anew under the same title.
        const QList<widgets::WorkspaceTab*> first = strip.tabs();
        strip.setTabs({ { "Ali" }, { "Bana" }, { "Chra" }, { "Dara", true } }, 3, {});
        QCOMPARE(titles(), (QStringList { "Ali", "Bana", "Chra", "Dara*!" }));
        QVERIFY(strip.tabs().mid(0, 3) == first); // (addresses: a tab made again leaves the old one deleted)
        QCOMPARE(strip.countLabel()->text(), m_en.wsTabsOpen(4));
        // Bana goes from the middle, so Chra moves from place 2 to place 1 and must still be the
        // same widget.
        strip.setTabs({ { "Ali" }, { "Chra" }, { "Dara", true } }, 1, {});
        QCOMPARE(titles(), (QStringList { "Ali", "Chra*", "Dara!" }));
        QVERIFY(strip.tabs().at(0) == first.at(0) && strip.tabs().at(1) == first.at(2));
        // Eva comes in at the front and moves the others back by one; Dara also loses the unsaved
        // mark without changing title.
        strip.setTabs({ { "Eva" }, { "Ali" }, { "Chra" }, { "Dara" } }, 0, {});
        QCOMPARE(titles(), (QStringList { "Eva*", "Ali", "Chra", "Dara" }));
        QVERIFY(strip.tabs().at(2) == first.at(2));
        // Deferred deletion normally waits for the event loop. It is forced here so that the count
        // sees only the four tabs the strip holds.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the tabs that went
        QCOMPARE(strip.findChildren<widgets::WorkspaceTab*>().size(), 4);

        strip.tabs().at(2)->closeButton()->click();
        QTest::mouseClick(strip.tabs().at(3), Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(calls, (QStringList { "close 2", "select 3" }));
    }
};

ORVANE_TEST(PanelPartsTest)
#include "panel_parts_test.moc"
