/*
 * Drives check boxes, radio buttons, TextField and BusyButton through focus, keys and clicks, and
 * checks what they show and emit. Each function builds its own widgets, so none depends on
 * another's state. Focus moves reliably only once the window is up and active, so the focus tests
 * wait for the window first. QTRY_VERIFY is used where a change may need a turn of the event loop,
 * and a plain QVERIFY where it has to be there when the call returns.
 */
#include "branding/app_colors.h"
#include "support/pixels.h"
#include "support/test_registry.h"
#include "theme/app_style.h"
#include "theme/app_theme.h"
#include "widgets/busy_button.h"
#include "widgets/progress_ring.h"
#include "widgets/text_field.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using widgets::BusyButton;
using widgets::TextField;

class FormWidgetsTest : public QObject {
    Q_OBJECT
private slots:
    // A check box and a radio button reached with Tab show a frame in the primary colour; without the focus none.
    void choiceFocusShows()
    {
        // Declared before the window so that it outlives the widgets: setStyle takes no ownership,
        // and locals are destroyed in reverse order.
        theme::AppStyle style;
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* check = new QCheckBox(QStringLiteral("Add to top"));
        auto* radio = new QRadioButton(QStringLiteral("Cash"));
        for (QWidget* choice : { static_cast<QWidget*>(check), static_cast<QWidget*>(radio) }) {
            choice->setStyle(&style);
            layout->addWidget(choice);
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const auto framed = [](QWidget* choice) { return testing_support::pixelsLike(choice, AppColors::primary); };
        check->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(check->hasFocus());
        // Taken while the check box has the focus: its own framed value and the radio button's
        // plain one. The other two are read after the focus has moved.
        const int checkFramed = framed(check);
        const int radioPlain = framed(radio);
        radio->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(radio->hasFocus());
        // Each widget is compared with itself, so primary colour it shows without the focus
        // cancels out; the margin of 40 has to come from the frame.
        QVERIFY2(checkFramed > framed(check) + 40, qPrintable(QString::number(checkFramed)));
        QVERIFY2(framed(radio) > radioPlain + 40, qPrintable(QString::number(radioPlain)));
    }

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
        // Activating the window may focus the first field, so the focus is parked elsewhere to
        // start from an empty, unfocused field.
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());

        QVERIFY(!field->isLabelFloating());
        QCOMPARE(field->edit()->placeholderText(), QStringLiteral("Email"));
        const int height = field->sizeHint().height();

        field->setFocus();
        QTRY_VERIFY(field->isLabelFloating());
        // The label and the placeholder carry the same text, so only one of them shows it at a
        // time.
        QCOMPARE(field->edit()->placeholderText(), QString());
        QCOMPARE(field->sizeHint().height(), height); // the form does not jump

        QTest::keyClicks(field->edit(), QStringLiteral("a@b"));
        other->setFocus();
        QTRY_VERIFY(!field->edit()->hasFocus());
        // The focus is gone by now, so the typed text alone keeps the label up.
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
        // The mark is a dynamic property on the inner line edit, which a style sheet selector can
        // match.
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
        // The ring exists from the start and is only shown and hidden, so the pointer found here
        // serves for the whole test.
        QVERIFY(ring && !ring->isVisible());

        button->setBusy(true);
        QVERIFY(ring->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 0);
        button->setBusy(false);
        QVERIFY(!ring->isVisible());
        QVERIFY(button->isEnabled());
        // The same click now counts, which shows that the busy state held the first one back and
        // not the test's set-up.
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);

        // A button that was disabled before stays disabled after the wait.
        button->setEnabled(false);
        button->setBusy(true);
        button->setBusy(false);
        // Ending the wait must bring back the enabled state from before it, not simply enable the
        // button.
        QVERIFY(!button->isEnabled());
    }

    // A button pressed from the keys lends its focus to the next control while it waits and takes it back at
    // the end; a focus the person moved meanwhile stays where it was put.
    void busyButtonTakesItsFocusBack()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* button = new BusyButton(QStringLiteral("Save"));
        auto* next = new QLineEdit;
        auto* other = new QLineEdit;
        for (QWidget* w : { static_cast<QWidget*>(button), static_cast<QWidget*>(next), static_cast<QWidget*>(other) })
            layout->addWidget(w);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        button->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(button->hasFocus());
        button->setBusy(true);
        // Checked without waiting: the focus has to leave within setBusy itself.
        QVERIFY(!button->hasFocus());
        button->setBusy(false);
        QVERIFY(button->hasFocus());

        button->setBusy(true);
        // The person's move during the wait, away from the control the button lent its focus to;
        // from here on the button must not claim it back.
        other->setFocus(Qt::TabFocusReason);
        button->setBusy(false);
        QVERIFY(other->hasFocus());
    }
};

ORVANE_TEST(FormWidgetsTest)
#include "form_widgets_test.moc"
