// Saving tabs, closing them and closing the window: every way out passes through a save or an explicit
// choice not to save, and the window closes only once the work of every tab is on file.

#include "branding/app_colors.h"
#include "controllers/workspace_controller.h"
#include "l10n/app_strings.h"
#include "platform/system/window_manager.h"
#include "screens/queue/end_of_session_dialog.h"
#include "screens/workspace/visit_note_screen.h"
#include "services/failure_text.h"
#include "services/money/visit_fee_service.h"
#include "services/queue_service.h"
#include "services/visits/background_save_service.h"
#include "widgets/button_text.h"
#include "widgets/confirm_dialog.h"
#include "widgets/owned_dialog.h"
#include "widgets/treatments/finish_procedures_dialog.h"

#include <QApplication>
#include <QDebug>
#include <QDialog>
#include <QHBoxLayout>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <qcorosignal.h>
#include <qcorotimer.h>

namespace screens {

namespace visit_note_detail {

// One tab save started by the screen: whether its work is in the journal yet, and how it ended.
class SaveRun : public QObject {
    Q_OBJECT
public:
    QPointer<controllers::VisitEditorController> tab;
    QString patientName;
    quint64 editsAtStart = 0; // the tab's edit count when the run was asked for
    bool started = false; // its save has begun (a run queued behind another one waits for it to end)
    bool journalled = false;
    bool ended = false;
    controllers::VisitSaveOutcome outcome = controllers::VisitSaveOutcome::failed;

    void markJournalled()
    {
        journalled = true;
        tell();
    }
    void markEnded(controllers::VisitSaveOutcome how)
    {
        outcome = how;
        ended = true;
        tell();
    }
    bool safe() const { return journalled || ended; }
    // Ended without its work reaching the journal: nothing on this computer holds it.
    bool lost() const { return ended && !journalled && outcome == controllers::VisitSaveOutcome::failed; }

signals:
    void moved();

private:
    // Waiters await `moved` through a queued connection each: two emissions in one turn would queue a second
    // call to a waiter the first one already resumed and ended. One emission per turn, after both steps.
    void tell()
    {
        if (m_telling)
            return;
        m_telling = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_telling = false;
                emit moved();
            },
            Qt::QueuedConnection);
    }

    bool m_telling = false;
};

} // namespace visit_note_detail

using controllers::VisitSaveOutcome;
using visit_note_detail::SaveRun;

namespace {

bool needsQuestion(const controllers::VisitEditorController* tab)
{
    return tab->dirty() && (tab->hasAnythingToSave() || (tab->followUpDate && !tab->followUpBooked));
}

std::optional<bool> askEndSessionDialog(QWidget* parent, const l10n::AppStrings& s, bool canComplete)
{
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(s.wsUnsavedTitle());
    dialog->setLayoutDirection(s.direction());
    auto* column = new QVBoxLayout(dialog);
    auto* title = new QLabel(s.wsUnsavedTitle(), dialog);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);
    auto* body = new QLabel(s.wsUnsavedBody(), dialog);
    body->setWordWrap(true);
    column->addWidget(body);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new QPushButton(s.cancel(), dialog);
    auto* discard = new QPushButton(s.wsCloseWithoutSaving(), dialog);
    discard->setObjectName(QStringLiteral("workspaceDiscard"));
    discard->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::errorInk.name()));
    auto* save = new QPushButton(widgets::buttonText(canComplete ? s.wsSaveAndClose() : s.wsSaveAndCloseTab()), dialog);
    save->setObjectName(QStringLiteral("workspaceSaveAndClose"));
    save->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(discard);
    row->addWidget(save);
    column->addLayout(row);
    std::optional<bool> answer;
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(discard, &QPushButton::clicked, dialog, [&] {
        answer = false;
        dialog->accept();
    });
    QObject::connect(save, &QPushButton::clicked, dialog, [&] {
        answer = true;
        dialog->accept();
    });
    widgets::ownedDialogAccepted(dialog);
    return answer;
}

} // namespace

