#include "widgets/workspace/visit_board.h"

#include "branding/app_colors.h"
#include "controllers/visit_editor_controller.h"
#include "l10n/app_strings.h"
#include "l10n/app_strings_labels.h"
#include "theme/app_theme.h"
#include "widgets/directional_menu.h"
#include "widgets/elided_label.h"
#include "widgets/font_scale.h"
#include "widgets/icon_provider.h"
#include "widgets/after_paint.h"
#include "widgets/next_turn.h"
#include "widgets/visit_editor/paper_labels.h"
#include "widgets/visit_editor/visit_block_body.h"
#include "widgets/workspace/board_packing.h"
#include "widgets/workspace/focus_order.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace widgets {

namespace {

constexpr int kGripSize = 18;
// A turn's time for making tiles and their bodies: a tile is a dozen widgets, and a visit of twenty made at once
// held the window as the workspace opened.
constexpr qint64 kSliceBudgetMs = 12;
constexpr double kPageGap = 8;

struct SizeChoice {
    QString (l10n::AppStrings::*text)() const;
    int columns;
    int rows;
};

QToolButton* toolButton(QWidget* parent, const QString& icon, const QColor& colour, const QString& tip)
{
    auto* b = new QToolButton(parent);
    b->setIcon(IconProvider::icon(icon, colour, 14));
    b->setToolTip(tip);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

bool fromTouch(const QMouseEvent* e)
{
    return e->source() != Qt::MouseEventNotSynthesized
        || (e->device() && e->device()->type() == QInputDevice::DeviceType::TouchScreen);
}

} // namespace

// ---- board ------------------------------------------------------------------------------------------------

VisitBoard::VisitBoard(controllers::VisitEditorController* editor, const l10n::AppStrings& strings,
    models::BoardView view, const WorkspaceActions* actions, QWidget* parent)
    : QWidget(parent)
    , m_editor(editor)
    , m_strings(strings)
    , m_view(view)
    , m_actions(actions)
{
    setObjectName(QStringLiteral("visitBoard"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // the tiles always fit the width
    outer->addWidget(m_scroll);
    auto* area = new QWidget(m_scroll);
    auto* centre = new QHBoxLayout(area);
    centre->setContentsMargins(12, 12, 12, 12);
    m_sheet = new QFrame(area);
    m_sheet->setObjectName(QStringLiteral("board-sheet"));
    m_sheet->setAttribute(Qt::WA_StyledBackground, true);
    // The tiles' looks live here, once for the board: a style sheet of each tile's own made opening a long
    // visit slow.
    m_sheet->setStyleSheet(
        QStringLiteral("#board-sheet { background: white; border: 1px solid %1; border-radius: 10px; }"
                       " #boardTile[boardView=\"true\"] { background: %2; border-radius: 8px; }"
                       " #boardTile[boardView=\"true\"] #boardTileHeader QLabel { color: %3; }"
                       // The header's tools are small: the theme's touch-sized buttons left no room for the label.
                       " #boardTileHeader QToolButton { min-width: 22px; min-height: 22px; padding: 2px; }"
                       // On the board's dark header the focus ring is light.
                       " #boardTile[boardView=\"true\"] #boardTileHeader QToolButton:focus"
                       " { border: 2px solid %3; border-radius: 4px; }"
                       " #boardTile[boardView=\"false\"] { background: white; border: 1px solid %1;"
                       " border-radius: 8px; }")
            .arg(AppColors::divider.name(), AppColors::primary.name(), AppColors::onPrimary.name()));
    centre->addWidget(m_sheet);
    m_scroll->setWidget(area);

    auto* column = new QVBoxLayout(m_sheet);
    column->setContentsMargins(14, 12, 14, 14);
    column->setSpacing(8);
    auto* head = new QHBoxLayout;
    m_name = new QLabel(m_sheet);
    m_name->setObjectName(QStringLiteral("boardPatientName"));
    QFont bold = m_name->font();
    bold.setBold(true);
    bold = widgets::scaledFont(bold, 1.15);
    m_name->setFont(bold);
    m_kind = new QLabel(m_sheet);
    m_kind->setObjectName(QStringLiteral("boardVisitKind"));
    m_state = new QLabel(m_sheet);
    m_state->setObjectName(QStringLiteral("boardVisitState"));
    head->addWidget(m_name, 1);
    head->addWidget(m_kind);
    head->addWidget(m_state);
    column->addLayout(head);
    auto* rule = new QFrame(m_sheet);
    rule->setFrameShape(QFrame::HLine);
    rule->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::divider.name()));
    column->addWidget(rule);
    m_empty = new QLabel(strings.enterDetails(), m_sheet);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setContentsMargins(0, 48, 0, 48);
    column->addWidget(m_empty);
    m_canvas = new QWidget(m_sheet);
    m_canvas->setObjectName(QStringLiteral("boardCanvas"));
    column->addWidget(m_canvas);
    column->addStretch(1);

    // The tiles follow the scroller's own width, which settles after the board's.
    m_scroll->viewport()->installEventFilter(this);
    // What a scroll brings into view is made at once, also while tiles are still coming.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { makeBodiesInView(false); });
    if (editor)
        connect(editor, &controllers::VisitEditorController::changed, this, [this] { follow(); });
    follow();
}

bool VisitBoard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        relayout();
    return QWidget::eventFilter(watched, event);
}

