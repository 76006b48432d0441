/*
 * Trims typed text, and maps a keyboard's own digits and separators to Western ones character for
 * character, which keeps the text's length.
 */
#include "utils/typed_text.h"

namespace utils {

std::optional<QString> trimmedOrNone(const QString& text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

QString westernDigits(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        // Digits run in order within each block: U+0663 is 3 past U+0660 and becomes '3'.
        if (u >= 0x0660 && u <= 0x0669)
            c = QChar(u'0' + (u - 0x0660));
        else if (u >= 0x06F0 && u <= 0x06F9)
            c = QChar(u'0' + (u - 0x06F0));
        else if (u == 0x066B)
            c = QChar(u'.');
        else if (u == 0x066C)
            c = QChar(u',');
    }
    return out;
}

} // namespace utils
