/*
 * Draws strokes with QPainter, onto a given surface or into a new white image. paintInk cuts the
 * point list into strokes and draws each as a dot or as joined segments; handwritingPicture turns
 * stored fractions into pixels and uses the same routine, so both give the same ink.
 */
#include "services/visits/handwriting_picture.h"

#include <QColor>
#include <QPainter>
#include <QPen>
#include <algorithm>

namespace services {

void paintInk(QPainter& painter, const QList<InkPoint>& points, double penWidth, const QPointF& offset, double scale)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = QColor::fromRgba(kHandwritingInk);
    qsizetype i = 0;
    while (i < points.size()) {
        // A stroke runs until the next point whose move is false: false, true, true, false gives a
        // stroke of three points and a dot.
        qsizetype end = i + 1;
        while (end < points.size() && points.at(end).move)
            ++end;
        const InkPoint& first = points.at(i);
        if (end - i == 1) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(ink);
            // The pen keeps its width when a large drawing is scaled down, so its lines stay legible.
            const double r = std::max(0.5, penWidth * first.pressure / 2);
            painter.drawEllipse(offset + first.position * scale, r, r);
        } else {
            for (qsizetype k = i + 1; k < end; ++k) {
                const InkPoint& a = points.at(k - 1);
                const InkPoint& b = points.at(k);
                // Each segment takes the pressure of its end point; round caps close the joints
                // between differing widths.
                QPen pen(ink, penWidth * b.pressure, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
                painter.setPen(pen);
                painter.drawLine(offset + a.position * scale, offset + b.position * scale);
            }
        }
        i = end;
    }
}

QImage handwritingPicture(const QList<models::HandwritingPoint>& points, const QSize& size, double penWidth)
{
    QList<InkPoint> placed;
    placed.reserve(points.size());
    // At a width of 400, x 0.5 lands on pixel 200, hence scale 1 below.
    for (const models::HandwritingPoint& p : points)
        placed << InkPoint { QPointF(p.x * size.width(), p.y * size.height()), p.move, p.p };
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    paintInk(painter, placed, penWidth, QPointF(), 1);
    return image;
}

} // namespace services