VisitBoard::~VisitBoard() = default;

void VisitBoard::setView(models::BoardView view)
{
    if (view == m_view)
        return;
    m_view = view;
    m_dragged.reset();
    m_hover.reset();
    for (BoardTile* tile : std::as_const(m_tiles))
        tile->setBoardView(view == models::BoardView::board);
    relayout();
}

QList<int> VisitBoard::displayOrder() const
{
    const int count = m_editor ? int(m_editor->blocks().size()) : 0;
    QList<int> order;
    for (int i = 0; i < count; ++i)
        order << i;
    if (m_dragged && m_hover && *m_dragged < count && *m_hover < count && *m_dragged != *m_hover) {
        order.removeAt(*m_dragged);
        order.insert(*m_hover, *m_dragged);
    }
    return order;
}

BoardTile* VisitBoard::makeTile(controllers::VisitBlock* block)
{
    auto* tile = new BoardTile(this, m_editor, block, m_strings, m_actions);
    tile->setBoardView(m_view == models::BoardView::board);
    tile->show();
    return tile;
}

void VisitBoard::refreshHeader()
{
    if (!m_editor)
        return;
    m_name->setText(m_editor->patientName);
    m_kind->setVisible(m_editor->queueRow.has_value());
    if (m_editor->queueRow) {
        const std::optional<QString> kind = m_editor->visitKind();
        QColor colour = AppColors::onSurface;
        if (kind == QLatin1String("followup"))
            colour = AppColors::primary;
        else if (kind == QLatin1String("free"))
            colour = AppColors::successInk;
        m_kind->setText(l10n::AppStringsLabels::visitTypeLabel(m_strings, kind));
        m_kind->setStyleSheet(QStringLiteral("QLabel { color: %1; border: 1px solid %1; border-radius: 8px;"
                                             " padding: 1px 8px; }")
                                  .arg(colour.name()));
    }
    m_state->setText(m_editor->visitId ? m_strings.edit() : m_strings.newVisit());
}

void VisitBoard::follow()
{
    if (!m_editor)
        return;
    refreshHeader();
    const QList<controllers::VisitBlock*> blocks = m_editor->blocks();
    // A tile whose block is gone goes, also when a new block took the old one's address.
    for (auto it = m_tiles.begin(); it != m_tiles.end();) {
        if (!it.value()->block() || !blocks.contains(const_cast<controllers::VisitBlock*>(it.key()))) {
            it.value()->hide();
            it.value()->deleteLater();
            it = m_tiles.erase(it);
        } else {
            ++it;
        }
    }
    for (controllers::VisitBlock* block : blocks) {
        if (BoardTile* tile = m_tiles.value(block))
            tile->refresh();
    }
    m_empty->setVisible(blocks.isEmpty());
    m_canvas->setVisible(!blocks.isEmpty());
    // With a slice already waiting for the paint, the new tiles come in it: a change that arrives in the paint's
    // turn (the tab's data) made a slice of its own there, and the two held the window together.
    if (!m_tilesQueued)
        makeTiles();
    relayout();
}

void VisitBoard::makeTiles()
{
    if (!m_editor)
        return;
    const QList<controllers::VisitBlock*> blocks = m_editor->blocks();
    startSlice();
    // A board not shown yet leaves half of the turn to the bodies its showing makes, so that the first paint
    // shows its tiles filled.
    const qint64 budget = isVisible() ? kSliceBudgetMs : kSliceBudgetMs / 2;
    for (int index : displayOrder()) {
        controllers::VisitBlock* block = blocks.at(index);
        if (m_tiles.contains(block))
            continue;
        if (m_making.elapsed() >= budget) {
            queueSlice();
            return;
        }
        m_tiles.insert(block, makeTile(block));
    }
}

