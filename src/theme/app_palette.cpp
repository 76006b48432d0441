/*
 * Holds the built-in colour palettes in one table, built on first use, and finds a palette by its
 * id and the translated name for it. The first entry doubles as the fallback of the look-up and
 * emerald is the fallback of the label, so emerald has to stay first for the two to agree.
 */
#include "theme/app_palette.h"

#include "l10n/app_strings.h"

namespace theme {
namespace {

// The ten colours fill PaletteColors by position and share one type, so swapping two arguments
// still compiles; their order must match that struct's fields.
AppPalette make(const char* id, QRgb primary, QRgb secondary, QRgb surface, QRgb cardBackground, QRgb inputFill,
    QRgb divider, QRgb onPrimary, QRgb onSecondary, QRgb onSurface, QRgb sidebarHover)
{
    // The table writes colours as 0xRRGGBB; 0x063130 becomes 0xFF063130 here, fully opaque.
    const auto opaque = [](QRgb rgb) { return QColor::fromRgb(rgb | 0xFF000000u); };
    return { QString::fromLatin1(id),
        { opaque(primary), opaque(secondary), opaque(surface), opaque(cardBackground), opaque(inputFill),
            opaque(divider), opaque(onPrimary), opaque(onSecondary), opaque(onSurface), opaque(sidebarHover) } };
}

} // namespace

const QList<AppPalette>& AppPalette::all()
{
    static const QList<AppPalette> palettes {
        make("emerald", 0x063130, 0xB6AB91, 0xE8E1CE, 0xF5F1E8, 0xF7F4EC, 0xC8BFA8, 0xE8E1CE, 0x063130, 0x063130,
            0x0A4A48),
        make("ocean", 0x0D3B66, 0x9BB8CD, 0xE4EAF0, 0xF2F5F8, 0xF5F8FA, 0xB5C4D2, 0xE4EAF0, 0x0D3B66, 0x12314D,
            0x14507F),
        make(
            "teal", 0x00695C, 0x9CC5B0, 0xE3EEE8, 0xF1F7F3, 0xF4F9F6, 0xB4CFC0, 0xE3EEE8, 0x00463D, 0x0D3B33, 0x00857A),
        make("purple", 0x472D66, 0xB4A6C8, 0xEAE5F0, 0xF5F2F8, 0xF7F5FA, 0xC7BBD6, 0xEAE5F0, 0x362052, 0x32224A,
            0x5C3B85),
        make("burgundy", 0x7A1F3D, 0xC9A9A6, 0xF0E6E4, 0xF8F1F0, 0xFAF4F3, 0xD6BDBA, 0xF0E6E4, 0x5C172E, 0x4A1626,
            0x97294D),
        make("dental", 0x0B4F6C, 0x5FBFC4, 0xE6EEF2, 0xF4F8FA, 0xF7FAFC, 0xB9CDD8, 0xEAF4F7, 0x063A4F, 0x0B3A4D,
            0x116A8E),
    };
    return palettes;
}

QString AppPalette::label(const l10n::AppStrings& strings) const
{
    if (id == QLatin1String("ocean"))
        return strings.paletteOcean();
    if (id == QLatin1String("teal"))
        return strings.paletteTeal();
    if (id == QLatin1String("purple"))
        return strings.palettePurple();
    if (id == QLatin1String("burgundy"))
        return strings.paletteBurgundy();
    if (id == QLatin1String("dental"))
        return strings.paletteDental();
    // Emerald and unknown ids both end here, so a new palette needs its own branch above or it is
    // listed as emerald.
    return strings.paletteEmerald();
}

const AppPalette& paletteById(const QString& id)
{
    // The returned reference points into this static table, so it stays valid after the call.
    const QList<AppPalette>& palettes = AppPalette::all();
    for (const AppPalette& palette : palettes) {
        if (palette.id == id)
            return palette;
    }
    return palettes.first();
}

} // namespace theme
