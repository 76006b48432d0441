#include "support/test_registry.h"
#include "theme/app_theme.h"
#include "widgets/busy_button.h"
#include "widgets/progress_ring.h"
#include "widgets/text_field.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using widgets::BusyButton;
using widgets::TextField;

class FormWidgetsTest : public QObject {
    Q_OBJECT
private slots:
    void labelFloatsWithFocusOrContent()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* field = new TextField(QStringLiteral("Email"));
        auto* other = new QLineEdit;
        layout->addWidget(field);
        layout->addWidget(other);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());

        QVERIFY(!field->isLabelFloating());
        QCOMPARE(field->edit()->placeholderText(), QStringLiteral("Email"));
        const int height = field->sizeHint().height();

        field->setFocus();
        QTRY_VERIFY(field->isLabelFloating());
        QCOMPARE(field->edit()->placeholderText(), QString());
        QCOMPARE(field->sizeHint().height(), height); // the form does not jump

        QTest::keyClicks(field->edit(), QStringLiteral("a@b"));
        other->setFocus();
        QTRY_VERIFY(!field->edit()->hasFocus());
        QVERIFY(field->isLabelFloating());
        QCOMPARE(field->text(), QStringLiteral("a@b"));

        field->setText(QString());
        QVERIFY(!field->isLabelFloating());
    }

    void errorTextMarksTheField()
    {
        TextField field(QStringLiteral("Password"));
        field.setErrorText(QStringLiteral("Password"));
        QVERIFY(field.hasError());
        QCOMPARE(field.edit()->property("error").toBool(), true);
        field.setErrorText(QString());
        QVERIFY(!field.hasError());
        QCOMPARE(field.edit()->property("error").toBool(), false);
    }

    void busyButtonCannotBePressedAndRestoresItsState()
    {
        QWidget window;
        auto* button = new BusyButton(QStringLiteral("Sign In"), &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy clicked(button, &QPushButton::clicked);
        auto* ring = button->findChild<widgets::ProgressRing*>();
        QVERIFY(ring && !ring->isVisible());

        button->setBusy(true);
        QVERIFY(ring->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 0);
        button->setBusy(false);
        QVERIFY(!ring->isVisible());
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);

        // A button that was disabled before stays disabled after the wait.
        button->setEnabled(false);
        button->setBusy(true);
        button->setBusy(false);
        QVERIFY(!button->isEnabled());
    }
};

ORVANE_TEST(FormWidgetsTest)
#include "form_widgets_test.moc"
