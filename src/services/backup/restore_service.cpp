#include "services/backup/restore_service.h"

#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/query.h"
#include "platform/cloud/query_snapshot.h"
#include "platform/cloud/write_batch.h"
#include "models/visit.h"
#include "services/backup/backup_service.h"
#include "services/off_thread.h"
#include "services/signed_in_staff.h"
#include "utils/clock.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QHash>
#include <QSet>
#include <memory>

namespace services {

namespace restore_service_detail {

constexpr int previewChunk = 2000;
constexpr int idsPerQuery = 30; // an "in" filter's limit

const QString kDigest = QStringLiteral("digest");
const QString kMode = QStringLiteral("mode");
const QString kDone = QStringLiteral("done");
const QString kAdded = QStringLiteral("added");
const QString kAlreadyThere = QStringLiteral("alreadyThere");
const QString kLeftOut = QStringLiteral("itemsLeftOut");
const QString kSettings = QStringLiteral("settings");
const QString kSafetyBackup = QStringLiteral("safetyBackup");
const QString kProject = QStringLiteral("project");
const QString kExportedAt = QStringLiteral("exportedAt");
const QString kIntoEmpty = QStringLiteral("into_empty");
const QString kAddMissing = QStringLiteral("add_missing");

struct Chunk {
    QList<BackupDocument> documents;
    bool end = false;
    qint64 bytesRead = 0;
    qint64 size = 0;
    QList<BackupDocument> settings; // the chunk's clinic settings documents
    QList<QPair<QString, QByteArray>> visits; // the chunk's visits, each with the digest of its stored form
};

const QString kSettingsCollection = QStringLiteral("clinic_settings");

// The stored form of a document's values, shortened: two documents with the same digest hold the same
// values of the same kinds.
QByteArray valuesDigest(const cloud::ValueMap& fields)
{
    return QCryptographicHash::hash(BackupService::encode(cloud::Value(fields)), QCryptographicHash::Sha256);
}

bool isSettings(const QString& path)
{
    const QStringList segments = path.split(QLatin1Char('/'));
    return segments.size() == 2 && segments.first() == kSettingsCollection;
}

bool isVisit(const QString& path)
{
    const QStringList segments = path.split(QLatin1Char('/'));
    return segments.size() == 4 && segments.at(2) == models::VisitKeys::collection;
}

// The visit an item document belongs to (patients/<id>/visits/<visit>/items/<item>); empty for anything else.
QString visitOfItem(const QString& path)
{
    const QStringList segments = path.split(QLatin1Char('/'));
    if (segments.size() != 6 || segments.at(2) != models::VisitKeys::collection
        || segments.at(4) != models::VisitKeys::items)
        return QString();
    return segments.mid(0, 4).join(QLatin1Char('/'));
}

// Settings documents each clinic has of its own, never taken from a file or compared with it: who set the
// clinic up, the connection check and a restore's own progress.
bool clinicsOwnSettings(const QString& path)
{
    return path == QLatin1String("clinic_settings/admin_bootstrap")
           || path == QLatin1String("clinic_settings/connectivity_probe")
           || path == QLatin1String("clinic_settings/restore_progress");
}

QCoro::Task<std::shared_ptr<BackupReader>> openReader(QString path)
{
    auto open = [path] { return std::make_shared<BackupReader>(path); };
    co_return co_await offThread(std::move(open));
}

QCoro::Task<Chunk> readChunk(std::shared_ptr<BackupReader> reader, int count)
{
    auto read = [reader, count] {
        Chunk chunk;
        BackupDocument document;
        while (chunk.documents.size() < count) {
            if (!reader->next(document)) {
                chunk.end = true;
                break;
            }
            if (isSettings(document.path))
                chunk.settings.append(document);
            else if (isVisit(document.path))
                chunk.visits.append({document.path, valuesDigest(document.fields)});
            chunk.documents.append(std::move(document));
            document = BackupDocument();
        }
        chunk.bytesRead = reader->bytesRead();
        chunk.size = reader->size();
        return chunk;
    };
    co_return co_await offThread(std::move(read));
}

QCoro::Task<qint64> skipDocuments(std::shared_ptr<BackupReader> reader, qint64 count)
{
    auto skip = [reader, count] {
        BackupDocument document;
        qint64 skipped = 0;
        while (skipped < count && reader->next(document))
            ++skipped;
        return skipped;
    };
    co_return co_await offThread(std::move(skip));
}

QString modeName(RestoreMode mode)
{
    return mode == RestoreMode::IntoEmpty ? kIntoEmpty : kAddMissing;
}

RestoreMode modeOf(const cloud::Value& value)
{
    return value.toString() == kAddMissing ? RestoreMode::AddMissing : RestoreMode::IntoEmpty;
}

// Setting a clinic up writes its first staff record and a few settings: an empty clinic may hold those.
bool setUpWrites(const QString& path)
{
    return path.startsWith(QLatin1String("users/")) || path.startsWith(QLatin1String("clinic_settings/"));
}

// Opening the program publishes the day's taken booking slots, so a fresh clinic holds those at once. They are
// made from the bookings: the backup's copy, made from the bookings it brings, replaces the fresh one.
bool republished(const QString& path)
{
    return path.startsWith(QLatin1String("public_schedule/"));
}

// Which of these documents the clinic holds now, with their values, asked by id within each collection.
QCoro::Task<QHash<QString, cloud::ValueMap>> storedAmong(cloud::Database db, QStringList paths)
{
    QHash<QString, QStringList> byParent;
    QStringList parents;
    for (const QString& path : std::as_const(paths)) {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        const QString parent = path.left(slash);
        if (!byParent.contains(parent))
            parents.append(parent);
        byParent[parent].append(path.mid(slash + 1));
    }
    QHash<QString, cloud::ValueMap> stored;
    for (const QString& parent : std::as_const(parents)) {
        const QStringList ids = byParent.value(parent);
        for (qsizetype from = 0; from < ids.size(); from += idsPerQuery) {
            cloud::ValueList some;
            for (const QString& id : ids.mid(from, idsPerQuery))
                some.append(id);
            const cloud::Query query = db.collection(parent).where(cloud::FieldPath::documentId(), cloud::Op::In, some);
            const cloud::QuerySnapshot snapshot = co_await query.get();
            for (const cloud::DocumentSnapshot& doc : snapshot.docs())
                stored.insert(doc.path(), doc.data());
        }
    }
    co_return stored;
}

// The clinic as it is, into a folder of its own inside the safety folder, before the restore changes it.
QCoro::Task<QString> safetyBackup(cloud::Database db, QString safetyFolder, RestoreService::Progress progress)
{
    if (progress)
        progress(RestoreStage::SafetyBackup, 0, 1);
    // A backup of the same clinic made in the same minute has the same name, and would replace the very file
    // being restored.
    const QString own = QDir(safetyFolder).filePath(
        QStringLiteral("before-restore-") + utils::Clock::now().toString(QStringLiteral("yyyy-MM-dd-HHmmss-zzz")));
    if (!QDir().mkpath(own))
        throw std::runtime_error("the folder for the clinic's backup cannot be made: " + own.toStdString());
    const BackupService backup(db);
    const BackupResult safety = co_await backup.exportTo(own);
    co_return safety.path;
}

QStringList textsOf(const cloud::Value& value)
{
    QStringList texts;
    for (const cloud::Value& text : value.toList())
        texts << text.toString();
    return texts;
}

cloud::ValueList listOf(const QStringList& texts)
{
    cloud::ValueList list;
    for (const QString& text : texts)
        list.append(text);
    return list;
}

} // namespace restore_service_detail

namespace rsd = restore_service_detail;

RestoreRefused::RestoreRefused(QString code, const QString& why)
    : std::runtime_error(why.toStdString())
    , m_code(std::move(code))
{
}

RestoreService::RestoreService(cloud::Database database)
    : m_database(std::move(database))
{
}

QString RestoreService::progressPath()
{
    return QStringLiteral("clinic_settings/restore_progress");
}

QCoro::Task<RestorePreview> RestoreService::preview(QString path, Progress progress)
{
    const std::shared_ptr<BackupReader> reader = co_await rsd::openReader(path);
    RestorePreview preview;
    preview.head = reader->head();
    for (;;) {
        const rsd::Chunk chunk = co_await rsd::readChunk(reader, rsd::previewChunk);
        if (progress)
            progress(RestoreStage::Reading, chunk.bytesRead, chunk.size);
        preview.settings += chunk.settings;
        for (const auto& [visit, digest] : chunk.visits)
            preview.visits.insert(visit, digest);
        if (chunk.end)
            break;
    }
    preview.documents = reader->documentsRead();
    preview.digest = reader->digest();
    co_return preview;
}

QCoro::Task<bool> RestoreService::holdsData() const
{
    const cloud::Database db = m_database;
    for (const QString& name : BackupService::collections()) {
        const QString prefix = name + QLatin1Char('/');
        if (rsd::setUpWrites(prefix) || rsd::republished(prefix))
            continue;
        const cloud::Query query = db.collection(name).limit(1);
        const cloud::QuerySnapshot snapshot = co_await query.get();
        if (!snapshot.docs().isEmpty())
            co_return true;
    }
    co_return false;
}

QCoro::Task<std::optional<UnfinishedRestore>> RestoreService::unfinished(QString digest) const
{
    const cloud::DocumentRef ref = m_database.doc(progressPath());
    const cloud::DocumentSnapshot marker = co_await ref.get();
    if (!marker.exists() || marker.data().value(rsd::kDigest).toString() != digest)
        co_return std::nullopt;
    UnfinishedRestore cut;
    cut.mode = rsd::modeOf(marker.data().value(rsd::kMode));
    cut.done = marker.data().value(rsd::kDone).toInteger();
    cut.safetyBackupPath = marker.data().value(rsd::kSafetyBackup).toString();
    co_return cut;
}

QCoro::Task<RestoreResult> RestoreService::restore(
    QString path, RestoreMode mode, QString safetyFolder, Progress progress) const
{
    const cloud::Database db = m_database;
    const int batchSize = m_batchSize;
    const std::function<void(int, bool)> fault = m_fault;
    const SignedInStaff staff(db);
    co_await staff.requireOwner(QStringLiteral("Only the clinic's administrator restores a backup."));

    // The whole file is checked before anything is written.
    const RestorePreview checked = co_await preview(path, progress);
    const cloud::DocumentRef markerRef = db.doc(progressPath());

    RestoreResult result;
    qint64 done = 0;
    const RestoreService self(db);
    const std::optional<UnfinishedRestore> cut = co_await self.unfinished(checked.digest);
    if (cut) {
        result.resumed = true;
        result.mode = cut->mode;
        result.safetyBackupPath = cut->safetyBackupPath;
        const cloud::DocumentSnapshot marker = co_await markerRef.get();
        done = cut->done;
        result.added = marker.data().value(rsd::kAdded).toInteger();
        result.alreadyThere = marker.data().value(rsd::kAlreadyThere).toInteger();
        result.itemsLeftOut = marker.data().value(rsd::kLeftOut).toInteger();
        (result.mode == RestoreMode::IntoEmpty ? result.settingsReplaced : result.settingsDiffering)
            = rsd::textsOf(marker.data().value(rsd::kSettings));
        qDebug().noquote()
            << QStringLiteral("[RestoreService] going on after %1 of %2 documents").arg(done).arg(checked.documents);
    } else {
        result.mode = mode;
        if (mode == RestoreMode::IntoEmpty) {
            const bool holds = co_await self.holdsData();
            if (holds)
                throw RestoreRefused(
                    QStringLiteral("restore_clinic_not_empty"), QStringLiteral("the clinic already holds data"));
        }
        // The clinic's settings the file holds differently: what setting the clinic up wrote gives way to the
        // file's (into an empty clinic), or stays as it is and is named (into a clinic with data).
        QStringList settingsPaths;
        for (const BackupDocument& document : checked.settings) {
            if (!rsd::clinicsOwnSettings(document.path))
                settingsPaths << document.path;
        }
        const QHash<QString, cloud::ValueMap> storedSettings = co_await rsd::storedAmong(db, settingsPaths);
        QStringList differing;
        for (const BackupDocument& document : checked.settings) {
            const auto stored = storedSettings.constFind(document.path);
            if (stored != storedSettings.constEnd() && rsd::valuesDigest(*stored) != rsd::valuesDigest(document.fields))
                differing << document.path;
        }
        if (mode == RestoreMode::IntoEmpty)
            result.settingsReplaced = differing;
        else
            result.settingsDiffering = differing;
        // The clinic as it is, before the first document is added to it or a setting replaced.
        if (mode == RestoreMode::AddMissing || !differing.isEmpty())
            result.safetyBackupPath = co_await rsd::safetyBackup(db, safetyFolder, progress);
    }

    const auto markerFields = [&](qint64 doneNow) {
        return cloud::ValueMap { { rsd::kDigest, checked.digest }, { rsd::kMode, rsd::modeName(result.mode) },
            { rsd::kDone, doneNow }, { rsd::kAdded, result.added }, { rsd::kAlreadyThere, result.alreadyThere },
            { rsd::kLeftOut, result.itemsLeftOut },
            { rsd::kSettings,
                rsd::listOf(result.mode == RestoreMode::IntoEmpty ? result.settingsReplaced : result.settingsDiffering) },
            { rsd::kSafetyBackup, result.safetyBackupPath }, { rsd::kProject, checked.head.project },
            { rsd::kExportedAt, checked.head.exportedAtText } };
    };
    if (!cut) {
        const cloud::ValueMap first = markerFields(0);
        co_await markerRef.set(first);
    }

    const std::shared_ptr<BackupReader> reader = co_await rsd::openReader(path);
    const qint64 skipped = co_await rsd::skipDocuments(reader, done);
    done = skipped;
    if (progress)
        progress(RestoreStage::Writing, done, checked.documents);
    for (int batchNo = 0;; ++batchNo) {
        const rsd::Chunk chunk = co_await rsd::readChunk(reader, batchSize);
        QStringList toCheck;
        for (const BackupDocument& document : chunk.documents) {
            if (result.mode == RestoreMode::AddMissing || rsd::setUpWrites(document.path)
                || rsd::republished(document.path))
                toCheck.append(document.path);
        }
        const QHash<QString, cloud::ValueMap> stored = co_await rsd::storedAmong(db, toCheck);
        // The visits whose items the file would add to the clinic, as the clinic holds them.
        QStringList itemVisits;
        if (result.mode == RestoreMode::AddMissing) {
            for (const BackupDocument& document : chunk.documents) {
                const QString visit = rsd::visitOfItem(document.path);
                if (!visit.isEmpty() && !stored.contains(document.path) && !itemVisits.contains(visit))
                    itemVisits << visit;
            }
        }
        const QHash<QString, cloud::ValueMap> storedVisits = co_await rsd::storedAmong(db, itemVisits);
        const qint64 addedBefore = result.added;
        const qint64 thereBefore = result.alreadyThere;
        const qint64 leftOutBefore = result.itemsLeftOut;
        cloud::WriteBatch batch = db.batch();
        for (const BackupDocument& document : chunk.documents) {
            if (result.mode == RestoreMode::IntoEmpty && stored.contains(document.path)
                && result.settingsReplaced.contains(document.path)) {
                batch.set(db.doc(document.path), document.fields);
                ++result.added;
                continue;
            }
            // An item of a visit edited on one side after the backup belongs to the file's form of the visit:
            // the clinic's visit keeps its own items, and readers of the visit never see both sets.
            const QString visit = rsd::visitOfItem(document.path);
            const auto storedVisit = storedVisits.constFind(visit);
            if (!visit.isEmpty() && !stored.contains(document.path) && storedVisit != storedVisits.constEnd()
                && checked.visits.contains(visit) && checked.visits.value(visit) != rsd::valuesDigest(*storedVisit)) {
                ++result.itemsLeftOut;
                continue;
            }
            // A backup made while a restore ran holds that restore's progress: not the clinic's data.
            if (result.mode == RestoreMode::IntoEmpty && stored.contains(document.path)
                && rsd::republished(document.path)) {
                batch.set(db.doc(document.path), document.fields);
                ++result.added;
                continue;
            }
            if (document.path == progressPath() || stored.contains(document.path)) {
                ++result.alreadyThere;
                continue;
            }
            batch.create(db.doc(document.path), document.fields);
            ++result.added;
        }
        const qint64 doneNow = done + chunk.documents.size();
        const cloud::ValueMap marker = markerFields(doneNow);
        batch.set(markerRef, marker);
        try {
            if (fault)
                fault(batchNo, false);
            co_await batch.commit();
            if (fault)
                fault(batchNo, true);
        } catch (...) {
            result.added = addedBefore;
            result.alreadyThere = thereBefore;
            result.itemsLeftOut = leftOutBefore;
            throw;
        }
        done = doneNow;
        if (progress)
            progress(RestoreStage::Writing, done, checked.documents);
        if (chunk.end)
            break;
    }
    co_await markerRef.remove();
    qDebug().noquote() << QStringLiteral("[RestoreService] restored %1: %2 added, %3 already there, %4 items left out")
                              .arg(checked.head.project)
                              .arg(result.added)
                              .arg(result.alreadyThere)
                              .arg(result.itemsLeftOut);
    co_return result;
}

} // namespace services
