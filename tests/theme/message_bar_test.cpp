/*
 * Shows message bars in real windows and checks their parent, place, colour, text and lifetime.
 * Bars are reached through the static show, current and clear calls, which accept the window or a
 * widget inside it. A bar leaves current() at once but is deleted later, so the tests hold guarded
 * pointers and wait for them to become null.
 */
#include "branding/app_colors.h"
#include "support/test_registry.h"
#include "theme/app_palette.h"
#include "widgets/message_bar.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

using widgets::MessageBar;

class MessageBarTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test, because the colours are static and could still hold what another test
    // applied.
    void init() { AppColors::apply(theme::paletteById(QStringLiteral("emerald")).colors); }

    void failureBarIsRedAndFloatsAboveTheContent()
    {
        QWidget window;
        window.resize(900, 600);
        auto* layout = new QVBoxLayout(&window);
        auto* content = new QLabel(QStringLiteral("content"));
        layout->addWidget(content);
        window.show();

        MessageBar* bar = MessageBar::showError(content, QStringLiteral("Could not save"));
        QVERIFY(bar);
        // The bar was requested for the inner label, yet it belongs to the window, so it can float
        // over the whole layout. Asking current() with the label finds the same bar.
        QCOMPARE(bar->parentWidget(), &window);
        QCOMPARE(MessageBar::current(content), bar);
        QCOMPARE(bar->kind(), MessageBar::Kind::Error);
        QCOMPARE(bar->backgroundColor().rgba(), 0xFF9C1C1Cu);
        QCOMPARE(bar->text(), QStringLiteral("Could not save"));
        QVERIFY(bar->isVisible());
        QVERIFY(window.rect().contains(bar->geometry()));
        // In a window 600 high the bottom edge must lie below 560.
        QVERIFY(bar->geometry().bottom() > window.height() - 40);
        QVERIFY(bar->width() <= 640);

        // Stays above content that arrives later, and follows the window's size.
        layout->addWidget(new QLabel(QStringLiteral("later")));
        // The order of a widget's children is also their stacking order, so the last one is on
        // top. Nothing is awaited here: the bar must have been raised while the label was being
        // inserted.
        QCOMPARE(window.children().last(), bar);
        window.resize(500, 400);
        // The same 40 pixel limit at the new height: 400 - 40 = 360. The width check leaves room
        // for margins, at most 500 - 32 = 468.
        QTRY_VERIFY(bar->geometry().bottom() > 360);
        QVERIFY(bar->width() <= 500 - 32);
    }

    void aNewMessageReplacesTheOldAndBarsHideByThemselves()
    {
        QWidget window;
        window.resize(600, 400);
        window.show();
        QPointer<MessageBar> first = MessageBar::showError(&window, QStringLiteral("first"));
        QPointer<MessageBar> second = MessageBar::showInfo(&window, QStringLiteral("second"), 50);
        QCOMPARE(MessageBar::current(&window), second.data());
        QCOMPARE(second->backgroundColor(), AppColors::primary);
        // The second bar is already the current one while the first may still be waiting for
        // deletion. A QPointer turns null when its object is destroyed.
        QTRY_VERIFY(first.isNull());
        QTRY_VERIFY(second.isNull());
        QCOMPARE(MessageBar::current(&window), nullptr);
        QCOMPARE(MessageBar::showError(nullptr, QStringLiteral("nowhere")), nullptr);

        auto* child = new QLabel(&window);
        QPointer<MessageBar> third = MessageBar::showInfo(&window, QStringLiteral("checking"));
        // The child was created without any bar of its own; clearing through it removes the bar of
        // its window.
        MessageBar::clear(child);
        QCOMPARE(MessageBar::current(&window), nullptr);
        QTRY_VERIFY(third.isNull());
        MessageBar::clear(nullptr);
    }

    void clickDismisses()
    {
        QWidget window;
        window.resize(600, 400);
        window.show();
        QPointer<MessageBar> bar = MessageBar::showInfo(&window, QStringLiteral("saved"));
        // Without a position the click lands in the middle of the bar.
        QTest::mouseClick(bar.data(), Qt::LeftButton);
        QTRY_VERIFY(bar.isNull());
    }
};

ORVANE_TEST(MessageBarTest)
#include "message_bar_test.moc"
