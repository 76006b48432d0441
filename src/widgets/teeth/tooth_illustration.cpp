/*
 * Draws a tooth from the side out of painter paths laid out in a 48 by 80 design box. toothShape
 * turns the tooth number into a kind and two flips, kindDrawing hands out the shared paths of that
 * kind, and paintToothIllustration maps the design box onto the target before it draws shadow,
 * body, finding, outline and crown lines, in that order. The cross and the note dot follow in
 * unflipped box coordinates. DentalToothIllustration keeps one state and paints it through the
 * same function.
 */
#include "widgets/teeth/tooth_illustration.h"

#include <QLinearGradient>
#include <QPainter>
#include <array>

namespace widgets {

namespace {

constexpr double kDesignWidth = 48;
constexpr double kDesignHeight = 80;
// Given by two corners, so it is 40 wide and 30 high. It is wider than the crowns; the clip to the
// outline trims what is painted here.
const QRectF kCrownArea(QPointF(4, 4), QPointF(44, 34));

QColor alpha(QColor color, double opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

// Mixes channel by channel and keeps the alpha of the first colour. A red of 214 moved towards 0
// with a share of 0.18 becomes about 175.
QColor towards(const QColor& from, const QColor& to, double share)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * share),
        float(from.greenF() + (to.greenF() - from.greenF()) * share),
        float(from.blueF() + (to.blueF() - from.blueF()) * share), from.alphaF());
}

QPolygonF polygon(std::initializer_list<QPointF> points)
{
    return QPolygonF(QList<QPointF>(points));
}

// The five areas tile kCrownArea without overlap: a centre rectangle from (18, 14) to (30, 24) and
// four trapezoids between it and the edges. Mesial lies at the right, as in the outline, and the
// painter's flips carry it to the correct side for the other quadrants.
QPainterPath surfaceArea(models::ToothSurface surface)
{
    QPainterPath path;
    switch (surface) {
    case models::ToothSurface::mesial:
        path.addPolygon(polygon({ { 44, 4 }, { 44, 34 }, { 30, 24 }, { 30, 14 } }));
        break;
    case models::ToothSurface::occlusal:
        path.addRect(QRectF(QPointF(18, 14), QPointF(30, 24)));
        break;
    case models::ToothSurface::distal:
        path.addPolygon(polygon({ { 4, 4 }, { 4, 34 }, { 18, 24 }, { 18, 14 } }));
        break;
    case models::ToothSurface::buccal:
        path.addPolygon(polygon({ { 4, 4 }, { 44, 4 }, { 30, 14 }, { 18, 14 } }));
        break;
    case models::ToothSurface::lingual:
        path.addPolygon(polygon({ { 4, 34 }, { 44, 34 }, { 30, 24 }, { 18, 24 } }));
        break;
    }
    path.closeSubpath();
    return path;
}

// Works in design coordinates and relies on the caller's clip to the outline, since the rectangles
// here reach past the tooth. It leaves pen and brush changed; the caller's save and restore undo
// that.
void paintFinding(QPainter& p, const ToothShape& shape, const QPainterPath& outline, const ToothIllustrationState& s)
{
    using models::ToothStatus;
    const QColor paint = alpha(s.statusColor, 0.85);
    p.setPen(Qt::NoPen);
    switch (s.status) {
    case ToothStatus::healthy:
        return;
    case ToothStatus::caries:
    case ToothStatus::filled:
        p.setBrush(paint);
        // A caries or filling recorded without a surface colours the whole crown, so the finding
        // still shows.
        if (s.surfaces.isEmpty()) {
            p.drawRect(kCrownArea);
        } else {
            for (models::ToothSurface surface : s.surfaces)
                p.drawPath(surfaceArea(surface));
        }
        return;
    case ToothStatus::rootCanal: {
        // The trunk runs from y 20 to 42. A molar gets two branches that start at y 36, inside the
        // trunk, and end in the two roots at (14, 68) and (35, 68). Other teeth continue the trunk
        // in one curve to (23, 69).
        QPainterPath canal(QPointF(24, 20));
        canal.lineTo(24, 42);
        if (shape.kind == ToothKind::molar) {
            canal.moveTo(24, 36);
            canal.quadTo(13, 43, 14, 68);
            canal.moveTo(24, 36);
            canal.quadTo(34, 44, 35, 68);
        } else {
            canal.quadTo(24, 55, 23, 69);
        }
        // Without this the open curves would be filled as areas.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(paint, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(canal);
        return;
    }
    case ToothStatus::crown:
        p.setBrush(paint);
        p.drawRect(kCrownArea);
        return;
    case ToothStatus::needsExtraction:
        // Only a light tint here: the cross that completes this finding is drawn by
        // paintToothIllustration after the clip is gone.
        p.setBrush(alpha(s.statusColor, 0.25));
        p.drawRect(kCrownArea);
        return;
    case ToothStatus::missing:
        p.setBrush(alpha(s.statusColor, 0.6));
        p.drawPath(outline);
        return;
    case ToothStatus::implant:
        p.setBrush(paint);
        // Covers the root part, from the crown area's lower edge at y 34 to the bottom of the
        // design box.
        p.drawRect(QRectF(QPointF(4, 34), QPointF(44, 80)));
        p.setPen(QPen(alpha(Qt::white, 0.8), 1.5));
        // Six slanted thread lines, at y 40, 46, 52, 58, 64 and 70, each 3 units higher at its
        // right end.
        for (int y = 40; y <= 70; y += 6)
            p.drawLine(QPointF(8, y), QPointF(40, y - 3));
        return;
    }
}

} // namespace

