#include "services/visits/pending_save_service.h"

#include "models/vital_signs.h"
#include "platform/cloud/cloud_app.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/private_files.h"
#include "services/appointments/booking_service.h"
#include "services/kept_writes_follower.h"
#include "services/local_owner.h"
#include "services/money/visit_fee_service.h"
#include "services/queue_service.h"
#include "services/state_error.h"
#include "services/visits/visit_already_exists_today.h"
#include "services/visits/visit_service.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimer>
#include <algorithm>
#include <stdexcept>

namespace services {

namespace pending_save_detail {

const QString kFolderName = QStringLiteral("pending_visit_saves");
const QString kUnreadableFolder = QStringLiteral("unreadable");
const QString kConflictFolder = QStringLiteral("conflicts");
const QString kLockName = QStringLiteral("replay.lock");

// A window killed between making the lock file and writing its owner into it leaves a file that names no
// process, which the process check can never find stale: every later replay would stop at it for good.
// Writing the owner takes microseconds, so such a file a few seconds old is left over and may be taken.
constexpr qint64 kOwnerlessLockAgeMs = 5000;

bool namesItsOwner(QLockFile& lock)
{
    qint64 pid = 0;
    QString host;
    QString app;
    return lock.getLockInfo(&pid, &host, &app);
}

bool takeOwnerlessLock(QLockFile& lock, const QString& path)
{
    if (namesItsOwner(lock))
        return false;
    const QFileInfo info(path);
    if (!info.exists() || info.lastModified().msecsTo(QDateTime::currentDateTime()) < kOwnerlessLockAgeMs)
        return false;
    lock.removeStaleLockFile();
    return lock.tryLock(0);
}

// How long until a lock that names no owner is old enough to be taken; 0 when it names one or is gone.
qint64 ownerlessLockWait(QLockFile& lock, const QString& path)
{
    if (namesItsOwner(lock))
        return 0;
    const QFileInfo info(path);
    if (!info.exists())
        return 0;
    return std::max<qint64>(0, kOwnerlessLockAgeMs - info.lastModified().msecsTo(QDateTime::currentDateTime()));
}
const QString kCompleted = QStringLiteral("completed");

QString stamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
}

// A journal write killed before its rename may leave the temporary file it wrote into (where the system
// cannot make unnamed ones): the final name, a dot and six letters or digits. One older than a minute
// belongs to no write still running.
void removeLeftTemporaries(const QString& folder)
{
    static const QRegularExpression temporary(QStringLiteral("^.+\\.json\\.[A-Za-z0-9]{6}$"));
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-60);
    for (const QString& dir : {folder, QDir(folder).filePath(kConflictFolder)}) {
        const QFileInfoList files = QDir(dir).entryInfoList({QStringLiteral("*.json.*")}, QDir::Files | QDir::Hidden);
        for (const QFileInfo& info : files) {
            if (!temporary.match(info.fileName()).hasMatch() || info.lastModified().toUTC() > before)
                continue;
            if (QFile::remove(info.absoluteFilePath()))
                qDebug().noquote() << "[pending_save] removed a temporary file left by a stopped write: " + info.fileName();
        }
    }
}

} // namespace pending_save_detail

PendingSaveSteps PendingSaveSteps::forDatabase(const cloud::Database& database)
{
    PendingSaveSteps steps;
    steps.updateQueueStatus = [database](QString entryId, QString status) -> QCoro::Task<void> {
        const QueueService queue(database);
        co_await queue.updateStatus(entryId, status);
    };
    steps.recordVisitFee = [database](VisitFeeRequest request) -> QCoro::Task<void> {
        const QueueService queue(database);
        const QString entryId = request.queueEntryId;
        std::optional<models::QueueEntry> entry = co_await queue.getEntry(entryId);
        if (!entry)
            co_return; // the entry was removed meanwhile: there is no fee to take
        // The fee belongs to the entry's own day; an entry without one takes the day the save started.
        if (!QDate::fromString(entry->date, QStringLiteral("yyyy-MM-dd")).isValid())
            entry->date = request.day.toString(QStringLiteral("yyyy-MM-dd"));
        // The doctor credited: the entry's, else the visit's; the entry's name, else the visit's doctor's.
        if (!entry->doctorId || entry->doctorId->isEmpty())
            entry->doctorId = request.doctorId;
        if (entry->doctorName.value_or(QString()).isEmpty())
            entry->doctorName = request.doctorName;
        const VisitFeeService fees(database);
        // A fee already there answers false and counts as done; a failure throws and keeps the entry.
        co_await fees._recordOrFail(*entry, request.collectorName, request.collectorId);
    };
    steps.bookFollowUp = [database](FollowUpBookingRequest request) -> QCoro::Task<void> {
        const BookingService bookings(database);
        BookingService::FollowUp followUp{request.date,
                                          request.doctorId,
                                          request.patientId,
                                          request.patientName.value_or(QString()),
                                          request.patientPhone.value_or(QString()),
                                          request.title};
        // Answers false when that patient and day already has one: an earlier attempt of this save.
        const std::optional<QString> recordedBy = request.recordedBy;
        co_await bookings.bookFollowUp(std::move(followUp), recordedBy);
    };
    return steps;
}

