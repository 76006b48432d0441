#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "support/test_registry.h"
#include "theme/app_theme.h"
#include "widgets/icon_provider.h"
#include "widgets/scroll_frame_focus.h"
#include "widgets/workspace/ribbon_button.h"
#include "widgets/workspace/ribbon_group.h"
#include "widgets/workspace/ribbon_scroller.h"
#include "widgets/workspace/ribbon_stack.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

using widgets::RibbonButton;

namespace {

enum Flag { Filled = 1, Danger = 2, Selected = 4, Busy = 8, Compact = 16, Large = 32, NoAction = 64 };

RibbonButton::Options options(int flags, int count = 0)
{
    RibbonButton::Options o;
    o.icon = QStringLiteral("save");
    o.label = QStringLiteral("Save");
    if (!(flags & NoAction))
        o.onTap = [] {};
    o.filled = flags & Filled;
    o.danger = flags & Danger;
    o.selected = flags & Selected;
    o.busy = flags & Busy;
    o.compact = flags & Compact;
    o.large = flags & Large;
    o.count = count;
    return o;
}

void wheel(QWidget* target, QPoint angle)
{
    QWheelEvent event(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

} // namespace

class RibbonControlsTest : public QObject {
    Q_OBJECT

private slots:
    // An unknown name paints nothing: a button without its icon.
    void everyIconTheWorkspaceNamesExists()
    {
        const QStringList names { "save_alt", "restore", "delete_sweep", "drive_file_rename_outline",
            "settings_backup_restore", "delete_outline", "edit", "search", "upload_file", "grid_view",
            "keyboard_double_arrow_left", "keyboard_double_arrow_right", "expand_less", "expand_more", "history",
            "person_add", "groups", "check_circle", "today", "tab", "close", "add", "person", "arrow_forward",
            "person_search", "receipt_long", "refresh" };
        QStringList unknown;
        for (const QString& name : names) {
            if (!widgets::IconProvider::isKnown(name))
                unknown << name;
        }
        QCOMPARE(unknown, QStringList());
    }

    // Content colour: filled > danger > selected > plain; the background follows the same order.
    void appearanceFollowsTheFlagsInOrder_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<QColor>("content");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<bool>("border");
        const QColor red = theme::AppTheme::errorColor();
        const QColor none(Qt::transparent);
        QTest::newRow("plain") << 0 << AppColors::onSurface << none << false;
        QTest::newRow("selected") << int(Selected) << AppColors::primary
                                  << AppColors::withOpacity(AppColors::primary, 0.12) << true;
        QTest::newRow("danger and selected")
            << int(Danger | Selected) << red << AppColors::withOpacity(red, 0.10) << true;
        QTest::newRow("filled over all") << int(Filled | Danger | Selected) << AppColors::onPrimary
                                         << AppColors::primary << true;
        QTest::newRow("no action fades") << int(NoAction) << AppColors::withOpacity(AppColors::onSurface, 0.38) << none
                                         << false;
    }
    void appearanceFollowsTheFlagsInOrder()
    {
        QFETCH(int, flags);
        QFETCH(QColor, content);
        QFETCH(QColor, background);
        QFETCH(bool, border);
        RibbonButton button(options(flags));
        QCOMPARE(button.contentColor(), content);
        QCOMPARE(button.backgroundColor(), background);
        QCOMPARE(button.hasBorder(), border);
        QCOMPARE(button.isEnabled(), !(flags & NoAction));
    }

    // A small button shows its count from 2 (as a chip after the label), large and compact from 1 (a badge).
    void countsShowBySize_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("badge");
        QTest::addColumn<int>("chip");
        QTest::newRow("small, 1") << int(Selected) << 1 << 0 << 0;
        QTest::newRow("small, 2") << int(Selected) << 2 << 0 << 2;
        QTest::newRow("compact, 1") << int(Selected | Compact) << 1 << 1 << 0;
        QTest::newRow("large, 3") << int(Selected | Large) << 3 << 3 << 0;
        QTest::newRow("not selected") << int(Large) << 3 << 0 << 0;
    }
    void countsShowBySize()
    {
        QFETCH(int, flags);
        QFETCH(int, count);
        QFETCH(int, badge);
        QFETCH(int, chip);
        RibbonButton button(options(flags, count));
        QCOMPARE(button.badgeCount(), badge);
        QCOMPARE(button.chipCount(), chip);
    }