controllers::VisitSaveOptions VisitNoteScreen::saveOptions(bool questions)
{
    controllers::VisitSaveOptions options;
    QPointer<VisitNoteScreen> self(this);
    if (!questions) {
        options.notify = [](QString, bool) {};
        return options;
    }
    options.notify = [self](QString message, bool error) {
        if (self && !self->m_shuttingDown)
            self->notify(message, error);
    };
    const l10n::AppStrings* strings = &m_strings;
    // A save that reaches its questions once the window is closing is cancelled; the close saves the tab plainly.
    options.askFinishProcedures = [self, strings](QList<models::Treatment> open) -> std::optional<bool> {
        if (!self || self->m_shuttingDown)
            return std::nullopt;
        return widgets::showFinishProceduresDialog(self, *strings, open);
    };
    options.askEndOfSession
        = [self, strings](QList<models::Treatment> unpaid, QString currency) -> std::optional<SessionOutcome> {
        if (!self || self->m_shuttingDown)
            return std::nullopt;
        return showEndSessionDialog(self, *strings, currency, unpaid);
    };
    return options;
}

std::shared_ptr<SaveRun> VisitNoteScreen::runningSave(const controllers::VisitEditorController* tab) const
{
    for (auto run = m_runs.crbegin(); run != m_runs.crend(); ++run) {
        if ((*run)->tab == tab && !(*run)->ended)
            return *run;
    }
    return nullptr;
}

std::shared_ptr<SaveRun> VisitNoteScreen::track(QPointer<controllers::VisitEditorController> tab,
    controllers::VisitSaveOptions options, std::function<void(VisitSaveOutcome)> report, std::shared_ptr<SaveRun> after)
{
    auto run = std::make_shared<SaveRun>();
    run->tab = tab;
    run->patientName = tab ? tab->patientName : QString();
    run->editsAtStart = tab ? tab->editCount() : 0;
    m_runs << run;
    std::function<void()> onWritingStarted = std::move(options.onWritingStarted);
    // The caller's step first: whoever waits on the run to be journalled (a tab switch) then finds it done and
    // goes on; told before it, the switch waited for the whole save, cloud writes included.
    options.onWritingStarted = [run, onWritingStarted] {
        if (onWritingStarted)
            onWritingStarted();
        run->markJournalled();
    };
    QCoro::Task<void> chain
        = [](std::shared_ptr<SaveRun> run, const l10n::AppStrings* strings, controllers::VisitSaveOptions options,
              std::function<void(VisitSaveOutcome)> report, std::shared_ptr<SaveRun> after) -> QCoro::Task<void> {
        // One save of a tab at a time: a second one would be turned away while the first runs.
        while (after && !after->ended)
            co_await qCoro(after.get(), &SaveRun::moved);
        after.reset();
        run->started = true;
        VisitSaveOutcome outcome = VisitSaveOutcome::failed;
        try {
            if (run->tab)
                outcome = co_await run->tab->save(*strings, std::move(options));
        } catch (const std::exception& e) {
            qDebug().noquote() << QStringLiteral("[background_save] failed: ") + QString::fromUtf8(e.what());
            outcome = VisitSaveOutcome::failed;
        }
        run->markEnded(outcome);
        if (report)
            report(outcome);
    }(run, &m_strings, std::move(options), std::move(report), std::move(after));
    saves().track(std::move(chain));
    return run;
}

