#include "l10n/app_strings.h"
#include "l10n/locale_provider.h"
#include "screens/patient_record/record_rules.h"
#include "screens/patient_record/visit_card.h"
#include "screens/patient_record/visit_timeline.h"
#include "scrolling_page.h"
#include "support/test_registry.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using screens::record::TimelineEntry;
using screens::record::VisitCard;
using screens::record::VisitTimelineModel;
using screens::record::VisitTimelineView;

namespace {

QList<models::Visit> manyVisits(int count)
{
    QList<models::Visit> visits;
    const QDateTime newest(QDate(2026, 6, 30), QTime(10, 0));
    for (int i = 0; i < count; ++i) {
        models::Visit v;
        v.id = QStringLiteral("v%1").arg(i);
        v.patientId = QStringLiteral("p");
        v.date = newest.addSecs(-3600LL * 6 * i);
        v.diagnosis = QStringLiteral("Visit %1: a diagnosis long enough to wrap onto a second line of the card "
                                     "when the card is narrow, as written notes often are.")
                          .arg(i);
        visits.append(v);
    }
    return visits;
}

// The record's history in the record's scrolling page.
struct HistoryPage : ScrollingPage {
    VisitTimelineModel model;
    VisitTimelineView* view = nullptr;
    int made = 0;
    QStringList chosen;

    HistoryPage(const QList<models::Visit>& visits, Qt::LayoutDirection direction)
        : ScrollingPage(direction)
    {
        const l10n::AppStrings& s = *l10n::LocaleProvider::catalogueFor(QStringLiteral("en"));
        model.setEntries(screens::record::timelineEntries(visits, {}));
        view = new VisitTimelineView(
            &model,
            [this, &s](const TimelineEntry& entry, QWidget* parent) -> QWidget* {
                ++made;
                VisitCard::Inputs inputs;
                inputs.strings = &s;
                inputs.isDoctor = true;
                auto* card = new VisitCard(*entry.visit, inputs, parent);
                const QString id = entry.visit->id;
                QObject::connect(card, &VisitCard::actionChosen, card,
                    [this, id](const QString& action) { chosen.append(action + QLatin1Char(':') + id); });
                return card;
            },
            s.showAll(), page);
        show(view);
    }
};

} // namespace

class VisitTimelineTest : public QObject {
    Q_OBJECT

private slots:
    // A thousand visits shown at once make cards only for the rows on the screen and near it; scrolling to
    // the end makes the last ones and lets the first ones go, and a card's menu still acts on its visit.
    void showAllMakesCardsOnlyForTheRowsOnScreen_data() { ScrollingPage::addDirections(); }

    void showAllMakesCardsOnlyForTheRowsOnScreen()
    {
        QFETCH(Qt::LayoutDirection, direction);
        HistoryPage history(manyVisits(1000), direction);
        QVERIFY(QTest::qWaitForWindowExposed(&history.area));
        QTRY_COMPARE(history.view->cardCount(), 3);
        QTest::mouseClick(history.view->showAllButton(), Qt::LeftButton);
        QTRY_VERIFY(history.view->cardAt(0));
        QCoreApplication::processEvents();
        QVERIFY(!history.view->showAllButton()->isVisible());
        QVERIFY2(history.made < 40, qPrintable(QString::number(history.made)));
        QVERIFY(history.view->cardCount() < 30);
        QVERIFY(!history.view->cardAt(999));
        // Every row counts in the page's height, made or not.
        QVERIFY(history.view->height() > 1000 * 60);

        QScrollBar* bar = history.area.verticalScrollBar();
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        bar->setValue(bar->maximum());
        QTRY_VERIFY(history.view->cardAt(999));
        QVERIFY(!history.view->cardAt(0));
        QTRY_VERIFY(history.view->cardCount() < 30);
        QVERIFY2(history.made < 80, qPrintable(QString::number(history.made)));

        auto* last = qobject_cast<VisitCard*>(history.view->cardAt(999));
        QVERIFY(last);
        QCOMPARE(last->visit().id, QStringLiteral("v999"));
        // The card stands at the side away from the rail: the end side of the page's direction.
        const QRect card = last->geometry();
        QVERIFY(direction == Qt::LeftToRight ? card.left() >= 38 : card.right() <= history.view->width() - 38);
        // It is as tall as what it shows, and the row below it starts under it.
        QCOMPARE(card.height(), history.view->rowHeight(999));
        QCOMPARE(card.top(), history.view->rowTop(999));
        QVERIFY(history.view->rowTop(998) + history.view->rowHeight(998) < card.top());

        for (QAction* action : last->menu()->actions()) {
            if (action->data().toString() == QLatin1String("edit"))
                action->trigger();
        }
        QCOMPARE(history.chosen, QStringList { QStringLiteral("edit:v999") });
    }

    // "Show all" taken from the keyboard: the rows shown stay as they are (cards kept, page where it was) and
    // the focus goes on to the first row that came in.
    void showAllKeepsThePlaceAndTheFocus_data() { ScrollingPage::addDirections(); }

    void showAllKeepsThePlaceAndTheFocus()
    {
        QFETCH(Qt::LayoutDirection, direction);
        HistoryPage history(manyVisits(420), direction);
        QVERIFY(QTest::qWaitForWindowExposed(&history.area));
        QTRY_COMPARE(history.view->cardCount(), 3);
        QPushButton* button = history.view->showAllButton();
        history.area.activateWindow();
        button->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(button->hasFocus());
        const QList<QWidget*> shown { history.view->cardAt(0), history.view->cardAt(1), history.view->cardAt(2) };
        const int scrolled = history.area.verticalScrollBar()->value();

        QTest::keyClick(button, Qt::Key_Space);
        QTRY_VERIFY(history.view->cardAt(3));
        QCoreApplication::processEvents();
        QCOMPARE(
            (QList<QWidget*> { history.view->cardAt(0), history.view->cardAt(1), history.view->cardAt(2) }), shown);
        QCOMPARE(history.area.verticalScrollBar()->value(), scrolled);
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused);
        QVERIFY(focused == history.view->cardAt(3) || history.view->cardAt(3)->isAncestorOf(focused));
    }

    // "Show all" pressed in a turn whose time for making cards is already spent: the first new row's card
    // comes a turn later, and the focus waits for it on the history instead of staying there.
    void showAllFocusesTheFirstNewCardMadeLater()
    {
        HistoryPage history(manyVisits(420), Qt::LeftToRight);
        QVERIFY(QTest::qWaitForWindowExposed(&history.area));
        history.area.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &history.area);
        QTRY_COMPARE(history.view->cardCount(), 3);
        history.view->setMakingBudget(std::chrono::milliseconds(0));
        // The same visits again, in this same turn: one card made spends the turn's time.
        history.model.setEntries(screens::record::timelineEntries(manyVisits(420), {}));
        QPushButton* button = history.view->showAllButton();
        button->setFocus(Qt::TabFocusReason);
        QVERIFY(button->hasFocus());
        QTest::keyClick(button, Qt::Key_Space);
        QVERIFY(!history.view->cardAt(3));

        QTRY_VERIFY(history.view->cardAt(3));
        QTRY_VERIFY(QApplication::focusWidget() && history.view->cardAt(3)
            && (QApplication::focusWidget() == history.view->cardAt(3)
                || history.view->cardAt(3)->isAncestorOf(QApplication::focusWidget())));
    }
};

ORVANE_TEST(VisitTimelineTest)
#include "visit_timeline_test.moc"