PendingSaveService& PendingSaveService::instance()
{
    static PendingSaveService service;
    return service;
}

PendingSaveService::PendingSaveService(QString folder, DatabaseSource database, StepsSource steps, OwnerSource owner)
    : m_folder(std::move(folder))
    , m_database(std::move(database))
    , m_steps(std::move(steps))
    , m_owner(std::move(owner))
{
    if (!m_owner)
        m_owner = &currentLocalOwner;
    if (!m_database) {
        m_database = [] {
            cloud::CloudApp* app = cloud::CloudApp::find();
            return app ? app->database() : cloud::Database();
        };
    }
    if (!m_steps)
        m_steps = &PendingSaveSteps::forDatabase;
}

PendingSaveService::~PendingSaveService() = default;

QString PendingSaveService::keyFor(const QString& patientId, const std::optional<QString>& visitId)
{
    static const QRegularExpression outside(QStringLiteral("[^A-Za-z0-9_-]"));
    QString key = patientId + QStringLiteral("__") + visitId.value_or(QStringLiteral("new"));
    key.replace(outside, QStringLiteral("_"));
    return key;
}

QString PendingSaveService::sharedFolder()
{
    return QDir(platform::AppFolders::applicationSupport()).filePath(pending_save_detail::kFolderName);
}

QString PendingSaveService::folderFor(const std::optional<platform::LocalOwner>& owner)
{
    QString dir = m_folder;
    if (dir.isEmpty()) {
        if (!owner) {
            qDebug().noquote() << "[pending_save] cannot open folder: nobody is signed in";
            return {};
        }
        dir = QDir(platform::LocalPlaces::accountFolder(*owner)).filePath(pending_save_detail::kFolderName);
    }
    if (!platform::PrivateFiles::makeFolder(dir)) {
        qDebug().noquote() << "[pending_save] cannot open folder: could not create " + dir;
        return {};
    }
    return dir;
}

QString PendingSaveService::folder()
{
    return folderFor(m_folder.isEmpty() ? m_owner() : std::nullopt);
}

QString PendingSaveService::folderOf(const PendingVisitSave& save)
{
    const QString account = save.collectorId.value_or(save.doctorId);
    if (!m_folder.isEmpty() || save.projectId.isEmpty() || account.isEmpty())
        return folder();
    return folderFor(platform::LocalOwner { save.projectId, account });
}

QString PendingSaveService::pathFor(const QString& key)
{
    const QString dir = folder();
    return dir.isEmpty() ? QString() : QDir(dir).filePath(key + QStringLiteral(".json"));
}

bool PendingSaveService::record(PendingVisitSave save)
{
    if (save.key.isEmpty())
        save.key = keyFor(save.patientId, save.visitId);
    if (save.projectId.isEmpty())
        save.projectId = m_database().projectId();
    return writeInto(folderOf(save), save);
}

