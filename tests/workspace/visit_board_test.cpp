#include "branding/app_colors.h"
#include "controllers/visit_editor_controller.h"
#include "l10n/app_strings.h"
#include "support/settle.h"
#include "support/test_registry.h"
#include "support/text_scale.h"
#include "theme/app_theme.h"
#include "utils/readable_ink.h"
#include "widgets/elided_label.h"
#include "widgets/workspace/visit_board.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

using controllers::VisitBlock;
using controllers::VisitEditorController;
using widgets::BoardTile;
using widgets::VisitBoard;

namespace {

models::PaperType boardPaper(const QString& id)
{
    for (const models::PaperType& p : models::builtInPapers(false, true)) {
        if (p.id == id)
            return p;
    }
    return models::paperFor(models::VisitItemType::other, { {}, id, {} });
}

QStringList order(const VisitEditorController& editor)
{
    QStringList ids;
    for (const VisitBlock* b : editor.blocks())
        ids << b->paper.id;
    return ids;
}

// A press, moves and a release on a widget, from a mouse or (synthesized by the system) from a touch screen.
void send(QWidget* w, QEvent::Type type, QPoint at, bool touch)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    static QPointingDevice* screen = QTest::createTouchDevice();
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, held, Qt::NoModifier,
        touch ? screen : QPointingDevice::primaryPointingDevice());
    QCoreApplication::sendEvent(w, &e);
}

} // namespace

// Reordering and resizing on the board by pointer, as a person does it.
class VisitBoardTest : public QObject {
    Q_OBJECT
    l10n::AppStringsEn m_en;
    l10n::AppStringsAr m_ar;

    struct Fixture {
        VisitEditorController editor { "doc", "p1", "Rana" };
        std::unique_ptr<VisitBoard> board;
    };

    std::unique_ptr<Fixture> make(const l10n::AppStrings& strings)
    {
        auto f = std::make_unique<Fixture>();
        for (const QString id : { "note", "medicine", "test" })
            f->editor.resizeBlock(f->editor.addPaper(boardPaper(id)), 4, 8);
        f->board = std::make_unique<VisitBoard>(&f->editor, strings, models::BoardView::board, nullptr);
        f->board->setLayoutDirection(strings.direction());
        f->board->resize(1334, 800);
        f->board->show();
        if (!QTest::qWaitForWindowExposed(f->board.get()))
            qWarning("board not exposed");
        testing_support::settle(f->board.get()); // the scroller settles its width
        // The window gave the keys to the first block, which shows its tools while it has them; these tests start
        // with the tiles at rest.
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();
        return f;
    }

    // Drags the first tile's header onto the third tile's slot.
    void dragFirstOntoThird(Fixture& f, bool touch, bool drop)
    {
        BoardTile* first = f.board->tileOf(f.editor.blocks().at(0));
        BoardTile* third = f.board->tileOf(f.editor.blocks().at(2));
        QWidget* header = first->header();
        const QPoint start(20, header->height() / 2);
        QElapsedTimer held;
        held.start();
        send(header, QEvent::MouseButtonPress, start, touch);
        if (touch) {
            // Not yet: a touch must be held. A machine too busy to come back within the long press proves
            // nothing here (a timer may end up to 5% early).
            QTest::qWait(VisitBoard::kLongPressMs / 2);
            if (held.elapsed() < VisitBoard::kLongPressMs * 9 / 10)
                QVERIFY(!f.board->draggedIndex());
            QTRY_VERIFY(f.board->draggedIndex());
        }
        const QPoint target = f.board->canvas()->mapToGlobal(drop ? third->geometry().center() : QPoint(-500, -500));
        send(header, QEvent::MouseMove, start + QPoint(10, 0), touch);
        send(header, QEvent::MouseMove, header->mapFromGlobal(target), touch);
        if (drop) // the board shows the drop result while the drag runs
            QCOMPARE(f.board->displayOrder(), (QList<int> { 1, 2, 0 }));
        send(header, QEvent::MouseButtonRelease, header->mapFromGlobal(target), touch);
    }

private slots:
    void reorder_data()
    {
        QTest::addColumn<bool>("touch");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("mouse onto a slot") << false << true << QStringList { "medicine", "test", "note" };
        QTest::newRow("touch held, onto a slot") << true << true << QStringList { "medicine", "test", "note" };
        QTest::newRow("dropped outside every slot") << false << false << QStringList { "note", "medicine", "test" };
    }
    void reorder()
    {
        QFETCH(bool, touch);
        QFETCH(bool, drop);
        QFETCH(QStringList, after);
        auto f = make(m_en);
        dragFirstOntoThird(*f, touch, drop);
        QCOMPARE(order(f->editor), after);
        QVERIFY(!f->board->draggedIndex());
    }

