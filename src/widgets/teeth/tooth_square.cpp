/*
 * Paints a tooth as a square divided into a centre and four trapezoids, one area per surface.
 * Fills come first, then the grid lines, the cross of a missing tooth, the highlight frame and the
 * note dot, so later marks lie on top of earlier ones. ToothSquareState carries what the painter
 * needs, and drawsLike compares two states.
 */
#include "widgets/teeth/tooth_square.h"

#include "branding/app_colors.h"
#include "models/tooth_labels.h"

#include <QPainter>
#include <QPainterPath>
#include <QSet>

namespace widgets {

ToothSquareState ToothSquareState::of(
    const models::ToothRecord& record, std::optional<QColor> highlight, const QColor& outline)
{
    return ToothSquareState { record.status, record.surfaces, record.note, highlight, outline };
}

// Surfaces are compared as sets, so mesial then distal equals distal then mesial.
bool ToothSquareState::drawsLike(const ToothSquareState& other) const
{
    return status == other.status && note == other.note && highlight == other.highlight
        && QSet<models::ToothSurface>(surfaces.cbegin(), surfaces.cend())
        == QSet<models::ToothSurface>(other.surfaces.cbegin(), other.surfaces.cend());
}

void paintToothSquare(QPainter& p, const QRectF& box, const ToothSquareState& s)
{
    const double w = box.width();
    const double h = box.height();
    // The inset is taken from the width for both axes: a 46-wide box gives 12.88 and leaves a
    // centre 20.24 wide.
    const double i = 0.28 * w;
    QColor fill = models::toothStatusColor(s.status);
    fill.setAlphaF(0.85f);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    p.setPen(Qt::NoPen);
    p.setBrush(models::isWholeToothStatus(s.status) ? fill : QColor(Qt::white));
    p.drawRect(QRectF(0, 0, w, h));

    const QPointF tl(0, 0), tr(w, 0), bl(0, h), br(w, h);
    const QPointF itl(i, i), itr(w - i, i), ibl(i, h - i), ibr(w - i, h - i);
    if (models::isSurfaceStatus(s.status)) {
        p.setBrush(fill);
        // A surface status without recorded surfaces colours the whole square.
        if (s.surfaces.isEmpty()) {
            p.drawRect(QRectF(0, 0, w, h));
        } else {
            for (models::ToothSurface surface : s.surfaces) {
                switch (surface) {
                case models::ToothSurface::mesial:
                    p.drawPolygon(QPolygonF({ tl, bl, ibl, itl }));
                    break;
                case models::ToothSurface::occlusal:
                    p.drawRect(QRectF(itl, ibr));
                    break;
                case models::ToothSurface::distal:
                    p.drawPolygon(QPolygonF({ tr, br, ibr, itr }));
                    break;
                case models::ToothSurface::buccal:
                    p.drawPolygon(QPolygonF({ tl, tr, itr, itl }));
                    break;
                case models::ToothSurface::lingual:
                    p.drawPolygon(QPolygonF({ bl, br, ibr, ibl }));
                    break;
                }
            }
        }
    }

    // The grid is drawn after the fills, which would otherwise cover it.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(s.outline, 1));
    p.drawLine(tl, itl);
    p.drawLine(tr, itr);
    p.drawLine(bl, ibl);
    p.drawLine(br, ibr);
    p.drawRect(QRectF(itl, ibr));
    p.drawRect(QRectF(0, 0, w, h));

    if (s.status == models::ToothStatus::missing) {
        p.setPen(QPen(AppColors::withOpacity(AppColors::onSurface, 0.7), 2));
        p.drawLine(tl, br);
        p.drawLine(tr, bl);
    }
    if (s.highlight) {
        // The pen is centred on the edge, so 1.25 of its 2.5 width falls outside the box.
        p.setPen(QPen(*s.highlight, 2.5));
        p.drawRect(QRectF(0, 0, w, h));
    }
    if (!s.note.value_or(QString()).trimmed().isEmpty()) {
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::onSurface);
        // In a 46 by 46 box the dot has a radius of 3.22 around (39.56, 6.44).
        p.drawEllipse(QPointF(w - 0.14 * w, 0.14 * h), 0.07 * w, 0.07 * w);
    }
    p.restore();
}

} // namespace widgets
