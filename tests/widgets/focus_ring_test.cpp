#include "support/test_registry.h"
#include "widgets/focus_ring.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Rows that draw their text alone, as the page's own rows do: nothing of theirs tells the current row apart.
class TextOnlyRows : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->drawText(option.rect, Qt::AlignVCenter, index.data().toString());
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return { 100, 36 }; }
};

// Where two pictures of the same size differ, as one rectangle (empty: nowhere).
QRect changedArea(const QImage& before, const QImage& after)
{
    QRect changed;
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) {
            if (before.pixel(x, y) != after.pixel(x, y))
                changed |= QRect(x, y, 1, 1);
        }
    }
    return changed;
}

} // namespace

// A list reached with the keys marks the row they are on, not the list as a whole: a person sees which row Enter
// chooses, and the mark follows the arrows.
class FocusRingTest : public QObject {
    Q_OBJECT

private slots:
    void listMarksItsCurrentRow()
    {
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* field = new QLineEdit;
        auto* list = new QListWidget;
        list->setItemDelegate(new TextOnlyRows(list));
        list->setFrameShape(QFrame::NoFrame);
        for (const char* name : { "Zainab", "Aras", "Sara", "Kawa" })
            new QListWidgetItem(QString::fromLatin1(name), list);
        column->addWidget(field);
        column->addWidget(list);
        widgets::showFocusRing(list);
        window.resize(300, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        list->setCurrentRow(1);
        const auto shown = [&] {
            QCoreApplication::processEvents();
            return list->grab().toImage().convertToFormat(QImage::Format_RGB32);
        };
        const auto rowOnList = [&](int row) {
            const QRect r = list->visualRect(list->model()->index(row, 0));
            return QRect(list->viewport()->mapTo(list, r.topLeft()), r.size());
        };
        const QImage plain = shown();

        QTest::keyClick(field, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(list));
        const QImage onSecond = shown();
        QRect mark = changedArea(plain, onSecond);
        QVERIFY2(mark.height() >= 20, "the row the keys are on shows no mark");
        QVERIFY2(rowOnList(1).adjusted(-1, -1, 1, 1).contains(mark),
            qPrintable(QStringLiteral("marked %1,%2 %3x%4, not the current row alone")
                           .arg(mark.x()).arg(mark.y()).arg(mark.width()).arg(mark.height())));

        // Down moves the mark with the current row; the row left behind looks as it did.
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentRow(), 2);
        const QImage onThird = shown();
        mark = changedArea(plain, onThird);
        QVERIFY(mark.height() >= 20);
        QVERIFY(rowOnList(2).adjusted(-1, -1, 1, 1).contains(mark));

        // The keys gone, no mark is left.
        QTest::keyClick(list, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(field));
        QVERIFY(changedArea(plain, shown()).isEmpty());
    }
};

ORVANE_TEST(FocusRingTest)
#include "focus_ring_test.moc"