QCoro::Task<VisitSaveOutcome> VisitNoteScreen::saveVisit(VisitSaveFlags flags)
{
    QPointer<controllers::VisitEditorController> tab(m_ws->active());
    if (!tab)
        co_return VisitSaveOutcome::failed;
    QPointer<VisitNoteScreen> self(this);
    m_savingTabs << tab;
    const bool closing = !flags.keepOpen && (flags.closeAfter || flags.completeSession);
    const bool background = flags.background || closing;
    auto fired = std::make_shared<bool>(false);
    controllers::VisitSaveOptions options = saveOptions(true);
    options.printAfter = flags.printAfter;
    options.completeSession = flags.completeSession;
    // A step that failed after the visit was written says so in red; the plain "saved" must not cover it.
    auto toldError = std::make_shared<bool>(false);
    options.notify = [told = options.notify, toldError](QString message, bool error) {
        *toldError = *toldError || error;
        if (told)
            told(std::move(message), error);
    };
    const std::function<void()> safe = [self, tab, fired, flags, closing] {
        if (*fired)
            return;
        *fired = true;
        if (self)
            self->afterSave(
                tab, flags.completeSession ? VisitNoteResult::sessionCompleted : VisitNoteResult::saved, closing);
        if (self && flags.onJournalled)
            flags.onJournalled();
    };
    if (background)
        options.onWritingStarted = safe;
    const auto report = [self, tab, fired, flags, closing, background, toldError](VisitSaveOutcome outcome) {
        if (!self)
            return;
        self->m_savingTabs.removeOne(tab);
        self->m_savingTabs.removeAll(nullptr);
        if (*fired) {
            if (outcome == VisitSaveOutcome::failed && !self->m_shuttingDown)
                self->notify(self->m_strings.wsSaveWillFinishLater(), true);
            if (outcome == VisitSaveOutcome::keptOffline && !self->m_shuttingDown)
                self->notifyKeptOffline(tab);
            return;
        }
        if (self->m_shuttingDown)
            return;
        switch (outcome) {
        case VisitSaveOutcome::saved:
        case VisitSaveOutcome::sessionCompleted:
            if (!*toldError)
                self->notify(self->m_strings.visitSaved());
            self->afterSave(tab,
                outcome == VisitSaveOutcome::sessionCompleted ? VisitNoteResult::sessionCompleted
                                                              : VisitNoteResult::saved,
                closing);
            break;
        case VisitSaveOutcome::keptOffline:
            // The journal finishes it when the server is back: the session ends as it would online.
            // What the journal cannot carry (a lab order to place) keeps its tab open for a save once back.
            self->notifyKeptOffline(tab);
            self->afterSave(tab, flags.completeSession ? VisitNoteResult::sessionCompleted : VisitNoteResult::saved,
                closing && tab && !tab->dirty());
            break;
        case VisitSaveOutcome::nothingToSave:
            if (flags.closeAfter || flags.completeSession)
                self->afterSave(tab, VisitNoteResult::saved, !flags.keepOpen);
            break;
        case VisitSaveOutcome::cancelled:
            break;
        case VisitSaveOutcome::duplicate:
            self->notify(self->m_strings.visitAlreadyExistsToday(), true);
            break;
        case VisitSaveOutcome::failed:
            // A save asked for on the way to another tab or patient: the doctor learns why nothing moved.
            self->notify(background ? self->m_strings.wsChangesNotKept() : self->m_strings.somethingWentWrong(), true);
            break;
        }
    };
    // The tab's earlier save may still run (the doctor came back and wrote on before it ended): this save
    // follows it. To leave the tab, what was written since goes into the journal now, and the tab goes at once.
    const bool leaving = background && !closing && !flags.completeSession && !flags.printAfter;
    std::shared_ptr<SaveRun> earlier = leaving ? runningSave(tab) : nullptr;
    while (earlier && !earlier->safe()) {
        co_await qCoro(earlier.get(), &SaveRun::moved);
        if (!self || !tab)
            break;
        earlier = runningSave(tab);
    }
    if (!self)
        co_return VisitSaveOutcome::cancelled;
    if (!tab) {
        m_savingTabs.removeAll(nullptr);
        co_return VisitSaveOutcome::failed;
    }
    if (earlier) {
        const bool nothingNew = tab->editCount() == earlier->editsAtStart;
        const bool onFile = nothingNew || tab->journalNow(m_strings);
        // A save still waiting to begin takes the board as it is when it begins.
        if (onFile && (nothingNew || !earlier->started)) {
            m_savingTabs.removeOne(tab);
            safe();
            co_return VisitSaveOutcome::saved;
        }
        if (onFile) {
            const std::shared_ptr<SaveRun> run = track(tab, std::move(options), report, earlier);
            run->markJournalled();
            safe();
            co_return VisitSaveOutcome::saved;
        }
    }
    const std::shared_ptr<SaveRun> run = track(tab, std::move(options), report, runningSave(tab));
    if (background) {
        while (!*fired && !run->ended)
            co_await qCoro(run.get(), &SaveRun::moved);
        co_return *fired ? VisitSaveOutcome::saved : run->outcome;
    }
    while (!run->ended)
        co_await qCoro(run.get(), &SaveRun::moved);
    co_return run->outcome;
}

