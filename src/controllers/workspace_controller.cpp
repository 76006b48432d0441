/*
 * Keeps a list of visit editors as tabs and moves one board shape between them, alongside the
 * state of the panels, ribbon and view. On a switch the outgoing board is remembered first, then
 * _startingShape picks a shape and _dressBoard puts it on the incoming tab. m_remembered,
 * m_applied and m_pendingDefault decide that shape together, in that order of preference. Loading
 * runs as a coroutine that may outlast a tab or the controller, and _retire takes a closed editor
 * out of service, letting a running save finish. State changes end in _notify, which falls silent
 * after dispose.
 */
#include "controllers/workspace_controller.h"

#include "branding/app_vertical.h"
#include "controllers/visit_editor_controller.h"
#include "services/visits/background_save_service.h"
#include "services/visits/paper_service.h"
#include "services/workspace/layout_service.h"

#include <QPointer>
#include <QtGlobal>
#include <algorithm>
#include <cmath>

namespace controllers {

namespace {

models::StartingBlock startingBlock(
    models::VisitItemType type, int w, int h, std::optional<QString> paperId = std::nullopt)
{
    models::StartingBlock b;
    b.type = type;
    b.w = w;
    b.h = h;
    b.paperId = std::move(paperId);
    return b;
}

// Whether dressing the tab in the shape would leave it as it is: the same papers in the same order at the
// sizes the shape gives them (the editor clamps them the same way), nothing beside them.
bool alreadyShaped(const VisitEditorController& tab, const QList<models::StartingBlock>& shape,
    const QList<models::PaperType>& custom)
{
    const QList<VisitBlock*> blocks = tab.blocks();
    if (blocks.size() != shape.size())
        return false;
    for (int i = 0; i < shape.size(); ++i) {
        const models::StartingBlock& start = shape.at(i);
        const VisitBlock* block = blocks.at(i);
        const models::PaperType paper = models::paperFor(start.type, { custom, start.paperId, start.name });
        // The wanted sizes are clamped before comparing because a shape may hold sizes outside the
        // limits. Compared raw, such a shape would never match a dressed board, and the board
        // would be rebuilt on each switch.
        if (block->paper.id != paper.id
            || block->w != std::clamp(start.w, VisitEditorController::kMinWidth, VisitEditorController::kMaxWidth)
            || block->h != std::clamp(start.h, block->minRows(), VisitEditorController::kMaxHeight))
            return false;
    }
    return true;
}

} // namespace

// Takes ownership of the first editor and listens to it, but neither loads nor dresses it. It gets
// a board later, through restoreLastBoard or apply.
WorkspaceController::WorkspaceController(VisitEditorController* first, Backends backends, QObject* parent)
    : QObject(parent)
    , m_backends(std::move(backends))
{
    if (first) {
        first->setParent(this);
        m_tabs << first;
        _listen(first);
    }
}

// Has to run before QObject's destructor deletes the children: by then dispose has moved any
// editor that is still saving to another parent, so it survives this controller.
WorkspaceController::~WorkspaceController()
{
    dispose();
}

VisitEditorController* WorkspaceController::active() const
{
    // The index stays 0 when there are no tabs, so the range check is what turns an empty
    // workspace into a null result.
    if (m_activeIndex < 0 || m_activeIndex >= m_tabs.size())
        return nullptr;
    return m_tabs.at(m_activeIndex);
}

bool WorkspaceController::hasUnsavedWork() const
{
    return std::any_of(m_tabs.begin(), m_tabs.end(), [](const VisitEditorController* t) { return t->dirty(); });
}

std::optional<int> WorkspaceController::indexOfPatient(const QString& patientId) const
{
    for (int i = 0; i < m_tabs.size(); ++i) {
        if (m_tabs.at(i)->patientId == patientId)
            return i;
    }
    return std::nullopt;
}

services::LayoutService& WorkspaceController::_layouts() const
{
    return m_backends.layouts ? *m_backends.layouts : services::LayoutService::instance();
}

bool WorkspaceController::_dental() const
{
    return m_backends.dental ? m_backends.dental() : Vertical::isDental();
}

void WorkspaceController::_notify()
{
    if (!m_disposed)
        emit changed();
}

void WorkspaceController::_listen(VisitEditorController* tab)
{
    connect(tab, &VisitEditorController::changed, this, &WorkspaceController::_onTabChanged);
}

void WorkspaceController::_onTabChanged()
{
    // Remembering stays off until restoreLastBoard has run; otherwise an early change could
    // overwrite the stored board before it was read. The board remembered is the active tab's,
    // whichever tab sent the signal.
    if (m_rememberOnChange)
        _rememberBoard();
    _notify();
}

QList<models::StartingBlock> WorkspaceController::shapeOf(const VisitEditorController* tab)
{
    QList<models::StartingBlock> shape;
    if (!tab)
        return shape;
    for (const VisitBlock* b : tab->blocks()) {
        models::StartingBlock s;
        s.type = b->paper.itemType;
        s.w = b->w;
        s.h = b->h;
        s.paperId = b->paper.id;
        // Only a custom paper carries its name along; the name is handed to paperFor together with
        // the id when the shape is turned back into papers.
        if (b->paper.custom && !b->paper.name.isEmpty())
            s.name = b->paper.name;
        shape << s;
    }
    return shape;
}

// The dental board is a single block of width 12, the general one six blocks of width 4.
QList<models::StartingBlock> WorkspaceController::defaultBoard(bool dental)
{
    using T = models::VisitItemType;
    if (dental)
        return { startingBlock(T::other, 12, 24, QStringLiteral("treatment-plan")) };
    return { startingBlock(T::medicine, 4, 10), startingBlock(T::note, 4, 10),
        startingBlock(T::note, 4, 10, QStringLiteral("summary")), startingBlock(T::xray, 4, 12),
        startingBlock(T::other, 4, 12, QStringLiteral("attachments")),
        startingBlock(T::other, 4, 12, QStringLiteral("handwriting")) };
}

// The last remembered board wins over the applied layout, since it may hold changes made after the
// layout was applied. The built-in default comes last and is empty unless restoreLastBoard found
// nothing else to use.
QList<models::StartingBlock> WorkspaceController::_startingShape() const
{
    if (!m_remembered.isEmpty())
        return m_remembered;
    if (m_applied)
        return m_applied->blocks;
    return m_pendingDefault;
}

// Makes a tab's board, by default the active one's, the shape for later tabs and stores it as the
// last board. An empty board is ignored, so closing the last block does not wipe what was
// remembered.
void WorkspaceController::_rememberBoard(VisitEditorController* tab)
{
    if (!tab)
        tab = active();
    if (!tab || tab->blocks().isEmpty())
        return;
    // While the built-in default is pending, an untouched tab without writing shows nobody's
    // choice. Storing it would turn the default into a remembered board.
    if (!m_pendingDefault.isEmpty() && !tab->boardTouched() && !tab->hasWriting())
        return;
    // A tab that has a visit id and an untouched board is not taken as a choice of shape either,
    // so merely looking at such a visit leaves the remembered board alone.
    if (tab->visitId && !tab->boardTouched())
        return;
    m_pendingDefault.clear();
    m_remembered = shapeOf(tab);
    _layouts().saveLastBoard(m_remembered);
}

// Puts a shape on a tab unless there is nothing to put or the tab already has it. A remembered or
// applied shape goes onto any tab, while the pending default is held back from tabs already in
// use.
void WorkspaceController::_dressBoard(
    VisitEditorController* tab, const QList<models::StartingBlock>& shape, bool dropBlankExtras)
{
    if (!tab || shape.isEmpty())
        return;
    // The default is recognised by comparing the shape with m_pendingDefault, so callers need no
    // extra flag. It must not displace the board of a tab that has a visit, a touched board or
    // writing.
    const bool isDefault = !m_pendingDefault.isEmpty() && services::LayoutService::_sameBoard(shape, m_pendingDefault);
    if (isDefault && (tab->visitId || tab->boardTouched() || tab->hasWriting()))
        return;
    const QList<models::PaperType> custom
        = m_backends.customPapers ? m_backends.customPapers() : services::PaperService::instance().custom();
    // Switching back to a tab mostly finds it in the shape already; dressing it again would rebuild its board.
    if (alreadyShaped(*tab, shape, custom))
        return;
    tab->applyBoardShape(shape, custom, dropBlankExtras);
}

// Starts loading a tab without waiting for it and, if asked, dresses the board once loading ends.
// The caller carries on as soon as the coroutine first suspends.
void WorkspaceController::_startInit(VisitEditorController* tab, bool dressAfter)
{
    QPointer<WorkspaceController> self(this);
    QPointer<VisitEditorController> editor(tab);
    // The lambda captures nothing and takes its state as by-value parameters, which live in the
    // coroutine frame. Captures would belong to the local lambda object, which is gone once
    // _startInit returns while loading may still be suspended.
    auto run
        = [](QPointer<WorkspaceController> self, QPointer<VisitEditorController> editor,
              std::function<QCoro::Task<void>(VisitEditorController*)> init, bool dressAfter) -> QCoro::Task<void> {
        try {
            if (init)
                co_await init(editor.data());
            else
                co_await editor->init();
        } catch (const std::exception&) {
            // The editor reports its own loading failures; the tab stays as it is.
        }
        // Either object may have been destroyed during loading. A tab closed or replaced meanwhile
        // may still exist until its deferred deletion, hence the extra check that it is still in
        // the list. The shape is asked for afresh, so a board remembered during loading counts.
        if (dressAfter && self && editor && self->m_tabs.contains(editor.data())) {
            const QList<models::StartingBlock> shape = self->_startingShape();
            self->_dressBoard(editor.data(), shape);
        }
        if (self)
            --self->m_openingTabs;
    };
    // Counted before the coroutine starts, because it runs at once and may finish, and count down,
    // without ever suspending.
    ++m_openingTabs;
    run(self, editor, m_backends.initEditor, dressAfter);
}

bool WorkspaceController::openPatient(
    QString doctorId, QString patientId, QString patientName, bool activate, std::optional<QString> queueEntryId)
{
    // A patient already open keeps the existing tab, so a second editor is not made. With activate
    // false the call then changes nothing and still returns true.
    if (const std::optional<int> existing = indexOfPatient(patientId)) {
        if (activate)
            select(*existing);
        return true;
    }
    VisitEditorController* tab = m_backends.makeEditor
        ? m_backends.makeEditor(doctorId, patientId, patientName, queueEntryId)
        : new VisitEditorController(doctorId, patientId, patientName, queueEntryId);
    tab->setParent(this);
    _listen(tab);
    // Must come before the new tab joins the list and the index moves, because _rememberBoard
    // reads the active tab, which is still the one being left.
    _rememberBoard();
    const QList<models::StartingBlock> shape = _startingShape();
    m_tabs << tab;
    // The first tab becomes active even when activate is false, so a workspace with a tab always
    // has one in front.
    if (activate || m_tabs.size() == 1)
        m_activeIndex = int(m_tabs.size()) - 1;
    // Dressed now so that the board shows its shape while loading, and once more after loading,
    // which may have changed the board or found a visit. If the shape still matches, the second
    // pass does nothing.
    _dressBoard(tab, shape);
    _notify();
    _startInit(tab, true);
    return true;
}

void WorkspaceController::select(int index)
{
    if (index < 0 || index >= m_tabs.size() || index == m_activeIndex)
        return;
    // The outgoing board is remembered while m_activeIndex still points at it; moving the index
    // first would remember the incoming tab's board instead.
    _rememberBoard();
    const QList<models::StartingBlock> shape = _startingShape();
    m_activeIndex = index;
    _dressBoard(m_tabs.at(index), shape);
    _notify();
}

// Takes an editor that has left the list out of service. The controller disconnects first, so
// nothing dispose emits can come back to _onTabChanged.
void WorkspaceController::_retire(VisitEditorController* tab)
{
    disconnect(tab, &VisitEditorController::changed, this, nullptr);
    if (!tab->saving) {
        tab->dispose();
        tab->deleteLater();
        return;
    }
    // A running save is never cut short: the editor outlives this controller until the save ends.
    tab->setParent(&services::BackgroundSaveService::instance());
    QPointer<VisitEditorController> editor(tab);
    // The service is the context object, so the connection outlives this controller. It is made
    // before dispose, so a change signalled from there on is seen, and the editor is deleted at
    // the first one that finds saving false.
    connect(tab, &VisitEditorController::changed, &services::BackgroundSaveService::instance(), [editor] {
        if (editor && !editor->saving)
            editor->deleteLater();
    });
    tab->dispose();
}

void WorkspaceController::closeTab(int index)
{
    if (index < 0 || index >= m_tabs.size())
        return;
    if (index == m_activeIndex)
        _rememberBoard();
    VisitEditorController* tab = m_tabs.takeAt(index);
    _retire(tab);
    // Closing a tab to the left shifts the index so the same editor stays active: with 2 active,
    // closing 0 gives 1. Closing the active tab brings up its right neighbour, or the new last
    // tab: closing 3 of four gives min(3, 2) = 2.
    if (m_tabs.isEmpty())
        m_activeIndex = 0;
    else if (index < m_activeIndex)
        --m_activeIndex;
    else if (index == m_activeIndex)
        m_activeIndex = std::min(index, int(m_tabs.size()) - 1);
    _notify();
}

// Swaps in another editor for the same patient at the same position. Ownership passes to the
// controller only on success; on false the passed editor is left untouched and stays with the
// caller.
bool WorkspaceController::replaceTab(int index, VisitEditorController* editor)
{
    if (index < 0 || index >= m_tabs.size() || !editor || editor->patientId != m_tabs.at(index)->patientId)
        return false;
    VisitEditorController* old = m_tabs.at(index);
    _rememberBoard(old);
    const QList<models::StartingBlock> shape = _startingShape();
    editor->setParent(this);
    _listen(editor);
    m_tabs[index] = editor;
    _retire(old);
    _dressBoard(editor, shape, true);
    _notify();
    // The board was already dressed above, with blank extras dropped, so loading is not followed
    // by another dressing.
    _startInit(editor, false);
    return true;
}

models::PanelState WorkspaceController::_next(models::PanelState state)
{
    using P = models::PanelState;
    switch (state) {
    case P::open:
        return P::rail;
    case P::rail:
        return P::hidden;
    case P::hidden:
        return P::open;
    }
    return P::open;
}

void WorkspaceController::setLeft(models::PanelState state)
{
    m_left = state;
    _notify();
}

void WorkspaceController::setRight(models::PanelState state)
{
    m_right = state;
    _notify();
}

void WorkspaceController::cycleLeft()
{
    setLeft(_next(m_left));
}

void WorkspaceController::cycleRight()
{
    setRight(_next(m_right));
}

void WorkspaceController::setPanelWidth(std::optional<double> left, std::optional<double> right)
{
    // std::clamp would let NaN through, since its comparisons with NaN are false, so non-finite
    // widths become the minimum. A width of 500 becomes 420 and one of 100 becomes 180; a side
    // left empty keeps its width.
    const auto clampWidth
        = [](double w) { return std::isfinite(w) ? std::clamp(w, kMinPanelWidth, kMaxPanelWidth) : kMinPanelWidth; };
    if (left)
        m_leftWidth = clampWidth(*left);
    if (right)
        m_rightWidth = clampWidth(*right);
    _notify();
}

void WorkspaceController::toggleFocus()
{
    using P = models::PanelState;
    // Both panels hidden counts as focus, however they got there. From open and rail, one call
    // hides both and the next brings back open and rail.
    if (m_left == P::hidden && m_right == P::hidden) {
        m_left = m_focusLeft;
        m_right = m_focusRight;
    } else {
        m_focusLeft = m_left;
        m_focusRight = m_right;
        m_left = P::hidden;
        m_right = P::hidden;
    }
    _notify();
}

void WorkspaceController::setRibbon(models::RibbonMode mode)
{
    m_ribbon = mode;
    _notify();
}

void WorkspaceController::toggleRibbon()
{
    setRibbon(m_ribbon == models::RibbonMode::full ? models::RibbonMode::compact : models::RibbonMode::full);
}

void WorkspaceController::setRibbonTab(models::RibbonTab tab)
{
    if (tab == m_ribbonTab)
        return;
    m_ribbonTab = tab;
    _notify();
}

void WorkspaceController::setView(models::BoardView view)
{
    m_view = view;
    _notify();
}

void WorkspaceController::toggleView()
{
    setView(m_view == models::BoardView::board ? models::BoardView::page : models::BoardView::board);
}

void WorkspaceController::adoptWidth(bool wide)
{
    const models::PanelState state = wide ? models::PanelState::open : models::PanelState::rail;
    // The states kept for leaving focus are reset too, so a later toggleFocus from two hidden
    // panels does not bring back states from the former width.
    m_left = m_right = m_focusLeft = m_focusRight = state;
    m_ribbon = wide ? models::RibbonMode::full : models::RibbonMode::compact;
    _notify();
}

bool WorkspaceController::fits(const QSizeF& size)
{
    const double w = size.width();
    const double h = size.height();
    if (!std::isfinite(w) || !std::isfinite(h))
        return false;
    // Orientation does not matter: 1280 by 720 and 720 by 1280 both fit, while 1024 by 480 fails
    // on its shorter side.
    return std::min(w, h) >= 500 && std::max(w, h) >= 800;
}

// Makes a saved layout current. The pending default is dropped and the blocks are remembered
// before the active board is changed, so a tab opened next starts from this layout. Other open
// tabs take the shape when they are selected.
void WorkspaceController::apply(const models::WorkspaceLayout& layout)
{
    m_pendingDefault.clear();
    m_left = layout.left;
    m_right = layout.right;
    m_leftWidth = std::clamp(layout.leftWidth, kMinPanelWidth, kMaxPanelWidth);
    m_rightWidth = std::clamp(layout.rightWidth, kMinPanelWidth, kMaxPanelWidth);
    m_ribbon = layout.ribbon;
    m_view = layout.view;
    m_applied = layout;
    m_remembered = layout.blocks;
    _layouts().saveLastBoard(m_remembered);
    if (VisitEditorController* tab = active()) {
        const QList<models::StartingBlock> blocks = layout.blocks;
        const QList<models::PaperType> custom
            = m_backends.customPapers ? m_backends.customPapers() : services::PaperService::instance().custom();
        tab->applyBoardShape(blocks, custom, false);
    }
    _notify();
}

models::WorkspaceLayout WorkspaceController::capture(const QString& name) const
{
    models::WorkspaceLayout layout;
    layout.name = name;
    layout.left = m_left;
    layout.right = m_right;
    layout.leftWidth = m_leftWidth;
    layout.rightWidth = m_rightWidth;
    layout.ribbon = m_ribbon;
    layout.view = m_view;
    layout.blocks = shapeOf(active());
    return layout;
}

QCoro::Task<void> WorkspaceController::saveLayout(int slot, QString name)
{
    // The captured layout becomes the applied and remembered one before the slot is written, so
    // listeners are told without waiting for the save.
    const models::WorkspaceLayout layout = capture(name);
    m_applied = layout;
    m_remembered = layout.blocks;
    services::LayoutService& layouts = _layouts();
    layouts.saveLastBoard(m_remembered);
    _notify();
    co_await layouts.save(slot, layout);
}

// Chooses the first board of a run: one already remembered or applied stays, then the stored last
// board, then the built-in default. The default is used only when no layout slot is filled.
void WorkspaceController::restoreLastBoard()
{
    m_rememberOnChange = true;
    if (!m_remembered.isEmpty() || m_applied)
        return;
    services::LayoutService& layouts = _layouts();
    const QList<models::StartingBlock> last = layouts.lastBoard();
    if (!last.isEmpty()) {
        m_remembered = last;
        const QList<models::PaperType> custom
            = m_backends.customPapers ? m_backends.customPapers() : services::PaperService::instance().custom();
        for (VisitEditorController* tab : std::as_const(m_tabs))
            tab->applyBoardShape(last, custom, false);
        _notify();
        return;
    }
    const QList<std::optional<models::WorkspaceLayout>> filled = layouts.layoutSlots();
    if (std::any_of(filled.begin(), filled.end(), [](const auto& s) { return s.has_value(); }))
        return;
    m_pendingDefault = defaultBoard(_dental());
    // Works on a copy, because a tab changing while it is dressed can reach _rememberBoard, which
    // may clear m_pendingDefault in the middle of the loop.
    const QList<models::StartingBlock> shape = m_pendingDefault;
    for (VisitEditorController* tab : std::as_const(m_tabs))
        _dressBoard(tab, shape);
    _notify();
}

void WorkspaceController::dispose()
{
    if (m_disposed)
        return;
    // Remembering needs the active tab, so it comes before the list is emptied. The list is then
    // cleared before any editor is retired, so no editor on its way out can be reached through it.
    // A second call returns at once.
    _rememberBoard();
    m_disposed = true;
    const QList<VisitEditorController*> tabs = m_tabs;
    m_tabs.clear();
    for (VisitEditorController* tab : tabs)
        _retire(tab);
}

} // namespace controllers