bool PendingSaveService::writeInto(const QString& folder, const PendingVisitSave& save)
{
    if (folder.isEmpty()) {
        qDebug().noquote() << "[pending_save] could not write " + save.key + ": no journal folder";
        return false;
    }
    QSaveFile file(QDir(folder).filePath(save.key + QStringLiteral(".json")));
    if (!platform::PrivateFiles::open(file)) {
        qDebug().noquote() << "[pending_save] could not write " + save.key + ": " + file.errorString();
        return false;
    }
    const QByteArray bytes = save.toJson();
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        qDebug().noquote() << "[pending_save] could not write " + save.key + ": " + file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

PendingVisitSave PendingSaveService::withOwedSteps(PendingVisitSave save)
{
    if (save.key.isEmpty())
        save.key = keyFor(save.patientId, save.visitId);
    if (save.projectId.isEmpty())
        save.projectId = m_database().projectId();
    const QString dir = folderOf(save);
    const QString path = dir.isEmpty() ? QString() : QDir(dir).filePath(save.key + QStringLiteral(".json"));
    QFile file(path);
    if (path.isEmpty() || !file.exists() || !file.open(QIODevice::ReadOnly))
        return save;
    try {
        keepOwedSteps(save, PendingVisitSave::fromJson(file.readAll()));
    } catch (const std::exception& e) {
        qDebug().noquote() << "[pending_save] could not read " + save.key + ": " + QString::fromUtf8(e.what());
    }
    return save;
}

void PendingSaveService::clear(const QString& key)
{
    const QString path = pathFor(key);
    if (path.isEmpty() || !QFile::exists(path))
        return;
    QFile file(path);
    if (!file.remove())
        qDebug().noquote() << "[pending_save] could not clear " + key + ": " + file.errorString();
}

bool PendingSaveService::clearIfUnchanged(const QString& key, const QByteArray& recorded)
{
    return clearIn(folder(), key, recorded);
}

bool PendingSaveService::clearIn(const QString& folder, const QString& key, const QByteArray& recorded)
{
    if (folder.isEmpty())
        return false;
    const QString path = QDir(folder).filePath(key + QStringLiteral(".json"));
    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug().noquote() << "[pending_save] could not clear " + key + ": " + file.errorString();
        return false;
    }
    const QByteArray now = file.readAll();
    file.close();
    if (now != recorded)
        return false;
    if (!file.remove()) {
        qDebug().noquote() << "[pending_save] could not clear " + key + ": " + file.errorString();
        return false;
    }
    return true;
}

int PendingSaveService::takeStock()
{
    return int(listEntries().size());
}

QStringList PendingSaveService::listEntries()
{
    const std::optional<platform::LocalOwner> owner = m_folder.isEmpty() ? m_owner() : std::nullopt;
    QStringList paths;
    const QString dir = folderFor(owner);
    // Entries of earlier versions move into the account's folder the first time that account is seen.
    if (owner && !dir.isEmpty() && !(m_adoptedFor == owner)) {
        adoptShared(*owner, dir);
        m_adoptedFor = owner;
    }
    if (!dir.isEmpty()) {
        const QFileInfoList entries = QDir(dir).entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
        for (const QFileInfo& info : entries)
            paths << info.absoluteFilePath();
    }
    return paths;
}

void PendingSaveService::replayWhenServerReturns()
{
    if (m_returns)
        return;
    m_returns = connect(&KeptWritesFollower::instance(), &KeptWritesFollower::serverReachedAgain, this,
                        [this] { replayPending(); });
}

QCoro::Task<int> PendingSaveService::replayPending()
{
    if (m_running) {
        const std::shared_ptr<pending_save_detail::ReplayRun> run = m_running;
        if (!run->done)
            co_await qCoro(run.get(), &pending_save_detail::ReplayRun::finished);
        co_return run->result;
    }
    const auto run = std::make_shared<pending_save_detail::ReplayRun>();
    m_running = run;
    int count = 0;
    try {
        count = co_await _replayPending(run);
    } catch (const std::exception& e) {
        qDebug().noquote() << "[pending_save] replay failed: " + QString::fromUtf8(e.what());
    }
    run->result = count;
    run->done = true;
    if (m_running == run)
        m_running.reset();
    emit run->finished();
    co_return count;
}

