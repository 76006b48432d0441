/*
 * Packs tiles greedily against one running bottom edge per column. Each tile takes the run of
 * columns where it can sit highest, then pushes those columns' edges down past itself and a gap.
 * Placed tiles do not move, and a hole left above a wide tile is not filled by a later one.
 */
#include "widgets/workspace/board_packing.h"

#include <algorithm>
#include <array>

namespace widgets {

BoardPacking packBoard(const QList<BoardTileSize>& tiles, double innerWidth, Qt::LayoutDirection direction)
{
    constexpr double kTie = 0.01;
    BoardPacking packing;
    std::array<double, kBoardColumns> tops {};
    const double column = (innerWidth - kBoardGap * (kBoardColumns - 1)) / kBoardColumns;
    for (const BoardTileSize& tile : tiles) {
        const int w = std::clamp(tile.columns, 1, kBoardColumns);
        int best = 0;
        double bestTop = 0;
        for (int n = 0; n <= kBoardColumns - w; ++n) {
            const double top = *std::max_element(tops.begin() + n, tops.begin() + n + w);
            // A later start must be higher by more than kTie to win, so equal tops, or tops that
            // differ by rounding, keep the place nearest the start side.
            if (n == 0 || top < bestTop - kTie) {
                best = n;
                bestTop = top;
            }
        }
        const double width = w * column + (w - 1) * kBoardGap;
        const double height = tile.rows * kBoardRow;
        const double fromStart = best * (column + kBoardGap);
        const double x = direction == Qt::RightToLeft ? innerWidth - fromStart - width : fromStart;
        packing.tiles << QRectF(x, bestTop, width, height);
        for (int c = best; c < best + w; ++c)
            tops[c] = bestTop + height + kBoardGap;
    }
    const double tallest = *std::max_element(tops.begin(), tops.end());
    // Each column edge includes the gap after its last tile, which is taken off here: one tile of
    // 7 rows leaves 7 * 32 + 10 = 234, so the height is 224. Without tiles it is 0.
    packing.height = tallest > 0 ? tallest - kBoardGap : 0;
    return packing;
}

} // namespace widgets
