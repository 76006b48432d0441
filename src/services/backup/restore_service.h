#pragma once

#include "platform/cloud/database.h"
#include "services/backup/backup_reader.h"

#include <QCoroTask>
#include <QHash>
#include <QStringList>
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>

namespace services {

// How a backup goes into a clinic, chosen by the person: into a clinic with no data yet (a new computer or a
// new server), or into one that holds data, where only the documents it lacks are added.
enum class RestoreMode { IntoEmpty, AddMissing };

// A restore refused before anything was written. code(): "restore_clinic_not_empty" (into an empty clinic,
// but this one holds data).
class RestoreRefused : public std::runtime_error {
public:
    RestoreRefused(QString code, const QString& why);
    const QString& code() const { return m_code; }

private:
    QString m_code;
};

// What a backup file holds, read whole and checked before anything is written.
struct RestorePreview {
    BackupHead head;
    QString digest; // SHA-256 of the file: the same file is the same restore
    qint64 documents = 0;
    // The file's clinic settings documents (a handful of small ones), in the file's order.
    QList<BackupDocument> settings;
    // Each visit document of the file by path, as a digest of its stored form: a visit stored differently in
    // the clinic was changed on one side after the backup.
    QHash<QString, QByteArray> visits;
};

struct RestoreResult {
    RestoreMode mode = RestoreMode::IntoEmpty;
    qint64 added = 0; // replaced settings documents included
    qint64 alreadyThere = 0;
    // Items of a visit the clinic holds in another form than the file: they belong to the file's form of the
    // visit, and the clinic keeps its own (AddMissing).
    qint64 itemsLeftOut = 0;
    // Settings documents of the clinic that the file holds differently, by path: replaced by the file's
    // (IntoEmpty: what setting up the clinic wrote), or kept as they are (AddMissing).
    QStringList settingsReplaced;
    QStringList settingsDiffering;
    QString safetyBackupPath; // the clinic as it was, written before the first document it changes or adds to
    bool resumed = false; // went on with a restore of this file cut earlier
};

// A restore of this file that was cut, as its progress record tells.
struct UnfinishedRestore {
    RestoreMode mode = RestoreMode::IntoEmpty;
    qint64 done = 0;
    QString safetyBackupPath;
};

enum class RestoreStage { Reading, SafetyBackup, Writing };

// Writes a backup file back into the clinic's cloud database.
//
// Exactly once: documents go in batches that only create (a document already there stays as it is), and
// each batch carries the restore's progress record (clinic_settings/restore_progress: the file's digest,
// the mode, how many of the file's documents are done and the counts). A batch lands whole or not at all, so
// after a crash, a closed window or a cut to the server, the same file started again goes on after the
// last batch that landed, and a batch whose answer was lost writes nothing twice. The record is removed
// when the last batch landed. Every document keeps its id and its values as stored; money documents are
// stored as they were, so every total and balance read from them is the source clinic's.
//
// The file is read on worker threads, one batch at a time, and fully checked before the first write.
// Only the clinic's owner (role "admin") restores.
class RestoreService {
public:
    static constexpr int defaultBatchSize = 400;
    using Progress = std::function<void(RestoreStage stage, qint64 done, qint64 total)>;

    explicit RestoreService(cloud::Database database);

    static QString progressPath();

    // Reads and checks the whole file (BackupFileError when it is not a backup we can restore).
    static QCoro::Task<RestorePreview> preview(QString path, Progress progress = {});

    // Whether the clinic holds any data of its own (documents beside the staff records and settings that
    // setting up a clinic writes).
    QCoro::Task<bool> holdsData() const;
    // A cut restore of the file with this digest, if its progress record is there.
    QCoro::Task<std::optional<UnfinishedRestore>> unfinished(QString digest) const;

    // Restores the file. A restore of the same file that was cut goes on in its own mode, whatever mode is
    // asked. Before the first document of an AddMissing restore, and before an IntoEmpty restore replaces the
    // settings that setting the clinic up wrote, the clinic is backed up into a new folder
    // "before-restore-<local time>" inside safetyFolder.
    QCoro::Task<RestoreResult> restore(
        QString path, RestoreMode mode, QString safetyFolder, Progress progress = {}) const;

    // Tests: smaller batches, and a fault raised before (false) or after (true) a batch's commit.
    void setBatchSize(int size) { m_batchSize = size; }
    void setFault(std::function<void(int batch, bool committed)> fault) { m_fault = std::move(fault); }

private:
    cloud::Database m_database;
    int m_batchSize = defaultBatchSize;
    std::function<void(int, bool)> m_fault;
};

} // namespace services