void VisitBoard::startSlice()
{
    // The budget is the turn's: a change that follows within the turn (the tab's data arriving) shares it.
    if (m_makingThisTurn)
        return;
    m_makingThisTurn = true;
    m_making.start();
    inNextTurn(this, [this] { m_makingThisTurn = false; });
}

void VisitBoard::queueSlice()
{
    if (m_tilesQueued)
        return;
    m_tilesQueued = true;
    // The next slice waits for the paint of this one (a board out of sight, a moment): made in the same turn, the
    // two held the window together. The canvas is what paints: the board lies under its opaque scroller.
    afterNextPaint(m_canvas, [this] {
        m_tilesQueued = false;
        // What is in view first: the bodies of the tiles there, then the tiles still to come.
        startSlice();
        makeBodiesInView();
        makeTiles();
        relayout();
    }, 100);
}

BoardTile* VisitBoard::tileOf(const controllers::VisitBlock* block)
{
    if (BoardTile* tile = m_tiles.value(block))
        return tile;
    if (!m_editor)
        return nullptr;
    for (controllers::VisitBlock* shown : m_editor->blocks()) {
        if (shown == block) {
            BoardTile* tile = makeTile(shown);
            m_tiles.insert(shown, tile);
            relayout();
            return tile;
        }
    }
    return nullptr;
}

const controllers::VisitBlock* VisitBoard::firstInReadingOrder() const
{
    if (!m_editor)
        return nullptr;
    // The places are known for every block, made or not: the same order as tilesInReadingOrder.
    const QList<controllers::VisitBlock*> blocks = m_editor->blocks();
    const QList<int> order = displayOrder();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    qsizetype best = -1;
    for (qsizetype pos = 0; pos < order.size() && pos < m_slots.size(); ++pos) {
        const QRect a = m_slots.at(pos).toAlignedRect();
        const QRect b = best < 0 ? QRect() : m_slots.at(best).toAlignedRect();
        if (best < 0 || a.top() < b.top() || (a.top() == b.top() && (rtl ? a.right() > b.right() : a.left() < b.left())))
            best = pos;
    }
    return best < 0 ? nullptr : blocks.at(order.at(best));
}

void VisitBoard::makeAllTiles()
{
    if (!m_editor)
        return;
    bool made = false;
    for (controllers::VisitBlock* block : m_editor->blocks()) {
        if (!m_tiles.contains(block)) {
            m_tiles.insert(block, makeTile(block));
            made = true;
        }
    }
    if (made)
        relayout();
}

void VisitBoard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void VisitBoard::relayout()
{
    if (!m_editor)
        return;
    const bool board = m_view == models::BoardView::board;
    const int viewport = m_scroll->viewport()->width() - 24;
    m_sheet->setMaximumWidth(board ? QWIDGETSIZE_MAX : kPageWidth);
    // The sheet's margins (14 a side) and its 1 px border.
    const double width = std::max(200, std::min(board ? viewport : kPageWidth, viewport) - 30);
    const QList<controllers::VisitBlock*> blocks = m_editor->blocks();
    const QList<int> order = displayOrder();
    m_slots.clear();
    double height = 0;
    if (board) {
        QList<BoardTileSize> sizes;
        for (int index : order) {
            const controllers::VisitBlock* b = blocks.at(index);
            sizes << BoardTileSize { b->w, std::max(b->h, b->minRows()) };
        }
        const BoardPacking packing = packBoard(sizes, width, layoutDirection());
        m_slots = packing.tiles;
        height = packing.height;
    } else {
        double top = 0;
        for (int index : order) {
            BoardTile* tile = m_tiles.value(blocks.at(index));
            if (tile)
                tile->body(); // the page stacks the tiles at their bodies' heights
            const int h = tile ? tile->heightForWidth(int(width)) : -1;
            const double natural = h > 0 ? h : (tile ? tile->sizeHint().height() : 100);
            m_slots << QRectF(0, top, width, natural);
            top += natural + kPageGap;
        }
        height = top;
    }
    for (int pos = 0; pos < order.size(); ++pos) {
        BoardTile* tile = m_tiles.value(blocks.at(order.at(pos)));
        if (tile)
            tile->setGeometry(m_slots.at(pos).toAlignedRect());
    }
    m_canvas->setFixedSize(int(std::ceil(width)), int(std::ceil(height)));
    // At least the area's height, and never less than what the sheet holds (an explicit minimum replaces the
    // layout's own).
    m_sheet->layout()->invalidate();
    const int holds = m_sheet->layout()->totalMinimumSize().height();
    m_sheet->setMinimumHeight(std::max(holds, m_scroll->viewport()->height() - 24 - 9));
    makeBodiesInView();
}

