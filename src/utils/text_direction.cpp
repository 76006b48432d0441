#include "utils/text_direction.h"

#include <QList>
#include <QStringView>
#include <algorithm>

namespace utils {

namespace {

bool isArabicScript(char32_t c)
{
    return (c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) || (c >= 0x08A0 && c <= 0x08FF)
        || (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFC);
}

bool isAsciiLetter(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

bool isRtlText(const QString& text)
{
    for (const char32_t c : QStringView(text).toUcs4()) {
        // The Arabic comma joins lists in every language (the printed reports' rows): alone it does not make
        // an English row right-to-left, which would move a leading amount to the row's end.
        if (isArabicScript(c) && c != 0x060C)
            return true;
    }
    return false;
}

bool startsRtl(const QString& text)
{
    for (const char32_t c : QStringView(text).toUcs4()) {
        if (isArabicScript(c))
            return true;
        if (isAsciiLetter(c))
            return false;
    }
    return isRtlText(text);
}

QString isolatedLtr(const QString& text)
{
    if (text.isEmpty())
        return text;
    // The left-to-right marks inside keep the order where the isolates are not honoured (Qt's own text layout
    // treats them as plain neutral characters, which shows "O+" as "+O" in a right-to-left line).
    // LEFT-TO-RIGHT ISOLATE, LEFT-TO-RIGHT MARK ... LEFT-TO-RIGHT MARK, POP DIRECTIONAL ISOLATE
    static const QString open = QStringLiteral("\u2066\u200E");
    static const QString close = QStringLiteral("\u200E\u2069");
    if (text.startsWith(open) && text.endsWith(close))
        return text; // already one run: an amount comes isolated from formatCurrencyAmount, and callers isolate it again
    return open + text + close;
}

QString withoutDirectionMarks(const QString& text)
{
    QString plain = text;
    plain.removeIf([](QChar c) {
        const char16_t u = c.unicode();
        return u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
    });
    return plain;
}

bool hasStrongLetter(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        const QChar::Direction d = c.direction();
        return d == QChar::DirL || d == QChar::DirR || d == QChar::DirAL;
    });
}

} // namespace utils