QCoro::Task<int> PendingSaveService::_replayPending(std::shared_ptr<pending_save_detail::ReplayRun>)
{
    const cloud::Database database = m_database();
    if (!database.isValid())
        co_return 0;
    const QString dir = folder();
    if (dir.isEmpty())
        co_return 0;
    const std::optional<platform::LocalOwner> owner = m_folder.isEmpty() ? m_owner() : std::nullopt;
    // Held for the whole replay; a window that crashed leaves a lock that the next one finds stale.
    const QString lockPath = QDir(dir).filePath(pending_save_detail::kLockName);
    QLockFile lock(lockPath);
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0) && !pending_save_detail::takeOwnerlessLock(lock, lockPath)) {
        // A lock that names no owner yet is being written this instant or was left by a window killed while
        // writing it: look again once that can be told, rather than leave the journal to the next replay.
        // A timer may end a little early, so the age is looked at again after each pause.
        bool taken = false;
        for (qint64 wait = pending_save_detail::ownerlessLockWait(lock, lockPath); wait > 0 && !taken;
             wait = pending_save_detail::ownerlessLockWait(lock, lockPath)) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(wait + 50));
            taken = lock.tryLock(0) || pending_save_detail::takeOwnerlessLock(lock, lockPath);
        }
        if (!taken) {
            qDebug().noquote() << "[pending_save] another window is replaying";
            co_return 0;
        }
    }
    pending_save_detail::removeLeftTemporaries(dir);
    // Every entry on disk when the replay starts, whenever it was recorded: a save kept during a cut in this
    // very run is finished by the replay that the server's return starts.
    const QStringList paths = listEntries();
    int count = 0;
    for (const QString& path : paths) {
        const int finished = co_await replayEntry(path, database, owner);
        count += finished;
    }
    co_return count;
}

QCoro::Task<int> PendingSaveService::replayEntry(QString path, cloud::Database database,
                                                 std::optional<platform::LocalOwner> owner)
{
    QFile file(path);
    if (!file.exists())
        co_return 0;
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug().noquote() << "[pending_save] could not read " + path + ": " + file.errorString();
        co_return 0;
    }
    const QByteArray bytes = file.readAll();
    file.close();

    PendingVisitSave save;
    try {
        save = PendingVisitSave::fromJson(bytes);
    } catch (const std::exception& e) {
        quarantine(path, QString::fromUtf8(e.what()));
        co_return 0;
    }
    save.key = QFileInfo(path).completeBaseName();
    if (save.patientId.isEmpty()) {
        clearIfUnchanged(save.key, bytes);
        co_return 0;
    }
    if (save.projectId != database.projectId())
        co_return 0; // another clinic's save: it waits for a window connected to that clinic
    if (owner && save.collectorId.value_or(save.doctorId) != owner->uid)
        co_return 0; // another account's: finished only by a window that account signed in to
    if (m_finishing.contains(save.key)) {
        // This window's editor is finishing that save right now: it stays the editor's, and is looked at
        // again once the editor is done with it.
        m_skippedWhileFinishing = true;
        co_return 0;
    }
    try {
        const std::optional<VisitContent> writeOver;
        const PendingVisitSave done = co_await _finish(save, bytes, database, nullptr, writeOver);
        qDebug().noquote() << "[pending_save] finished " + done.key;
        co_return 1;
    } catch (const std::exception& e) {
        qDebug().noquote() << "[pending_save] could not finish " + save.key + ": " + QString::fromUtf8(e.what());
    }
    co_return 0;
}

QCoro::Task<PendingVisitSave> PendingSaveService::finish(PendingVisitSave save,
                                                        std::shared_ptr<PendingSaveProgress> progress,
                                                        std::optional<VisitContent> base)
{
    // A replay of this window may be finishing an earlier entry of the same save: this one goes after it,
    // rather than both creating the visit of the day at once.
    if (const std::shared_ptr<pending_save_detail::ReplayRun> run = m_running; run && !run->done)
        co_await qCoro(run.get(), &pending_save_detail::ReplayRun::finished);
    const cloud::Database database = m_database();
    if (save.key.isEmpty())
        save.key = keyFor(save.patientId, save.visitId);
    if (save.projectId.isEmpty())
        save.projectId = database.projectId();
    // A save taken for one clinic is never written into another one the window connected to since.
    if (!database.isValid() || save.projectId != database.projectId())
        throw StateError(QStringLiteral("the save belongs to another clinic than the connected one"));
    const QByteArray recorded = save.toJson();
    // What is written is what the journal holds, so that a replay of the same entry writes the same.
    const PendingVisitSave asRecorded = PendingVisitSave::fromJson(recorded);
    const auto holding = std::make_shared<QStringList>();
    hold(*holding, save.key);
    try {
        PendingVisitSave done = co_await _finish(asRecorded, recorded, database, std::move(progress), std::move(base), holding);
        release(*holding);
        co_return done;
    } catch (...) {
        release(*holding);
        throw;
    }
}