void VisitBoard::makeBodiesInView(bool withinSlice)
{
    const QRect viewport = m_scroll->viewport()->rect();
    const QRect seen(m_canvas->mapFrom(m_scroll->viewport(), viewport.topLeft()), viewport.size());
    const QRect near = seen.adjusted(0, -viewport.height() / 4, 0, viewport.height() / 4);
    for (BoardTile* tile : std::as_const(m_tiles)) {
        if (tile->hasBody() || !tile->geometry().intersects(near))
            continue;
        // While tiles are being made, their bodies share the slice's budget.
        if (withinSlice && m_makingThisTurn && m_making.elapsed() >= kSliceBudgetMs) {
            queueSlice();
            return;
        }
        tile->body();
    }
}

QList<BoardTile*> VisitBoard::tilesInReadingOrder() const
{
    QList<BoardTile*> tiles;
    if (!m_editor)
        return tiles;
    for (controllers::VisitBlock* block : m_editor->blocks()) {
        if (BoardTile* tile = m_tiles.value(block))
            tiles << tile;
    }
    // The board packs whole rows, so tiles of one row share their top.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    std::stable_sort(tiles.begin(), tiles.end(), [rtl](const BoardTile* a, const BoardTile* b) {
        const QRect ra = a->geometry();
        const QRect rb = b->geometry();
        if (ra.top() != rb.top())
            return ra.top() < rb.top();
        return rtl ? ra.right() > rb.right() : ra.left() < rb.left();
    });
    return tiles;
}

QWidget* VisitBoard::entryOf(const controllers::VisitBlock* block)
{
    BoardTile* tile = tileOf(block);
    QWidget* body = tile ? tile->body() : nullptr;
    if (!body)
        return nullptr;
    if (auto* typed = qobject_cast<VisitBlockBody*>(body);
        typed && typed->textEdit() && takesTabFocus(typed->textEdit()))
        return typed->textEdit();
    const QList<QWidget*> inside = body->findChildren<QWidget*>();
    const auto isField = [](const QWidget* w) {
        return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w)
            || qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w);
    };
    for (const bool fieldsOnly : { true, false }) {
        for (QWidget* w : inside) {
            if (takesTabFocus(w) && (!fieldsOnly || isField(w)))
                return w;
        }
    }
    return nullptr;
}

bool VisitBoard::focusBlock(const controllers::VisitBlock* block)
{
    QWidget* entry = isVisible() ? entryOf(block) : nullptr;
    if (!entry)
        return false;
    entry->setFocus(Qt::OtherFocusReason);
    if (BoardTile* tile = m_tiles.value(block))
        m_scroll->ensureWidgetVisible(tile, 0, 12);
    return true;
}

void VisitBoard::_startDrag(int index)
{
    if (m_view != models::BoardView::board || !m_editor || index < 0 || index >= m_editor->blocks().size())
        return;
    m_dragged = index;
    m_hover = index;
    controllers::VisitBlock* block = m_editor->blocks().at(index);
    if (!m_ghost) {
        m_ghost = new QLabel(m_canvas);
        m_ghost->setObjectName(QStringLiteral("boardDragGhost"));
        m_ghost->setStyleSheet(
            QStringLiteral("QLabel { background: %1; color: %2; border-radius: 8px; padding: 4px 10px; }")
                .arg(AppColors::primary.name(), AppColors::onPrimary.name()));
    }
    m_ghost->setText(paperLabel(m_strings, block->paper));
    m_ghost->adjustSize();
    m_ghost->raise();
    m_ghost->show();
}

bool VisitBoard::_hoverAt(const QPoint& canvasPos)
{
    if (!m_dragged)
        return false;
    if (m_ghost)
        m_ghost->move(canvasPos);
    for (int pos = 0; pos < m_slots.size(); ++pos) {
        if (m_slots.at(pos).contains(canvasPos)) {
            if (m_hover != pos) {
                m_hover = pos;
                relayout();
            }
            return true;
        }
    }
    return false;
}

