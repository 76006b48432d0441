#include "support/test_registry.h"
#include "support/settle.h"
#include "widgets/lazy_card_column.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A list whose rows are replaced at once, as the record's lists are when new data arrives.
class ReplacedRows : public QAbstractListModel {
public:
    explicit ReplacedRows(int count)
        : m_count(count)
    {
    }
    void replace(int count)
    {
        beginResetModel();
        m_count = count;
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_count; }
    QVariant data(const QModelIndex&, int) const override { return {}; }

private:
    int m_count;
};

// A card of wrapped lines in a frame, as the record's cards are, that counts how often it is measured.
class CountedCard : public QFrame {
public:
    CountedCard(const QString& text, int* measures, QWidget* parent)
        : QFrame(parent)
        , m_measures(measures)
        , m_text(new QLabel(text, this))
    {
        m_text->setWordWrap(true);
        (new QVBoxLayout(this))->addWidget(m_text);
    }
    QLabel* text() const { return m_text; }
    int heightForWidth(int width) const override
    {
        ++*m_measures;
        return QFrame::heightForWidth(width);
    }

private:
    int* m_measures;
    QLabel* m_text;
};

} // namespace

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

    // Scrolling over cards already made measures only the ones that come in reach: measuring a card lays out
    // all of its text again, and a drag over hundreds of rows places them at every move. A card whose
    // content changes is measured again, and the rows below it move.
    void madeCardsAreMeasuredOnceUntilTheirContentChanges()
    {
        QStandardItemModel model(200, 1);
        int measures = 0;
        int made = 0;
        QScrollArea page;
        page.setWidgetResizable(true);
        page.resize(400, 600);
        auto* column = new widgets::LazyCardColumn(&model, [&](int row, QWidget* parent) {
            ++made;
            return static_cast<QWidget*>(new CountedCard(
                QStringLiteral("Visit %1: a diagnosis and a prescription long enough to wrap over two lines or more")
                    .arg(row),
                &measures, parent));
        });
        page.setWidget(column);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QScrollBar* bar = page.verticalScrollBar();
        QTRY_VERIFY(column->cardAt(0) && bar->maximum() > 0);
        testing_support::settle(&page);
        const int measuresBefore = measures;
        const int madeBefore = made;
        const int alive = column->cardCount();

        for (int step = 1; step <= 40; ++step) {
            bar->setValue(step * 10);
            QCoreApplication::processEvents();
        }
        testing_support::settle(&page);
        const int measured = measures - measuresBefore;
        QVERIFY2(measured <= 2 * (made - madeBefore) + alive,
            qPrintable(QStringLiteral("%1 measures for %2 cards made, %3 alive")
                           .arg(measured)
                           .arg(made - madeBefore)
                           .arg(alive)));

        int row = 0;
        while (column->rowTop(row) < bar->value())
            ++row;
        auto* card = static_cast<CountedCard*>(column->cardAt(row));
        QVERIFY(card);
        const int height = column->rowHeight(row);
        const int nextTop = column->rowTop(row + 1);
        card->text()->setText(card->text()->text().repeated(6));
        QTRY_VERIFY(column->rowHeight(row) > height);
        QCOMPARE(column->rowTop(row + 1), nextTop + column->rowHeight(row) - height);
    }

    // New rows arrive while a card holds the focus: as the old cards go the focus moves on to another card or
    // the button below the list, and the page scrolls after it. The rows placed then are the new ones: no card
    // is asked for a row the model no longer has (the owner's card maker reads its row from the model).
    void newRowsWhileACardHoldsTheFocus()
    {
        ReplacedRows model(400);
        QList<int> made;
        QList<int> notInModel;
        QScrollArea page;
        page.setFocusPolicy(Qt::NoFocus);
        page.setWidgetResizable(true);
        page.resize(400, 600);
        auto* content = new QWidget;
        auto* below = new QPushButton(QStringLiteral("Below the list"));
        auto* column = new widgets::LazyCardColumn(&model, [&](int row, QWidget* parent) {
            made.append(row);
            if (row >= model.rowCount())
                notInModel.append(row);
            auto* card = new QLineEdit(QStringLiteral("Order %1").arg(row), parent);
            card->setFixedHeight(80);
            return static_cast<QWidget*>(card);
        });
        auto* box = new QVBoxLayout(content);
        box->addWidget(column);
        box->addWidget(below);
        page.setWidget(content);
        page.show();
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTRY_VERIFY(!column->cardAt(20) && column->cardAt(10));
        QTRY_COMPARE(QApplication::activeWindow(), &page);
        QWidget* focused = column->cardAt(made.last());
        focused->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(focused->hasFocus());
        // A turn of its own, with its whole time for making cards.
        QCoreApplication::processEvents();
        made.clear();

        model.replace(3);
        QTRY_VERIFY(column->cardAt(2));
        QCOMPARE(notInModel, QList<int> {});
        QTRY_COMPARE(column->cardCount(), 3);
        QVERIFY(!made.isEmpty());
    }
};

ORVANE_TEST(LazyCardColumnTest)
#include "lazy_card_column_test.moc"
