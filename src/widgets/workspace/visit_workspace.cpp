#include "widgets/workspace/visit_workspace.h"

#include "branding/app_colors.h"
#include "controllers/visit_editor_controller.h"
#include "controllers/workspace_controller.h"
#include "l10n/app_strings.h"
#include "services/visits/paper_service.h"
#include "theme/app_theme.h"
#include "widgets/flow_layout.h"
#include "widgets/font_scale.h"
#include "widgets/icon_provider.h"
#include "widgets/visit_editor/paper_labels.h"
#include "widgets/workspace/focus_order.h"
#include "widgets/workspace/ribbon_scroller.h"
#include "widgets/workspace/visit_board.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace widgets {

namespace {

QWidget* slotWidget(QWidget* parent, const QString& name)
{
    auto* slot = new QWidget(parent);
    slot->setObjectName(name);
    auto* layout = new QVBoxLayout(slot);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return slot;
}

} // namespace

VisitWorkspace::VisitWorkspace(
    controllers::WorkspaceController* workspace, const l10n::AppStrings& strings, QWidget* parent)
    : QWidget(parent)
    , m_ws(workspace)
    , m_strings(strings)
{
    setObjectName(QStringLiteral("visitWorkspace"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#visitWorkspace { background: %1; }").arg(AppColors::surface.name()));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_tabSlot = slotWidget(this, QStringLiteral("workspaceTabSlot"));
    m_ribbonSlot = slotWidget(this, QStringLiteral("workspaceRibbonSlot"));
    m_column->addWidget(m_tabSlot);
    m_column->addWidget(m_ribbonSlot);

    auto* middle = new QHBoxLayout;
    middle->setSpacing(0);
    m_queueSlot = slotWidget(this, QStringLiteral("workspaceQueueSlot"));
    m_toolsSlot = slotWidget(this, QStringLiteral("workspaceToolsSlot"));
    m_centre = new QStackedWidget(this);
    m_centre->setObjectName(QStringLiteral("workspaceCentre"));

    // The boards share one cell, only the tab in front's shown: as pages of the stacked widget, every switch
    // walked the widgets of every kept board (updates off and on again).
    m_boardPage = new QWidget(m_centre);
    m_boardPage->setObjectName(QStringLiteral("workspaceBoards"));
    m_boardCell = new QGridLayout(m_boardPage);
    m_boardCell->setContentsMargins(0, 0, 0, 0);
    m_centre->addWidget(m_boardPage);

    middle->addWidget(m_queueSlot);
    middle->addWidget(m_centre, 1);
    middle->addWidget(m_toolsSlot);
    m_column->addLayout(middle, 1);

    m_status = new QWidget(this);
    m_status->setObjectName(QStringLiteral("workspaceStatusBar"));
    m_status->setAttribute(Qt::WA_StyledBackground, true);
    m_status->setMinimumHeight(26);
    m_status->setStyleSheet(QStringLiteral("#workspaceStatusBar { background: white; border-top: 1px solid %1; }"
                                           " #workspaceStatusBar QLabel { color: #6B6B6B; font-size: %2px; }")
                                .arg(AppColors::divider.name())
                                .arg(theme::AppTheme::scaledPixels(14)));
    auto* statusRow = new QHBoxLayout(m_status);
    statusRow->setContentsMargins(12, 0, 12, 0);
    statusRow->setSpacing(8);
    m_dot = new QLabel(m_status);
    m_dot->setFixedSize(8, 8);
    m_saved = new QLabel(m_status);
    m_saved->setObjectName(QStringLiteral("workspaceSavedState"));
    m_patient = new QLabel(m_status);
    m_patient->setObjectName(QStringLiteral("workspaceStatusPatient"));
    m_layout = new QLabel(m_status);
    m_layout->setObjectName(QStringLiteral("workspaceStatusLayout"));
    m_count = new QLabel(m_status);
    m_count->setObjectName(QStringLiteral("workspaceStatusTabs"));
    statusRow->addWidget(m_dot);
    statusRow->addWidget(m_saved);
    statusRow->addWidget(m_patient, 1);
    statusRow->addWidget(m_layout);
    statusRow->addWidget(m_count);
    m_column->addWidget(m_status);

    connect(m_ws, &controllers::WorkspaceController::changed, this, [this] { follow(); });
    // Tab is the workspace's own while the focus is in it or about to come in: the window's chain follows the
    // order the parts were made and made again, not the order they are read.
    qApp->installEventFilter(this);
    connect(&services::PaperService::instance(), &services::PaperService::changed, this, [this] {
        m_previewKey.clear();
        follow();
    });
    follow();
}

VisitWorkspace::~VisitWorkspace()
{
    qApp->removeEventFilter(this);
}

void VisitWorkspace::setActions(WorkspaceActions actions)
{
    m_actions = std::move(actions);
    emit actionsChanged();
}

void VisitWorkspace::putIn(QWidget* slot, QPointer<QWidget>& held, QWidget* widget)
{
    if (held) {
        held->hide();
        held->deleteLater();
    }
    held = widget;
    if (widget) {
        widget->setParent(slot);
        slot->layout()->addWidget(widget);
        widget->show();
    }
    followPanels();
}

void VisitWorkspace::setTabStrip(QWidget* strip)
{
    putIn(m_tabSlot, m_tabStrip, strip);
}

void VisitWorkspace::setRibbon(QWidget* ribbon)
{
    putIn(m_ribbonSlot, m_ribbon, ribbon);
}

void VisitWorkspace::setQueuePanel(QWidget* panel)
{
    putIn(m_queueSlot, m_queuePanel, panel);
}

void VisitWorkspace::setToolsPanel(QWidget* panel)
{
    putIn(m_toolsSlot, m_toolsPanel, panel);
}

void VisitWorkspace::keepRoomForSidePanels()
{
    m_sidePanelsComing = true;
    followPanels();
}

void VisitWorkspace::follow()
{
    followPanels();
    followBoards();
    followStatus();
}

void VisitWorkspace::followPanels()
{
    const auto place = [](QWidget* slot, bool present, models::PanelState state, double width) {
        const bool shown = present && state != models::PanelState::hidden;
        slot->setVisible(shown);
        if (shown)
            slot->setFixedWidth(state == models::PanelState::rail ? kRailWidth : int(width));
    };
    place(m_queueSlot, m_sidePanelsComing || !m_queuePanel.isNull(), m_ws->left(), m_ws->leftWidth());
    place(m_toolsSlot, (m_sidePanelsComing || !m_toolsPanel.isNull()) && m_ws->active(), m_ws->right(),
        m_ws->rightWidth());
    m_tabSlot->setVisible(!m_tabStrip.isNull());
    m_ribbonSlot->setVisible(!m_ribbon.isNull());
}

// The empty workspace: what to do next, and the board a new tab will take. Made the first time no tab is open:
// a workspace opened on a patient does not show it, and making it was a part of the opening's first turn.
void VisitWorkspace::makeEmptyPage()
{
    auto* emptyScroll = new QScrollArea(m_centre);
    emptyScroll->setFrameShape(QFrame::NoFrame);
    emptyScroll->setWidgetResizable(true);
    m_empty = new QWidget(emptyScroll);
    m_empty->setObjectName(QStringLiteral("workspaceEmpty"));
    m_empty->installEventFilter(this);
    auto* emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->setContentsMargins(32, 32, 32, 32);
    emptyColumn->setSpacing(12);
    emptyColumn->addStretch(1);
    auto* icon = new QLabel(m_empty);
    icon->setPixmap(IconProvider::icon(QStringLiteral("person_search"), AppColors::divider, 72).pixmap(72, 72));
    icon->setAlignment(Qt::AlignCenter);
    auto* title = new QLabel(m_strings.wsEmptyTitle(), m_empty);
    title->setObjectName(QStringLiteral("workspaceEmptyTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    bold = widgets::scaledFont(bold, 1.3);
    title->setFont(bold);
    title->setAlignment(Qt::AlignCenter);
    auto* body = new QLabel(m_strings.wsEmptyBody(), m_empty);
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignCenter);
    body->setFixedWidth(380);
    body->setMinimumHeight(body->heightForWidth(380));
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    auto* find = new QPushButton(
        IconProvider::icon(QStringLiteral("search"), AppColors::onPrimary, 18), m_strings.wsFindPatient(), m_empty);
    find->setObjectName(QStringLiteral("workspaceFindPatient"));
    m_findPatient = find;
    // Both are the theme's filled buttons, so they stand at one height with their icons in the fill's text colour.
    auto* next = new QPushButton(
        IconProvider::icon(QStringLiteral("arrow_forward"), AppColors::onPrimary, 18, m_strings.direction()),
        m_strings.nextPatient(), m_empty);
    next->setObjectName(QStringLiteral("workspaceNextPatient"));
    connect(find, &QPushButton::clicked, this, [this] {
        if (m_actions.findPatient)
            m_actions.findPatient();
    });
    connect(next, &QPushButton::clicked, this, [this] {
        if (m_actions.nextPatient)
            m_actions.nextPatient();
    });
    buttons->addWidget(find);
    buttons->addWidget(next);
    m_preview = new QWidget(m_empty);
    m_preview->setObjectName(QStringLiteral("workspaceBoardPreview"));
    // Its cards are sized from the page's width, not the page from theirs: a full-width card would otherwise hold
    // the page as wide as it was before a vertical scroll bar took its room, and add a horizontal one.
    m_preview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    emptyColumn->addWidget(icon);
    emptyColumn->addWidget(title);
    emptyColumn->addWidget(body, 0, Qt::AlignHCenter);
    auto* buttonRow = new QWidget(m_empty);
    buttonRow->setLayout(buttons);
    emptyColumn->addWidget(buttonRow, 0, Qt::AlignHCenter);
    emptyColumn->addWidget(m_preview);
    emptyColumn->addStretch(1);
    emptyScroll->setWidget(m_empty);
    m_centre->insertWidget(0, emptyScroll);
    m_emptyPage = emptyScroll;
}

void VisitWorkspace::followBoards()
{
    const QList<controllers::VisitEditorController*> tabs = m_ws->tabs();
    // Boards of closed tabs go with them.
    for (auto it = m_boards.begin(); it != m_boards.end();) {
        if (!it.value()->editor() || !tabs.contains(const_cast<controllers::VisitEditorController*>(it.key()))) {
            m_boardCell->removeWidget(it.value());
            it.value()->hide();
            it.value()->deleteLater();
            it = m_boards.erase(it);
        } else {
            ++it;
        }
    }
    controllers::VisitEditorController* active = m_ws->active();
    if (!active) {
        if (!m_emptyPage)
            makeEmptyPage();
        buildEmptyPreview();
        m_centre->setCurrentWidget(m_emptyPage);
        return;
    }
    // Only the tab in front gets a board made; the others keep theirs, following their own editors.
    VisitBoard* board = m_boards.value(active);
    if (!board) {
        board = new VisitBoard(active, m_strings, m_ws->view(), &m_actions, m_boardPage);
        m_boards.insert(active, board);
        m_boardCell->addWidget(board, 0, 0);
    }
    board->setView(m_ws->view());
    for (VisitBoard* other : std::as_const(m_boards)) {
        if (other != board && !other->isHidden())
            other->hide();
    }
    board->show();
    m_centre->setCurrentWidget(m_boardPage);
}

void VisitWorkspace::focusBlock(const controllers::VisitEditorController* tab, const controllers::VisitBlock* block)
{
    VisitBoard* board = m_boards.value(tab);
    if (board && block && tab == m_ws->active())
        board->focusBlock(block);
}

void VisitWorkspace::buildEmptyPreview()
{
    const QList<models::StartingBlock> blocks = m_ws->startingBlocks();
    // The cards take the board's columns across the empty page (less its margins).
    const double available = std::max(300, m_empty->width() - 64);
    const double column = (available + 10) / 12;
    QString key = QString::number(int(column)) + QLatin1Char('|');
    for (const models::StartingBlock& b : blocks)
        key += QStringLiteral("%1/%2/%3/%4/%5;")
                   .arg(int(b.type))
                   .arg(b.w)
                   .arg(b.h)
                   .arg(b.paperId.value_or(QString()), b.name.value_or(QString()));
    if (key == m_previewKey && m_preview->layout())
        return;
    m_previewKey = key;
    delete m_preview->layout();
    for (QWidget* child : m_preview->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        delete child;
    auto* flow = new FlowLayout(m_preview, 10);
    const QList<models::PaperType> custom = services::PaperService::instance().custom();
    // The outline of each window a new tab opens with, its icon and name muted: a filled card read as an empty
    // panel of the patient just closed left on the page.
    const QString outline = QStringLiteral("QFrame#workspacePreviewCard { border: 2px dashed %1; border-radius: 6px; }")
                                .arg(AppColors::divider.name(QColor::HexArgb));
    for (const models::StartingBlock& b : blocks) {
        const models::PaperType paper = models::paperFor(b.type, { custom, b.paperId, b.name });
        auto* card = new QFrame(m_preview);
        card->setObjectName(QStringLiteral("workspacePreviewCard"));
        card->setFixedSize(int(b.w * column - 10), b.h * 18);
        card->setStyleSheet(outline);
        auto* line = new QHBoxLayout(card);
        line->setContentsMargins(8, 4, 8, 4);
        line->setSpacing(6);
        auto* icon = new QLabel(card);
        icon->setPixmap(IconProvider::icon(paperIcon(paper), AppColors::mutedText, 18).pixmap(18, 18));
        auto* label = new QLabel(paperLabel(m_strings, paper), card);
        label->setObjectName(QStringLiteral("workspacePreviewLabel"));
        label->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::mutedText.name(QColor::HexArgb)));
        line->addStretch(1);
        line->addWidget(icon);
        line->addWidget(label);
        line->addStretch(1);
        flow->addWidget(card);
    }
}

QList<QWidget*> VisitWorkspace::focusStops() const
{
    QList<QWidget*> stops;
    const auto add = [&](const QWidget* part) {
        QList<QWidget*> found = tabStopsUnder(part);
        sortInReadingOrder(found, this, layoutDirection());
        stops += found;
    };
    add(m_tabSlot);
    add(m_ribbonSlot);
    add(m_queueSlot);
    VisitBoard* board = m_boards.value(m_ws->active());
    if (board && board->isVisible()) {
        // Tab follows the reading order also while a long visit's tiles are still coming.
        board->makeAllTiles();
        for (BoardTile* tile : board->tilesInReadingOrder()) {
            // A block's header tools, first in it, are counted while hidden: they show as the block takes the keys.
            const QList<QWidget*> tools = tile->keyTools();
            QList<QWidget*> found = tabStopsUnder(tile);
            sortInReadingOrder(found, this, layoutDirection());
            for (QWidget* tool : tools) {
                if (tool->isEnabled() && (tool->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
                    found.removeAll(tool);
                    stops << tool;
                }
            }
            stops += found;
        }
    } else {
        add(m_centre);
    }
    add(m_toolsSlot);
    add(m_status);
    return stops;
}

QWidget* VisitWorkspace::openingFocus() const
{
    if (!isVisible())
        return nullptr;
    controllers::VisitEditorController* active = m_ws->active();
    if (!active)
        return m_findPatient && takesTabFocus(m_findPatient) ? m_findPatient : nullptr;
    VisitBoard* board = m_boards.value(active);
    if (!board || !board->isVisible())
        return nullptr;
    // The first block's tile is made now when it is still to come.
    if (const controllers::VisitBlock* first = board->firstInReadingOrder())
        return board->entryOf(first);
    // An empty board: what a doctor does first is write, so the command that adds a note.
    QWidget* note = m_ribbon ? m_ribbon->findChild<QWidget*>(QStringLiteral("ribbonPaper_note")) : nullptr;
    return note && note->isVisible() && note->isEnabled() ? note : nullptr;
}

bool VisitWorkspace::moveFocus(QWidget* from, bool forward)
{
    const QList<QWidget*> stops = focusStops();
    if (stops.isEmpty())
        return false;
    QWidget* to = nullptr;
    if (!isAncestorOf(from)) {
        // Coming in from the window's chain: at the first stop going on, at the last going back.
        QWidget* native = nextInWindowChain(from, forward, [](const QWidget*) { return false; });
        if (!native || !isAncestorOf(native))
            return false;
        to = forward ? stops.first() : stops.last();
    } else if (const qsizetype at = stops.indexOf(from); at >= 0) {
        const qsizetype next = forward ? at + 1 : at - 1;
        if (next >= 0 && next < stops.size()) {
            to = stops.at(next);
        } else {
            // Past the last stop the window's chain goes on outside the workspace; alone in its window it comes
            // round to the first.
            to = nextInWindowChain(from, forward,
                [this](const QWidget* w) { return w == this || isAncestorOf(w) || w->isAncestorOf(this); });
            if (!to)
                to = forward ? stops.first() : stops.last();
        }
    } else {
        // A control that takes the focus only from a click: on to the stop the window's chain reaches next.
        to = nextInWindowChain(from, forward, [&stops](const QWidget* w) { return !stops.contains(w); });
        if (!to)
            return false;
    }
    if (!to->isVisible()) {
        // A hidden block tool: its block shows its tools first.
        for (QWidget* up = to->parentWidget(); up && up != this; up = up->parentWidget()) {
            if (auto* tile = qobject_cast<BoardTile*>(up))
                tile->showTools(true);
        }
    }
    to->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    for (QWidget* up = to->parentWidget(); up && up != this; up = up->parentWidget()) {
        // A board or panel that scrolls brings the control into sight (the ribbon does it itself, both ways).
        if (auto* area = qobject_cast<QScrollArea*>(up); area && !qobject_cast<RibbonScroller*>(area))
            area->ensureWidgetVisible(to, 8, 8);
    }
    return true;
}

bool VisitWorkspace::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched == QApplication::focusWidget() && isVisible()
        && !QApplication::activePopupWidget()) {
        auto* target = static_cast<QWidget*>(watched);
        const auto* key = static_cast<QKeyEvent*>(event);
        bool forward = true;
        if (target->window() == window() && isTabMove(target, key->key(), key->modifiers(), &forward)
            && (!QApplication::activeModalWidget() || QApplication::activeModalWidget() == window())
            && moveFocus(target, forward))
            return true;
    }
    // The preview's cards follow the empty page's width, which the window and the panels change.
    if (watched == m_empty && event->type() == QEvent::Resize && m_preview && !m_ws->active())
        buildEmptyPreview();
    return QWidget::eventFilter(watched, event);
}

void VisitWorkspace::followStatus()
{
    controllers::VisitEditorController* active = m_ws->active();
    const bool dirty = active && active->dirty();
    m_dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;")
                             .arg(dirty ? AppColors::warningInk.name() : AppColors::successInk.name()));
    m_saved->setText(dirty ? m_strings.wsNotSaved() : m_strings.wsSaved());
    m_patient->setText(active ? active->patientName : m_strings.wsEmptyTitle());
    const std::optional<models::WorkspaceLayout> applied = m_ws->applied();
    m_layout->setVisible(applied.has_value());
    if (applied)
        m_layout->setText(m_strings.wsLayout() + QStringLiteral(": ") + applied->name);
    m_count->setText(m_strings.wsTabsOpen(int(m_ws->tabs().size())));
}

} // namespace widgets
