#pragma once

#include "controllers/session_outcome.h"
#include "controllers/visit_block.h"
#include "models/app_user.h"
#include "models/follow_up_settings.h"
#include "models/patient.h"
#include "models/queue_entry.h"
#include "models/treatment.h"
#include "models/vital_signs.h"
#include "models/workspace_layout.h"
#include "platform/cloud/database.h"
#include "platform/cloud/live_stream.h"
#include "services/ai/ai_service.h"
#include "services/visits/pending_visit_save.h"
#include "services/visits/visit_service.h"

#include <QCoroTask>

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace l10n {
class AppStrings;
}
namespace services {
class PendingSaveService;
class DictionaryService;
}

namespace controllers {

// One lab order picked for the visit. placed: a save already ordered it, so later saves leave it alone.
struct VisitLabOrder {
    std::optional<QString> labId;
    std::optional<QString> labName;
    QString name;
    bool placed = false;

    bool sameOrder(const VisitLabOrder& other) const
    {
        return labId == other.labId && labName == other.labName && name == other.name;
    }
};

// keptOffline: the clinic's server was out of reach; the save is kept by the journal on this computer and
// is finished (session close included) once the server is back.
enum class VisitSaveOutcome { saved, sessionCompleted, nothingToSave, cancelled, duplicate, failed, keptOffline };
// The tab's work is safe (stored, nothing to store, or kept by the journal): whatever waited on it may go on.
inline bool workIsKept(VisitSaveOutcome o)
{
    return o == VisitSaveOutcome::saved || o == VisitSaveOutcome::nothingToSave || o == VisitSaveOutcome::keptOffline;
}
enum class PrintSectionResult { printed, nothingToPrint, failed };

// The save's arguments beside the catalogue. notify shows a message in the screen's bar (error: red).
struct VisitSaveOptions {
    std::function<void(QString message, bool error)> notify;
    bool printAfter = false;
    bool completeSession = false;
    // The session's unfinished procedures: true finish them, false leave them, none cancels the save.
    std::function<std::optional<bool>(QList<models::Treatment>)> askFinishProcedures;
    // The end-of-session collection for the unpaid procedures and the currency; none cancels the save.
    std::function<std::optional<SessionOutcome>(QList<models::Treatment>, QString)> askEndOfSession;
    // Once the save is journalled and known not to meet another visit of the day: the tab may go.
    std::function<void()> onWritingStarted;
};

// What other windows' saves changed in the visit since this editor last read or wrote it.
struct VisitStoredChanges {
    // Blocks of this editor that the store's items take the place of: untouched blocks whose stored item is gone
    // there, each with the item of its paper that came in its place or none when the item was deleted, and empty
    // blocks never stored, each with a new item of its paper.
    QList<std::pair<VisitBlock*, std::optional<models::VisitItem>>> replaced;
    // Items new there that take no block's place.
    QList<models::VisitItem> added;

    bool isEmpty() const { return replaced.isEmpty() && added.isEmpty(); }
};

// What the editor hands to the assistant.
struct VisitAiLine {
    QString label;
    QString text;
};
struct VisitAiPayload {
    bool hasContent = false;
    QList<VisitAiLine> lines;
    QString summary;
};
// Where the editor reads and writes; each member left empty takes the clinic's own.
struct VisitEditorBackends {
    cloud::Database database;
    services::PendingSaveService* journal = nullptr;
    services::DictionaryService* dictionary = nullptr;
    std::function<services::VisitService(cloud::Database)> visitStore;
};

// The open visit of one patient while the doctor writes it: its blocks in board order and the marks the
// save and the workspace read. All operations run on the UI thread; views watch changed() and rebuild.
class VisitEditorController : public QObject {
    Q_OBJECT
public:
    static constexpr int kMinWidth = 3;
    static constexpr int kMaxWidth = 12;
    static constexpr int kMaxHeight = 30;
    static constexpr double kMinFontSize = 11;
    static constexpr double kMaxFontSize = 28;
    static constexpr double kMinLineHeight = 1.0;
    static constexpr double kMaxLineHeight = 2.4;
    // How often a save reads and merges the stored items again when another window saved in between.
    static constexpr int kSaveAttempts = 5;