    // The large button's label reads whole in every language: the button widens rather than cut it.
    void aLargeButtonShowsItsWholeLabel_data()
    {
        QTest::addColumn<QString>("label");
        QTest::newRow("en") << "Save & end session";
        QTest::newRow("ckb") << "پاشەکەوت و کۆتاییهێنان بە دانیشتن";
        QTest::newRow("ku") << "پاشەکەفت و ب دوماهی ئینانا دانیشتنێ";
        QTest::newRow("one long word") << "Pneumonoultramicroscopic";
    }
    void aLargeButtonShowsItsWholeLabel()
    {
        QFETCH(QString, label);
        RibbonButton::Options o = options(Filled | Large);
        o.label = label;
        RibbonButton button(o);
        button.resize(button.sizeHint());
        QVERIFY2(!button.labelCut(), qPrintable(QString::number(button.width())));
        QVERIFY(button.width() >= RibbonButton::kLargeWidth);
    }

    // A large button's label breaks between words only: a word wider than the usual width widens the button.
    void aLargeButtonHoldsItsWidestWord()
    {
        RibbonButton::Options o = options(Large);
        o.label = QStringLiteral("Save Documentation");
        RibbonButton button(o);
        QFont label = button.font();
        label.setPixelSize(theme::AppTheme::scaledPixels(12));
        QVERIFY(button.sizeHint().width() >= QFontMetrics(label).horizontalAdvance(QStringLiteral("Documentation")));
        QCOMPARE(RibbonButton(options(Large)).sizeHint().width(), int(RibbonButton::kLargeWidth));
    }

    void busyShowsOnlyOnAFilledButton()
    {
        RibbonButton plain(options(Busy));
        RibbonButton reference(options(0));
        QVERIFY(!plain.showsSpinner());
        QCOMPARE(plain.grab().toImage(), reference.grab().toImage());
        RibbonButton filled(options(Busy | Filled | Large));
        QVERIFY(filled.showsSpinner());
    }

    void pressesRunTheActionAndFocusFollowsSkipFocus()
    {
        int pressed = 0;
        RibbonButton::Options o = options(0);
        o.onTap = [&pressed] { ++pressed; };
        o.skipFocus = true;
        RibbonButton button(o);
        button.show();
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(pressed, 1);
        QVERIFY(!button.hasFocus());
        QCOMPARE(button.focusPolicy(), Qt::NoFocus);

        RibbonButton disabled(options(NoAction));
        QCOMPARE(disabled.effectiveTooltip(), QStringLiteral("Save"));
        QVERIFY(!disabled.isEnabled());
    }

    void compactModeDropsLabelsTitlesAndStacksLieFlat()
    {
        auto* a = new RibbonButton(options(Compact));
        auto* b = new RibbonButton(options(Compact));
        widgets::RibbonStack stack({ a, b }, true);
        stack.show();
        stack.layout()->activate();
        QCOMPARE(a->geometry().top(), b->geometry().top());
        QVERIFY(!a->showsLabel());

        auto* c = new RibbonButton(options(0));
        auto* d = new RibbonButton(options(0));
        auto* column = new widgets::RibbonStack({ c, d }, false);
        widgets::RibbonGroup group(QStringLiteral("Visit"), { column }, false);
        group.show();
        column->layout()->activate();
        QVERIFY(d->geometry().top() > c->geometry().top());
        QCOMPARE(group.titleLabel()->text(), QStringLiteral("Visit"));
        widgets::RibbonGroup flat(QStringLiteral("Visit"), {}, true);
        QVERIFY(!flat.titleLabel());
    }

