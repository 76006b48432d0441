#pragma once
// The strokes of a handwriting paper painted as ink: on the pad on screen, into its exported picture, and
// into a picture made from the stored points alone, for a drawing whose uploaded picture never came to be
// (a save finished from the journal after the program stopped) — the record and the printed visit show it.

#include "models/visit.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRgb>
#include <QSize>

class QPainter;

namespace services {

inline constexpr QRgb kHandwritingInk = 0xFF1A1A1A;

// One point of a drawing in pixels of the surface it is painted on.
struct InkPoint {
    QPointF position;
    bool move = false; // continues the stroke; false begins one
    double pressure = 1;
    friend bool operator==(const InkPoint&, const InkPoint&) = default;
};

// Each stroke as joined segments of the pen width (times the point's pressure); a stroke of one point as a dot.
// Points are placed at offset + position × scale; the pen keeps its width whatever the scale.
void paintInk(QPainter& painter, const QList<InkPoint>& points, double penWidth, const QPointF& offset, double scale);

// Stored points (fractions of the drawing area) painted on white over the whole of the given size.
QImage handwritingPicture(const QList<models::HandwritingPoint>& points, const QSize& size, double penWidth = 2);

} // namespace services
