/*
 * Checks where the sheet is placed, how its window is cut and how it answers a drag, then how
 * tapped days become a period. The placement cases pass plain numbers to a static function and
 * need no window. The shape and drag tests show a parent of known size and wait until the sheet is
 * exposed before they read its size or send mouse events. The period test replaces the time in
 * utils::Clock, which all tests of the process share, so it has to be put back afterwards.
 */
#include "l10n/locale_provider.h"
#include "services/reports/report_periods.h"
#include "support/test_registry.h"
#include "utils/clock.h"
#include "widgets/bottom_sheet.h"
#include "widgets/date_range_picker_dialog.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

using widgets::BottomSheet;
using widgets::DateRangePickerDialog;

// The sheet that rises from the window's bottom edge, and the period picker of the money page and reports.
class BottomSheetTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after a test function even when a check made it return early, so a fixed
    // time does not leak into the next one.
    void cleanup() { utils::Clock::setForTesting({}); }

    void placement_data()
    {
        QTest::addColumn<QRect>("window");
        QTest::addColumn<int>("content");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<bool>("fill");
        QTest::addColumn<QRect>("sheet");
        // The share allows 0.9 * 800 = 720, and 300 is less, so the height is 300 and the top is
        // 50 + 800 - 300 = 550. The width is 760, centred: 100 + (1000 - 760) / 2 = 220.
        QTest::newRow("short content sits on the bottom edge") << QRect(100, 50, 1000, 800) << 300 << 0.9 << false
                                                                << QRect(220, 550, 760, 300);
        // 2000 is cut to 720, which leaves the top at 800 - 720 = 80.
        QTest::newRow("tall content stops at the share") << QRect(0, 0, 1000, 800) << 2000 << 0.9 << false
                                                        << QRect(120, 80, 760, 720);
        // With fill set the content's 100 does not count: the height is 0.7 * 1000 = 700. A window
        // narrower than 760 gives the sheet its whole width.
        QTest::newRow("a drag sheet fills its share") << QRect(0, 0, 600, 1000) << 100 << 0.7 << true
                                                     << QRect(0, 300, 600, 700);
    }
    void placement()
    {
        QFETCH(QRect, window);
        QFETCH(int, content);
        QFETCH(double, fraction);
        QFETCH(bool, fill);
        QFETCH(QRect, sheet);
        QCOMPARE(BottomSheet::placement(window, content, fraction, fill), sheet);
    }

    // Its top corners are cut out of the window itself: with no compositing window manager a see-through
    // corner shows black.
    void cornersAreLeftOutOfItsShape()
    {
        QWidget window;
        window.setGeometry(0, 0, 700, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        BottomSheet sheet(&window);
        sheet.body()->addWidget(new QLabel(QStringLiteral("content")));
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QVERIFY(!sheet.testAttribute(Qt::WA_TranslucentBackground));
        const QRegion shape = sheet.mask();
        const int w = sheet.width();
        const int h = sheet.height();
        // The top corner pixels are out while the middle of the top edge is in; one radius down
        // the left edge is whole again, and the bottom corner is square.
        QVERIFY(!shape.contains(QPoint(0, 0)));
        QVERIFY(!shape.contains(QPoint(w - 1, 0)));
        QVERIFY(shape.contains(QPoint(w / 2, 0)));
        QVERIFY(shape.contains(QPoint(0, BottomSheet::kCornerRadius)));
        QVERIFY(shape.contains(QPoint(w - 1, h - 1)));
        // The cut has to follow the width. After the resize the last column is w - 101, so a mask
        // kept from the old size would have its right corner in the wrong place.
        sheet.resize(w - 100, h);
        QVERIFY(!sheet.mask().contains(QPoint(w - 101, 0)));
        QVERIFY(sheet.mask().contains(QPoint(w - 101, h - 1)));
    }

    // Dragging the grab bar up past the middle settles on the larger share; back down, on the smaller.
    void dragsBetweenTwoShares()
    {
        QWidget window;
        window.setGeometry(0, 0, 700, 1000);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        BottomSheet sheet(&window);
        // The sheet opens at the smaller share: 0.7 of the 1000 px window is 700.
        sheet.setDragFractions(0.7, 0.95);
        sheet.body()->addWidget(new QLabel(QStringLiteral("content")));
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QCOMPARE(sheet.height(), 700);
        // The bar gets events of other kinds too, which move nothing.
        for (const QEvent::Type type : { QEvent::Polish, QEvent::StyleChange }) {
            QEvent other(type);
            QCoreApplication::sendEvent(sheet.grabBar(), &other);
        }
        QCOMPARE(sheet.height(), 700);
        // The middle of the two shares is 0.825. Moving up 200 px of 1000 takes 0.7 to 0.9, which
        // is past it, so the release settles on 0.95.
        const QPoint grab = sheet.grabBar()->rect().center();
        QTest::mousePress(sheet.grabBar(), Qt::LeftButton, {}, grab);
        QTest::mouseMove(sheet.grabBar(), grab - QPoint(0, 200));
        QTest::mouseRelease(sheet.grabBar(), Qt::LeftButton, {}, grab - QPoint(0, 200));
        QCOMPARE(sheet.heightFraction(), 0.95);
        QCOMPARE(sheet.height(), 950);
        const QPoint top = sheet.grabBar()->rect().center();
        QTest::mousePress(sheet.grabBar(), Qt::LeftButton, {}, top);
        // 60 px down is 0.89, still above 0.825.
        QTest::mouseMove(sheet.grabBar(), top + QPoint(0, 60));
        QTest::mouseRelease(sheet.grabBar(), Qt::LeftButton, {}, top + QPoint(0, 60));
        QCOMPARE(sheet.heightFraction(), 0.95); // not past the middle: stays
        QTest::mousePress(sheet.grabBar(), Qt::LeftButton, {}, top);
        // 200 px down is 0.75, below the middle, so the sheet falls back to 0.7.
        QTest::mouseMove(sheet.grabBar(), top + QPoint(0, 200));
        QTest::mouseRelease(sheet.grabBar(), Qt::LeftButton, {}, top + QPoint(0, 200));
        QCOMPARE(sheet.height(), 700);
    }

    // Two taps make the period whatever their order; the days offered run from 730 back to tomorrow.
    void periodFromTwoTaps()
    {
        // The limits are counted from the clock's today, so it is fixed before the dialog is
        // built.
        utils::Clock::setForTesting([] { return QDateTime(QDate(2026, 6, 15), QTime(10, 0)); });
        const l10n::AppStrings& s = *l10n::LocaleProvider::catalogueFor(QStringLiteral("en"));
        const services::DateRange today{QDate(2026, 6, 15).startOfDay(), QDate(2026, 6, 15).startOfDay()};
        DateRangePickerDialog dialog(s, today);
        QCOMPARE(dialog.calendar()->minimumDate(), QDate(2026, 6, 15).addDays(-730));
        QCOMPARE(dialog.calendar()->maximumDate(), QDate(2026, 6, 16));
        QCOMPARE(dialog.range(), today);
        // The first tap already replaces the given period: its end is the tapped day before a
        // second tap comes.
        dialog.tapDay(QDate(2026, 6, 10));
        QCOMPARE(dialog.range().endKey(), QStringLiteral("2026-06-10"));
        // This day is earlier than the first one tapped, so it becomes the start and 10 June stays
        // the end.
        dialog.tapDay(QDate(2026, 6, 3));
        QCOMPARE(dialog.range().startKey(), QStringLiteral("2026-06-03"));
        QCOMPARE(dialog.range().endKey(), QStringLiteral("2026-06-10"));
        QCOMPARE(dialog.fromLabel()->text(), QStringLiteral("From: 03/06/2026"));
        QCOMPARE(dialog.toLabel()->text(), QStringLiteral("To: 10/06/2026"));
        // A third tap starts again; a day past tomorrow is held at tomorrow.
        dialog.tapDay(QDate(2026, 7, 1));
        // 1 July is held at 16 June, and both ends take that day, so nothing of 3 to 10 June is
        // left.
        QCOMPARE(dialog.range().startKey(), QStringLiteral("2026-06-16"));
        QCOMPARE(dialog.range().endKey(), QStringLiteral("2026-06-16"));
    }
};

ORVANE_TEST(BottomSheetTest)
#include "bottom_sheet_test.moc"
