#pragma once

#include <QColor>

namespace utils {

// The contrast text is made to reach: the 4.5:1 of the contrast rule, with room for the paler edge pixels of
// small letters.
constexpr double kTextContrast = 4.8;

// How far apart two colours read, as the ratio of their relative luminances (1 = the same, 21 = black on white).
double contrastRatio(const QColor& a, const QColor& b);

// The colour for text drawn in `ink` over `background`: `ink` itself when it already reads at `minimum` or
// better, else the same hue made darker (or lighter, over a dark background) just far enough. Pale accents of
// a palette (a sand, a light aqua) then still colour a figure without leaving it unreadable.
QColor readableInk(const QColor& ink, const QColor& background, double minimum = 4.5);

// The same for light text on a dark ground whose lighter shades (a hover colour) come near the middle, where
// readableInk would turn the ink dark: only ever made lighter, up to white when nothing short of it reads.
QColor readableLightInk(const QColor& ink, const QColor& background, double minimum = 4.5);

} // namespace utils
