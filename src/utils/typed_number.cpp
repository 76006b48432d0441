/*
 * Turns what a person typed in a number field into a double or a reason for refusing it, and words
 * that reason for the screen. plainDecimal() settles digits, sign and separators and hands on a
 * plain form such as "-1500.25", which the C locale parses whatever the screen's language;
 * readTypedNumber() then holds the parsed value to the caller's rule. typedNumberMessage() has to
 * be given that same rule, since the out-of-range message quotes its bounds.
 */
#include "utils/typed_number.h"

#include "l10n/app_strings.h"
#include "utils/money_format.h"
#include "utils/typed_text.h"

#include <QLocale>
#include <cmath>

namespace utils {

namespace {

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Groups of three after the first (of one to three digits): "1,500", "12,345,678".
bool isGrouped(QStringView digits)
{
    // "1,500" splits into "1" and "500" and passes; ",500" has an empty first group and "1500,000"
    // a first group of four, so both fail. Text without a comma is a single group and fails too.
    const auto groups = digits.split(QLatin1Char(','));
    if (groups.size() < 2 || groups.first().isEmpty() || groups.first().size() > 3)
        return false;
    for (qsizetype i = 1; i < groups.size(); ++i) {
        if (groups.at(i).size() != 3)
            return false;
    }
    return true;
}

// The typed text as "[-]digits[.digits]", or none when it is not a number as people write one.
std::optional<QString> plainDecimal(const QString& typed)
{
    QString text = westernDigits(typed);
    // Direction marks an RTL keyboard may leave around the digits.
    text.remove(QChar(0x200E)).remove(QChar(0x200F)).remove(QChar(0x061C));
    text = text.trimmed();
    QString sign;
    if (text.startsWith(QLatin1Char('-')) || text.startsWith(QChar(0x2212)) || text.startsWith(QLatin1Char('+'))) {
        if (!text.startsWith(QLatin1Char('+')))
            sign = QStringLiteral("-");
        // Only one sign is taken off: a second one, or a space between the sign and the digits,
        // stays in the text and is refused by the loop below.
        text.remove(0, 1);
    }
    for (QChar c : std::as_const(text)) {
        if (!isDigit(c) && c != QLatin1Char('.') && c != QLatin1Char(','))
            return std::nullopt;
    }
    if (text.count(QLatin1Char('.')) > 1)
        return std::nullopt;
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    QString whole = point < 0 ? text : text.left(point);
    QString fraction = point < 0 ? QString() : text.mid(point + 1);
    if (fraction.contains(QLatin1Char(',')))
        return std::nullopt;
    if (whole.contains(QLatin1Char(','))) {
        if (isGrouped(whole)) {
            whole.remove(QLatin1Char(','));
        } else if (point < 0 && whole.count(QLatin1Char(',')) == 1) {
            // A lone comma that groups nothing is the decimal comma: "12,5" becomes 12 and 5, ",5"
            // an empty whole part and 5. With a point present, as in "1,50.2", the text is refused
            // instead.
            const qsizetype comma = whole.indexOf(QLatin1Char(','));
            fraction = whole.mid(comma + 1);
            whole = whole.left(comma);
        } else {
            return std::nullopt;
        }
    }
    if (whole.isEmpty() && fraction.isEmpty())
        return std::nullopt;
    QString plain = sign + (whole.isEmpty() ? QStringLiteral("0") : whole);
    if (!fraction.isEmpty())
        plain += QLatin1Char('.') + fraction;
    return plain;
}

TypedNumber refused(NumberRefusal why)
{
    return { why, 0 };
}

QString boundText(double bound, bool whole)
{
    return whole || bound == std::floor(bound) ? formatMoneyAmount(bound) : plainNumberText(bound);
}

} // namespace

NumberRule amountRule()
{
    return { 0, kLargestExactAmount, false };
}

NumberRule wholeRule(double minimum, double maximum)
{
    return { minimum, maximum, true };
}

NumberRule decimalRule(double minimum, double maximum)
{
    return { minimum, maximum, false };
}

TypedNumber readTypedNumber(const QString& text, const NumberRule& rule)
{
    // Cleaned here as well as in plainDecimal(), so that a field holding nothing but direction
    // marks counts as empty and not as a bad number.
    if (!trimmedOrNone(westernDigits(text).remove(QChar(0x200E)).remove(QChar(0x200F)).remove(QChar(0x061C)))) {
        if (rule.whenEmpty)
            return { NumberRefusal::none, *rule.whenEmpty };
        return refused(NumberRefusal::empty);
    }
    const std::optional<QString> plain = plainDecimal(text);
    if (!plain)
        return refused(NumberRefusal::notANumber);
    bool ok = false;
    double value = QLocale::c().toDouble(*plain, &ok);
    // Only digits got here: a failed conversion is a number too long for any double.
    if (!ok || !std::isfinite(value))
        return refused(NumberRefusal::outOfRange);
    if (value == 0)
        value = 0; // no "-0"
    // Checked before the range, so 2.5 in a whole-number field from 5 to 10 is reported as not
    // whole.
    if (rule.whole && value != std::floor(value))
        return refused(NumberRefusal::notWhole);
    if (value < rule.minimum || value > rule.maximum)
        return refused(NumberRefusal::outOfRange);
    return { NumberRefusal::none, value };
}

QString typedNumberMessage(
    const l10n::AppStrings& strings, const QString& field, const TypedNumber& reading, const NumberRule& rule)
{
    switch (reading.refusal) {
    case NumberRefusal::none:
        return QString();
    case NumberRefusal::empty:
        return strings.numberRequired(field);
    case NumberRefusal::notANumber:
        return strings.numberNotValid(field);
    case NumberRefusal::notWhole:
        return strings.numberNotWhole(field);
    case NumberRefusal::outOfRange:
        return strings.numberOutOfRange(
            field, boundText(rule.minimum, rule.whole), boundText(rule.maximum, rule.whole));
    }
    return QString();
}

QString storedWholeText(double value)
{
    if (!std::isfinite(value))
        return QString();
    // -0.4 rounds to a negative zero, which the comparison below turns into a plain 0 so that no
    // sign is shown.
    const double whole = std::round(value); // halves away from zero
    // The shortest digits that read back as the stored number: 1e23 is "1" and 23 zeros, not its binary value.
    return QLocale::c().toString(whole == 0 ? 0.0 : whole, 'f', QLocale::FloatingPointShortest);
}

} // namespace utils
