#pragma once

#include "platform/cloud/database.h"
#include "platform/cloud/value.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <stdexcept>

class QIODevice;

namespace services {

// The written file did not read back whole; it was removed.
class BackupCheckFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What one export wrote.
struct BackupResult {
    QString path;     // the full path of the written file
    QString fileName;
    qint64 documentCount = 0;
    QList<QPair<QString, QString>> skipped; // collection or group name, error text, in the order of failure
};

// The whole clinic as one JSON file: every document of every collection the clinic stores (ClinicCollections),
// special values tagged with "__fs__"; pictures stay on the image host, their records are in the file. Collections are read page by page into a part file
// beside the target, and the file is then written in one go (QSaveFile), readable by its owner only, and read
// back whole before the export counts as done; nothing of the clinic is held in memory at once.
class BackupService {
public:
    static constexpr int pageSize = 400;

    explicit BackupService(cloud::Database database);

    // What the file holds: the clinic's collections (ClinicCollections), top-level and nested.
    static const QStringList& collections();
    static const QStringList& collectionGroups();

    // Administrators only ("permission-denied"). Writes into the folder; a failed collection read is named
    // in the file and the result, never a failure. Fails (and leaves no file) when a value cannot be
    // written, the folder cannot be written, or the written file fails its read-back check.
    QCoro::Task<BackupResult> exportTo(QString folder) const;

    // "orvane-backup-" + project + "-" + local "yyyy-MM-dd-HHmm" + ".json".
    static QString fileNameFor(const QString& projectId, const QDateTime& at);

    // The JSON text of one stored value (compact): integers as integers, reals with a point or an exponent,
    // timestamps and bytes tagged. Throws std::invalid_argument for a non-finite number.
    static QByteArray encode(const cloud::Value& value);
    // An instant as ISO-8601 UTC with six fractional digits and "Z".
    static QString utcText(const cloud::Timestamp& at);

    // Reads a written backup file back whole: JSON syntax, the keys in their order, every tagged value, and
    // "documentCount" equal to the entries of "documents". Answers that count; throws std::runtime_error
    // naming the first fault.
    static qint64 verifyFile(const QString& path);

private:
    cloud::Database m_database;
};

} // namespace services
