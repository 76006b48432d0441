/*
 * Escapes a text one UTF-16 unit at a time and writes it with a fixed prefix as one flushed line.
 */
#include "directory_log.h"

#include <QTextStream>

namespace directory_log {

QString escaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Doubling the backslash keeps a typed \n, logged as \\n, apart from a real line break,
        // logged as \n. An escape character (0x1b) comes out as \x1b.
        if (u == u'\\')
            out += QStringLiteral("\\\\");
        else if (u == u'\n')
            out += QStringLiteral("\\n");
        else if (u == u'\r')
            out += QStringLiteral("\\r");
        else if (u == u'\t')
            out += QStringLiteral("\\t");
        else if (u < 0x20 || (u >= 0x7f && u < 0xa0))
            out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        else if (u == 0x2028 || u == 0x2029 || u == 0x85)
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

void line(const QString& text, bool toStandardError)
{
    QTextStream(toStandardError ? stderr : stdout) << "orvane-directory: " << escaped(text) << Qt::endl;
}

} // namespace directory_log
