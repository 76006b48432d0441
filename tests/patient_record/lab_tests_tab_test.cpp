#include "l10n/app_strings.h"
#include "l10n/locale_provider.h"
#include "screens/patient_record/lab_tests_tab.h"
#include "scrolling_page.h"
#include "support/test_registry.h"
#include "widgets/lazy_card_column.h"

#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using screens::record::LabTestsTab;

namespace {

// Every fourth order done with a result picture, every seventh abnormal.
QList<models::LabTest> manyLabTests(int count)
{
    QList<models::LabTest> tests;
    const QDateTime newest(QDate(2026, 6, 30), QTime(10, 0));
    for (int i = 0; i < count; ++i) {
        models::LabTest t;
        t.id = QStringLiteral("t%1").arg(i);
        t.patientId = QStringLiteral("p");
        t.testName = QStringLiteral("Test %1: a name long enough to wrap in a narrow card").arg(i);
        t.orderedAt = newest.addDays(-i);
        t.isAbnormal = i % 7 == 0;
        if (i % 4 == 0) {
            t.status = models::LabTestStatus::completed;
            t.result = QStringLiteral("12.%1").arg(i);
            t.resultImageUrls = QStringList { QStringLiteral("https://images.test/%1.jpg").arg(i) };
        }
        tests.append(t);
    }
    return tests;
}

// The doctor's tab in the record's scrolling page.
struct LabPage : ScrollingPage {
    LabTestsTab* tab;

    explicit LabPage(Qt::LayoutDirection direction)
        : ScrollingPage(direction)
        , tab(new LabTestsTab(*l10n::LocaleProvider::catalogueFor(QStringLiteral("en")), true, page))
    {
        show(tab);
    }

    template <class Button> void click(int row, const char* name)
    {
        // Cards are made over a few turns, the ones on screen first: wait for this one.
        QTRY_VERIFY(tab->cardAt(row));
        auto* button = tab->cardAt(row)->findChild<Button*>(QLatin1String(name));
        QVERIFY2(button, name);
        QTest::mouseClick(button, Qt::LeftButton);
    }
};

} // namespace

class LabTestsTabTest : public QObject {
    Q_OBJECT

private slots:
    // Hundreds of orders are rows of the model with cards only for the ones on or near the screen; scrolled
    // to the end, the last orders have theirs, the first ones are let go, and each card's buttons still ask
    // for their own order.
    void aLongListMakesCardsOnlyForTheOrdersOnScreen_data() { ScrollingPage::addDirections(); }

    void aLongListMakesCardsOnlyForTheOrdersOnScreen()
    {
        QFETCH(Qt::LayoutDirection, direction);
        LabPage lab(direction);
        QVERIFY(QTest::qWaitForWindowExposed(&lab.area));
        lab.tab->model()->setTests(manyLabTests(600));
        QCOMPARE(lab.tab->model()->rowCount(), 600);
        QTRY_VERIFY(lab.tab->cardAt(0));
        QCoreApplication::processEvents();
        QVERIFY2(lab.tab->cards()->cardCount() < 30, qPrintable(QString::number(lab.tab->cards()->cardCount())));
        QVERIFY(!lab.tab->cardAt(599));
        QVERIFY(lab.tab->cards()->height() > 600 * 80);

        QSignalSpy update(lab.tab, &LabTestsTab::updateResultRequested);
        QSignalSpy upload(lab.tab, &LabTestsTab::uploadRequested);
        QSignalSpy images(lab.tab, &LabTestsTab::imagesRequested);
        lab.click<QToolButton>(1, "labUpdateResult");
        QCOMPARE(update.size(), 1);
        QCOMPARE(update.at(0).at(0).value<models::LabTest>().id, QStringLiteral("t1"));

        QScrollBar* bar = lab.area.verticalScrollBar();
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        bar->setValue(bar->maximum());
        QTRY_VERIFY(lab.tab->cardAt(599));
        QVERIFY(!lab.tab->cardAt(0));
        QTRY_VERIFY(lab.tab->cards()->cardCount() < 30);
        QWidget* last = lab.tab->cardAt(596);
        QVERIFY(last);
        QCOMPARE(last->property("testId").toString(), QStringLiteral("t596"));
        QCOMPARE(last->geometry().height(), lab.tab->cards()->rowHeight(596));
        QVERIFY(lab.tab->cards()->rowTop(595) + lab.tab->cards()->rowHeight(595) < last->geometry().top());

        lab.click<QPushButton>(596, "labViewImages");
        lab.click<QToolButton>(596, "labUpload");
        lab.click<QToolButton>(599, "labUpload");
        QCOMPARE(images.size(), 1);
        QCOMPARE(images.at(0).at(0).value<models::LabTest>().id, QStringLiteral("t596"));
        QCOMPARE(upload.size(), 2);
        QCOMPARE(upload.at(1).at(0).value<models::LabTest>().id, QStringLiteral("t599"));

        // A new list replaces the cards; an empty one shows the empty note.
        lab.tab->model()->setTests(manyLabTests(2));
        QTRY_VERIFY(lab.tab->cardAt(1));
        QVERIFY(!lab.tab->cardAt(2));
        lab.tab->model()->setTests({});
        QTRY_COMPARE(lab.tab->cards()->cardCount(), 0);
        QVERIFY(!lab.tab->cards()->isVisible());
    }
};

ORVANE_TEST(LabTestsTabTest)
#include "lab_tests_tab_test.moc"
