/*
 * Copies a text while filling its placeholders; values go straight to the output, and only the
 * input is scanned.
 */
#include "l10n/placeholder_fill.h"

namespace l10n {

QString fillPlaceholders(QStringView text, std::initializer_list<std::pair<QStringView, QString>> values)
{
    QString out;
    out.reserve(text.size() + 32);
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] == u'{') {
            bool replaced = false;
            for (const auto& [name, value] : values) {
                const qsizetype end = i + 1 + name.size();
                // The bound test guards text[end]. For "{name}" at i = 0, the name has 4
                // characters, end is 5 and scanning resumes at 6.
                if (end < text.size() && text[end] == u'}' && text.mid(i + 1, name.size()) == name) {
                    out += value;
                    i = end + 1;
                    replaced = true;
                    break;
                }
            }
            if (replaced)
                continue;
        }
        out += text[i];
        ++i;
    }
    return out;
}

} // namespace l10n