// Splits the number into quadrant and position. 36 is quadrant 3, position 6: a lower molar,
// mirrored. 55 is quadrant 5, position 5: an upper primary molar, not mirrored. The number is not
// checked here.
ToothShape toothShape(int tooth)
{
    ToothShape shape;
    const int quadrant = tooth / 10;
    const int position = tooth % 10;
    shape.primary = quadrant > 4;
    // Primary teeth have no premolars: positions 4 and 5 are molars there, while permanent molars
    // start at 6.
    const bool molar = shape.primary ? position >= 4 : position >= 6;
    const bool premolar = !shape.primary && (position == 4 || position == 5);
    if (molar)
        shape.kind = ToothKind::molar;
    else if (premolar)
        shape.kind = ToothKind::premolar;
    else if (position == 3)
        shape.kind = ToothKind::canine;
    else
        shape.kind = ToothKind::incisor;
    shape.lateral = shape.kind == ToothKind::incisor && position == 2;
    shape.upper = quadrant == 1 || quadrant == 2 || quadrant == 5 || quadrant == 6;
    // These quadrants are the patient's left side, shown at the viewer's right, so their mesial
    // side has to face left.
    shape.mirrored = quadrant == 2 || quadrant == 3 || quadrant == 6 || quadrant == 7;
    return shape;
}