void VisitNoteScreen::afterSave(QPointer<controllers::VisitEditorController> tab, VisitNoteResult result, bool close)
{
    if (result == VisitNoteResult::sessionCompleted || !m_result)
        m_result = result;
    if (!close || !tab)
        return;
    const int index = m_ws->indexOf(tab.data());
    if (index >= 0)
        m_ws->closeTab(index);
    if (m_fits)
        return;
    if (m_ws->isEmpty())
        leaveScreen();
}

void VisitNoteScreen::leaveScreen()
{
    if (m_host.closeScreen) {
        m_host.closeScreen(m_result.value_or(VisitNoteResult::closed));
        return;
    }
    closeNativeWindow();
}

void VisitNoteScreen::closeNativeWindow()
{
    if (!m_window) {
        if (m_host.leaveApplication)
            m_host.leaveApplication();
        return;
    }
    // While prevent-close is on this only asks: the close sequence below runs and closes the window.
    if (!m_window->closeWindow() && !m_window->preventClose() && m_host.leaveApplication)
        m_host.leaveApplication();
}

QCoro::Task<void> VisitNoteScreen::closeTab(int index)
{
    const QList<controllers::VisitEditorController*> tabs = m_ws->tabs();
    if (index < 0 || index >= tabs.size())
        co_return;
    QPointer<controllers::VisitEditorController> tab(tabs.at(index));
    QPointer<VisitNoteScreen> self(this);
    bool discarded = false;
    if (needsQuestion(tab)) {
        if (tab.data() != m_ws->active())
            m_ws->select(index);
        const bool complete = canComplete();
        const std::optional<bool> answer = m_host.askEndSession ? m_host.askEndSession(this, complete)
                                                                : askEndSessionDialog(this, m_strings, complete);
        if (!self || !answer || !tab)
            co_return;
        if (*answer) {
            if (tab->queueEntryId)
                m_seenEntryIds.insert(*tab->queueEntryId);
            VisitSaveFlags flags;
            flags.completeSession = canComplete();
            flags.closeAfter = true;
            saveVisit(flags);
            co_return;
        }
        discarded = true;
    }
    const bool session = tab->queueEntryId.has_value() && hasSession(tab);
    if (!session || discarded) {
        const std::optional<QString> entryId = tab->queueEntryId;
        const QString doctorName = tab->doctorName.value_or(QString());
        const int now = m_ws->indexOf(tab.data());
        if (now < 0)
            co_return;
        m_ws->closeTab(now);
        if (session && entryId) {
            m_seenEntryIds.insert(*entryId);
            const services::QueueService queue(db());
            try {
                const QString id = *entryId;
                const QString completed = models::QueueStatus::completed;
                co_await queue.updateStatus(id, completed);
            } catch (const std::exception&) {
                if (self)
                    self->notify(services::failureMessage(std::current_exception(), self->m_strings), true);
            }
            if (!self)
                co_return;
            if (const std::optional<models::QueueEntry> row = queueRowFor(entryId)) {
                const services::VisitFeeService fees(db());
                const models::QueueEntry entry = *row;
                const QString doctorId = m_input.doctorId;
                co_await fees.recordForQueueEntry(entry, doctorName, doctorId);
            }
        }
        if (self && !self->m_fits && self->m_ws->isEmpty())
            self->leaveScreen();
        co_return;
    }
    // In the room and nothing to ask: the save ends the session (its own questions where they apply).
    m_seenEntryIds.insert(*tab->queueEntryId);
    if (tab.data() != m_ws->active())
        m_ws->select(m_ws->indexOf(tab.data()));
    VisitSaveFlags flags;
    flags.completeSession = true;
    flags.closeAfter = true;
    saveVisit(flags);
}

void VisitNoteScreen::closeWorkspace()
{
    if (m_ws->hasUnsavedWork()) {
        const bool discard = m_host.confirmDiscard
            ? m_host.confirmDiscard(this)
            : widgets::ConfirmDialog::ask(this, m_strings.wsUnsavedTitle(), m_strings.wsUnsavedBody(),
                m_strings.cancel(), m_strings.wsCloseWithoutSaving(), m_strings.direction(),
                widgets::ConfirmDialog::Style::Destructive);
        if (!discard)
            return;
        m_discardChosen = true;
    }
    leaveScreen();
}

