#pragma once
// The doctor's all-day screen: one tab per open patient, today's queue followed live (a tab opens by itself
// for every patient who goes into the room), the next waiting patient taken into the room, any patient
// opened by hand, and every way out of a tab or of the window passing through a save or an explicit choice
// not to save. It holds the workspace controller and answers the handlers of the workspace's parts.

#include "controllers/visit_editor_controller.h"
#include "models/app_user.h"
#include "models/queue_entry.h"
#include "models/visit.h"
#include "screens/patient_record/record_hooks.h"
#include "widgets/workspace/workspace_actions.h"
#include "widgets/workspace/workspace_shortcuts.h"

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace cloud {
class Subscription;
}
namespace controllers {
class WorkspaceController;
}
namespace l10n {
class AppStrings;
class LocaleProvider;
} // namespace l10n
namespace platform {
class WindowManager;
}
namespace services {
class BackgroundSaveService;
class LayoutService;
} // namespace services
namespace widgets {
class VisitWorkspace;
struct LabOrderResult;
} // namespace widgets

namespace screens {

struct VisitNoteInput {
    QString doctorId;
    QString patientId; // empty: the workspace starts without tabs
    QString patientName;
    std::optional<QString> queueEntryId;
    std::optional<QString> visitId;
    std::optional<models::VitalSigns> vitalSigns;
    QList<models::VisitItem> existingItems;
};

// How the screen leaves and what it reads; members left empty take the window's and the clinic's own.
struct VisitNoteHost {
    // Opened over another screen: takes the screen away with its result. Empty: the screen is the home of
    // its window, and leaving it closes the window.
    std::function<void(VisitNoteResult result)> closeScreen;
    // The window's close interception; by default the top-level window when it offers one.
    platform::WindowManager* window = nullptr;
    // Leaves the application when the window will not close.
    std::function<void()> leaveApplication;
    std::optional<cloud::Database> database;
    services::LayoutService* layouts = nullptr;
    services::BackgroundSaveService* saves = nullptr;
    // Called on every editor the screen makes, before its loading starts.
    std::function<void(controllers::VisitEditorController*)> prepareEditor;
    // The routing switch and the journal replay; by default the clinic's.
    std::function<QCoro::Task<bool>()> routing;
    std::function<QCoro::Task<int>()> replayPending;
    // Patients chosen by hand; by default the patient picker.
    std::function<std::optional<models::Patient>(QWidget* parent)> pickPatient;
    // The questions of the close flows (tests answer them); by default dialogs over the screen.
    std::function<std::optional<bool>(QWidget* parent, bool canComplete)> askEndSession; // true save, false discard
    std::function<bool(QWidget* parent)> confirmDiscard;
    std::function<bool(QWidget* parent)> confirmRemoveBlock;
    // The dialogs of the patient actions (tests answer them); by default dialogs over the screen.
    std::function<std::optional<widgets::LabOrderResult>(
        QWidget* parent, const QList<models::AppUser>& labs, const QString& text, const std::optional<QString>& labId)>
        askLabOrder;
    std::function<std::optional<QDate>(QWidget* parent)> pickDate;
    std::function<std::optional<QString>(QWidget* parent)> askPaperName;
    // The window's interface language, for the pages opened over the screen; by default one of the screen's
    // own in the language of its catalogue.
    const l10n::LocaleProvider* locale = nullptr;
    // How long a close may take in all before it stops waiting for cloud writes whose work is already in the
    // journal (the journal sends them at the next start). Saves not yet on file are waited for regardless.
    std::chrono::milliseconds closeBudget { 1000 };
};

struct VisitSaveFlags {
    bool printAfter = false;
    bool completeSession = false;
    bool closeAfter = false;
    bool keepOpen = false;
    bool background = false;
    // A background save's next step, run the moment the journal holds the tab's work (before the save's
    // writes, which come after the event loop's next turn).
    std::function<void()> onJournalled;
};

namespace visit_note_detail {
class SaveRun;
}

class VisitNoteScreen : public QWidget {
    Q_OBJECT
public:
    VisitNoteScreen(
        const l10n::AppStrings& strings, VisitNoteInput input, VisitNoteHost host = {}, QWidget* parent = nullptr);
    ~VisitNoteScreen() override;

    // The workspace screen open in this window, if any: the patient record sends its visits there.
    static VisitNoteScreen* live();
    // Opens the record's request in a tab: the patient's tab selected (or opened), on the requested visit.
    void openRequest(const VisitWorkspaceRequest& request);

    controllers::WorkspaceController* workspace() const { return m_ws; }
    widgets::VisitWorkspace* frame() const { return m_frame; }
    QWidget* curtain() const { return m_curtain; }
    QLabel* curtainNote() const { return m_curtainNote; }
    QWidget* singlePatientPage() const { return m_single; }
    bool fitsNow() const { return m_fits; }
    bool shuttingDown() const { return m_shuttingDown; }
    bool routing() const { return m_routing; }
    std::optional<VisitNoteResult> result() const { return m_result; }
    const QList<models::QueueEntry>& todayQueue() const { return m_todayQueue; }
    // The slot of the single-patient layout; takes ownership.
    void setSinglePatientLayout(QWidget* layout);

    // Views of the queue.
    bool passesRouting(const models::QueueEntry& entry) const;
    QList<models::QueueEntry> activeEntries() const;
    QSet<QString> activePatientIds() const;
    QList<models::QueueEntry> untabbedActive() const;
    std::optional<models::QueueEntry> queueRowFor(const std::optional<QString>& entryId) const;
    bool hasSession(const controllers::VisitEditorController* tab) const;
    bool canComplete() const;

