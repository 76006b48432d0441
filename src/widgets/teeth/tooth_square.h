#pragma once
// The medical edition's tooth: a square of five surfaces, the crown seen from above.

#include "models/tooth_chart.h"

#include <QColor>
#include <optional>

class QPainter;
class QRectF;

namespace widgets {

struct ToothSquareState {
    models::ToothStatus status = models::ToothStatus::healthy;
    QList<models::ToothSurface> surfaces;
    std::optional<QString> note;
    std::optional<QColor> highlight;
    QColor outline;

    static ToothSquareState of(
        const models::ToothRecord& record, std::optional<QColor> highlight, const QColor& outline);
    // Whether a repaint is due: the surfaces count as a set and the outline colour alone does not count.
    bool drawsLike(const ToothSquareState& other) const;
};

void paintToothSquare(QPainter& painter, const QRectF& box, const ToothSquareState& state);

} // namespace widgets