    // The grip widens by whole columns (a sixth of the tile's width each) and rows of 32; leftovers carry on.
    void gripResizes_data()
    {
        QTest::addColumn<bool>("rtl");
        QTest::newRow("left to right") << false;
        QTest::newRow("right to left: towards the left widens") << true;
    }
    void gripResizes()
    {
        QFETCH(bool, rtl);
        auto f = make(rtl ? static_cast<const l10n::AppStrings&>(m_ar) : m_en);
        VisitBlock* note = f->editor.blocks().at(0);
        BoardTile* tile = f->board->tileOf(note);
        // Right to left the first column is at the right edge.
        QCOMPARE(tile->geometry().right() > f->board->canvas()->width() / 2, rtl);
        QWidget* grip = tile->grip();
        const double step = tile->width() / 6.0;
        const int outward = rtl ? -1 : 1;
        // The pointer moves over the screen; the grip moves with the tile under it.
        const QPoint origin = grip->mapToGlobal(QPoint(5, 5));
        const auto at = [&](QPoint offset) { return grip->mapFromGlobal(origin + offset); };
        send(grip, QEvent::MouseButtonPress, at({}), false);
        send(grip, QEvent::MouseMove, at(QPoint(int(outward * step * 0.4), 20)), false);
        QCOMPARE(note->w, 4); // less than half a step across: nothing yet
        QCOMPARE(note->h, 9); // 20 of 32 down: one row
        send(grip, QEvent::MouseMove, at(QPoint(int(outward * step * 0.8), 20)), false);
        QCOMPARE(note->w, 5);
        QCOMPARE(note->h, 9);
        send(grip, QEvent::MouseButtonRelease, at(QPoint(int(outward * step * 0.8), 20)), false);
    }

    void pageViewHasNoHandleGripOrSizeMenu()
    {
        auto f = make(m_en);
        f->board->setView(models::BoardView::page);
        QCoreApplication::processEvents();
        BoardTile* tile = f->board->tileOf(f->editor.blocks().at(0));
        QVERIFY(!tile->grip()->isVisible());
        QVERIFY(!tile->sizeTool()->isVisible());
        QVERIFY(f->board->sheet()->width() <= VisitBoard::kPageWidth);
        // No drag starts in the page view.
        send(tile->header(), QEvent::MouseButtonPress, QPoint(20, 5), false);
        send(tile->header(), QEvent::MouseMove, QPoint(200, 5), false);
        QVERIFY(!f->board->draggedIndex());
        send(tile->header(), QEvent::MouseButtonRelease, QPoint(200, 5), false);
    }

