/*
 * Fixes how a typed number is judged: a text and a rule go into readTypedNumber, which gives back
 * a refusal and a value, and typedNumberMessage turns that refusal into a sentence about the
 * field. The table tries texts against amount, optional amount, whole-day and signed decimal
 * rules; a refused text is expected to carry the value 0. A separate slot checks the text form of
 * large, fractional and infinite doubles.
 */
#include "l10n/app_strings.h"
#include "support/test_registry.h"
#include "utils/money_format.h"
#include "utils/typed_number.h"

#include <QTest>

using utils::NumberRefusal;
using utils::NumberRule;

// The two declarations let the types travel in a QVariant, which is how QTest hands the table's
// columns to QFETCH.
Q_DECLARE_METATYPE(utils::NumberRule)
Q_DECLARE_METATYPE(utils::NumberRefusal)

class TypedNumberTest : public QObject {
    Q_OBJECT
private slots:
    void reading_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<NumberRule>("rule");
        QTest::addColumn<NumberRefusal>("refusal");
        QTest::addColumn<double>("value");
        const NumberRule amount = utils::amountRule();
        const NumberRule days = utils::wholeRule(0, 3650);
        NumberRule optionalAmount = amount;
        // Blank text then reads as 0 in place of being refused; text that is not a number is still
        // refused.
        optionalAmount.whenEmpty = 0;
        const NumberRule signedDecimal = utils::decimalRule(-1000, 1000);
        const auto row = [](const char* name, const QString& text, const NumberRule& rule, NumberRefusal refusal,
                             double value) { QTest::newRow(name) << text << rule << refusal << value; };
        row("plain", "1500", amount, NumberRefusal::none, 1500);
        row("spaces around", "  42 ", amount, NumberRefusal::none, 42);
        row("decimal point", "12.25", amount, NumberRefusal::none, 12.25);
        // One comma with a single digit after it is a decimal mark, while commas that set off
        // groups of three, as in the next row, are dropped.
        row("decimal comma", "12,5", amount, NumberRefusal::none, 12.5);
        row("grouped thousands", "1,250,000", amount, NumberRefusal::none, 1250000);
        row("arabic-indic", QStringLiteral("١٢٣"), amount, NumberRefusal::none, 123);
        row("extended arabic-indic", QStringLiteral("۱۲۳"), amount, NumberRefusal::none, 123);
        row("arabic decimal separator", QStringLiteral("٣٦٫٥"), signedDecimal, NumberRefusal::none, 36.5);
        row("direction marks", QStringLiteral("\u200F١٢\u200F"), amount, NumberRefusal::none, 12);
        row("leading point", ".5", amount, NumberRefusal::none, 0.5);
        row("negative where allowed", "-2.5", signedDecimal, NumberRefusal::none, -2.5);
        // This is 2^53: up to it a double holds each whole number exactly, beyond it neighbours
        // start to collapse (2^53 + 1 rounds back to 2^53).
        row("largest exact amount", "9007199254740992", amount, NumberRefusal::none, utils::kLargestExactAmount);
        row("empty, required", "", amount, NumberRefusal::empty, 0);
        row("spaces, required", "   ", amount, NumberRefusal::empty, 0);
        row("empty, with a default", " ", optionalAmount, NumberRefusal::none, 0);
        row("letters", "abc", amount, NumberRefusal::notANumber, 0);
        row("letters after digits", "12abc", amount, NumberRefusal::notANumber, 0);
        row("letters, with a default", "abc", optionalAmount, NumberRefusal::notANumber, 0);
        // Exponent notation is refused as such, whether its value would overflow a double like
        // this one or fit easily like 1e3.
        row("exponent", "1e309", amount, NumberRefusal::notANumber, 0);
        row("small exponent", "1e3", amount, NumberRefusal::notANumber, 0);
        row("inf", "inf", amount, NumberRefusal::notANumber, 0);
        row("nan", "nan", amount, NumberRefusal::notANumber, 0);
        row("hex", "0x10", amount, NumberRefusal::notANumber, 0);
        row("inner space", "1 500", amount, NumberRefusal::notANumber, 0);
        row("two points", "1.2.3", amount, NumberRefusal::notANumber, 0);
        row("bad grouping", "1,50,0", amount, NumberRefusal::notANumber, 0);
        row("sign alone", "-", amount, NumberRefusal::notANumber, 0);
        row("negative amount", "-1", amount, NumberRefusal::outOfRange, 0);
        row("beyond exact amounts", "99999999999999999999999", amount, NumberRefusal::outOfRange, 0);
        // 400 nines overflow a double, whose largest value is about 1.8e308, yet the text is well
        // formed, so the refusal is about range.
        row("beyond any double", QString(400, QLatin1Char('9')), amount, NumberRefusal::outOfRange, 0);
        row("fraction of a day", "12,5", days, NumberRefusal::notWhole, 0);
        row("too many days", "4000", days, NumberRefusal::outOfRange, 0);
        row("whole days", QStringLiteral("١٤"), days, NumberRefusal::none, 14);
    }

    void reading()
    {
        QFETCH(QString, text);
        QFETCH(NumberRule, rule);
        QFETCH(NumberRefusal, refusal);
        QFETCH(double, value);
        const utils::TypedNumber read = utils::readTypedNumber(text, rule);
        QCOMPARE(read.refusal, refusal);
        // QCOMPARE allows doubles a tiny relative difference, so this checks the value closely,
        // not bit by bit.
        QCOMPARE(read.value, value);
    }

    // Every refusal names the field, in each language; the range shows its bounds in the money format.
    void messagesNameTheField()
    {
        const NumberRule amount = utils::amountRule();
        for (l10n::Language language :
            { l10n::Language::En, l10n::Language::Ar, l10n::Language::Ckb, l10n::Language::Ku }) {
            const l10n::AppStrings strings(language);
            const QString field = strings.visitPrice();
            // These give one refusal each: empty, notANumber and outOfRange.
            for (const char* text : { "", "abc", "-1" }) {
                const QString message
                    = utils::typedNumberMessage(strings, field, utils::readTypedNumber(text, amount), amount);
                QVERIFY2(message.contains(field), qPrintable(message));
            }
            const QString range
                = utils::typedNumberMessage(strings, field, utils::readTypedNumber("-1", amount), amount);
            // The rule's upper bound appears with Western digits and comma groups in all four
            // languages.
            QVERIFY2(range.contains(QStringLiteral("9,007,199,254,740,992")), qPrintable(range));
            QVERIFY(utils::typedNumberMessage(strings, field, utils::readTypedNumber("5", amount), amount).isEmpty());
        }
    }

    void storedWholeNumbersDoNotWrap()
    {
        // 1e23 is past the 64-bit integer range, about 9.2e18 either way, as is the next value.
        // The nearest double is really 99999999999999991611392, and the expected text is its short
        // decimal form filled up with zeros.
        QCOMPARE(utils::storedWholeText(1e23), QStringLiteral("100000000000000000000000"));
        QCOMPARE(utils::storedWholeText(-9.3e18), QStringLiteral("-9300000000000000000"));
        // Halves round away from zero here; rounding to even would give 12.
        QCOMPARE(utils::storedWholeText(12.5), QStringLiteral("13"));
        // Rounds to zero without leaving a minus sign.
        QCOMPARE(utils::storedWholeText(-0.2), QStringLiteral("0"));
        QCOMPARE(utils::storedWholeText(qInf()), QString());
    }
};

ORVANE_TEST(TypedNumberTest)
#include "typed_number_test.moc"
