/*
 * Types into a two-field form dialog with simulated keys and counts how often its action button is
 * clicked. The data slot supplies a layout direction per row, and the test slot runs the whole
 * sequence for each: first focus, Tab to the second field, Return, then Escape. The subclass
 * re-exports addField so that the test can build the form from outside.
 */
#include "support/test_registry.h"
#include "widgets/busy_button.h"
#include "widgets/form_dialog.h"
#include "widgets/text_field.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

// A form with its fields open to the test.
class KeyedFormDialog : public widgets::FormDialog {
public:
    using FormDialog::addField;
    using FormDialog::FormDialog;
};

// A form dialog from the keys: it opens in its first field, Enter in a field performs its action (not Cancel),
// Escape closes it.
class FormDialogTest : public QObject {
    Q_OBJECT

private slots:
    void enterPerformsTheAction_data()
    {
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::newRow("left to right") << Qt::LeftToRight;
        QTest::newRow("right to left") << Qt::RightToLeft;
    }
    void enterPerformsTheAction()
    {
        QFETCH(Qt::LayoutDirection, direction);
        KeyedFormDialog dialog(QStringLiteral("Account"), QStringLiteral("Cancel"), QStringLiteral("Create"), direction,
            widgets::FormDialog::Cancel::AlwaysEnabled);
        widgets::TextField* name = dialog.addField(QStringLiteral("Name"));
        widgets::TextField* password = dialog.addField(QStringLiteral("Password"), true);
        int actions = 0;
        connect(dialog.actionButton(), &QPushButton::clicked, &dialog, [&actions] { ++actions; });
        dialog.show();
        // The focus checks and key presses below rely on the dialog being the active window, so
        // the test waits for that first.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QCOMPARE(QApplication::focusWidget(), name->edit());
        QTest::keyClicks(name->edit(), QStringLiteral("Aras"));
        QTest::keyClick(name->edit(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), password->edit());
        QTest::keyClicks(password->edit(), QStringLiteral("secret-123"));
        QTest::keyClick(password->edit(), Qt::Key_Return);
        // Exactly one: 0 would mean Return never reached the button, 2 that one key press clicked
        // it twice.
        QCOMPARE(actions, 1);
        QVERIFY(dialog.isVisible());

        QTest::keyClick(password->edit(), Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(actions, 1);
    }
};

ORVANE_TEST(FormDialogTest)
#include "form_dialog_test.moc"
