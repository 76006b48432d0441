#include "branding/app_colors.h"
#include "support/test_registry.h"
#include "theme/app_palette.h"
#include "utils/readable_ink.h"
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

    static const QLabel* labelShowing(const widgets::StatCard& card, const QString& text, bool tooltip)
    {
        for (const QLabel* label : card.findChildren<QLabel*>()) {
            if ((tooltip ? label->toolTip() : label->text()) == text)
                return label;
        }
        return nullptr;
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
        QTest::newRow("a year's net profit, six a row at 1280") << 160 << "346,619,400 IQD" << true;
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
            QCOMPARE(QString(shown).replace(QLatin1Char('\n'), QLatin1Char(' ')), figure);
        } else {
            QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
            QVERIFY(shown.size() < figure.size());
        }
    }

    // The palettes' pale accents (sand, light aqua) and the oranges colour figures that must still be read:
    // the figure is drawn at 4.5:1 or better on the card, in the accent itself wherever that reads already.
    void figureReadsOnItsCard()
    {
        for (const theme::AppPalette& palette : theme::AppPalette::all()) {
            AppColors::apply(palette.colors);
            for (const QColor& accent : { AppColors::secondary, QColor(0xE6, 0x51, 0x00), QColor(0xEF, 0x6C, 0x00),
                     AppColors::primary, QColor(0x2E, 0x7D, 0x32) }) {
                widgets::StatCard card(QStringLiteral("Visit fees"), QStringLiteral("125,000 IQD"),
                    QStringLiteral("medical_services"), accent);
                card.resize(190, 200);
                card.show();
                QVERIFY(QTest::qWaitForWindowExposed(&card));
                const QLabel* figure = labelShowing(card, card.value(), true);
                QVERIFY(figure);
                const QColor ink = figure->palette().color(figure->foregroundRole());
                const QString what = palette.id + QLatin1Char(' ') + accent.name() + QStringLiteral(" → ") + ink.name();
                QVERIFY2(utils::contrastRatio(ink, AppColors::cardBackground) >= 4.5, qPrintable(what));
                if (utils::contrastRatio(accent, AppColors::cardBackground) >= 4.5)
                    QCOMPARE(ink.name(), accent.name());
                else if (accent.hslSaturation() > 0)
                    QVERIFY2(std::abs(ink.hslHue() - accent.hslHue()) <= 3, qPrintable(what)); // same hue, darker
            }
        }
        AppColors::apply(theme::paletteById(QStringLiteral("emerald")).colors);
    }

    // A label of two lines (Arabic "collected in this period" on a six-a-row card) keeps its place under the
    // figure: the grid's rows grow for it instead of squeezing the figure under the label.
    void twoLineLabelStaysUnderTheFigure()
    {
        QList<widgets::StatCard*> cards;
        const QString longLabel = QStringLiteral("المحصّل في هذه الفترة المحصّل في هذه الفترة");
        cards << new widgets::StatCard(
            longLabel, QStringLiteral("165,000 IQD"), QStringLiteral("payments"), Qt::darkGreen);
        for (int i = 0; i < 5; ++i)
            cards << new widgets::StatCard(
                QStringLiteral("Fees"), QString::number(i), QStringLiteral("groups"), Qt::darkGreen);
        widgets::StatGrid grid(cards);
        grid.setLayoutDirection(Qt::RightToLeft);
        grid.resize(1118, grid.heightForWidth(1118));
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        const QLabel* figure = labelShowing(*cards.first(), cards.first()->value(), true);
        const QLabel* label = labelShowing(*cards.first(), longLabel, false);
        QVERIFY(figure && label);
        QVERIFY2(label->heightForWidth(label->width()) > QFontMetrics(label->font()).lineSpacing(), "two lines");
        QVERIFY2(figure->height() >= figure->sizeHint().height(),
            qPrintable(QStringLiteral("figure %1 of %2 px").arg(figure->height()).arg(figure->sizeHint().height())));
        QVERIFY(label->geometry().top() >= figure->geometry().bottom());
    }
};

ORVANE_TEST(StatCardTest)
#include "stat_card_test.moc"