    void aVerticalWheelScrollsSidewaysWithinTheEnds()
    {
        auto* wide = new QWidget;
        wide->setMinimumSize(1000, 30);
        widgets::RibbonScroller scroller(wide);
        scroller.resize(300, 30);
        scroller.show();
        QScrollBar* bar = scroller.horizontalScrollBar();
        // The arrows at both ends take their room beside the row.
        const int most = 1000 - (300 - 2 * widgets::RibbonScroller::kArrowWidth);
        QCOMPARE(bar->maximum(), most);
        wheel(scroller.viewport(), QPoint(0, -120)); // wheel down: towards the end
        QCOMPARE(bar->value(), 120);
        wheel(scroller.viewport(), QPoint(30, -120)); // with a sideways part: not turned into sideways scrolling
        QVERIFY(bar->value() != 240);
        bar->setValue(most - 50);
        wheel(scroller.viewport(), QPoint(0, -120));
        QCOMPARE(bar->value(), most);
        wheel(scroller.viewport(), QPoint(0, 240));
        QCOMPARE(bar->value(), most - 240);

        // Content replaced: the offset stays, and the row paints no ground of its own over the bar it sits on.
        auto* again = new QWidget;
        again->setMinimumSize(1000, 30);
        scroller.setContent(again);
        QCOMPARE(bar->value(), most - 240);
        QVERIFY(!again->autoFillBackground());
        QVERIFY(!scroller.viewport()->autoFillBackground());

        auto* narrow = new QWidget;
        narrow->setMinimumSize(100, 30);
        scroller.setContent(narrow);
        wheel(scroller.viewport(), QPoint(0, -120));
        QCOMPARE(bar->value(), 0);
    }