void PendingSaveService::hold(QStringList& holding, const QString& key)
{
    holding.append(key);
    ++m_finishing[key];
}

void PendingSaveService::release(const QStringList& holding)
{
    for (const QString& key : holding) {
        if (--m_finishing[key] <= 0)
            m_finishing.remove(key);
    }
    // A replay passed over a save while it was being finished here: if that finish did not get through (the
    // server went again), the save must not wait for the next return or start.
    if (m_finishing.isEmpty() && std::exchange(m_skippedWhileFinishing, false))
        QTimer::singleShot(0, this, [this] { replayPending(); });
}

QCoro::Task<PendingVisitSave> PendingSaveService::_finish(PendingVisitSave save, QByteArray recorded,
                                                         cloud::Database database,
                                                         std::shared_ptr<PendingSaveProgress> progress,
                                                         std::optional<VisitContent> base,
                                                         std::shared_ptr<QStringList> holding)
{
    if (!progress)
        progress = std::make_shared<PendingSaveProgress>();
    const VisitService visits(database);
    const PendingSaveSteps steps = m_steps(database);
    PendingVisitSave current = save;
    QByteArray currentBytes = recorded;

    if (!save.visitId) {
        // Dated by the day the save started, whatever the day of the replay.
        std::optional<models::Visit> existing = co_await visits.getVisitForDay(save.patientId, save.startedAt);
        bool created = false;
        QString visitId;
        if (!existing) {
            try {
                std::optional<models::VitalSigns> vitals;
                if (save.vitals)
                    vitals = models::VitalSigns::fromMap(*save.vitals);
                const models::Visit visit
                    = co_await visits.createVisit(save.doctorId, save.patientId, save.items, vitals, save.startedAt);
                visitId = visit.id;
                created = true;
                progress->visitId = visitId;
                progress->created = true;
            } catch (const VisitAlreadyExistsToday& e) {
                existing = e.existing();
            }
        }
        bool itemsKeptAside = false;
        if (existing) {
            visitId = existing->id;
            progress->visitId = visitId;
            if (!save.items.isEmpty()) {
                const QList<models::VisitItem> stored = co_await visits.itemsFor(*existing);
                // The same items again (an earlier attempt of this save) are rewritten, which also completes
                // item documents an interrupted attempt left half written. A visit too large for its embedded
                // copy shows such an attempt as the first batches of the items.
                const bool earlierAttempt
                    = sameVisitItems(stored, save.items)
                      || (!existing->items && stored.size() < save.items.size()
                          && sameVisitItems(stored, save.items.mid(0, stored.size())));
                if (stored.isEmpty() || earlierAttempt) {
                    co_await visits.replaceVisitItems(save.patientId, visitId, save.items);
                } else {
                    const QString kept = keepConflict(save);
                    itemsKeptAside = true;
                    progress->conflictKept = true;
                    emit conflictKept(save.key, kept);
                }
            }
        }
        // From here on the entry is a save of that visit: a failure of a later step replays it as one.
        PendingVisitSave next = save;
        next.visitId = visitId;
        next.key = keyFor(save.patientId, visitId);
        if (!created) {
            next.vitals.reset();
            next.clearVitals = false;
        }
        if (itemsKeptAside)
            next.items.clear();
        if (holding)
            hold(*holding, next.key);
        if (!record(next))
            throw std::runtime_error("could not record the created visit");
        clearIn(folderOf(save), save.key, recorded);
        current = next;
        currentBytes = next.toJson();
    } else {
        progress->visitId = save.visitId;
        cloud::ValueMap fields;
        if (save.vitals || save.clearVitals)
            fields.insert(models::VisitKeys::vitalSigns,
                save.vitals ? cloud::Value(*save.vitals) : cloud::FieldValue::deleteField());
        // The vital signs go with the items, in the same write of the visit.
        if (!save.items.isEmpty())
            co_await visits.replaceVisitItems(save.patientId, *save.visitId, save.items, base, fields);
        else if (!fields.isEmpty())
            co_await visits.updateVisit(save.patientId, *save.visitId, fields);
    }

    if (save.followUp) {
        FollowUpBookingRequest request { save.followUp->date, save.doctorId, save.patientId, save.followUp->patientName,
            save.followUp->patientPhone, save.followUp->title, save.collectorId.value_or(save.doctorId) };
        co_await steps.bookFollowUp(request);
    }
    if (save.queueEntryId) {
        const QString entryId = *save.queueEntryId;
        if (save.completeSession)
            co_await steps.updateQueueStatus(entryId, pending_save_detail::kCompleted);
        if (save.recordFee) {
            VisitFeeRequest fee;
            fee.queueEntryId = entryId;
            fee.doctorId = save.doctorId;
            fee.doctorName = save.doctorName.value_or(QString());
            fee.collectorId = save.collectorId.value_or(save.doctorId);
            fee.collectorName = save.collectorName.value_or(fee.doctorName);
            fee.day = save.startedAt.toLocalTime().date();
            co_await steps.recordVisitFee(std::move(fee));
        }
    }
    if (!clearIn(folderOf(current), current.key, currentBytes))
        qDebug().noquote() << "[pending_save] kept " + current.key + ": recorded again meanwhile";
    co_return current;
}

