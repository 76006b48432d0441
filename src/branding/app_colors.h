#pragma once

#include <QColor>

// The ten colours a palette defines, in the palette's own order. The theme's palettes hand these to
// AppColors::apply; everything else AppColors holds is derived from them.
struct PaletteColors {
    QColor primary;
    QColor secondary;
    QColor surface;
    QColor cardBackground;
    QColor inputFill;
    QColor divider;
    QColor onPrimary;
    QColor onSecondary;
    QColor onSurface;
    QColor sidebarHover;
};

// The application's named colours, process-wide, read by screens when they are built. apply() only
// replaces the values: whoever owns the palette choice triggers the rebuild that shows them.
class AppColors {
public:
    static inline QColor primary = QColor::fromRgba(0xFF063130);
    static inline QColor secondary = QColor::fromRgba(0xFFB6AB91);
    static inline QColor surface = QColor::fromRgba(0xFFE8E1CE);
    static inline QColor onPrimary = QColor::fromRgba(0xFFE8E1CE);
    static inline QColor onSecondary = QColor::fromRgba(0xFF063130);
    static inline QColor onSurface = QColor::fromRgba(0xFF063130);
    static inline QColor divider = QColor::fromRgba(0xFFC8BFA8);
    // Secondary text (captions, counts, labels beside figures): set below the main text, yet read at 4.5:1 on
    // the page, its cards and the workspace's darker cards.
    static inline QColor mutedText = QColor::fromRgba(0xCC063130);
    static inline QColor cardBackground = QColor::fromRgba(0xFFF5F1E8);
    static inline QColor inputFill = QColor::fromRgba(0xFFF7F4EC);
    static inline QColor workspaceCard = QColor::fromRgba(0xFFD5CEBB);
    static inline QColor shadow = QColor::fromRgba(0x1A063130);
    static inline QColor waiting = QColor::fromRgba(0xFFB6AB91);
    static inline QColor sidebarBackground = QColor::fromRgba(0xFF063130);
    // The chosen item's colour: the palette's accent, made light enough to read as text on the dark sidebar.
    static inline QColor sidebarActiveItem = QColor::fromRgba(0xFFC3B9A0);
    // The other rows' colour: the light text dimmed, yet reading on the sidebar; and on the hover colour, under the
    // pointer (an unchosen workspace tab, the role badge stand on that colour too).
    static inline QColor sidebarInactiveItem = QColor::fromRgba(0xFF909C91);
    static inline QColor sidebarHoveredItem = QColor::fromRgba(0xFFA8B9AF);
    static inline QColor sidebarHover = QColor::fromRgba(0xFF0A4A48);

    // Status inks, the same in every palette: each reads at 4.5:1 on the light grounds as text, and carries
    // white text at 4.5:1 as a fill.
    static constexpr QRgb kSuccessInk = 0xFF1B5E20; // done, paid, saved, in the room
    static constexpr QRgb kErrorInk = 0xFF9C1C1C; // failed, refused, owed, to remove
    static constexpr QRgb kWarningInk = 0xFF8A3700; // pending, unsaved, due
    static constexpr QRgb kInProgressInk = 0xFFA04000; // under way
    static constexpr QRgb kInfoInk = 0xFF0D47A1; // a plain notice, a link-like action
    static inline const QColor successInk = QColor::fromRgba(kSuccessInk);
    static inline const QColor errorInk = QColor::fromRgba(kErrorInk);
    static inline const QColor warningInk = QColor::fromRgba(kWarningInk);
    static inline const QColor inProgressInk = QColor::fromRgba(kInProgressInk);
    static inline const QColor infoInk = QColor::fromRgba(kInfoInk);

    static void apply(const PaletteColors& palette);

    // How much of the text colour secondary text keeps.
    static constexpr double kMutedInk = 0.8;


    // The colour with the given opacity (0..1), the alpha rounded to the nearest step of 255.
    static QColor withOpacity(const QColor& color, double opacity);
    // An opaque colour: the translucent foreground laid over the opaque background.
    static QColor compositeOver(const QColor& foreground, const QColor& background);
};