    VisitEditorController(QString doctorId, QString patientId, QString patientName,
                          std::optional<QString> queueEntryId = std::nullopt,
                          std::optional<QString> visitId = std::nullopt, QObject* parent = nullptr);
    // An existing visit opened for editing: its stored items and vital signs become blocks.
    VisitEditorController(QString doctorId, QString patientId, QString patientName,
                          std::optional<QString> queueEntryId, std::optional<QString> visitId,
                          const QList<models::VisitItem>& storedItems, std::optional<models::VitalSigns> storedVitals,
                          QObject* parent = nullptr);
    ~VisitEditorController() override;

    void setBackends(VisitEditorBackends backends) { m_backends = std::move(backends); }

    const QString patientId;
    const QString patientName;
    const QString doctorId;
    const std::optional<QString> queueEntryId;
    std::optional<QString> visitId;
    std::optional<models::VitalSigns> savedVitals;
    bool showDental = false;
    std::optional<models::VitalSigns> vitals;
    bool saving = false;
    QList<VisitLabOrder> labOrders;
    QSet<QString> sessionTreatmentIds;
    std::optional<QDateTime> followUpDate;
    bool followUpBooked = false;
    // Why the follow-up booked for a reopened visit could not be read: the follow-up is then unknown, not none.
    std::exception_ptr followUpReadFailure;
    bool disposed = false;
    bool disposeRequested = false;

    // Context read by init.
    std::optional<QString> doctorName;
    std::optional<models::AppUser> currentUser;
    std::optional<models::Patient> patient;
    std::optional<QString> lastVisitDay;
    std::optional<QString> lastVisitSummary;
    QList<models::AppUser> labUsers;
    std::optional<models::QueueEntry> queueRow;
    std::optional<QDateTime> lastChargedVisit;
    std::optional<QList<models::Treatment>> sessionTreatments;

    // Opening.
    QCoro::Task<void> init();
    // init() has run to its end: the day's visit adopted and the patient's context read (or found unreadable).
    bool opened() const { return m_opened; }
    bool adoptVisit(const models::Visit& visit, const QList<models::VisitItem>& items);
    void applyBoardShape(const QList<models::StartingBlock>& shape, const QList<models::PaperType>& customPapers,
                         bool dropBlankExtras);
    void dispose();
    void _disposeNow();
    QCoro::Task<std::optional<QString>> _currentDoctorName();

    // Side data.
    static models::PaperType _vitalsPaper();
    static models::PaperType summaryPaper();
    VisitBlock* openVitals();
    VisitBlock* vitalsBlock() const;
    bool showVitals() const { return vitalsBlock() != nullptr; }
    void setVitals(std::optional<models::VitalSigns> value);
    // A view's change of the readings (before and after it): only what it changed is taken, so a view whose
    // copy is older than the tab's does not write back readings another view changed since.
    void editVitals(const models::VitalSigns& before, const models::VitalSigns& after);
    void removeVitals();
    VisitBlock* summary() const;
    bool showSummary() const { return summary() != nullptr; }
    void openSummary();
    void removeSummary();
    void setLabOrder(std::optional<QString> labId, std::optional<QString> labName, const QString& text);
    void clearLabOrder();
    void removeLabOrder(const VisitLabOrder& order);
    std::optional<QString> labOrderLabId() const;
    QString labOrderText() const;
    void setFollowUp(std::optional<QDateTime> date);
    // A visit's follow-up is not stored on the visit but as the patient's booking: the next scheduled follow-up
    // after the visit's day (today for a visit not written yet) becomes the booked follow-up date, unless one was
    // set meanwhile.
    QCoro::Task<void> loadBookedFollowUp();
    std::optional<QString> _followUpDay() const;
    QCoro::Task<models::FollowUpSettings> followUpSettings();
    void setShowDental(bool show);
    QCoro::Task<bool> savePatientList(QString key, QStringList list);
    QCoro::Task<void> refreshPatient();
    void updateQueueRow(const models::QueueEntry& row);
    std::optional<QString> visitKind() const;
    QString attachmentVisitId() const;

