#include "utils/readable_ink.h"

#include <algorithm>
#include <cmath>

namespace utils {

namespace {

double linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c)
{
    const QColor rgb = c.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

// The ink with its lightness stepped one way until it reads at `minimum` (or can go no further); hue and
// saturation stay.
QColor shifted(const QColor& ink, const QColor& background, double minimum, bool darker)
{
    if (!ink.isValid() || !background.isValid() || contrastRatio(ink, background) >= minimum)
        return ink;
    const QColor hsl = ink.toHsl();
    const double hue = hsl.hslHueF();
    const double saturation = hsl.hslSaturationF();
    double lightness = hsl.lightnessF();
    QColor out = ink;
    for (int step = 0; step < 100; ++step) {
        lightness = std::clamp(lightness + (darker ? -0.01 : 0.01), 0.0, 1.0);
        out = QColor::fromHslF(float(hue), float(saturation), float(lightness), ink.alphaF());
        if (contrastRatio(out, background) >= minimum || lightness <= 0.0 || lightness >= 1.0)
            break;
    }
    return out.toRgb();
}

} // namespace

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableInk(const QColor& ink, const QColor& background, double minimum)
{
    // Over a light background the ink goes darker, over a dark one lighter.
    return shifted(ink, background, minimum, luminance(background) > 0.18);
}

QColor readableLightInk(const QColor& ink, const QColor& background, double minimum)
{
    return shifted(ink, background, minimum, false);
}

} // namespace utils
