#include "support/test_registry.h"
#include "widgets/lazy_card_column.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>

// A jump over a long list (the scrollbar dragged) makes the cards one turn's time allows, the shown rows'
// first; the others follow in the next turns, so the window paints and answers in between.
class LazyCardColumnTest : public QObject {
    Q_OBJECT

private slots:
    void aJumpMakesTheShownCardsFirstAcrossTurns()
    {
        QStandardItemModel model(400, 1);
        QList<int> made;
        QScrollArea page;
        page.setWidgetResizable(true);
        page.resize(400, 600);
        auto* column = new widgets::LazyCardColumn(&model, [&made](int row, QWidget* parent) {
            made.append(row);
            auto* card = new QLabel(QStringLiteral("Visit %1").arg(row), parent);
            card->setFixedHeight(80);
            return static_cast<QWidget*>(card);
        });
        page.setWidget(column);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTRY_VERIFY(column->cardAt(0));
        QScrollBar* bar = page.verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        // Nothing left to make near the top, then one card a turn.
        QTRY_VERIFY(!column->cardAt(20) && column->cardAt(5));
        column->setMakingBudget(std::chrono::milliseconds(0));
        made.clear();

        bar->setValue(bar->maximum());
        QVERIFY2(made.size() <= 1, qPrintable(QString::number(made.size())));

        const auto shown = [&] {
            QList<int> rows;
            const int top = bar->value();
            for (int row = 0; row < model.rowCount(); ++row) {
                const int cardTop = column->rowTop(row);
                if (cardTop + column->rowHeight(row) >= top && cardTop <= top + page.viewport()->height())
                    rows.append(row);
            }
            return rows;
        };
        QTRY_VERIFY(made.size() > shown().size() + 2);
        const QList<int> onScreen = shown();
        QVERIFY(!onScreen.isEmpty());
        QVERIFY(onScreen.contains(model.rowCount() - 1));
        for (int i = 0; i < onScreen.size(); ++i)
            QVERIFY2(onScreen.contains(made.at(i)), qPrintable(QStringLiteral("card %1 made early").arg(made.at(i))));
        for (int row : onScreen)
            QVERIFY(column->cardAt(row));
    }
};

ORVANE_TEST(LazyCardColumnTest)
#include "lazy_card_column_test.moc"