    // Saving, session close, printing and the assistant.
    QCoro::Task<VisitSaveOutcome> save(const l10n::AppStrings& strings, VisitSaveOptions options = {});
    // While a save runs: puts the board as it stands now into the journal in place of that save's entry, so
    // that the doctor can leave the tab before the save ends; the next save writes it to the cloud. False
    // when the journal could not take it.
    bool journalNow(const l10n::AppStrings& strings);
    bool canCollect() const;
    QCoro::Task<PrintSectionResult> printSection(VisitBlock* block, QString title, QString ageLabel);
    VisitAiPayload aiPayload() const;
    // What the assistant is asked about this visit: the payload, the patient's lists read afresh (the loaded
    // patient when that read fails or finds nothing), the lab orders, the name and the vital signs.
    QCoro::Task<services::AiVisitDraft> aiDraft(QString languageCode);
    // The assistant's suggestions for the visit as written; the assistant's failures reach the caller.
    QCoro::Task<QString> runAiSuggestion(QString languageCode);
    static QString englishItemWord(models::VisitItemType type);

    QList<VisitBlock*> blocks() const;
    bool dirty() const { return m_dirty; }
    // The last save kept offline left out the session's payment (a collection or write-off asked for).
    bool paymentNotKept() const { return m_paymentNotKept; }
    bool boardTouched() const { return m_boardTouched; }
    VisitBlock* lastFocusedBlock() const { return m_lastFocused; }

    // Board operations.
    VisitBlock* addPaper(const models::PaperType& paper);
    VisitBlock* addItem(models::VisitItemType type);
    VisitBlock* quickInsert(const models::PaperType& paper, const QString& line);
    void appendLine(VisitBlock* block, const QString& line);
    void removeItem(VisitBlock* block);
    void moveItem(int from, int to);
    void resizeBlock(VisitBlock* block, int width, int height);
    void tidyBlocks();
    QList<VisitBlock*> writingBlocks() const;

    // Block edits.
    void setFormValue(VisitBlock* block, const QString& key, const QString& value);
    void setDrawingPoints(VisitBlock* block, const QList<models::HandwritingPoint>& points);
    void clearSavedDrawing(VisitBlock* block);
    void setImagingKind(VisitBlock* block, models::ImagingKind kind);
    void toggleDrawMode(VisitBlock* block);
    void setBlockFontSize(VisitBlock* block, std::optional<double> size);
    void setBlockLineHeight(VisitBlock* block, std::optional<double> height);
    void setBlockAlign(VisitBlock* block, std::optional<services::NoteAlign> align);

    VisitBlock* typingBlock() const;

    QList<VisitBlock*> _blocksToSave() const;
    bool hasAnythingToSave() const;
    bool hasWriting() const;
    static QString displayTextOf(const models::VisitItem& item);

    void _markClean() { m_dirty = false; }
    void _notifyIfAlive();
    // Counts every edit, so that a save can tell whether the doctor wrote on while it ran.
    quint64 editCount() const { return m_edits; }

signals:
    void changed();

private:
    static bool _onlyOnce(const models::PaperType& paper);
    static bool _canType(const VisitBlock* block);
    static bool _hasContent(const VisitBlock* block);
    bool _onBoard(const VisitBlock* block) const;
    void _watch(VisitBlock* block);
    void _markDirty();
    void _touchBoard() { m_boardTouched = true; }
    void _styleChanged();
    void _adoptExisting(const QList<models::VisitItem>& items, const std::optional<models::VitalSigns>& vitals);
    VisitBlock* _appendStoredBlock(const models::PaperType& paper, const models::VisitItem& item);
    static QString _storedItemKey(const models::VisitItem& item);
    bool _untouchedSinceStored(const VisitBlock* block) const;
    // The visit's stored items and vital signs now; none when the editor was given no items to compare them
    // with (it then writes over them) or when they cannot be read (the save's own writes meet the same trouble).
    QCoro::Task<std::optional<services::VisitContent>> _readStoredVisit();
    static QStringList _storedItemKeys(const QList<models::VisitItem>& items);
    // Whether the stored items stand in another order than this editor last read or wrote them, and whether
    // this editor moved the blocks of stored items since.
    bool _orderChangedElsewhere(const QList<models::VisitItem>& stored) const;
    bool _reorderedHere() const;
    // Puts the blocks of stored items in the stored order, in the places they take on the board; answers
    // whether any moved.
    bool _takeStoredOrder(const QList<models::VisitItem>& stored);
    // Another window's vital signs, when they differ from what this editor last read or wrote: taken whole
    // where this editor did not change its own since, under this editor's changes otherwise. Answers whether
    // anything was taken.
    bool _takeStoredVitals(const std::optional<models::VitalSigns>& stored);
    // The stored items against what this editor last read or wrote and what it is writing (ours): items that
    // neither window lost track of stay as they are.
    // Follows the stored visit while this editor holds its items; what another window saves is taken at once by
    // a tab without unsaved writing.
    void _followVisit();
    bool _followsStore() const;
    QCoro::Task<void> _takeStoredVisit(models::Visit visit);
    VisitStoredChanges _storedChanges(
        const QList<models::VisitItem>& stored, const QList<models::VisitItem>& ours) const;
    // Puts the changes on the board: each replaced block replaced in its place or removed (replacedBy maps it to
    // its replacement, or to none), the added items appended. The blocks taken off are handed back, still alive.
    std::vector<std::unique_ptr<VisitBlock>> _applyStoredChanges(const VisitStoredChanges& changes,
        QHash<const VisitBlock*, VisitBlock*>& replacedBy, QList<VisitBlock*>& appended);
    // Puts the changes on the board and into the entry's items, the blocks beside them in itemBlocks.
    void _mergeStoredChanges(const VisitStoredChanges& changes, services::PendingVisitSave& entry,
        QList<QPointer<VisitBlock>>& itemBlocks);
    // Puts the entry's items (and the blocks beside them) in the order of their blocks on the board.
    void _followBoardOrder(services::PendingVisitSave& entry, QList<QPointer<VisitBlock>>& itemBlocks);
    void _release(VisitBlock* block);
    cloud::Database _db() const;
    services::VisitService _visits() const;
    services::PendingSaveService& _journal() const;
    services::DictionaryService& _dictionary() const;
    void _setSaving(bool flag);

