/*
 * Sends Enter to widgets in shown windows and judges by what follows: a click count, a check box
 * left alone or a dialog's result. The helper is applied before the window is shown, and each test
 * waits for the window to be active, because a widget gets the keyboard focus only in an active
 * window. The counters run on through a test, so an unchanged count proves that a key did nothing.
 */
#include "support/test_registry.h"
#include "widgets/enter_presses_button.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

// Enter on the button with the focus presses that button: on a page (push and tool buttons), and in a dialog,
// where Enter in a field still presses the default button and Enter on the focused Cancel cancels.
class EnterPressesButtonTest : public QObject {
    Q_OBJECT

    template <typename... W> static void letEnter(W*... widgets) { (widgets::letEnterPressButton(widgets), ...); }

private slots:
    void onAPage()
    {
        QWidget page;
        auto* column = new QVBoxLayout(&page);
        auto* push = new QPushButton(QStringLiteral("Add patient"));
        auto* tool = new QToolButton;
        tool->setFocusPolicy(Qt::StrongFocus);
        column->addWidget(push);
        column->addWidget(tool);
        letEnter(push, tool);
        int pushed = 0;
        int tooled = 0;
        connect(push, &QPushButton::clicked, &page, [&] { ++pushed; });
        connect(tool, &QToolButton::clicked, &page, [&] { ++tooled; });
        page.show();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        push->setFocus(Qt::TabFocusReason);
        QTest::keyClick(push, Qt::Key_Return);
        QCOMPARE(pushed, 1);
        tool->setFocus(Qt::TabFocusReason);
        // The keypad's Enter is a different key from Return and carries the keypad modifier, which
        // must not be taken for a shortcut's.
        QTest::keyClick(tool, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(tooled, 1);
        // With a modifier the keys are a shortcut's, not the button's.
        QTest::keyClick(tool, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(tooled, 1);
        // The key is sent straight to the disabled button, so the count stays 1 even though the
        // event is addressed to it.
        tool->setEnabled(false);
        QTest::keyClick(tool, Qt::Key_Return);
        QCOMPARE(tooled, 1);
    }

    // A button the application draws itself derives from the abstract button alone; a check box keeps Enter
    // for the dialog (it is not toggled).
    void drawnButtonsAndCheckBoxes()
    {
        // A class local to a function cannot have Q_OBJECT; this one needs none, as it uses only
        // the clicked signal it inherits.
        class DrawnButton : public QAbstractButton {
        public:
            // The abstract button leaves painting pure virtual, so the class could not be created
            // without this.
            void paintEvent(QPaintEvent*) override { QPainter(this).drawText(rect(), text()); }
        };
        QWidget page;
        auto* column = new QVBoxLayout(&page);
        auto* drawn = new DrawnButton;
        drawn->setText(QStringLiteral("Add to Queue"));
        drawn->setFocusPolicy(Qt::StrongFocus);
        auto* check = new QCheckBox(QStringLiteral("Send a reminder"));
        column->addWidget(drawn);
        column->addWidget(check);
        // The check box goes through the helper too, so the test shows that the helper itself
        // leaves it alone.
        letEnter(drawn, check);
        int pressed = 0;
        connect(drawn, &QAbstractButton::clicked, &page, [&] { ++pressed; });
        page.show();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        drawn->setFocus(Qt::TabFocusReason);
        QTest::keyClick(drawn, Qt::Key_Return);
        QCOMPARE(pressed, 1);
        check->setFocus(Qt::TabFocusReason);
        QTest::keyClick(check, Qt::Key_Return);
        QVERIFY(!check->isChecked());
    }

    void inADialog()
    {
        QDialog dialog;
        auto* column = new QVBoxLayout(&dialog);
        auto* field = new QLineEdit;
        auto* cancel = new QPushButton(QStringLiteral("Cancel"));
        auto* save = new QPushButton(QStringLiteral("Save"));
        // Push buttons in a dialog are auto-default, and a focused one then takes Enter by itself.
        // With that off, Enter on Cancel would go to the default Save, so a rejected result shows
        // the helper at work.
        cancel->setAutoDefault(false);
        save->setDefault(true);
        column->addWidget(field);
        column->addWidget(cancel);
        column->addWidget(save);
        letEnter(cancel, save);
        connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
        connect(save, &QPushButton::clicked, &dialog, &QDialog::accept);
        // One dialog serves both rounds. The first ends accepted and the second must end rejected,
        // so a result left over from the first would fail.
        for (const bool onCancel : { false, true }) {
            dialog.show();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            (onCancel ? static_cast<QWidget*>(cancel) : field)->setFocus(Qt::TabFocusReason);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            // Polls, so a dialog that closes a moment after the key also passes.
            QTRY_VERIFY(!dialog.isVisible());
            QCOMPARE(dialog.result(), onCancel ? QDialog::Rejected : QDialog::Accepted);
        }
    }
};

ORVANE_TEST(EnterPressesButtonTest)
#include "enter_presses_button_test.moc"
