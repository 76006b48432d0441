#pragma once

#include "platform/cloud/database.h"
#include "platform/storage/local_places.h"
#include "services/visits/pending_visit_save.h"
#include "services/visits/visit_service.h"

#include <QByteArray>
#include <QHash>
#include <QCoroTask>
#include <QDate>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace services {

// A follow-up booking carried by a save, with the doctor and patient it is for.
struct FollowUpBookingRequest {
    QString date; // "yyyy-MM-dd"
    QString doctorId;
    QString patientId;
    std::optional<QString> patientName;
    std::optional<QString> patientPhone;
    QString title;
    // The account whose save carries it (PendingVisitSave::collectorId), else, in entries of older versions,
    // the doctor the visit is written for, whose editor recorded it.
    std::optional<QString> recordedBy;
};

// The visit fee a save owes for its queue entry: the doctor of the visit (credited when the entry names no
// doctor of its own, or names one without a name) and who collected it, dated on the day the save started
// (not the day of the replay).
struct VisitFeeRequest {
    QString queueEntryId;
    QString doctorId;
    QString doctorName;
    QString collectorId;
    QString collectorName;
    QDate day;
};

// The clinic-day steps that finish a save after its visit is written. Each throws when it could not be
// done, so that the journal entry stays for the next replay; repeating a step must be harmless.
struct PendingSaveSteps {
    std::function<QCoro::Task<void>(QString queueEntryId, QString status)> updateQueueStatus;
    std::function<QCoro::Task<void>(VisitFeeRequest request)> recordVisitFee;
    std::function<QCoro::Task<void>(FollowUpBookingRequest request)> bookFollowUp;

    // The steps over the clinic's own services.
    static PendingSaveSteps forDatabase(const cloud::Database& database);
};

// What a finish learned on its way, kept even when a later step fails.
struct PendingSaveProgress {
    std::optional<QString> visitId; // the visit of the day the entry now saves into
    bool created = false; // that visit was created by this finish
    bool conflictKept = false; // the visit held other items: the entry's items were kept aside
};

namespace pending_save_detail {
// The replay of a window that later callers wait for.
class ReplayRun : public QObject {
    Q_OBJECT
public:
    int result = 0;
    bool done = false;
signals:
    void finished();
};
} // namespace pending_save_detail

// The local journal of visit saves: one JSON file per unfinished save in "pending_visit_saves" of the
// saving account's own folder in its clinic (LocalPlaces), so that a save is finished, and its patient's
// items seen, only by a window signed in to that clinic as that account. A save is recorded before any cloud step,
// re-recorded when it learns the id of the visit it created, and its file is deleted last; a file left behind by a
// crash, a closed window or a failed save is finished by the next replay.
//
// Several windows (processes) share the folder: one replay runs at a time across all of them (a lock
// file), an entry is deleted only when it is still what the replay read, and only the connected clinic's
// entries are touched. Entries that versions before kept in the one "pending_visit_saves" folder of the
// application support folder move to their own clinic's and account's folder when that account replays; an
// entry that names no clinic stays where it is. Files that cannot be read are moved aside into "unreadable", never
// deleted; the items of a save that meets other writing on its visit of the day are kept in "conflicts".
class PendingSaveService : public QObject {
    Q_OBJECT
public:
    using DatabaseSource = std::function<cloud::Database()>;
    using StepsSource = std::function<PendingSaveSteps(const cloud::Database&)>;
    using OwnerSource = std::function<std::optional<platform::LocalOwner>()>;

    static PendingSaveService& instance();

    // folder empty: "pending_visit_saves" of the folder of the account signed in (owner) at each call.
    explicit PendingSaveService(
        QString folder = {}, DatabaseSource database = {}, StepsSource steps = {}, OwnerSource owner = {});
    ~PendingSaveService() override;

    static QString keyFor(const QString& patientId, const std::optional<QString>& visitId);

    // Writes the save's file atomically and flushed (a missing key or clinic is filled in). Answers false,
    // after logging, when it could not: the caller must then not treat the save as safe.
    bool record(PendingVisitSave save);
    // The save with the steps its key's entry on disk still owes (keepOwedSteps); the save as given when
    // there is no such entry or it cannot be read.
    PendingVisitSave withOwedSteps(PendingVisitSave save);
    void clear(const QString& key);
    // Deletes the key's file only when it still holds these bytes (a newer record of the key stays).
    bool clearIfUnchanged(const QString& key, const QByteArray& recorded);

    // The number of entries of the signed-in account (or the one folder) on disk now.
    int takeStock();
    // The number of saves finished. Callers arriving while a replay runs get its result; while another
    // window replays, answers 0 and leaves the files to it.
    QCoro::Task<int> replayPending();
    // From now on, each time the clinic's server answers again after a cut (and the window's kept writes
    // went out), the replay runs by itself: saves kept meanwhile land without a restart or a click.
    void replayWhenServerReturns();

    // Runs the cloud steps of a recorded save. A new visit, once created, turns the entry into a save of
    // that visit (recorded under its new key before the next step). Answers the save as it stands at the
    // end, whose key is the one to clear. An entry of another clinic than the connected one is refused
    // (StateError) before anything is written. progress, when given, learns the visit as soon as it is known.
    // base: what the save's items and vital signs were made from; they are then written only over that
    // (VisitItemsChanged otherwise, before anything of the visit is written). A replay writes over.
    QCoro::Task<PendingVisitSave> finish(PendingVisitSave save,
                                         std::shared_ptr<PendingSaveProgress> progress = nullptr,
                                         std::optional<VisitContent> base = std::nullopt);

    // The signed-in account's folder (none while nobody is signed in), or the one folder given.
    QString folder();
    QStringList conflictFiles();
    // The one folder versions before kept every clinic's and account's entries in.
    static QString sharedFolder();

signals:
    // A replay kept the items of a save aside because its visit of the day holds other writing.
    void conflictKept(QString key, QString path);

private:
    QCoro::Task<int> _replayPending(std::shared_ptr<pending_save_detail::ReplayRun> run);
    QCoro::Task<PendingVisitSave> _finish(PendingVisitSave save, QByteArray recorded, cloud::Database database,
                                          std::shared_ptr<PendingSaveProgress> progress,
                                          std::optional<VisitContent> base,
                                          std::shared_ptr<QStringList> holding = nullptr);
    QCoro::Task<int> replayEntry(QString path, cloud::Database database, std::optional<platform::LocalOwner> owner);
    // The journal files of the signed-in account (or the one folder), in name order.
    QStringList listEntries();
    // Keys an editor of this window is finishing (finish()), which a replay leaves to it.
    void hold(QStringList& holding, const QString& key);
    void release(const QStringList& holding);
    QString pathFor(const QString& key);
    // The folder of the account a save belongs to: its clinic and whoever saved it.
    QString folderOf(const PendingVisitSave& save);
    QString folderFor(const std::optional<platform::LocalOwner>& owner);
    bool writeInto(const QString& folder, const PendingVisitSave& save);
    bool clearIn(const QString& folder, const QString& key, const QByteArray& recorded);
    void adoptShared(const platform::LocalOwner& owner, const QString& into);
    void quarantine(const QString& path, const QString& why);
    QString keepConflict(const PendingVisitSave& save);

    QString m_folder;
    DatabaseSource m_database;
    StepsSource m_steps;
    OwnerSource m_owner;
    std::optional<platform::LocalOwner> m_adoptedFor;
    QHash<QString, int> m_finishing;
    bool m_skippedWhileFinishing = false;
    QMetaObject::Connection m_returns;
    std::shared_ptr<pending_save_detail::ReplayRun> m_running;
};

} // namespace services