void PendingSaveService::quarantine(const QString& path, const QString& why)
{
    qDebug().noquote() << "[pending_save] unreadable " + path + ": " + why;
    const QDir aside(QFileInfo(path).dir().filePath(pending_save_detail::kUnreadableFolder));
    if (!platform::PrivateFiles::makeFolder(aside.path()))
        return;
    QString target = aside.filePath(QFileInfo(path).fileName());
    if (QFile::exists(target))
        target = aside.filePath(QFileInfo(path).completeBaseName() + "-" + pending_save_detail::stamp() + ".json");
    if (!QFile::rename(path, target))
        qDebug().noquote() << "[pending_save] could not move aside " + path;
}

QString PendingSaveService::keepConflict(const PendingVisitSave& save)
{
    const QDir aside(QDir(folderOf(save)).filePath(pending_save_detail::kConflictFolder));
    if (!platform::PrivateFiles::makeFolder(aside.path()))
        throw std::runtime_error("could not create the conflicts folder");
    const QString path = aside.filePath(save.key + "-" + pending_save_detail::stamp() + ".json");
    QSaveFile file(path);
    const QByteArray bytes = save.toJson();
    if (!platform::PrivateFiles::open(file) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(("could not keep the conflicting items: " + file.errorString()).toStdString());
    qDebug().noquote() << "[pending_save] conflict " + save.key + ": the visit of the day holds other items, kept in "
                              + path;
    return path;
}

void PendingSaveService::adoptShared(const platform::LocalOwner& owner, const QString& into)
{
    const QDir shared(sharedFolder());
    if (!shared.exists())
        return;
    for (const QFileInfo& info : shared.entryInfoList({ QStringLiteral("*.json") }, QDir::Files, QDir::Name)) {
        QFile file(info.absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        PendingVisitSave save;
        try {
            save = PendingVisitSave::fromJson(file.readAll());
        } catch (const std::exception&) {
            continue; // whose it is cannot be told: it stays where it is
        }
        file.close();
        if (save.projectId != owner.projectId || save.collectorId.value_or(save.doctorId) != owner.uid)
            continue;
        // An entry of that key already in the account's folder was written later, by this version.
        const QString target = QDir(into).filePath(info.fileName());
        if (QFileInfo::exists(target) || !QFile::rename(info.absoluteFilePath(), target))
            qDebug().noquote() << "[pending_save] kept " + info.fileName() + " in the shared folder";
    }
}

QStringList PendingSaveService::conflictFiles()
{
    QStringList paths;
    const QString dir = folder();
    if (dir.isEmpty())
        return paths;
    const QDir aside(QDir(dir).filePath(pending_save_detail::kConflictFolder));
    for (const QFileInfo& info : aside.entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
        paths << info.absoluteFilePath();
    return paths;
}

} // namespace services
