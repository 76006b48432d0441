#pragma once

#include <QString>

namespace utils {

// True when any character is in the Arabic script blocks (Arabic, Arabic Supplement, Arabic Extended-A,
// the presentation forms): Arabic and both Kurdish scripts. A null text gives false.
bool isRtlText(const QString& text);
// Whether the text reads right to left by its first strong letter: the first Arabic-script character
// gives true, the first ASCII Latin letter before it gives false.
bool startsRtl(const QString& text);

} // namespace utils
