#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <Qt>

class QPainter;
class QRect;
class QRectF;

namespace widgets {

// Icons by their Material name ("medical_services", "arrow_back"), drawn from the embedded Material Icons
// font: the font's ligatures turn the name into its glyph, so any name the font knows works without a table.
// Icons are drawn at the size asked for, so they stay sharp at every screen scale. The font has no tooth:
// kToothIcon is drawn as the dental edition's logo draws it, by the same painter for every tooth icon.
class IconProvider {
public:
    static constexpr const char* kToothIcon = "tooth";

    // color: AppColors::onSurface at the call when not given.
    static QIcon icon(const QString& name, const QColor& color = QColor(), int size = 24);
    // The same glyph mirrored left to right.
    static QIcon mirroredIcon(const QString& name, const QColor& color = QColor(), int size = 24);
    // Mirrored only when the icon points (arrows, chevrons, send, ...) and the layout runs right to left.
    static QIcon icon(const QString& name, const QColor& color, int size, Qt::LayoutDirection direction);

    // Whether the icon points along the reading direction and so flips in right-to-left layouts.
    static bool pointsAlongText(const QString& name);
    // Whether the font turns the name into one glyph (an unknown name would otherwise show as letters).
    static bool isKnown(const QString& name);

    // Paints the tooth of the dental logo, its outline filled with color, centred in rect.
    static void paintTooth(QPainter* painter, const QRectF& rect, const QColor& color);

    // Paints the glyph centred in rect, size taken from the rect's smaller side; nothing for unknown names.
    static void paint(
        QPainter* painter, const QRect& rect, const QString& name, const QColor& color, bool mirrored = false);
};

} // namespace widgets
