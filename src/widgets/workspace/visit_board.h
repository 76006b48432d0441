#pragma once
// One tab's visit as a sheet of blocks: the 12-column board, where every block has a width in columns and a
// height in rows and is packed into the highest free place (drag to reorder, a corner grip and a size menu
// to resize), or the page view, the same blocks stacked on a sheet at most 720 wide. Tiles are kept per
// block and only moved when the editor notifies, so typing, caret, focus, scroll and strokes survive every
// change; the visit itself changes only through the editor's operations and the screen's handlers.

#include "models/workspace_layout.h"
#include "widgets/workspace/workspace_actions.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QTimer;
class QScrollArea;

namespace controllers {
class VisitBlock;
class VisitEditorController;
} // namespace controllers
namespace l10n {
class AppStrings;
}

namespace widgets {

class BoardTile;

class VisitBoard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLongPressMs = 500;
    static constexpr int kPageWidth = 720;

    VisitBoard(controllers::VisitEditorController* editor, const l10n::AppStrings& strings, models::BoardView view,
        const WorkspaceActions* actions, QWidget* parent = nullptr);
    ~VisitBoard() override;

    controllers::VisitEditorController* editor() const { return m_editor; }
    models::BoardView view() const { return m_view; }
    void setView(models::BoardView view);
    QWidget* sheet() const { return m_sheet; }
    QWidget* canvas() const { return m_canvas; }
    QScrollArea* scroller() const { return m_scroll; }
    // A block's tile, made now when it is still to come (a long visit's tiles come over several turns).
    BoardTile* tileOf(const controllers::VisitBlock* block);
    // The tiles as the board is read: row by row from the top, along a row from the reading side.
    QList<BoardTile*> tilesInReadingOrder() const;
    // The block read first (top row, reading side), its tile made or still to come; none on an empty board.
    const controllers::VisitBlock* firstInReadingOrder() const;
    // Makes every tile still to come now (their bodies as they come into view): Tab pressed while a long visit's
    // tiles are coming goes through all its blocks.
    void makeAllTiles();
    // Whether tiles, or bodies of tiles in view, are still to come in a later turn.
    bool stillMaking() const { return m_tilesQueued; }
    // Puts the keyboard in a block just added, so that what the doctor types next goes into it: its typed entry,
    // else its first field, else its first control. Answers whether a control took the focus.
    bool focusBlock(const controllers::VisitBlock* block);
    // The control of a block that focusBlock gives the keyboard to (the tile's body made now); none when it has none.
    QWidget* entryOf(const controllers::VisitBlock* block);
    // The block indices in the order shown: while a drag runs, the dragged block sits at the hover position.
    QList<int> displayOrder() const;
    std::optional<int> draggedIndex() const { return m_dragged; }

    // Drag steps, called by the tiles.
    void _startDrag(int index);
    // Answers whether the point lies on a tile's slot.
    bool _hoverAt(const QPoint& canvasPos);
    void _endDrag(bool commit);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void follow();
    // Makes the tiles still to come in the order the board is read, as many as a turn's budget allows; the
    // rest follow in the next turns.
    void makeTiles();
    // Starts the turn's budget, unless a slice already runs in this turn.
    void startSlice();
    // What the budget left waits for the next paint.
    void queueSlice();
    void relayout();
    void refreshHeader();
    // Gives the tiles in view, and a quarter of a screen around it, their bodies; within a turn that makes tiles,
    // as many as its budget allows (the rest come with the next slice).
    void makeBodiesInView(bool withinSlice = true);
    BoardTile* makeTile(controllers::VisitBlock* block);

    QPointer<controllers::VisitEditorController> m_editor;
    const l10n::AppStrings& m_strings;
    models::BoardView m_view;
    const WorkspaceActions* m_actions;
    QScrollArea* m_scroll;
    QWidget* m_sheet;
    QLabel* m_name;
    QLabel* m_kind;
    QLabel* m_state;
    QLabel* m_empty;
    QWidget* m_canvas;
    QHash<const controllers::VisitBlock*, BoardTile*> m_tiles;
    bool m_tilesQueued = false;
    bool m_makingThisTurn = false;
    QElapsedTimer m_making;
    QList<QRectF> m_slots; // the place of each shown tile, by display position
    std::optional<int> m_dragged;
    std::optional<int> m_hover;
    QLabel* m_ghost = nullptr;
};

// One block on the board: a header (drag handle, icon, label, tools) over its body, and in the board view a
// corner grip that resizes it by whole columns and rows.
class BoardTile : public QFrame {
    Q_OBJECT
public:
    BoardTile(VisitBoard* board, controllers::VisitEditorController* editor, controllers::VisitBlock* block,
        const l10n::AppStrings& strings, const WorkspaceActions* actions);
    ~BoardTile() override;

    controllers::VisitBlock* block() const { return m_block; }
    QWidget* header() const { return m_header; }
    QWidget* grip() const { return m_grip; }
    // The body, made now when the tile had none yet.
    QWidget* body();
    bool hasBody() const { return m_body != nullptr; }
    QWidget* printTool() const { return m_print; }
    QWidget* sizeTool() const { return m_size; }
    QWidget* removeTool() const { return m_remove; }
    // The header tools Tab reaches while the block has the keys, in their order, shown now or not: they show
    // while the pointer is over the block or the focus is within it.
    QList<QWidget*> keyTools() const;
    void showTools(bool show);
    void setBoardView(bool board);
    void refresh();

    // Corner grip: movement since the grip was taken, resized in whole steps; leftovers carry over.
    void _gripStart();
    void _gripMove(QPointF delta);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool printable() const;
    void followPointerAndFocus();
    // The header's marks in the colours of its ground: light on the board's dark header, dark on the page's white.
    void paintMarks();

    VisitBoard* m_board;
    QPointer<controllers::VisitEditorController> m_editor;
    QPointer<controllers::VisitBlock> m_block;
    const l10n::AppStrings& m_strings;
    const WorkspaceActions* m_actions;
    QWidget* m_header;
    QWidget* m_handle;
    QLabel* m_icon;
    QWidget* m_body = nullptr;
    QWidget* m_print;
    QWidget* m_size;
    QWidget* m_remove;
    QWidget* m_grip;
    bool m_boardView = true;
    bool m_hovered = false;
    QMetaObject::Connection m_focusWatch;
    bool m_pressed = false;
    bool m_dragging = false;
    bool m_touch = false;
    QPoint m_pressAt;
    QTimer* m_longPress;
    QPointF m_gripLast;
    double m_accX = 0;
    double m_accY = 0;
};

} // namespace widgets
