// What the workspace's parts call back into the screen besides tabs and saves: removing a block, saving a
// layout slot and opening every patient in the room; and the handlers and values handed to the parts.

#include "branding/app_colors.h"
#include "controllers/workspace_controller.h"
#include "l10n/app_strings.h"
#include "screens/workspace/visit_note_screen.h"
#include "services/workspace/layout_service.h"
#include "widgets/confirm_dialog.h"
#include "widgets/owned_dialog.h"
#include "widgets/workspace/panel_for.h"
#include "widgets/workspace/visit_workspace.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace screens {

namespace {

// The name for a layout slot, or none. Delete empties the slot and answers none.
std::optional<QString> askLayoutName(QWidget* parent, const l10n::AppStrings& s, int slot,
    const std::optional<models::WorkspaceLayout>& held, services::LayoutService& layouts)
{
    // The handlers below capture this function's locals by reference. That holds only because the
    // dialog runs to its end inside ownedDialogAccepted(), before the function returns.
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(s.wsSaveLayoutHere());
    dialog->setLayoutDirection(s.direction());
    auto* column = new QVBoxLayout(dialog);
    auto* title = new QLabel(s.wsSaveLayoutHere(), dialog);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);
    column->addWidget(new QLabel(s.wsLayout(), dialog));
    // Slots count from 0 but are shown from 1: an empty slot 0 is offered the layout word followed
    // by 1. A slot in use offers its present name.
    auto* field
        = new QLineEdit(held ? held->name : s.wsLayout() + QLatin1Char(' ') + QString::number(slot + 1), dialog);
    field->setObjectName(QStringLiteral("layoutNameField"));
    column->addWidget(field);
    auto* row = new QHBoxLayout;
    std::optional<QString> answer;
    if (held) {
        auto* remove = new QPushButton(s.delete_(), dialog);
        remove->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::errorInk.name()));
        // Rejecting leaves the answer empty, so the caller does not save a layout into the slot
        // that was just emptied.
        QObject::connect(remove, &QPushButton::clicked, dialog, [&] {
            layouts.clear(slot);
            dialog->reject();
        });
        row->addWidget(remove);
    }
    row->addStretch(1);
    auto* cancel = new QPushButton(s.cancel(), dialog);
    auto* save = new QPushButton(s.save(), dialog);
    save->setDefault(true);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(save, &QPushButton::clicked, dialog, [&] {
        answer = field->text();
        dialog->accept();
    });
    QObject::connect(field, &QLineEdit::returnPressed, save, &QPushButton::click);
    row->addWidget(cancel);
    row->addWidget(save);
    column->addLayout(row);
    // The suggested name is selected, so typing replaces it at once.
    field->setFocus();
    field->selectAll();
    // The result is not needed: only Save sets the answer, so Cancel, Delete and closing the
    // window all come back as none.
    widgets::ownedDialogAccepted(dialog);
    return answer;
}

} // namespace

// There is no co_await in here, so the work is finished when the call returns. The user is asked
// only if something would be lost.
QCoro::Task<void> VisitNoteScreen::removeBlock(controllers::VisitEditorController* tab, controllers::VisitBlock* block)
{
    if (!tab || !block)
        co_return;
    // Either sign of a drawing is enough: a stored count of points above zero, or points held in
    // the block. Text of spaces alone counts as empty, so a block with only that and no drawing
    // goes without a question, while one with a point count of 3 asks first.
    const bool strokes = block->canvasPointCount.value_or(0) > 0 || !block->drawingPoints.isEmpty();
    const bool writing = !block->text().trimmed().isEmpty() || block->savedDrawingUrl.has_value() || strokes;
    if (writing) {
        // The host's question, when set, replaces the dialog.
        const bool yes = m_host.confirmRemoveBlock
            ? m_host.confirmRemoveBlock(this)
            : widgets::ConfirmDialog::ask(this, m_strings.wsCloseWindowTitle(), m_strings.wsCloseWindowBody(),
                m_strings.cancel(), m_strings.wsCloseWithoutSaving(), m_strings.direction(),
                widgets::ConfirmDialog::Style::Destructive);
        if (!yes)
            co_return;
    }
    // The block may have left the tab while the question was open; looking it up again avoids
    // removing it twice.
    if (tab->blocks().contains(block))
        tab->removeItem(block);
}

// The name is taken by value because the coroutine outlives the caller's string. A name of spaces
// alone saves nothing and says nothing.
QCoro::Task<void> VisitNoteScreen::saveLayout(int slot, QString name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        co_return;
    QPointer<VisitNoteScreen> self(this);
    co_await m_ws->saveLayout(slot, trimmed);
    if (self)
        self->notify(self->m_strings.wsLayoutSaved());
}

void VisitNoteScreen::openActivePatients()
{
    const QList<models::QueueEntry> active = activeEntries();
    if (active.isEmpty()) {
        notify(m_strings.wsNoActivePatients());
        return;
    }
    int opened = 0;
    for (const models::QueueEntry& e : active) {
        // Marked as seen whether or not a tab has to be opened for the entry.
        m_seenEntryIds.insert(e.id);
        // The patient id is read without a test, so activeEntries() must yield only entries that
        // have one.
        if (!m_ws->indexOfPatient(*e.patientId)) {
            m_ws->openPatient(m_input.doctorId, *e.patientId, e.patientName, false, e.id);
            ++opened;
        }
    }
    // With three active patients and two already open, one tab opens and no message is shown; with
    // all three open the count stays 0 and the user is told.
    if (opened == 0)
        notify(m_strings.wsAllActivePatientsOpen());
}

