#pragma once

#include "widgets/desk/desk_values.h"

class QPainter;
class QRect;
class QFont;

// The look shared by the rows of the desk's tables and lists.
namespace widgets::desk::painting {

inline constexpr int kAccentWidth = 3;
inline constexpr int kCellInset = 8; // the room between a cell's text and its column's edges
inline constexpr double kDimmedOpacity = 0.62;
inline constexpr double kSelectedTint = 0.16;
inline constexpr double kOddRowTint = 0.035;

// Selected: primary at 16 %; else the row's own background; else onSurface at 3.5 % on odd rows, none on
// even ones (an invalid colour).
QColor rowBackground(bool selected, const QColor& background, int position);
// Whether the content is drawn faded: a dimmed row that is not selected.
inline bool rowFaded(bool selected, bool dimmed)
{
    return dimmed && !selected;
}
// The faint line under a row (not under the selected one).
void paintRowBottomLine(QPainter* painter, const QRect& rect);
// The style sheet of the desk tables' 30-pixel header: workspaceCard, small bold faded labels.
QString headerStyleSheet();
// A cell: optional icon then text, one line, elided, aligned (AlignLeading/HCenter/Trailing, mirrored in
// right-to-left layouts) and vertically centred; a pill cell sits on a tint of its colour.
// Its text keeps 4.5:1 against what lies under it (`ground`, the opaque row colour; the tables' card colour
// when invalid), so a pale status colour still reads on a selected or tinted row.
void paintCell(QPainter* painter, const QRect& rect, const QueueCell& cell, Qt::AlignmentFlag align,
    Qt::LayoutDirection direction, const QFont& font, const QColor& ground = QColor());
// The opaque colour of a row whose background (from rowBackground) lies on the tables' card colour.
QColor rowGround(const QColor& background);
// What a cell's text is drawn over (the row, or its pill or badge on the row) and the ink it gets there.
QColor cellUnder(const QueueCell& cell, const QColor& ground);
QColor cellInk(const QueueCell& cell, const QColor& ground);
QColor cellShapeFill(const QueueCell& cell);
// The ink itself, or a darker or lighter one of its hue, reading at 4.5:1 over `under`.
QColor readableOn(const QColor& ink, const QColor& under);
// The width a cell needs to show whole.
int cellWidth(const QueueCell& cell, const QFont& font);
// The font a pill is painted with in that room: a few steps smaller when its text would not fit whole.
QFont pillFontToFit(const QueueCell& cell, const QFont& font, int room);

} // namespace widgets::desk::painting