void VisitBoard::_endDrag(bool commit)
{
    if (!m_dragged)
        return;
    const int from = *m_dragged;
    const int to = m_hover.value_or(from);
    m_dragged.reset();
    m_hover.reset();
    if (m_ghost)
        m_ghost->hide();
    if (commit && m_editor && from != to)
        m_editor->moveItem(from, to); // notifies: the board follows
    else
        relayout();
}

// ---- tile -------------------------------------------------------------------------------------------------

BoardTile::BoardTile(VisitBoard* board, controllers::VisitEditorController* editor, controllers::VisitBlock* block,
    const l10n::AppStrings& strings, const WorkspaceActions* actions)
    // Made on the canvas it stays on: moved there after its children, every one of them took the sheet's style
    // again.
    : QFrame(board->canvas())
    , m_board(board)
    , m_editor(editor)
    , m_block(block)
    , m_strings(strings)
    , m_actions(actions)
{
    setObjectName(QStringLiteral("boardTile"));
    setAttribute(Qt::WA_StyledBackground, true);
    setMouseTracking(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(0);

    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("boardTileHeader"));
    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(8, 3, 4, 3);
    row->setSpacing(4);
    auto* handle = new QLabel(m_header);
    handle->setPixmap(IconProvider::icon(QStringLiteral("drag_indicator"), AppColors::onPrimary, 14).pixmap(14, 14));
    m_handle = handle;
    m_icon = new QLabel(m_header);
    m_icon->setObjectName(QStringLiteral("boardTileIcon"));
    const QString label = paperLabel(strings, block->paper);
    // A narrow tile (the smallest window, a large text size) shows as much of the title as fits, and the
    // whole title as its tooltip.
    auto* title = new ElidedLabel(label, m_header);
    title->setObjectName(QStringLiteral("boardTileTitle"));
    QFont small = title->font();
    small.setBold(true);
    small = widgets::scaledFont(small, 0.9);
    title->setFont(small);
    row->addWidget(handle);
    row->addWidget(m_icon);
    row->addWidget(title, 1);
    m_header->setCursor(Qt::OpenHandCursor);
    m_header->setToolTip(strings.wsMoveBlock());
    m_header->installEventFilter(this);

    auto* print = toolButton(m_header, QStringLiteral("print"), AppColors::onPrimary, strings.print());
    connect(print, &QToolButton::clicked, this, [this, label] {
        if (m_actions && m_actions->printBlock && m_block && m_editor && !m_editor->saving)
            m_actions->printBlock(m_block, label);
    });
    m_print = print;
    auto* size = toolButton(m_header, QStringLiteral("aspect_ratio"), AppColors::onPrimary, strings.wsResize());
    size->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new DirectionalMenu(size);
    menu->setMinimumWidth(150);
    const SizeChoice choices[] = { { &l10n::AppStrings::wsSizeSmall, 4, 5 }, { &l10n::AppStrings::wsSizeMedium, 6, 8 },
        { &l10n::AppStrings::wsSizeLarge, 8, 12 }, { &l10n::AppStrings::wsSizeFullWidth, 12, 8 },
        { &l10n::AppStrings::wsSizeSquare, 6, 12 } };
    for (const SizeChoice& choice : choices) {
        QAction* action = menu->addAction((strings.*choice.text)());
        const int columns = choice.columns;
        const int rows = choice.rows;
        connect(action, &QAction::triggered, this, [this, columns, rows] {
            if (m_editor && m_block)
                m_editor->resizeBlock(m_block, columns, rows);
        });
    }
    size->setMenu(menu);
    m_size = size;
    auto* remove = toolButton(m_header, QStringLiteral("close"), QColor::fromRgba(0xFFEF9A9A), strings.delete_());
    connect(remove, &QToolButton::clicked, this, [this] {
        if (m_actions && m_actions->removeBlock && m_block)
            m_actions->removeBlock(m_editor, m_block);
    });
    m_remove = remove;
    // Only the last tool keeps its place while hidden (the header's height stays as it is when the tools
    // show); the others give their room to the title until the pointer is over the tile.
    for (QWidget* tool : { m_print, m_size, m_remove }) {
        QSizePolicy policy = tool->sizePolicy();
        policy.setRetainSizeWhenHidden(tool == m_remove);
        tool->setSizePolicy(policy);
        row->addWidget(tool);
    }
    column->addWidget(m_header);

    // The body comes when the tile first comes into view (body()): a long visit opens with the bodies on
    // screen only.
    column->addStretch(1);

    m_grip = new QLabel(this);
    m_grip->setObjectName(QStringLiteral("boardTileGrip"));
    static_cast<QLabel*>(m_grip)->setPixmap(
        IconProvider::icon(QStringLiteral("south_east"), AppColors::primary, 14).pixmap(14, 14));
    m_grip->setFixedSize(kGripSize, kGripSize);
    m_grip->setCursor(layoutDirection() == Qt::RightToLeft ? Qt::SizeBDiagCursor : Qt::SizeFDiagCursor);
    m_grip->installEventFilter(this);

    m_longPress = new QTimer(this);
    m_longPress->setSingleShot(true);
    m_longPress->setInterval(VisitBoard::kLongPressMs);
    connect(m_longPress, &QTimer::timeout, this, [this] {
        if (m_pressed && !m_dragging && m_boardView && m_editor && m_block) {
            m_dragging = true;
            m_board->_startDrag(int(m_editor->blocks().indexOf(m_block)));
        }
    });
    paintMarks();
    refresh();
    showTools(false);
    // The tools show while the block has the keys too, so that they are reached without the pointer.
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this] { followPointerAndFocus(); });
}