    QCoro::Task<void> _adoptTodaysVisit();
    QCoro::Task<void> _primeDoctorName();
    QCoro::Task<void> _loadPatientContext();
    QCoro::Task<void> _loadLabs();
    QCoro::Task<void> _loadVisitKind();
    QCoro::Task<void> _loadDictionary();

    QCoro::Task<VisitSaveOutcome> _save(const l10n::AppStrings& strings, VisitSaveOptions options);
    QCoro::Task<QList<models::Treatment>> _saveTreatments();
    bool _belongsToThisSession(const models::Treatment& treatment) const;
    QCoro::Task<bool> _confirmSessionProcedures(VisitSaveOptions options, const l10n::AppStrings& strings);
    QCoro::Task<std::optional<SessionOutcome>> _askEndOfSession(VisitSaveOptions options,
                                                                         const l10n::AppStrings& strings);
    QCoro::Task<bool> _settleSession(SessionOutcome outcome, std::optional<QString> visitId);
    QCoro::Task<bool> _printVisit(models::Visit visit, const l10n::AppStrings& strings);
    QCoro::Task<bool> _bookFollowUp(const l10n::AppStrings& strings);
    QCoro::Task<void> _learnWhatWasWritten(QList<QPointer<VisitBlock>> blocks);
    QCoro::Task<bool> _placeLabOrders(QString visitId);
    // False when the session's procedures could not be linked to the visit (the next save tries again).
    QCoro::Task<bool> _stampSessionVisit(QString visitId);
    QString _followUpTitle(const l10n::AppStrings& strings) const;
    models::VisitItem _itemFor(const VisitBlock* block, int order, const QDateTime& at) const;
    services::PendingVisitSave _journalEntry(const QList<models::VisitItem>& items, bool completeSession,
                                             const l10n::AppStrings& strings, const QDateTime& at) const;
    std::optional<models::VitalSigns> _vitalsToStore() const;

    VisitEditorBackends m_backends;
    quint64 m_edits = 0;
    // What journalNow last wrote, until a save that started after it has stored the board; a save that started
    // before it no longer writes over it.
    struct JournalMark {
        QString key;
        QByteArray bytes;
    };
    std::optional<JournalMark> m_journalledNow;
    quint64 m_journalledNowCount = 0;
    bool m_completionFailed = false;
    bool m_paymentNotKept = false;

    std::vector<std::unique_ptr<VisitBlock>> m_blocks;
    // The visit's items as this editor last read or wrote them; none when it was given a visit without them.
    std::optional<QList<models::VisitItem>> m_knownItems;
    bool m_dirty = false;
    bool m_opened = false;
    bool m_boardTouched = false;
    QPointer<VisitBlock> m_lastFocused;
    QString m_watchedVisit;
    std::unique_ptr<cloud::Subscription> m_visitWatch;
};

} // namespace controllers