// Builds a complete new set of values and handlers and hands it to the frame. The values are a
// snapshot, so this must run again when the active tab or the queue changes; most handlers look up
// the active tab only when they are called.
void VisitNoteScreen::refreshActions()
{
    QPointer<VisitNoteScreen> self(this);
    widgets::WorkspaceActions a;
    a.canComplete = canComplete();
    a.untabbedActive = untabbedActive();
    a.activeNotOpen = int(a.untabbedActive.size());
    a.activePatientIds = activePatientIds();
    a.doctorId = m_input.doctorId;
    // The flags are bound now, but the tab is looked up at the click. Nothing happens without an
    // active tab or while that tab is still saving.
    const auto saveWith = [self](VisitSaveFlags flags) {
        return [self, flags] {
            if (self && self->m_ws->active() && !self->m_ws->active()->saving)
                self->saveVisit(flags);
        };
    };
    a.save = saveWith({});
    // The flags are given by position, here and in the calls below, so reordering the fields of
    // VisitSaveFlags would change what each button does.
    a.saveAndClose = saveWith({ false, false, true, false, false });
    a.saveAndPrint = saveWith({ true, false, false, false, false });
    // Does not use saveWith(), because that would fix canComplete() at the time of the refresh.
    // Asked at the click, a false answer leaves all five flags false and the visit is simply
    // saved.
    a.saveAndEndSession = [self] {
        if (self && self->m_ws->active() && !self->m_ws->active()->saving)
            self->saveVisit({ false, self->canComplete(), false, false, false });
    };
    a.endSessionKeepOpen = [self] {
        if (self && self->m_ws->active() && !self->m_ws->active()->saving)
            self->saveVisit({ false, self->canComplete(), false, true, false });
    };
    a.openActivePatients = [self] {
        if (self)
            self->openActivePatients();
    };
    a.removeBlock = [self](controllers::VisitEditorController* tab, controllers::VisitBlock* block) {
        if (self)
            self->removeBlock(tab, block);
    };
    // The block may belong to a tab that is no longer active; it is printed only if the active tab
    // still has it.
    a.printBlock = [self](controllers::VisitBlock* block, QString title) {
        controllers::VisitEditorController* tab = self ? self->m_ws->active() : nullptr;
        if (tab && tab->blocks().contains(block))
            tab->printSection(block, title, QString());
    };
    // Unlike its neighbours, this handler does not hold the screen, only the database handle and a
    // reference to the strings, which must therefore outlive the frame's use of it.
    a.panelFor = [db = db(), &strings = m_strings](controllers::VisitEditorController* tab,
                     const models::PaperType& paper, QWidget* parent) { return widgets::panelFor(db, strings, tab, paper, parent); };
    a.openQueueEntry = [self](const models::QueueEntry& entry) {
        if (self)
            self->openQueueEntry(entry);
    };
    a.openVisitFromHistory = [self](const models::Visit& visit) {
        if (self)
            self->openVisitFromHistory(visit);
    };
    a.returnToToday = [self] {
        if (self)
            self->returnToToday();
    };
    a.nextPatient = [self] {
        if (self)
            self->nextPatient();
    };
    a.findPatient = [self] {
        if (self)
            self->findPatient();
    };
    a.selectTab = [self](int index) {
        if (self)
            self->selectTab(index);
    };
    a.closeTab = [self](int index) {
        if (self)
            self->closeTab(index);
    };
    a.saveLayout = [self](int slot) {
        // The range test comes before at(slot), which needs an index from 0 to kSlots - 1.
        if (!self || slot < 0 || slot >= services::LayoutService::kSlots)
            return;
        services::LayoutService& store = self->layouts();
        const std::optional<models::WorkspaceLayout> held = store.layoutSlots().at(slot);
        const std::optional<QString> name = askLayoutName(self, self->m_strings, slot, held, store);
        // Tested again because the screen may have gone while the name was being asked.
        if (self && name)
            self->saveLayout(slot, *name);
    };
    // The patient actions run on the active tab: without one they cannot run.
    const auto onTab = [self](auto run) -> std::function<void()> {
        // Decided twice: with no tab at the refresh the action is left empty, which the receiver
        // can tell from a usable one; a handler that was made still checks at the click, as the
        // tab may have closed since.
        if (!self || !self->m_ws->active())
            return {};
        return [self, run] {
            if (self && self->m_ws->active())
                run(self.data());
        };
    };
    a.orderLabTest = onTab([](VisitNoteScreen* s) { s->orderLabTest(); });
    a.pickFollowUp = onTab([](VisitNoteScreen* s) { s->pickFollowUp(); });
    a.showSuggestions = onTab([](VisitNoteScreen* s) { s->showSuggestions(); });
    a.showAiSummary = onTab([](VisitNoteScreen* s) { s->showAiSummary(); });
    a.openAiChat = onTab([](VisitNoteScreen* s) { s->openAiChat(); });
    a.editPatient = onTab([](VisitNoteScreen* s) { s->editPatient(); });
    // Set only when the active tab has a row in the queue; otherwise toggleFreeVisit stays empty.
    if (const std::optional<models::QueueEntry> row = openQueueRow()) {
        a.freeVisit = isFreeVisit(*row);
        a.toggleFreeVisit = [self] {
            if (self)
                self->toggleFreeVisit();
        };
    }
    a.showCollections = [self] {
        if (self)
            self->showCollections();
    };
    a.newPaper = [self] {
        if (self)
            self->newPaper();
    };
    a.openDictionary = [self] {
        if (self)
            self->openDictionary();
    };
    a.closeWorkspace = [self] {
        if (self)
            self->closeWorkspace();
    };
    m_frame->setActions(std::move(a));
}

} // namespace screens
