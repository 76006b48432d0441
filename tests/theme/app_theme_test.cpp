/*
 * Checks what AppTheme builds and how widgets look under it: fonts by language code, colours in
 * the style sheet and palette, sizes at two text scales, and the placing of text and buttons in
 * both layout directions. The colours, theme and style sheet belong to the whole application, so
 * what one function applies lasts into the next. For that reason init puts the colours back, the
 * widget tests apply a theme of their own first, and cleanupTestCase leaves the plain theme
 * behind. Where geometry cannot answer the question, a test grabs the widget into an image and
 * reads its pixels.
 */
#include "branding/app_colors.h"
#include "support/test_registry.h"
#include "theme/app_palette.h"
#include "theme/app_theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QStyleOptionComboBox>
#include <QTest>

using theme::AppTheme;

class AppThemeTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this before each test function and each data row. It restores the colours
    // alone; a theme that is already applied stays as it was built.
    void init() { AppColors::apply(theme::paletteById(QStringLiteral("emerald")).colors); }
    // Runs once after the last function. The classes of an area share one process, so without it
    // the next class would start with the theme and style sheet of whichever test ran last here.
    void cleanupTestCase()
    {
        AppTheme::apply(AppTheme::themeFor(QStringLiteral("en")));
        qApp->setStyleSheet(QString());
    }

    void fontFamilyByLanguage_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("family");
        QTest::newRow("ar") << "ar"
                            << "Noto Sans Arabic";
        QTest::newRow("ku") << "ku"
                            << "Noto Sans Arabic";
        QTest::newRow("ckb") << "ckb"
                             << "Noto Sans Arabic";
        QTest::newRow("en") << "en"
                            << "Inter";
        // Written in Arabic script too, but not one of the three codes above, so it gets the
        // fallback font.
        QTest::newRow("fa is not ours") << "fa"
                                        << "Inter";
        // Codes are matched by exact case: "AR" is not "ar" and falls back.
        QTest::newRow("upper case") << "AR"
                                    << "Inter";
        QTest::newRow("empty") << ""
                               << "Inter";
    }
    void fontFamilyByLanguage()
    {
        QFETCH(QString, code);
        QFETCH(QString, family);
        QCOMPARE(AppTheme::fontFamilyFor(code), family);
        const theme::ThemeData data = AppTheme::themeFor(code);
        // value(0) gives an empty string for an empty family list, so that case fails the
        // comparison instead of reading out of range.
        QCOMPARE(data.font.families().value(0), family);
        // The embedded font is the one the toolkit really uses.
        QCOMPARE(QFontInfo(data.font).family(), family);
    }

    void builtFromTheColoursAtTheCall()
    {
        const theme::AppPalette& ocean = theme::paletteById(QStringLiteral("ocean"));
        // Built while the emerald colours from init still hold; the second theme is built after
        // the switch to ocean.
        const theme::ThemeData before = AppTheme::themeFor(QStringLiteral("en"));
        AppColors::apply(ocean.colors);
        const theme::ThemeData after = AppTheme::themeFor(QStringLiteral("en"));
        // Looked at only after the colours have changed: a ThemeData keeps the colours it was
        // built with.
        QVERIFY(before.styleSheet.contains(QStringLiteral("#063130")));
        QVERIFY(!after.styleSheet.contains(QStringLiteral("#063130")));
        QVERIFY(after.styleSheet.contains(QStringLiteral("#0d3b66")));
        QCOMPARE(after.palette.color(QPalette::Window), ocean.colors.surface);
        QCOMPARE(after.palette.color(QPalette::Highlight), ocean.colors.primary);
        QCOMPARE(after.palette.color(QPalette::Text), ocean.colors.onSurface);
    }

    void widgetsFollowTheThemeAndTheTextScale()
    {
        QWidget page;
        auto* raised = new QPushButton(QStringLiteral("OK"), &page);
        auto* outlined = new QPushButton(QStringLiteral("OK"), &page);
        outlined->setProperty("variant", QStringLiteral("outlined"));
        auto* title = new QLabel(QStringLiteral("Title"), &page);
        title->setProperty("textStyle", QStringLiteral("title"));
        auto* field = new QLineEdit(&page);

        // Looking up by a double works here because the keys are read back with the very same
        // literals, 1.0 and 1.35.
        QHash<double, QList<int>> sizes;
        // The same widgets go through both scales, so the second pass also shows that existing
        // widgets take up a newly applied theme.
        for (double scale : { 1.0, 1.35 }) {
            AppTheme::apply(AppTheme::themeFor(QStringLiteral("en"), scale));
            // The page is never shown, and a widget is otherwise polished only when first shown.
            // Without this the size hints and fonts could be read before the style sheet has
            // reached them.
            for (QWidget* w : page.findChildren<QWidget*>())
                w->ensurePolished();
            for (QPushButton* button : { raised, outlined }) {
                QVERIFY2(button->sizeHint().width() >= 120, qPrintable(QString::number(button->sizeHint().width())));
                QVERIFY2(button->sizeHint().height() >= 48, qPrintable(QString::number(button->sizeHint().height())));
            }
            QVERIFY(field->sizeHint().height() >= 44);
            sizes[scale] = { QApplication::font().pixelSize(), raised->font().pixelSize(), title->font().pixelSize(),
                field->font().pixelSize(), AppTheme::textPixelSize(theme::TextStyle::Headline) };
        }
        QCOMPARE(sizes[1.0], QList<int>({ 14, 15, 18, 15, 24 }));
        // The sizes above times 1.35, rounded to the nearest pixel: 14 gives 18.9 and so 19, 15
        // gives 20.25 and so 20, 18 gives 24.3 and so 24, 24 gives 32.4 and so 32.
        QCOMPARE(sizes[1.35], QList<int>({ 19, 20, 24, 20, 32 }));
        QCOMPARE(raised->font().weight(), QFont::DemiBold);
    }

    // A chosen choice chip (checkable, outlined) is filled; the others stay see-through.
    void chosenOutlinedChipIsFilled()
    {
        AppTheme::apply(AppTheme::themeFor(QStringLiteral("en")));
        QWidget page;
        page.resize(400, 100);
        auto* chosen = new QPushButton(QStringLiteral("Cash"), &page);
        auto* other = new QPushButton(QStringLiteral("Loan"), &page);
        for (QPushButton* chip : { chosen, other }) {
            chip->setCheckable(true);
            chip->setProperty("variant", QStringLiteral("outlined"));
        }
        chosen->setChecked(true);
        // Both chips start at the page's top left corner, so one has to move or it would cover the
        // other.
        other->move(200, 0);
        page.show();
        const QImage picture = page.grab().toImage();
        // Near the left edge at mid height, to meet the chip's filling and not its label. Widget
        // coordinates serve as picture pixels here, which holds at a device pixel ratio of 1.
        const QPoint inside(8, chosen->height() / 2);
        QCOMPARE(picture.pixelColor(inside), AppColors::primary);
        QVERIFY(picture.pixelColor(other->pos() + inside) != AppColors::primary);
    }

    // The direction travels as an int and is cast back in the test.
    // comboItemsStandOnTheReadingSide takes its rows from here as well.
    void fieldButtonsSitAtTheTrailingEnd_data()
    {
        QTest::addColumn<int>("direction");
        QTest::newRow("left to right") << int(Qt::LeftToRight);
        QTest::newRow("right to left") << int(Qt::RightToLeft);
    }
    void fieldButtonsSitAtTheTrailingEnd()
    {
        QFETCH(int, direction);
        AppTheme::apply(AppTheme::themeFor(QStringLiteral("ar")));
        QWidget page;
        // The combo box and spin box set no direction of their own, so they inherit this one.
        page.setLayoutDirection(Qt::LayoutDirection(direction));
        auto* combo = new QComboBox(&page);
        combo->addItem(QStringLiteral("x"));
        auto* spin = new QSpinBox(&page);
        combo->resize(300, 48);
        spin->resize(200, 48);
        const bool rtl = direction == Qt::RightToLeft;

        QStyleOptionComboBox comboOption;
        // initFrom copies the widget's present size and direction into the option, so it has to
        // follow the resize and the page's direction.
        comboOption.initFrom(combo);
        const QRect arrow
            = combo->style()->subControlRect(QStyle::CC_ComboBox, &comboOption, QStyle::SC_ComboBoxArrow, combo);
        const QRect text
            = combo->style()->subControlRect(QStyle::CC_ComboBox, &comboOption, QStyle::SC_ComboBoxEditField, combo);
        // The rectangles are in screen order, so the trailing end is the right in a left-to-right
        // layout and the left in a right-to-left one. The strict comparison also rules out any
        // overlap of arrow and text.
        QVERIFY(rtl ? arrow.right() < text.left() : arrow.left() > text.right());
        QVERIFY(combo->sizeHint().height() >= AppTheme::fieldHeight());

        QStyleOptionSpinBox spinOption;
        spinOption.initFrom(spin);
        // initFrom fills only what all widget options share; the kind of buttons is a spin box
        // field and is set by hand.
        spinOption.buttonSymbols = QAbstractSpinBox::UpDownArrows;
        const QRect up = spin->style()->subControlRect(QStyle::CC_SpinBox, &spinOption, QStyle::SC_SpinBoxUp, spin);
        const QRect down = spin->style()->subControlRect(QStyle::CC_SpinBox, &spinOption, QStyle::SC_SpinBoxDown, spin);
        const QRect edit
            = spin->style()->subControlRect(QStyle::CC_SpinBox, &spinOption, QStyle::SC_SpinBoxEditField, spin);
        QVERIFY(up.bottom() < down.top());
        QVERIFY(rtl ? up.right() < edit.left() : up.left() > edit.right());
    }

    // A right-to-left button lays a mixed sentence out right to left: its first word stands at the right end.
    // (The first word is a long drawn-out one, so that its place can be found in the picture.)
    // A button text without Arabic script (an amount, a Latin name) reads the same on a right-to-left page.
    void latinButtonTextKeepsItsOrder_data()
    {
        QTest::addColumn<QString>("text");
        // With a right-to-left base direction the bidirectional algorithm would put IQD to the
        // left of the number.
        QTest::newRow("amount") << QStringLiteral("1,500,000 IQD");
        QTest::newRow("name with a count") << QStringLiteral("Sarah (2)");
    }
    void latinButtonTextKeepsItsOrder()
    {
        QFETCH(QString, text);
        AppTheme::apply(AppTheme::themeFor(QStringLiteral("ar")));
        QList<QImage> pictures;
        // Only the layout direction differs between the two pictures, so a word that changes place
        // or a text aligned to the other side makes them unequal.
        for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
            QWidget page;
            page.setLayoutDirection(direction);
            auto* button = new QPushButton(text, &page);
            button->setProperty("variant", QStringLiteral("text"));
            button->resize(300, 48);
            page.resize(300, 48);
            page.show();
            pictures << page.grab(button->geometry()).toImage();
        }
        QCOMPARE(pictures.at(1), pictures.at(0));
    }

    void mixedButtonTextReadsRightToLeft_data()
    {
        QTest::addColumn<bool>("icon");
        QTest::newRow("text only") << false;
        QTest::newRow("with an icon") << true;
    }
    void mixedButtonTextReadsRightToLeft()
    {
        QFETCH(bool, icon);
        AppTheme::apply(AppTheme::themeFor(QStringLiteral("ar")));
        QWidget page;
        page.setLayoutDirection(Qt::RightToLeft);
        auto* button = new QPushButton(QStringLiteral("بـــــــــــــــــــــــــب س WhatsApp"), &page);
        button->setProperty("variant", QStringLiteral("text"));
        if (icon) {
            QPixmap square(16, 16);
            // White has a grey value of 255, far above the ink limit of 128 used below, so the
            // icon is not taken for text.
            square.fill(Qt::white);
            button->setIcon(QIcon(square));
        }
        button->resize(400, 48);
        page.resize(400, 48);
        page.show();
        // Four pixels are cut off on each side to keep the button's edge out of the search for
        // ink.
        const QImage picture = page.grab(button->geometry().adjusted(4, 4, -4, -4)).toImage();
        // The bounds start crossed over, so that the first dark pixel sets both.
        int inkLeft = picture.width();
        int inkRight = -1;
        // The drawn-out first word is one long level stroke, so the longest unbroken dark run in a
        // pixel row marks where it stands.
        int longest = 0;
        int longestMiddle = 0;
        for (int y = 0; y < picture.height(); ++y) {
            int run = 0;
            for (int x = 0; x < picture.width(); ++x) {
                const bool ink = qGray(picture.pixel(x, y)) < 128;
                if (ink) {
                    inkLeft = std::min(inkLeft, x);
                    inkRight = std::max(inkRight, x);
                }
                run = ink ? run + 1 : 0;
                if (run > longest) {
                    longest = run;
                    // x is the last pixel of the run so far: a run over 100 to 199 has x = 199 and
                    // length 100, which puts its middle at 149.
                    longestMiddle = x - run / 2;
                }
            }
        }
        // Also stops a picture without ink, where the run length is 0 and the bounds below would
        // mean nothing.
        QVERIFY2(longest > 40, "the drawn-out word was not found");
        // With ink from 50 to 350 the middle is 200, and the first word has to be centred to the
        // right of it.
        QVERIFY2(longestMiddle > (inkLeft + inkRight) / 2,
                 qPrintable(QStringLiteral("first word at %1 in text from %2 to %3").arg(longestMiddle).arg(inkLeft).arg(inkRight)));
    }

    // The popup's items stand against the reading edge (the popup draws them as menu items).
    void comboItemsStandOnTheReadingSide_data() { fieldButtonsSitAtTheTrailingEnd_data(); }
    void comboItemsStandOnTheReadingSide()
    {
        QFETCH(int, direction);
        AppTheme::apply(AppTheme::themeFor(QStringLiteral("ar")));
        QWidget page;
        page.setLayoutDirection(Qt::LayoutDirection(direction));
        auto* combo = new QComboBox(&page);
        combo->addItems({ QStringLiteral("ذكر"), QStringLiteral("أنثى") });
        combo->setFixedWidth(300);
        page.show();
        combo->showPopup();
        QAbstractItemView* view = combo->view();
        QTRY_VERIFY(view->isVisible());
        const QImage picture = view->viewport()->grab().toImage();
        // The second item is measured because the first is the current one and may be drawn
        // highlighted. The row is clipped to the picture, as reading a pixel outside an image is
        // invalid.
        const QRect row = view->visualRect(combo->model()->index(1, 0)).intersected(picture.rect());
        // Crossed over at the start: if no dark pixel is found, left stays greater than right and
        // the "no text drawn" check fails.
        int left = row.right();
        int right = row.left();
        for (int y = row.top() + 3; y <= row.bottom() - 3; ++y)
            for (int x = row.left() + 4; x <= row.right() - 4; ++x) // inside the popup's frame
                if (qGray(picture.pixel(x, y)) < 128) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        // Closed before the checks, since a failing QVERIFY returns at once and would leave the
        // popup open.
        combo->hidePopup();
        QVERIFY2(left <= right, "no text drawn");
        const bool rtl = direction == Qt::RightToLeft;
        // The whole text must lie in its half: in a row from 0 to 299 the centre is 149, so
        // right-to-left ink starts after 149 and left-to-right ink ends before it.
        QVERIFY2(rtl ? left > row.center().x() : right < row.center().x(),
                 qPrintable(QStringLiteral("text from %1 to %2 in a row %3 wide").arg(left).arg(right).arg(row.width())));
    }
};

// The .moc include that follows is needed because a Q_OBJECT class is defined in this source file
// and not in a header.
ORVANE_TEST(AppThemeTest)
#include "app_theme_test.moc"
