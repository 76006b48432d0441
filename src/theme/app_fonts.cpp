/*
 * Registers the fonts embedded under :/fonts with Qt and names the families the theme uses; each
 * name must match the family stated inside a font file for that font to be found.
 */
#include "theme/app_fonts.h"

#include <QDir>
#include <QFontDatabase>

namespace theme {

void AppFonts::registerAll()
{
    static bool done = false;
    if (done)
        return;
    // Set before the loop, so a font that fails is not tried again.
    done = true;
    const QStringList files = QDir(QStringLiteral(":/fonts")).entryList(QDir::Files);
    for (const QString& file : files) {
        if (QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/") + file) < 0)
            qWarning().noquote() << "[fonts] could not load:" << file;
    }
}

QString AppFonts::arabicFamily()
{
    return QStringLiteral("Noto Sans Arabic");
}

QString AppFonts::latinFamily()
{
    return QStringLiteral("Inter");
}

QString AppFonts::documentFamily()
{
    return QStringLiteral("Noto Naskh Arabic");
}

QString AppFonts::iconFamily()
{
    return QStringLiteral("Material Icons");
}

} // namespace theme
