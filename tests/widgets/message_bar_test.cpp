/*
 * Opens a small dialog with a body label and two buttons, shows an error bar over it, and checks
 * the geometry before, during and after. Each data row pairs a text with a height cap, so the bar
 * is tried with a short text, a long one, and a long one in a dialog with little room to grow. The
 * height and margins recorded before the bar appears are the yardstick for the state after it is
 * dismissed.
 */
#include "support/test_registry.h"
#include "widgets/message_bar.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

// A red bar shown over a dialog never covers the dialog's buttons: the dialog makes room for it while it
// shows and gives the room back when it goes.
class MessageBarTest : public QObject {
    Q_OBJECT

private slots:
    void keepsADialogsButtonsFree_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxHeight"); // 0: the dialog may grow
        const QString shortText = QStringLiteral("This patient is already in today's queue.");
        const QString longText
            = QStringLiteral("The clinic's server cannot be reached. Check the network and try again. ").repeated(4);
        QTest::newRow("short text") << shortText << 0;
        QTest::newRow("text over several lines") << longText << 0;
        // Opened at 240 and capped at 260, the dialog can gain only 20 pixels for the long text.
        QTest::newRow("dialog that may not grow") << longText << 260;
    }
    void keepsADialogsButtonsFree()
    {
        QFETCH(QString, text);
        QFETCH(int, maxHeight);
        QDialog dialog;
        auto* column = new QVBoxLayout(&dialog);
        auto* body = new QLabel(QStringLiteral("Search patients"), &dialog);
        body->setMinimumHeight(120);
        column->addWidget(body, 1);
        auto* buttons = new QHBoxLayout;
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
        auto* save = new QPushButton(QStringLiteral("Save"), &dialog);
        buttons->addWidget(cancel);
        buttons->addWidget(save);
        column->addLayout(buttons);
        dialog.resize(400, 240);
        // Zero means no cap here; passing it on would limit the dialog to no height at all.
        if (maxHeight > 0)
            dialog.setMaximumHeight(maxHeight);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const int heightBefore = dialog.height();
        const QMargins marginsBefore = column->contentsMargins();

        widgets::MessageBar* bar = widgets::MessageBar::showError(&dialog, text, 0);
        QVERIFY(bar);
        QTRY_VERIFY(bar->isVisible());
        // Lets queued layout work run before the geometry is read.
        QCoreApplication::processEvents();
        for (QPushButton* button : { cancel, save }) {
            const QRect area(button->mapTo(&dialog, QPoint(0, 0)), button->size());
            QVERIFY2(!bar->geometry().intersects(area), qPrintable(button->text() + QStringLiteral(" is covered")));
            // Not overlapping the bar is not enough: a button pushed out below the dialog's edge
            // would pass that check too.
            QVERIFY(area.bottom() < dialog.height());
        }
        QVERIFY(bar->geometry().bottom() < dialog.height());

        bar->dismiss();
        QCoreApplication::processEvents();
        QCOMPARE(dialog.height(), heightBefore);
        QCOMPARE(column->contentsMargins(), marginsBefore);
    }
};

ORVANE_TEST(MessageBarTest)
#include "message_bar_test.moc"
