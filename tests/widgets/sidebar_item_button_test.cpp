#include "branding/app_colors.h"
#include "support/test_registry.h"
#include "widgets/sidebar_item_button.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QTest>

// A sidebar entry reached with Tab shows a light ring on the dark sidebar; without the focus it has none.
class SidebarItemButtonTest : public QObject {
    Q_OBJECT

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
