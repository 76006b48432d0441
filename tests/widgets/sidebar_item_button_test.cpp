#include "branding/app_colors.h"
#include "support/test_registry.h"
#include "theme/app_palette.h"
#include "utils/readable_ink.h"
#include "widgets/sidebar_item_button.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QImage>
#include <QTest>
#include <QVBoxLayout>

// A sidebar entry reached with Tab shows a light ring on the dark sidebar; without the focus it has none. Its
// text and icon read on the sidebar in every palette, chosen or not, under the pointer or not.
class SidebarItemButtonTest : public QObject {
    Q_OBJECT

    // How far the row's ink stands out from its ground, as painted: the ground is the colour most of the row
    // shows, the ink the pixel that stands out most from it (the way the layout audit measures text).
    static double paintedContrast(const QImage& sidebar, const QRect& row)
    {
        QHash<QRgb, int> counts;
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = row.left(); x <= row.right(); ++x)
                ++counts[sidebar.pixel(x, y)];
        QRgb ground = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (!counts.contains(ground) || it.value() > counts.value(ground))
                ground = it.key();
        double most = 1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            most = std::max(most, utils::contrastRatio(QColor::fromRgb(it.key()), QColor::fromRgb(ground)));
        return most;
    }

    // Pixels of the ring's colour down the entry's start edge.
    static int ringPixels(QWidget* entry)
    {
        const QImage image = entry->grab().toImage();
        int count = 0;
        for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y) {
            const QColor pixel = image.pixelColor(1, y);
            count += qAbs(pixel.red() - AppColors::sidebarActiveItem.red()) < 40
                && qAbs(pixel.green() - AppColors::sidebarActiveItem.green()) < 40
                && qAbs(pixel.blue() - AppColors::sidebarActiveItem.blue()) < 40;
        }
        return count;
    }

private slots:
    void cleanup() { AppColors::apply(theme::paletteById(QStringLiteral("emerald")).colors); }

    void inkReadsInEveryPalette_data()
    {
        QTest::addColumn<QString>("palette");
        // Both editions' own palettes are among them (emerald the medical one's, dental the dental one's).
        for (const theme::AppPalette& palette : theme::AppPalette::all())
            QTest::newRow(qPrintable(palette.id)) << palette.id;
    }

    void inkReadsInEveryPalette()
    {
        QFETCH(QString, palette);
        AppColors::apply(theme::paletteById(palette).colors);
        QWidget sidebar;
        sidebar.setAutoFillBackground(true);
        QPalette ground = sidebar.palette();
        ground.setColor(QPalette::Window, AppColors::sidebarBackground);
        sidebar.setPalette(ground);
        auto* column = new QVBoxLayout(&sidebar);
        struct Row {
            const char* state;
            widgets::SidebarItemButton* button;
        };
        QList<Row> rows;
        // Each state as a labelled row and as an icon alone (the folded sidebar's rows).
        for (const bool iconOnly : {false, true}) {
            for (const char* state : {"at rest", "under the pointer", "chosen"}) {
                auto* button = new widgets::SidebarItemButton(QStringLiteral("people"), 22, iconOnly);
                if (!iconOnly)
                    button->setText(QStringLiteral("All Patients"));
                QFont font = button->font();
                font.setPixelSize(15);
                button->setFont(font);
                button->setFixedSize(iconOnly ? 48 : 220, 44);
                column->addWidget(button);
                rows.append({ state, button });
            }
        }
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        for (const Row& row : rows) {
            if (QByteArray(row.state) == "under the pointer") {
                QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
                QApplication::sendEvent(row.button, &enter);
            } else if (QByteArray(row.state) == "chosen") {
                row.button->setSelectedness(1);
            }
        }
        const QImage shot = sidebar.grab().toImage();
        for (const Row& row : rows) {
            const QRect area(row.button->mapTo(&sidebar, QPoint(0, 0)), row.button->size());
            const double contrast = paintedContrast(shot, area);
            QVERIFY2(contrast >= 4.5,
                qPrintable(QStringLiteral("%1 %2: %3:1")
                               .arg(row.button->text().isEmpty() ? QStringLiteral("icon") : row.button->text(),
                                   QString::fromLatin1(row.state))
                               .arg(contrast, 0, 'f', 2)));
        }
        // The light text stays light under the pointer, also on a hover colour as light as the teal palette's,
        // where dark text would read too.
        QVERIFY(AppColors::sidebarHoveredItem.lightness() >= AppColors::sidebarInactiveItem.lightness());
    }

    void focusFromTheKeysShows()
    {
        QWidget sidebar;
        sidebar.setStyleSheet(QStringLiteral("background: %1;").arg(AppColors::sidebarBackground.name()));
        auto* row = new QHBoxLayout(&sidebar);
        auto* first = new widgets::SidebarItemButton(QStringLiteral("people"), 20, false);
        auto* second = new widgets::SidebarItemButton(QStringLiteral("settings"), 20, false);
        first->setText(QStringLiteral("Patients"));
        second->setText(QStringLiteral("Settings"));
        row->addWidget(first);
        row->addWidget(second);
        sidebar.resize(480, 60);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowActive(&sidebar));
        first->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(first->hasFocus());
        QVERIFY(ringPixels(first) > 10);
        QCOMPARE(ringPixels(second), 0);
        QTest::keyClick(first, Qt::Key_Tab);
        QTRY_VERIFY(second->hasFocus());
        QCOMPARE(ringPixels(first), 0);
        QVERIFY(ringPixels(second) > 10);
    }
};

ORVANE_TEST(SidebarItemButtonTest)
#include "sidebar_item_button_test.moc"
