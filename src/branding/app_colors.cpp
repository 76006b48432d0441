/*
 * Copies a palette's colours into the process-wide set and derives the rest by fading a colour,
 * laying a translucent one over a ground, or adjusting an ink to read on its ground. Derived
 * values are worked out from the palette passed in, not from the fields being assigned, so the
 * order of the assignments does not matter.
 */
#include "branding/app_colors.h"

#include "utils/readable_ink.h"

#include <cmath>

void AppColors::apply(const PaletteColors& palette)
{
    primary = palette.primary;
    secondary = palette.secondary;
    surface = palette.surface;
    onPrimary = palette.onPrimary;
    onSecondary = palette.onSecondary;
    onSurface = palette.onSurface;
    divider = palette.divider;
    mutedText = withOpacity(palette.onSurface, kMutedInk);
    cardBackground = palette.cardBackground;
    inputFill = palette.inputFill;
    workspaceCard = compositeOver(withOpacity(palette.primary, 0.13), palette.surface);
    shadow = withOpacity(palette.primary, 0.1);
    waiting = palette.secondary;
    sidebarBackground = palette.primary;
    sidebarActiveItem = utils::readableInk(palette.secondary, palette.sidebarHover, utils::kTextContrast);
    // The other rows: the light text dimmed to 60 % over the sidebar, as flat colours lightened just far enough
    // to read, at rest on the sidebar and under the pointer on the hover colour.
    const auto dimmedOver = [&](const QColor& ground) {
        return utils::readableLightInk(compositeOver(withOpacity(palette.onPrimary, 0.6), ground), ground,
            utils::kTextContrast);
    };
    sidebarInactiveItem = dimmedOver(palette.primary);
    sidebarHoveredItem = dimmedOver(palette.sidebarHover);
    sidebarHover = palette.sidebarHover;
}

QColor AppColors::withOpacity(const QColor& color, double opacity)
{
    QColor result = color;
    // Opacity 0.1 gives 25.5, rounded to alpha 26; the colour's earlier alpha is replaced, not
    // multiplied.
    result.setAlpha(int(std::lround(std::clamp(opacity, 0.0, 1.0) * 255)));
    return result;
}

QColor AppColors::compositeOver(const QColor& foreground, const QColor& background)
{
    const int alpha = foreground.alpha();
    const int inverse = 255 - alpha;
    // The weights add up to 255, so a channel stays in range; the division truncates. At alpha
    // 153, 232 over 6 gives 36108 / 255, so 141.
    const auto channel = [&](int fg, int bg) { return (alpha * fg + inverse * bg) / 255; };
    return QColor(channel(foreground.red(), background.red()), channel(foreground.green(), background.green()),
                  channel(foreground.blue(), background.blue()));
}
