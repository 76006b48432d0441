#pragma once

#include <QFont>

namespace widgets {

// The font made larger or smaller by a factor, whether it was sized in points or in pixels: the
// application's text scale sets pixel sizes, and scaling a point size of such a font does nothing.
QFont scaledFont(QFont font, qreal factor);

} // namespace widgets