namespace {

// Each outline is one closed run, clockwise on screen: over the crown, down the right side, round
// the roots and back up to its first point. Molar and premolar turn back up between two roots,
// near (24, 44) and (22, 47); canine and incisor have a single root.
QPainterPath buildOutline(const ToothShape& shape)
{
    QPainterPath p;
    switch (shape.kind) {
    case ToothKind::molar:
        p.moveTo(7, 30);
        p.cubicTo(3, 20, 4, 7, 12, 7);
        p.cubicTo(17, 5, 20, 10, 24, 9);
        p.cubicTo(29, 10, 34, 4, 39, 9);
        p.cubicTo(44, 14, 44, 23, 40, 31);
        p.cubicTo(38, 42, 43, 64, 35, 74);
        p.cubicTo(32, 76, 32, 56, 28, 48);
        p.cubicTo(25, 42, 22, 44, 20, 49);
        p.cubicTo(17, 59, 18, 75, 13, 73);
        p.cubicTo(6, 61, 10, 41, 7, 30);
        break;
    case ToothKind::premolar:
        p.moveTo(11, 29);
        p.cubicTo(7, 20, 9, 8, 17, 7);
        p.quadTo(22, 6, 25, 10);
        p.cubicTo(31, 5, 37, 8, 38, 18);
        p.quadTo(39, 25, 35, 31);
        p.cubicTo(32, 46, 34, 65, 27, 74);
        p.cubicTo(23, 77, 26, 56, 22, 47);
        p.cubicTo(18, 55, 19, 72, 15, 69);
        p.cubicTo(11, 57, 14, 41, 11, 29);
        break;
    case ToothKind::canine:
        p.moveTo(12, 30);
        p.quadTo(8, 19, 15, 13);
        p.quadTo(20, 9, 24, 4);
        p.quadTo(28, 9, 34, 13);
        p.quadTo(40, 20, 35, 31);
        p.cubicTo(32, 45, 29, 72, 23, 77);
        p.cubicTo(17, 76, 17, 48, 12, 30);
        break;
    case ToothKind::incisor: {
        // Pulls the crown in by 2 on both sides: the top edge runs from 12 to 35 instead of 10 to
        // 37, while the neck keeps its width.
        const double l = shape.lateral ? 2 : 0;
        p.moveTo(10 + l, 9);
        p.quadTo(24, 6, 37 - l, 9);
        p.quadTo(40 - l, 22, 33, 34);
        p.cubicTo(29, 48, 29, 66, 23, 73);
        p.cubicTo(18, 76, 17, 48, 13, 34);
        p.quadTo(8 + l, 22, 10 + l, 9);
        break;
    }
    }
    p.closeSubpath();
    return p;
}

// What every tooth of one kind draws alike, made once: the outline, its shadow for either jaw, the neck line
// and the crown mark.
struct KindDrawing {
    QPainterPath outline;
    QPainterPath lowerShadow;
    QPainterPath upperShadow;
    QPainterPath neck;
    QPainterPath mark;
};

KindDrawing buildKind(ToothKind kind, bool lateral)
{
    ToothShape shape;
    shape.kind = kind;
    shape.lateral = lateral;
    KindDrawing d;
    d.outline = buildOutline(shape);
    // The shadow falls below the tooth on screen: down in the design for a lower tooth, up for an upper one,
    // which is drawn upside down.
    d.lowerShadow = d.outline.translated(0, 1.4);
    d.upperShadow = d.outline.translated(0, -1.4);
    if (kind == ToothKind::molar) {
        d.neck.moveTo(8, 31);
        d.neck.quadTo(24, 35, 39, 31);
    } else {
        d.neck.moveTo(13, 31);
        d.neck.quadTo(24, 35, 34, 31);
    }
    // Back teeth get a groove down the middle of the crown, front teeth a highlight near the left
    // edge, which is later drawn in white.
    if (kind == ToothKind::molar || kind == ToothKind::premolar) {
        d.mark.moveTo(24, 11);
        d.mark.cubicTo(20, 17, 27, 19, 24, 27);
    } else {
        d.mark.moveTo(19, 14);
        d.mark.quadTo(17, 21, 19, 27);
    }
    return d;
}

// The array follows the order of ToothKind, with the lateral incisor added in slot 4, so a change
// to the enum must be matched here. The drawings are built on the first call and live until the
// program ends, which keeps the returned reference valid.
const KindDrawing& kindDrawing(const ToothShape& shape)
{
    static const std::array<KindDrawing, 5> drawings { buildKind(ToothKind::molar, false),
        buildKind(ToothKind::premolar, false), buildKind(ToothKind::canine, false),
        buildKind(ToothKind::incisor, false), buildKind(ToothKind::incisor, true) };
    if (shape.kind == ToothKind::incisor && shape.lateral)
        return drawings[4];
    return drawings[std::size_t(shape.kind)];
}

} // namespace

// The upper and mirrored flags have no effect on the result; flipping is left to the painter.
QPainterPath toothOutline(const ToothShape& shape)
{
    return kindDrawing(shape).outline;
}

ToothIllustrationState ToothIllustrationState::of(
    int tooth, const QColor& accent, bool selected, const models::ToothRecord& record, const QColor& statusColor)
{
    ToothIllustrationState state;
    state.tooth = tooth;
    state.accent = accent;
    state.selected = selected;
    state.status = record.status;
    state.surfaces = record.surfaces;
    state.hasNote = !record.note.value_or(QString()).trimmed().isEmpty();
    state.statusColor = statusColor;
    return state;
}