    // A tile's header keeps its height and its tools their places whether the pointer is over the tile or
    // not, before and after the body holds text; the tools show only under the pointer.
    void headerKeepsItsPlace_data()
    {
        QTest::addColumn<bool>("rtl");
        QTest::addColumn<QString>("text");
        QTest::newRow("left to right") << false << QStringLiteral("Cough\n").repeated(30);
        QTest::newRow("right to left") << true << QStringLiteral("سعال\n").repeated(30);
    }
    void headerKeepsItsPlace()
    {
        QFETCH(bool, rtl);
        QFETCH(QString, text);
        // The application's look, whose buttons have a minimum size.
        const QPalette palette = QApplication::palette();
        const QFont font = QApplication::font();
        theme::AppTheme::apply(theme::AppTheme::themeFor(rtl ? QStringLiteral("ar") : QStringLiteral("en")));
        const auto plain = qScopeGuard([&] {
            qApp->setStyleSheet(QString());
            QApplication::setPalette(palette);
            QApplication::setFont(font);
        });
        auto f = make(rtl ? static_cast<const l10n::AppStrings&>(m_ar) : m_en);
        VisitBlock* note = f->editor.blocks().at(0);
        BoardTile* tile = f->board->tileOf(note);
        const QList<QWidget*> tools { tile->printTool(), tile->sizeTool(), tile->removeTool() };
        const auto pointer = [&](bool over) {
            QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), tile->mapToGlobal(QPointF(10, 10)));
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(tile, over ? static_cast<QEvent*>(&enter) : &leave);
            QCoreApplication::processEvents();
        };
        const auto places = [&] {
            QList<QRect> out { tile->header()->geometry() };
            for (QWidget* tool : tools)
                out << tool->geometry();
            return out;
        };
        for (QWidget* tool : tools)
            QVERIFY(!tool->isVisible());
        pointer(true);
        const QList<QRect> shown = places();
        for (QWidget* tool : tools) {
            QVERIFY(tool->isVisible());
            QVERIFY(tile->header()->rect().contains(tool->geometry()));
        }
        QVERIFY(tile->header()->height() >= tile->sizeTool()->height());
        pointer(false);
        QVERIFY(!tile->sizeTool()->isVisible());
        QCOMPARE(places(), shown);
        note->setText(text);
        QCoreApplication::processEvents();
        QCOMPARE(places(), shown);
        pointer(true);
        QCOMPARE(places(), shown);
    }

    // The header's marks (the paper's icon and the tools) stand out from the header's ground in both views: light
    // on the board's dark header, dark on the page's white one.
    void headerMarksShowInBothViews()
    {
        auto f = make(m_en);
        BoardTile* tile = f->board->tileOf(f->editor.blocks().at(0));
        const auto strongest = [](const QImage& image, const QColor& ground) {
            double best = 1;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    if (c.alpha() >= 160)
                        best = std::max(best, utils::contrastRatio(c, ground));
                }
            }
            return best;
        };
        for (const models::BoardView view : { models::BoardView::board, models::BoardView::page }) {
            f->board->setView(view);
            const QColor ground = view == models::BoardView::board ? AppColors::primary : QColor(Qt::white);
            const auto* icon = tile->header()->findChild<QLabel*>("boardTileIcon");
            QVERIFY(icon);
            QVERIFY2(strongest(icon->pixmap().toImage(), ground) >= 3.0,
                qPrintable(QString::number(strongest(icon->pixmap().toImage(), ground))));
            for (QWidget* tool : { tile->printTool(), tile->sizeTool(), tile->removeTool() }) {
                const QIcon mark = static_cast<QToolButton*>(tool)->icon();
                QVERIFY(strongest(mark.pixmap(14, 14).toImage(), ground) >= 3.0);
            }
        }
    }

    // In the smallest visit window (1100 wide, both side panels open) a third-of-the-board tile reads its title
    // whole, at the largest text size too; a title that cannot fit ends in an ellipsis with the whole title as
    // its tooltip, never cut to a few letters.
    void titlesReadInANarrowBoard()
    {
        const testing_support::TextScaleScope plain;
        for (const double scale : { 1.0, 1.35 }) {
            testing_support::TextScaleScope::apply(scale);
            auto f = make(m_en);
            f->board->resize(600, 700);
            QVERIFY(testing_support::settle(f->board.get()));
            for (controllers::VisitBlock* block : f->editor.blocks()) {
                auto* title = f->board->tileOf(block)->header()->findChild<widgets::ElidedLabel*>("boardTileTitle");
                QVERIFY(title);
                QVERIFY2(!title->isElided(),
                    qPrintable(title->fullText() + QStringLiteral(" at ") + QString::number(scale)));
                QCOMPARE(title->text(), title->fullText());
            }
            f->board->resize(420, 700);
            QVERIFY(testing_support::settle(f->board.get()));
            auto* title = f->board->tileOf(f->editor.blocks().at(1))
                              ->header()
                              ->findChild<widgets::ElidedLabel*>("boardTileTitle");
            if (title->isElided()) {
                QVERIFY(title->text().endsWith(QChar(0x2026)));
                QCOMPARE(title->toolTip(), title->fullText());
            }
        }
    }

    // A long visit opens with bodies for the tiles in view only; the others get theirs when scrolled to,
    // and the page view stacks every tile at its body's height.
    void bodiesComeIntoView()
    {
        auto f = make(m_en);
        for (int i = 0; i < 17; ++i)
            f->editor.resizeBlock(f->editor.addPaper(boardPaper(QStringLiteral("extra-%1").arg(i))), 4, 8);
        QCoreApplication::processEvents();
        const auto withBodies = [&] {
            int count = 0;
            for (VisitBlock* b : f->editor.blocks())
                count += f->board->tileOf(b)->hasBody() ? 1 : 0;
            return count;
        };
        QVERIFY(withBodies() >= 3);
        QVERIFY2(withBodies() < 20, qPrintable(QString::number(withBodies())));
        BoardTile* last = f->board->tileOf(f->editor.blocks().last());
        QVERIFY(!last->hasBody());
        QScrollBar* bar = f->board->scroller()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        QVERIFY(last->hasBody());
        f->board->setView(models::BoardView::page);
        QCOMPARE(withBodies(), 20);
    }

    // A long visit's tiles come over several turns, in reading order: every block still gets one tile in its
    // place, also when blocks go and come while the tiles are still coming, and a tile asked for early is made
    // at once.
    void longVisitTilesAllArrive()
    {
        VisitEditorController editor { "doc", "p1", "Rana" };
        for (int i = 0; i < 40; ++i)
            editor.resizeBlock(editor.addPaper(boardPaper(QStringLiteral("extra-%1").arg(i))), i % 2 ? 4 : 8, 5);
        VisitBoard board(&editor, m_en, models::BoardView::board, nullptr);
        board.resize(1334, 800);
        board.show();
        editor.removeItem(editor.blocks().at(30));
        VisitBlock* late = editor.addPaper(boardPaper(QStringLiteral("late")));
        QVERIFY(board.tileOf(late));
        QCOMPARE(board.tileOf(late)->block(), late);
        const auto tiles = [&] { return board.canvas()->findChildren<BoardTile*>(Qt::FindDirectChildrenOnly); };
        QTRY_COMPARE(tiles().size(), editor.blocks().size());
        testing_support::settle(&board);
        QList<BoardTile*> inOrder = board.tilesInReadingOrder();
        QCOMPARE(inOrder.size(), editor.blocks().size());
        for (int i = 0; i < inOrder.size(); ++i) {
            QCOMPARE(inOrder.at(i)->block(), editor.blocks().at(i));
            QVERIFY(inOrder.at(i)->isVisible());
            QVERIFY(inOrder.at(i)->width() > 100);
            for (int j = 0; j < i; ++j)
                QVERIFY2(!inOrder.at(i)->geometry().intersects(inOrder.at(j)->geometry()),
                    qPrintable(QStringLiteral("tiles %1 and %2 overlap").arg(j).arg(i)));
        }
    }

    // Typing is never disturbed by the board following its editor: the entry keeps its place and focus.
    void tilesStayWhileTheBoardChanges()
    {
        auto f = make(m_en);
        VisitBlock* note = f->editor.blocks().at(0);
        BoardTile* tile = f->board->tileOf(note);
        f->editor.addPaper(boardPaper("summary"));
        f->editor.resizeBlock(f->editor.blocks().at(1), 8, 10);
        QCOMPARE(f->board->tileOf(note), tile);
    }

    // Opening the stored visit replaces every block; a new block may take a freed one's address, and must
    // still get a tile of its own (an old tile would write into the freed block's text).
    void tilesFollowBlocksThatReplaceOthers()
    {
        auto f = make(m_en);
        f->editor._markClean();
        models::Visit visit;
        visit.id = QStringLiteral("v1");
        QList<models::VisitItem> items;
        for (int i = 0; i < 3; ++i) {
            models::VisitItem item;
            item.type = models::VisitItemType::note;
            item.textContent = QStringLiteral("Line %1").arg(i);
            item.order = i;
            items << item;
        }
        QVERIFY(f->editor.adoptVisit(visit, items));
        QCoreApplication::processEvents();
        for (VisitBlock* block : f->editor.blocks())
            QCOMPARE(f->board->tileOf(block)->block(), block);
    }
};

ORVANE_TEST(VisitBoardTest)
#include "visit_board_test.moc"
