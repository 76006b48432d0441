#pragma once

#include <QString>

namespace utils {

// True when any character is in the Arabic script blocks (Arabic, Arabic Supplement, Arabic Extended-A,
// the presentation forms): Arabic and both Kurdish scripts. A null text gives false.
bool isRtlText(const QString& text);
// Whether the text reads right to left by its first strong letter: the first Arabic-script character
// gives true, the first ASCII Latin letter before it gives false.
bool startsRtl(const QString& text);

// Whether the text holds a letter of a script with a direction of its own (Latin, Arabic script, ...), not
// only digits, marks and punctuation: such a paragraph takes its direction from its first strong letter.
bool hasStrongLetter(const QString& text);

// A short left-to-right value (a blood group "O+", a code, a time, an amount with its currency) wrapped in
// Unicode isolates, so that the right-to-left text around it can neither reorder it ("+O") nor be reordered
// by it. Screens and printed documents use it alike; an empty text stays empty.
QString isolatedLtr(const QString& text);
// The text as a reader sees it, without the invisible marks and isolates that set its direction.
QString withoutDirectionMarks(const QString& text);

} // namespace utils
