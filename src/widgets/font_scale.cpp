/*
 * Multiplies the size a font was set by, pixels or points; a pixel size is rounded and never falls
 * below 1.
 */
#include "widgets/font_scale.h"

#include <QtMath>
#include <algorithm>

namespace widgets {

QFont scaledFont(QFont font, qreal factor)
{
    if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, qRound(font.pixelSize() * factor)));
    else if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

} // namespace widgets
