#pragma once
// One tooth drawn from the side, crown and roots, turned so that the crown faces the other jaw and the
// mesial side faces the midline, with the tooth's recorded finding painted on it.

#include "models/tooth_chart.h"

#include <QColor>
#include <QPainterPath>
#include <QWidget>

class QPainter;

namespace widgets {

enum class ToothKind { molar, premolar, canine, incisor };

// What the FDI number says about the drawing.
struct ToothShape {
    ToothKind kind = ToothKind::incisor;
    bool primary = false;
    bool lateral = false; // a lateral incisor, drawn narrower
    bool upper = false; // drawn upside down
    bool mirrored = false; // drawn left to right reversed
};

ToothShape toothShape(int tooth);

// The outline in the 48 x 80 design box: a lower right tooth, crown on top, mesial side at the right.
QPainterPath toothOutline(const ToothShape& shape);

// What the picture shows; two equal states draw the same picture.
struct ToothIllustrationState {
    int tooth = 0;
    QColor accent;
    bool selected = false;
    models::ToothStatus status = models::ToothStatus::healthy;
    QList<models::ToothSurface> surfaces;
    bool hasNote = false;
    QColor statusColor;

    static ToothIllustrationState of(
        int tooth, const QColor& accent, bool selected, const models::ToothRecord& record, const QColor& statusColor);
    bool operator==(const ToothIllustrationState&) const = default;
};

// Paints the tooth stretched to the box (each axis scaled on its own).
void paintToothIllustration(QPainter& painter, const QRectF& box, const ToothIllustrationState& state);

// The tooth as a widget of its own (the tooth editor's header).
class DentalToothIllustration : public QWidget {
    Q_OBJECT
public:
    explicit DentalToothIllustration(QWidget* parent = nullptr);

    // Repaints only when what is drawn changes.
    void setState(const ToothIllustrationState& state);
    const ToothIllustrationState& state() const { return m_state; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ToothIllustrationState m_state;
};

} // namespace widgets
