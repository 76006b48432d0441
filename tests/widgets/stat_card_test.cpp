#include "support/test_registry.h"
#include "widgets/stat_card.h"

#include <QLabel>
#include <QTest>

// A card's figure is read as a number: cut to "165,0…" it reads as another one. It gets smaller to fit
// its card before it is ever cut.
class StatCardTest : public QObject {
    Q_OBJECT

    static QString shownFigure(const widgets::StatCard& card)
    {
        for (const QLabel* label : card.findChildren<QLabel*>()) {
            if (label->toolTip() == card.value())
                return label->text();
        }
        return QStringLiteral("<none>");
    }

private slots:
    void figureFitsItsCard_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("figure");
        QTest::addColumn<bool>("whole");
        QTest::newRow("six a row on a wide page") << 175 << "165,000 IQD" << true;
        QTest::newRow("compact") << 150 << "150,000 IQD" << true;
        QTest::newRow("a count") << 175 << "5" << true;
        QTest::newRow("too long even small") << 120 << "1,234,567,890,123,456 IQD" << false;
    }
    void figureFitsItsCard()
    {
        QFETCH(int, width);
        QFETCH(QString, figure);
        QFETCH(bool, whole);
        widgets::StatCard card(QStringLiteral("Revenue"), figure, QStringLiteral("trending_up"), Qt::darkGreen);
        card.resize(width, 200);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        const QString shown = shownFigure(card);
        if (whole) {
            QCOMPARE(shown, figure);
        } else {
            QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
            QVERIFY(shown.size() < figure.size());
        }
    }
};

ORVANE_TEST(StatCardTest)
#include "stat_card_test.moc"
