/*
 * Drives the single-choice dialog through simulated keys and clicks and reads the outcome from two
 * places: the dialog's result code and its "chosenIndex" property. The key test is data-driven,
 * and a row's -1 stands for a dialog that must still be open. Both tests look the list up by
 * object name, so renaming it in the widget breaks them.
 */
#include "support/test_registry.h"
#include "widgets/single_choice_dialog.h"

#include <QDialog>
#include <QListWidget>
#include <QTest>
#include <memory>

// A list that picks one value: it opens on the current value, the arrows only move the mark, and Enter,
// Space or a click take the marked entry.
class SingleChoiceDialogTest : public QObject {
    Q_OBJECT

private slots:
    void keysMoveThenTake_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("taken"); // -1: still open, nothing taken
        const int down = Qt::Key_Down;
        const int up = Qt::Key_Up;
        QTest::newRow("opens on the current value, Enter takes it") << 2 << QList<int> { Qt::Key_Return } << 2;
        QTest::newRow("arrows do not take") << 0 << QList<int> { down, down } << -1;
        QTest::newRow("down twice, then Enter takes the third") << 0 << QList<int> { down, down, Qt::Key_Return } << 2;
        // Starts on index 3, moves up to 2, and Space takes 2.
        QTest::newRow("Space takes the marked entry") << 3 << QList<int> { up, Qt::Key_Space } << 2;
        QTest::newRow("keypad Enter") << 1 << QList<int> { down, Qt::Key_Enter } << 2;
        QTest::newRow("End then Enter") << 0 << QList<int> { Qt::Key_End, Qt::Key_Return } << 3;
    }
    void keysMoveThenTake()
    {
        QFETCH(int, current);
        QFETCH(QList<int>, keys);
        QFETCH(int, taken);
        const QStringList options { "Not assigned", "Dr Amal", "Dr Basim", "Dr Dara" };
        // With a null parent the unique_ptr is the only owner, and the dialog has to outlive its
        // own closing because the result and the property are read afterwards.
        std::unique_ptr<QDialog> dialog(
            widgets::makeSingleChoiceDialog(nullptr, "Choose the doctor", options, current, Qt::LeftToRight));
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        auto* list = dialog->findChild<QListWidget*>(QStringLiteral("singleChoiceList"));
        QVERIFY(list);
        QCOMPARE(list->currentRow(), current);
        // Focus arrives through the event loop after the window is exposed, hence the retrying
        // check before any key is sent.
        QTRY_VERIFY(list->hasFocus());
        for (int key : keys)
            QTest::keyClick(list, Qt::Key(key));
        // A dialog that was never finished already reports Rejected, so the result alone can't
        // tell "still open" from "cancelled"; visibility and the unset property settle it.
        if (taken < 0) {
            QVERIFY(dialog->isVisible());
            QCOMPARE(dialog->result(), int(QDialog::Rejected));
            QVERIFY(!dialog->property("chosenIndex").isValid());
            return;
        }
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QCOMPARE(dialog->property("chosenIndex").toInt(), taken);
    }

    void aClickTakesTheEntry()
    {
        std::unique_ptr<QDialog> dialog(widgets::makeSingleChoiceDialog(
            nullptr, "Choose the doctor", { "Not assigned", "Dr Amal", "Dr Basim" }, 0, Qt::RightToLeft));
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        auto* list = dialog->findChild<QListWidget*>(QStringLiteral("singleChoiceList"));
        const QRect second = list->visualItemRect(list->item(1));
        // visualItemRect() answers in viewport coordinates, so the click has to go to the viewport
        // and not to the list itself.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QCOMPARE(dialog->property("chosenIndex").toInt(), 1);
    }
};

ORVANE_TEST(SingleChoiceDialogTest)
#include "single_choice_dialog_test.moc"
