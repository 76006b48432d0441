#include "support/test_registry.h"
#include "widgets/wheel_guard.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

// A wheel turned over a drop-down or number box while scrolling a form scrolls the form; a field the person
// clicked into takes the wheel itself.
class WheelGuardTest : public QObject {
    Q_OBJECT

    static void turnWheel(QWidget* over)
    {
        const QPointF at(over->width() / 2.0, over->height() / 2.0);
        QWheelEvent wheel(at, over->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(over, &wheel);
    }

private slots:
    void initTestCase() { widgets::WheelGuard::install(QApplication::instance()); }

    void wheelOverAField_data()
    {
        QTest::addColumn<bool>("combo");
        QTest::addColumn<bool>("focused");
        QTest::newRow("drop-down, page scrolling") << true << false;
        QTest::newRow("drop-down clicked into") << true << true;
        QTest::newRow("number box, page scrolling") << false << false;
        QTest::newRow("number box clicked into") << false << true;
    }
    void wheelOverAField()
    {
        QFETCH(bool, combo);
        QFETCH(bool, focused);
        QScrollArea page;
        page.resize(300, 200);
        auto* form = new QWidget;
        auto* column = new QVBoxLayout(form);
        // The window gives its first field the focus on showing; here the person typed somewhere else.
        auto* typedIn = new QLineEdit(form);
        column->addWidget(typedIn);
        column->addSpacing(150);
        auto* choices = new QComboBox(form);
        choices->addItems({QStringLiteral("2 days"), QStringLiteral("3 days"), QStringLiteral("7 days")});
        auto* number = new QSpinBox(form);
        number->setValue(5);
        column->addWidget(choices);
        column->addWidget(number);
        column->addSpacing(900);
        page.setWidget(form);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QWidget* field = combo ? static_cast<QWidget*>(choices) : number;
        // A real wheel would give a wheel-focus field the focus before the turn is seen.
        QCOMPARE(field->focusPolicy(), Qt::StrongFocus);
        page.activateWindow();
        QWidget* withFocus = focused ? field : typedIn;
        withFocus->setFocus();
        QTRY_VERIFY(withFocus->hasFocus());
        const int scrolledBefore = page.verticalScrollBar()->value();
        turnWheel(field);
        const bool valueChanged = combo ? choices->currentIndex() != 0 : number->value() != 5;
        QCOMPARE(valueChanged, focused);
        QCOMPARE(page.verticalScrollBar()->value() > scrolledBefore, !focused);
    }
};

ORVANE_TEST(WheelGuardTest)
#include "wheel_guard_test.moc"
