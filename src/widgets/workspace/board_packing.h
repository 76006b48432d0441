#pragma once
// Where the tiles of a visit board go: each in display order at the highest free place of a 12-column
// grid, from the start side. Pure geometry, so that the board and its tests share one packer.

#include <QList>
#include <QRectF>
#include <Qt>

namespace widgets {

struct BoardTileSize {
    int columns = 12;
    int rows = 7;
};

struct BoardPacking {
    QList<QRectF> tiles; // in the board's own coordinates, in the order given
    double height = 0;
};

inline constexpr int kBoardColumns = 12;
inline constexpr double kBoardGap = 10;
inline constexpr double kBoardRow = 32;

// innerWidth: the board's width W; a column is (W - 110) / 12. Right to left, the first column is at the
// right edge.
BoardPacking packBoard(
    const QList<BoardTileSize>& tiles, double innerWidth, Qt::LayoutDirection direction = Qt::LeftToRight);

} // namespace widgets