// The focus leaves the tile's children as they go, after this part of the tile is gone.
BoardTile::~BoardTile()
{
    disconnect(m_focusWatch);
}

QWidget* BoardTile::body()
{
    if (m_body || !m_block)
        return m_body;
    controllers::VisitBlock* block = m_block;
    if (block->paper.isPanel()) {
        QWidget* panel = m_actions && m_actions->panelFor ? m_actions->panelFor(m_editor, block->paper, this) : nullptr;
        m_body = panel ? panel : new QWidget(this);
    } else {
        VisitBlockBodyOptions options;
        options.hintText
            = block->paper.id == QLatin1String("summary") ? m_strings.whatHappenedHint() : m_strings.enterDetails();
        options.expand = true;
        options.minLines = 4;
        m_body = new VisitBlockBody(m_editor, block, m_strings, options, this);
    }
    m_body->setObjectName(QStringLiteral("boardTileBody"));
    m_body->setAutoFillBackground(true);
    auto* column = static_cast<QVBoxLayout*>(layout());
    delete column->takeAt(1); // the stretch that kept the header at the top
    column->insertWidget(1, m_body, 1);
    m_body->show();
    m_grip->raise();
    return m_body;
}

void BoardTile::setBoardView(bool board)
{
    m_boardView = board;
    m_handle->setVisible(board);
    paintMarks();
    m_grip->setVisible(board);
    // The size menu belongs to the board view only.
    m_size->setVisible(board && m_header->property("tools").toBool());
    if (property("boardView") != QVariant(board)) {
        setProperty("boardView", board);
        // A tile already shown follows the property once it and its header's labels are polished again.
        if (testAttribute(Qt::WA_WState_Polished)) {
            QList<QWidget*> restyled { this, m_header };
            restyled += m_header->findChildren<QWidget*>();
            for (QWidget* w : std::as_const(restyled)) {
                w->style()->unpolish(w);
                w->style()->polish(w);
            }
        }
    }
    refresh();
}

void BoardTile::paintMarks()
{
    if (!m_block)
        return;
    const QColor mark = m_boardView ? AppColors::onPrimary : AppColors::primary;
    m_icon->setPixmap(IconProvider::icon(paperIcon(m_block->paper), mark, 14).pixmap(14, 14));
    static_cast<QToolButton*>(m_print)->setIcon(IconProvider::icon(QStringLiteral("print"), mark, 14));
    static_cast<QToolButton*>(m_size)->setIcon(IconProvider::icon(QStringLiteral("aspect_ratio"), mark, 14));
    const QColor removeMark = m_boardView ? QColor::fromRgba(0xFFEF9A9A) : theme::AppTheme::errorColor();
    static_cast<QToolButton*>(m_remove)->setIcon(IconProvider::icon(QStringLiteral("close"), removeMark, 14));
}

bool BoardTile::printable() const
{
    return !m_block.isNull() && !m_block->paper.isPanel() && m_editor && !m_editor->saving;
}