    // A ribbon made again or scrolled under a resting pointer moves its buttons without a mouse move, so Qt still
    // marks the button that was there as under the mouse: its tip must not show away from the pointer.
    void aButtonMovedFromUnderThePointerShowsNoTip()
    {
        QWidget host;
        host.resize(400, 80);
        auto* button = new RibbonButton(options(0), &host);
        button->setGeometry(0, 0, 120, 40);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const QPoint inside(60, 20);
        QCursor::setPos(host.mapToGlobal(inside));
        QTest::mouseMove(&host, inside);
        QTRY_VERIFY(button->underMouse());
        button->move(250, 0);
        // Once the tip's delay has run out (or was given up), no tip shows.
        const QList<QTimer*> timers = button->findChildren<QTimer*>();
        const auto tipDelay = std::find_if(timers.cbegin(), timers.cend(),
            [](const QTimer* t) { return t->isSingleShot() && t->interval() == RibbonButton::kTooltipDelayMs; });
        QVERIFY(tipDelay != timers.cend());
        QTRY_VERIFY(!(*tipDelay)->isActive());
        QVERIFY(!QToolTip::isVisible());

        // Under the pointer it still shows its tip.
        button->move(0, 0);
        QTest::mouseMove(&host, QPoint(300, 60));
        QCursor::setPos(host.mapToGlobal(inside));
        QTest::mouseMove(&host, inside);
        QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), RibbonButton::kTooltipDelayMs + 2000);
        QCOMPARE(QToolTip::text(), QStringLiteral("Save"));
        QToolTip::hideText();
    }

    // A cut row has an arrow at each end, beside the row and never over it; the start is on the right in
    // right-to-left. A click on an arrow moves the row towards its end, and a moment without room (the row
    // made again beside other widgets) does not send it back to its start.
    // Tab into a cut row from the button before it, or Shift+Tab from the one after: the reached button
    // scrolls into sight instead of taking the focus out of view.
    void aButtonReachedWithTabScrollsIntoSight()
    {
        for (const Qt::LayoutDirection direction : { Qt::LeftToRight, Qt::RightToLeft }) {
            QWidget window;
            window.setLayoutDirection(direction);
            auto* column = new QVBoxLayout(&window);
            auto* before = new QPushButton(QStringLiteral("before"));
            auto* row = new QWidget;
            auto* buttons = new QHBoxLayout(row);
            QList<QToolButton*> tools;
            for (int i = 0; i < 12; ++i) {
                tools << new QToolButton;
                tools.last()->setFocusPolicy(Qt::TabFocus);
                tools.last()->setFixedSize(80, 30);
                buttons->addWidget(tools.last());
            }
            auto* scroller = new widgets::RibbonScroller(row);
            widgets::keepScrollFrameOutOfTabOrder(scroller); // as the application's style does
            auto* after = new QPushButton(QStringLiteral("after"));
            column->addWidget(before);
            column->addWidget(scroller);
            column->addWidget(after);
            window.resize(400, 200);
            window.show();
            QVERIFY(QTest::qWaitForWindowActive(&window));
            const auto inSight = [scroller](QWidget* button) {
                const QRect shown(button->mapTo(scroller->viewport(), QPoint(0, 0)), button->size());
                return scroller->viewport()->rect().contains(shown);
            };
            QVERIFY(!inSight(tools.last()));
            after->setFocus(Qt::TabFocusReason);
            QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(tools.last()));
            QVERIFY(inSight(tools.last()));
            before->setFocus(Qt::TabFocusReason);
            QTest::keyClick(before, Qt::Key_Tab);
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(tools.first()));
            QVERIFY(inSight(tools.first()));
        }
    }

    // A row made again while one of its buttons has the keys: the focus that leaves the button as it goes does
    // not reach the row that is going.
    void aRowGoesWithTheButtonThatHasTheFocus()
    {
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* row = new QWidget;
        auto* buttons = new QHBoxLayout(row);
        auto* focused = new QToolButton;
        focused->setFocusPolicy(Qt::StrongFocus);
        buttons->addWidget(focused);
        auto* scroller = new widgets::RibbonScroller(row);
        auto* after = new QPushButton(QStringLiteral("after"));
        column->addWidget(scroller);
        column->addWidget(after);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        focused->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(focused));
        const QPointer<QToolButton> gone(focused);
        delete scroller;
        QVERIFY(!gone);
        after->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(after));
    }

    void cutRowsHaveArrowsThatMoveThem_data()
    {
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::newRow("left to right") << Qt::LeftToRight;
        QTest::newRow("right to left") << Qt::RightToLeft;
    }
    void cutRowsHaveArrowsThatMoveThem()
    {
        QFETCH(Qt::LayoutDirection, direction);
        auto* wide = new QWidget;
        wide->setMinimumSize(1000, 30);
        widgets::RibbonScroller scroller(wide);
        scroller.setLayoutDirection(direction);
        scroller.resize(300, 30);
        scroller.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scroller));
        QToolButton* start = scroller.startArrow();
        QToolButton* end = scroller.endArrow();
        QCOMPARE(start->objectName(), QStringLiteral("ribbonMoreAtStart"));
        const bool rtl = direction == Qt::RightToLeft;
        const auto onRight = [&](QWidget* arrow) { return arrow->geometry().center().x() > scroller.width() / 2; };
        const QRect view = scroller.viewport()->geometry();
        QScrollBar* bar = scroller.horizontalScrollBar();

        QVERIFY(start->isVisible() && end->isVisible());
        QVERIFY(!start->isEnabled() && end->isEnabled());
        QCOMPARE(onRight(end), !rtl);
        QCOMPARE(onRight(start), rtl);
        QVERIFY(!start->geometry().intersects(view) && !end->geometry().intersects(view));

        QTest::mouseClick(end, Qt::LeftButton);
        const int moved = bar->value();
        QVERIFY2(moved > 100, qPrintable(QString::number(moved)));
        QVERIFY(start->isEnabled());
        QTest::mouseClick(start, Qt::LeftButton);
        QCOMPARE(bar->value(), 0);
        QTest::mouseClick(end, Qt::LeftButton);

        // Room for all of it: no arrows; squeezed again, the row is where it was.
        scroller.resize(1100, 30);
        QTRY_VERIFY(!start->isVisible() && !end->isVisible());
        scroller.resize(300, 30);
        QTRY_COMPARE(bar->value(), moved);
        bar->setValue(bar->maximum());
        QVERIFY(!end->isEnabled());
    }
};

ORVANE_TEST(RibbonControlsTest)
#include "ribbon_controls_test.moc"
