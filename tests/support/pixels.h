#pragma once

#include "utils/readable_ink.h"

#include <QColor>
#include <QImage>
#include <QWidget>

namespace testing_support {

// How many pixels of the widget, as it paints itself, are drawn in (nearly) the given colour: a focus ring or a
// frame that shows adds them, one that does not adds none.
inline int pixelsLike(QWidget* widget, const QColor& colour)
{
    const QImage image = widget->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += utils::contrastRatio(image.pixelColor(x, y), colour) < 1.3;
    }
    return count;
}

} // namespace testing_support