    // Handlers (Parts of the workspace call these through the actions).
    // Answers false only when another doctor or desk took the waiting patient first.
    QCoro::Task<bool> openQueueEntry(models::QueueEntry entry);
    QCoro::Task<void> nextPatient();
    void findPatient();
    QCoro::Task<void> selectTab(int index);
    QCoro::Task<void> openVisitFromHistory(models::Visit visit);
    QCoro::Task<void> returnToToday();
    QCoro::Task<controllers::VisitSaveOutcome> saveVisit(VisitSaveFlags flags = {});
    QCoro::Task<void> closeTab(int index);
    void closeWorkspace();
    QCoro::Task<void> removeBlock(controllers::VisitEditorController* tab, controllers::VisitBlock* block);
    QCoro::Task<void> saveLayout(int slot, QString name);
    void openActivePatients();
    // The ribbon's patient actions.
    static bool isFreeVisit(const models::QueueEntry& entry);
    std::optional<models::QueueEntry> openQueueRow() const;
    QCoro::Task<void> toggleFreeVisit();
    QCoro::Task<void> orderLabTest();
    QCoro::Task<void> pickFollowUp();
    void showSuggestions();
    void showAiSummary();
    QCoro::Task<void> openAiChat();
    QCoro::Task<void> editPatient();
    void showCollections();
    QCoro::Task<void> newPaper();
    QCoro::Task<void> openDictionary();
    void notify(const QString& message, bool isError = false);
    // A save kept on this computer for the server's return: said so, with the session's payment that was not.
    void notifyKeptOffline(const controllers::VisitEditorController* tab);
    void runCommand(widgets::WorkspaceCommand command);

    // The window's close request: saves what is open, then closes the window.
    void requestClose();
    void leaveNow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    controllers::VisitEditorController* makeEditor(QString patientId, QString patientName,
        std::optional<QString> queueEntryId, std::optional<QString> visitId = std::nullopt,
        const QList<models::VisitItem>& items = {}, std::optional<models::VitalSigns> vitals = std::nullopt);
    cloud::Database db() const;
    void chooseLayout();
    // Until the doctor moves the keyboard, it goes to where the workspace is started from, following the tab
    // as it loads (an empty board first, then its blocks).
    void placeOpeningFocus();
    void scheduleOpeningFocus();
    void refreshActions();
    void followSinglePatient();
    void onQueue(const QList<models::QueueEntry>& list);
    void syncQueueTabs();
    QCoro::Task<void> resumeUnfinishedSaves();
    QCoro::Task<void> loadRouting();
    QCoro::Task<void> restoreWhenReady(QCoro::Task<void> firstTab);
    QCoro::Task<bool> saveBeforeVisitSwitch(QPointer<controllers::VisitEditorController> tab);
    void replaceVisitTab(int index, controllers::VisitEditorController* old, const QList<models::VisitItem>& items,
        const std::optional<models::Visit>& visit);
    void afterSave(QPointer<controllers::VisitEditorController> tab, VisitNoteResult result, bool close);
    void leaveScreen();
    void closeNativeWindow();
    QCoro::Task<void> shutDown();
    void showCurtainNote();
    controllers::VisitSaveOptions saveOptions(bool questions);
    // A save of the tab; after: a save of the same tab still running, which this one waits for.
    std::shared_ptr<visit_note_detail::SaveRun> track(QPointer<controllers::VisitEditorController> tab,
        controllers::VisitSaveOptions options, std::function<void(controllers::VisitSaveOutcome)> report,
        std::shared_ptr<visit_note_detail::SaveRun> after = nullptr);
    // The tab's latest save started by the screen that has not ended, if any.
    std::shared_ptr<visit_note_detail::SaveRun> runningSave(const controllers::VisitEditorController* tab) const;
    platform::WindowManager* windowManager() const;
    services::LayoutService& layouts() const;
    services::BackgroundSaveService& saves() const;
    const l10n::LocaleProvider& locale();

    const l10n::AppStrings& m_strings;
    VisitNoteInput m_input;
    VisitNoteHost m_host;
    controllers::WorkspaceController* m_ws = nullptr;
    QStackedWidget* m_pages;
    widgets::VisitWorkspace* m_frame;
    QWidget* m_single;
    QPointer<QWidget> m_singleContent;
    QWidget* m_singleStandIn = nullptr;
    QWidget* m_curtain;
    QLabel* m_curtainNote;
    QPushButton* m_closeAnyway;
    platform::WindowManager* m_window = nullptr;
    l10n::LocaleProvider* m_ownLocale = nullptr;

    bool m_fits = false;
    bool m_layoutChosen = false;
    std::optional<bool> m_wide;
    std::optional<VisitNoteResult> m_result;
    std::unique_ptr<cloud::Subscription> m_queueSub;
    QList<models::QueueEntry> m_todayQueue;
    bool m_queueLoaded = false;
    QSet<QString> m_seenEntryIds;
    bool m_shuttingDown = false;
    QList<QPointer<controllers::VisitEditorController>> m_savingTabs;
    QList<std::shared_ptr<visit_note_detail::SaveRun>> m_runs;
    bool m_discardChosen = false;
    bool m_routing = false;
    bool m_opening = true;
    bool m_openingScheduled = false;
    QPointer<QWidget> m_openingFocus;
};

} // namespace screens