void BoardTile::refresh()
{
    m_print->setEnabled(printable());
    m_print->setVisible(printable() && m_header->property("tools").toBool());
}

QList<QWidget*> BoardTile::keyTools() const
{
    QList<QWidget*> tools;
    if (printable())
        tools << m_print;
    if (m_boardView)
        tools << m_size;
    tools << m_remove;
    return tools;
}

void BoardTile::followPointerAndFocus()
{
    const QWidget* focused = QApplication::focusWidget();
    const bool wanted = (m_hovered && !m_dragging) || (focused && isAncestorOf(focused));
    if (wanted != m_header->property("tools").toBool())
        showTools(wanted);
}

void BoardTile::showTools(bool show)
{
    m_header->setProperty("tools", show);
    m_size->setVisible(show && m_boardView);
    m_remove->setVisible(show);
    refresh();
}

void BoardTile::enterEvent(QEnterEvent* event)
{
    QFrame::enterEvent(event);
    m_hovered = true;
    followPointerAndFocus();
}

void BoardTile::leaveEvent(QEvent* event)
{
    QFrame::leaveEvent(event);
    m_hovered = false;
    followPointerAndFocus();
}

void BoardTile::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // The grip sits in the bottom corner at the end side.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int x = rtl ? 2 : width() - m_grip->width() - 2;
    static_cast<QLabel*>(m_grip)->setPixmap(
        IconProvider::icon(rtl ? QStringLiteral("south_west") : QStringLiteral("south_east"), AppColors::primary, 14)
            .pixmap(14, 14));
    m_grip->move(x, height() - m_grip->height() - 2);
    m_grip->raise();
}

void BoardTile::_gripStart()
{
    m_accX = 0;
    m_accY = 0;
}

void BoardTile::_gripMove(QPointF delta)
{
    if (!m_editor || !m_block)
        return;
    m_accX += layoutDirection() == Qt::RightToLeft ? -delta.x() : delta.x();
    m_accY += delta.y();
    const double columnStep = width() > 0 ? width() / 6.0 : 300.0 / 6.0;
    const int columns = int(std::lround(m_accX / columnStep));
    const int rows = int(std::lround(m_accY / kBoardRow));
    if (columns == 0 && rows == 0)
        return;
    m_accX -= columns * columnStep;
    m_accY -= rows * kBoardRow;
    m_editor->resizeBlock(m_block, m_block->w + columns, m_block->h + rows);
}

bool BoardTile::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return QFrame::eventFilter(watched, event);
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (watched == m_grip && m_boardView) {
        const QPointF global = mouse->globalPosition();
        if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
            _gripStart();
            m_gripLast = global;
            return true;
        }
        if (type == QEvent::MouseMove && (mouse->buttons() & Qt::LeftButton)) {
            const QPointF delta = global - m_gripLast;
            m_gripLast = global;
            _gripMove(delta);
            return true;
        }
        return type == QEvent::MouseButtonRelease;
    }
    if (watched != m_header || !m_boardView)
        return QFrame::eventFilter(watched, event);
    // The header moves with the live preview; the pointer's place on the board does not.
    const QPoint onCanvas = m_board->canvas()->mapFromGlobal(mouse->globalPosition().toPoint());
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
        m_pressed = true;
        m_touch = fromTouch(mouse);
        m_pressAt = mouse->globalPosition().toPoint();
        if (m_touch)
            m_longPress->start();
        return true;
    }
    if (type == QEvent::MouseMove && m_pressed) {
        if (!m_dragging && !m_touch && (mouse->globalPosition().toPoint() - m_pressAt).manhattanLength() >= 4
            && m_editor && m_block) {
            m_dragging = true;
            showTools(false);
            m_board->_startDrag(int(m_editor->blocks().indexOf(m_block)));
        }
        if (m_dragging)
            m_board->_hoverAt(onCanvas);
        else if (m_touch && (mouse->globalPosition().toPoint() - m_pressAt).manhattanLength() >= 12)
            m_longPress->stop(); // a touch that moves before the long press scrolls instead
        return true;
    }
    if (type == QEvent::MouseButtonRelease && m_pressed) {
        m_pressed = false;
        m_longPress->stop();
        if (m_dragging) {
            m_dragging = false;
            const bool onSlot = m_board->_hoverAt(onCanvas);
            m_board->_endDrag(onSlot);
        }
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace widgets