void VisitNoteScreen::requestClose()
{
    shutDown();
}

QCoro::Task<void> VisitNoteScreen::shutDown()
{
    if (m_shuttingDown)
        co_return;
    m_shuttingDown = true;
    m_pages->setCurrentWidget(m_curtain);
    QElapsedTimer closing;
    closing.start();
    // The close button stays held until the work is on file: pressed again behind the curtain it changes
    // nothing. "Close anyway" is the explicit way out.
    QPointer<VisitNoteScreen> self(this);
    if (m_discardChosen) {
        leaveNow();
        co_return;
    }
    // A tab waiting at a session question is not skipped: the question goes (its save ends cancelled) and
    // the tab is saved plainly below.
    while (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!self)
            co_return;
    }
    // Every save already running first reaches the journal (or ends), however long that takes.
    const auto waitOnFile = [](QPointer<VisitNoteScreen> self) -> QCoro::Task<void> {
        while (self) {
            std::shared_ptr<SaveRun> pending;
            for (const auto& run : std::as_const(self->m_runs)) {
                if (!run->safe()) {
                    pending = run;
                    break;
                }
            }
            if (!pending)
                co_return;
            co_await qCoro(pending.get(), &SaveRun::moved);
        }
    };
    co_await waitOnFile(self);
    if (!self)
        co_return;
    // Then every tab with changes is saved plainly: no print, no session, no question. A tab written on since
    // its running save began puts that writing into the journal now, and its save follows the running one.
    for (controllers::VisitEditorController* tab : m_ws->tabs()) {
        if (!needsQuestion(tab))
            continue;
        const std::shared_ptr<SaveRun> earlier = runningSave(tab);
        if (!earlier && (m_savingTabs.contains(tab) || tab->saving))
            continue;
        if (earlier && tab->editCount() == earlier->editsAtStart)
            continue;
        const std::shared_ptr<SaveRun> run
            = track(QPointer<controllers::VisitEditorController>(tab), saveOptions(false), {}, earlier);
        if (earlier && tab->journalNow(m_strings))
            run->markJournalled();
    }
    co_await waitOnFile(self);
    if (!self)
        co_return;
    // Everything is on file now: the cloud writes get what is left of the close's budget, and what they
    // do not finish the journal sends at the next start.
    // A tenth of the budget stays for taking the window down.
    const qint64 budget = m_host.closeBudget.count() * 9 / 10;
    const std::chrono::milliseconds left(std::max<qint64>(0, budget - closing.elapsed()));
    co_await saves().whenIdle(left);
    if (!self)
        co_return;
    showCurtainNote();
    if (std::any_of(m_runs.begin(), m_runs.end(), [](const auto& run) { return run->lost(); }))
        co_return; // the curtain stays, naming those tabs; "Close anyway" stays the explicit way out
    leaveNow();
}

void VisitNoteScreen::showCurtainNote()
{
    QStringList names;
    for (const auto& run : std::as_const(m_runs)) {
        if (run->lost() && !names.contains(run->patientName))
            names << run->patientName;
    }
    m_curtainNote->setVisible(!names.isEmpty());
    m_curtainNote->setText(m_strings.wsNotOnFileYet() + QLatin1Char(' ') + names.join(QStringLiteral(", ")));
}

void VisitNoteScreen::leaveNow()
{
    if (!m_window) {
        if (m_host.leaveApplication)
            m_host.leaveApplication();
        return;
    }
    m_window->setPreventClose(false);
    m_window->clearCloseListener();
    platform::WindowManager* window = m_window;
    if (window->closeWindow())
        return;
    qDebug().noquote() << QStringLiteral("[workspace] close failed: ") + QStringLiteral("the window refused");
    if (window->destroyWindow())
        return;
    qDebug().noquote() << QStringLiteral("[workspace] destroy failed: ") + QStringLiteral("the window refused");
    if (m_host.leaveApplication)
        m_host.leaveApplication();
    else
        QCoreApplication::quit();
}

} // namespace screens

#include "visit_note_saving.moc"
