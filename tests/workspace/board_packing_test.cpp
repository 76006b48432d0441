/*
 * Checks the board packer as a pure function: tile sizes in columns and rows go in, pixel
 * rectangles and the total height come out. The rows all use a 1310-wide board of 12 columns with
 * gaps of 10, so the expected numbers can be worked out by hand.
 */
#include "support/test_registry.h"
#include "widgets/workspace/board_packing.h"

#include <QTest>

using widgets::BoardTileSize;
using widgets::packBoard;

// Needed for the tile list to travel through a test data column as a QVariant.
Q_DECLARE_METATYPE(QList<BoardTileSize>)

// Where each tile of a board lands: at the highest free place, the start-most of equal places.
class BoardPackingTest : public QObject {
    Q_OBJECT
private slots:
    void packs_data()
    {
        QTest::addColumn<QList<BoardTileSize>>("tiles");
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::addColumn<QList<QRectF>>("expected");
        QTest::addColumn<double>("height");
        // W = 1310: a column is 100 wide, a 4-column tile 430.
        const Qt::LayoutDirection ltr = Qt::LeftToRight;
        // A tile of n columns is n * 110 - 10 wide, so 4 give 430. A row unit is 32 high, so 10
        // give 320. The fourth tile starts at 320 + 10 = 330 and the board ends at 650, with no
        // gap after the last tile.
        QTest::newRow("three in a row, the fourth under the first")
            << QList<BoardTileSize> { { 4, 10 }, { 4, 10 }, { 4, 10 }, { 4, 10 } } << ltr
            << QList<QRectF> { { 0, 0, 430, 320 }, { 440, 0, 430, 320 }, { 880, 0, 430, 320 }, { 0, 330, 430, 320 } }
            << 650.0;
        QTest::newRow("a full-width tile under the tallest column it spans")
            << QList<BoardTileSize> { { 4, 10 }, { 4, 12 }, { 12, 8 } } << ltr
            << QList<QRectF> { { 0, 0, 430, 320 }, { 440, 0, 430, 384 }, { 0, 394, 1310, 256 } } << 650.0;
        // The left half is free from 394, the right half from 234, so the third tile goes right.
        QTest::newRow("the lowest place wins over the start side")
            << QList<BoardTileSize> { { 6, 12 }, { 6, 7 }, { 6, 7 } } << ltr
            << QList<QRectF> { { 0, 0, 650, 384 }, { 660, 0, 650, 224 }, { 660, 234, 650, 224 } } << 458.0;
        QTest::newRow("equal places: the start-most")
            << QList<BoardTileSize> { { 3, 7 }, { 3, 7 }, { 6, 7 }, { 3, 7 } } << ltr
            << QList<QRectF> { { 0, 0, 320, 224 }, { 330, 0, 320, 224 }, { 660, 0, 650, 224 }, { 0, 234, 320, 224 } }
            << 458.0;
        QTest::newRow("widths held within 1 to 12")
            << QList<BoardTileSize> { { 0, 7 }, { 20, 7 } } << ltr
            << QList<QRectF> { { 0, 0, 100, 224 }, { 0, 234, 1310, 224 } } << 458.0;
        // Positions are mirrored: the second tile would start at 440 from the left, and 1310 - 440
        // - 870 = 0.
        QTest::newRow("right to left: the first column at the right edge")
            << QList<BoardTileSize> { { 4, 10 }, { 8, 7 } } << Qt::RightToLeft
            << QList<QRectF> { { 880, 0, 430, 320 }, { 0, 0, 870, 224 } } << 320.0;
        QTest::newRow("empty board") << QList<BoardTileSize> {} << ltr << QList<QRectF> {} << 0.0;
    }
    void packs()
    {
        QFETCH(QList<BoardTileSize>, tiles);
        QFETCH(Qt::LayoutDirection, direction);
        QFETCH(QList<QRectF>, expected);
        QFETCH(double, height);
        const widgets::BoardPacking packing = packBoard(tiles, 1310, direction);
        QCOMPARE(packing.tiles, expected);
        QCOMPARE(packing.height, height);
    }
};

ORVANE_TEST(BoardPackingTest)
#include "board_packing_test.moc"