void paintToothIllustration(QPainter& p, const QRectF& box, const ToothIllustrationState& s)
{
    const ToothShape shape = toothShape(s.tooth);
    const KindDrawing& drawing = kindDrawing(shape);
    const QPainterPath& outline = drawing.outline;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    // For a box of 40 by 64 the factors are about 0.83 across and 0.8 down.
    p.scale(box.width() / kDesignWidth, box.height() / kDesignHeight);
    // Maps x to 48 - x, so the mesial edge at 44 lands at 4. The shift has to come before the
    // negative scale, or the tooth would land outside the box.
    if (shape.mirrored) {
        p.translate(kDesignWidth, 0);
        p.scale(-1, 1);
    }
    // Maps y to 80 - y, which puts the crown at the bottom and the roots on top.
    if (shape.upper) {
        p.translate(0, kDesignHeight);
        p.scale(1, -1);
    }

    // A soft shadow below the tooth, in the faint accent.
    p.setPen(Qt::NoPen);
    p.setBrush(alpha(s.accent, 0.16));
    p.drawPath(shape.upper ? drawing.upperShadow : drawing.lowerShadow);

    QColor edge1 = QColor::fromRgba(0xFFD6E1E7);
    QColor edge2 = QColor::fromRgba(0xFFCBD8DF);
    if (s.selected) {
        edge1 = towards(edge1, s.accent, 0.18);
        edge2 = towards(edge2, s.accent, 0.18);
    }
    QLinearGradient body(QPointF(4, 0), QPointF(44, 80));
    body.setColorAt(0, edge1);
    body.setColorAt(0.35, Qt::white);
    body.setColorAt(0.65, QColor::fromRgba(0xFFF9F7F0));
    body.setColorAt(1, edge2);
    p.setBrush(body);
    p.drawPath(outline);

    // A clip to the outline is the costly part of a drawing: a healthy tooth has nothing to clip.
    if (s.status != models::ToothStatus::healthy) {
        // The inner save lets the clip be lifted before the outline is stroked; otherwise the
        // outer half of that line would be cut off. IntersectClip keeps a clip the caller has set.
        p.save();
        p.setClipPath(outline, Qt::IntersectClip);
        paintFinding(p, shape, outline, s);
        p.restore();
    }

    p.setBrush(Qt::NoBrush);
    // Pen widths up to the restore are in design units and scale with the box.
    p.setPen(s.selected ? QPen(s.accent, 1.7) : QPen(QColor::fromRgba(0xFF93A9B5), 1.0));
    p.drawPath(outline);

    const QColor line = QColor::fromRgba(0xFFBCCAD0);
    p.setPen(QPen(line, 0.8));
    p.drawPath(drawing.neck);
    if (shape.kind != ToothKind::molar && shape.kind != ToothKind::premolar)
        p.setPen(QPen(alpha(Qt::white, 0.9), 0.8));
    p.drawPath(drawing.mark);
    p.restore();

    const double w = box.width();
    const double h = box.height();
    // Starts again from the box's corner without scale or flips, so the cross keeps a pen width of
    // 2 and the note dot stays at the top right for teeth of both jaws and sides.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    if (s.status == models::ToothStatus::missing || s.status == models::ToothStatus::needsExtraction) {
        p.setPen(QPen(s.statusColor, 2));
        p.drawLine(QPointF(0.18 * w, 0.18 * h), QPointF(0.82 * w, 0.82 * h));
        p.drawLine(QPointF(0.82 * w, 0.18 * h), QPointF(0.18 * w, 0.82 * h));
    }
    if (s.hasNote) {
        p.setPen(Qt::NoPen);
        p.setBrush(s.accent);
        // Both radii come from the width, which keeps the dot round in a tall box: 40 by 64 gives
        // a radius of 2.2 around (36, 5.12).
        p.drawEllipse(QPointF(0.9 * w, 0.08 * h), 0.055 * w, 0.055 * w);
    }
    p.restore();
}

DentalToothIllustration::DentalToothIllustration(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void DentalToothIllustration::setState(const ToothIllustrationState& state)
{
    // The comparison includes the order of the surfaces, so the same surfaces in another order
    // cause a repaint.
    if (state == m_state)
        return;
    m_state = state;
    update();
}

void DentalToothIllustration::paintEvent(QPaintEvent*)
{
    // Tooth 0 is the default state, so nothing is painted until setState has supplied a tooth.
    if (m_state.tooth == 0)
        return;
    QPainter p(this);
    paintToothIllustration(p, QRectF(rect()), m_state);
}

} // namespace widgets
