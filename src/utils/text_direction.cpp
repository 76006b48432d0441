#include "utils/text_direction.h"

#include <QList>
#include <QStringView>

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
        if (isArabicScript(c))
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
    return QChar(0x2066) + text + QChar(0x2069); // LEFT-TO-RIGHT ISOLATE ... POP DIRECTIONAL ISOLATE
}

} // namespace utils
