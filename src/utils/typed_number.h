#pragma once

#include <QString>
#include <optional>

namespace l10n {
class AppStrings;
}

namespace utils {

// What a field that takes a number accepts. A value outside [minimum, maximum] is refused, never clamped.
struct NumberRule {
    double minimum = 0;
    double maximum = 0;
    bool whole = false;
    // The value an empty field stands for; none: an empty field is refused, unless the field is optional.
    std::optional<double> whenEmpty = std::nullopt;
    // An empty field stands for no value (a bound, a duration left out): its reading is refused as empty, and the
    // caller takes that as none.
    bool optional = false;
};

// Amounts of money: from 0 to the largest amount the money format shows exactly, decimals allowed.
NumberRule amountRule();
// Whole numbers from minimum to maximum.
NumberRule wholeRule(double minimum, double maximum);
// Decimals (a measurement, a percentage) from minimum to maximum.
NumberRule decimalRule(double minimum, double maximum);

enum class NumberRefusal {
    none,
    empty, // nothing but spaces typed where a value is required
    notANumber, // letters, signs out of place, an exponent, "inf", "nan"
    notWhole, // a fraction where only whole numbers are taken
    outOfRange, // a number the field cannot take (too large to be exact, negative, ...)
};

struct TypedNumber {
    NumberRefusal refusal = NumberRefusal::none;
    double value = 0; // the number read; 0 when refused
    bool ok() const { return refusal == NumberRefusal::none; }
};

// Reads what a person typed in a number field. Accepts Western, Arabic-Indic and Extended Arabic-Indic digits,
// spaces around the text, a leading sign, "." or the Arabic decimal separator for decimals, and "," either
// between groups of three digits ("1,500" is 1500) or, once and with no "." present, as the decimal comma
// ("12,5" is 12.5). Anything else (letters, exponents, "inf", "nan", inner spaces) is not a number.
TypedNumber readTypedNumber(const QString& text, const NumberRule& rule);

// The localised message for a refused reading, naming the field by its label ("Visit price: ..."); empty for
// a reading that was accepted.
QString typedNumberMessage(
    const l10n::AppStrings& strings, const QString& field, const TypedNumber& reading, const NumberRule& rule);

// A stored number as a whole-number field shows it for editing: rounded, halves away from zero, Western digits,
// no group separators, and without overflow: a value beyond any integer type is written out in full (1e23 shows
// as 100000000000000000000000), never as a wrapped integer. Not finite: empty.
QString storedWholeText(double value);

} // namespace utils
