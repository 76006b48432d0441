#pragma once

#include "platform/cloud/value.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <memory>
#include <stdexcept>

class QCryptographicHash;

namespace services {

// Why a file is not taken as a backup. code() is one of the short texts below, which screens turn into a
// localised message; what() names the first fault for the debug line.
class BackupFileError : public std::runtime_error {
public:
    static constexpr const char* unreadable = "backup_unreadable"; // the file cannot be opened or read
    static constexpr const char* notJson = "backup_not_json"; // not JSON text at all
    static constexpr const char* notBackup = "backup_not_backup"; // JSON, but not laid out as a backup
    static constexpr const char* newerFormat = "backup_newer_format"; // keys, tags or collections we do not know
    static constexpr const char* cutShort = "backup_cut_short"; // the file ends before the backup does
    static constexpr const char* damaged = "backup_damaged"; // a value or a count that cannot be right

    BackupFileError(QString code, const QString& why);
    const QString& code() const { return m_code; }

private:
    QString m_code;
};

// What a backup file says about itself, before its documents.
struct BackupHead {
    QString project;
    QString exportedAtText;
    cloud::Timestamp exportedAt;
    qint64 documentCount = 0;
    QList<QPair<QString, qint64>> collectionCounts; // in the file's order
    QList<QPair<QString, QString>> skipped; // collection, error text; empty for a complete backup
    bool complete() const { return skipped.isEmpty(); }
};

struct BackupDocument {
    QString path;
    cloud::ValueMap fields;
};

// Reads a backup file the way the export writes it, one document at a time, so a file of any size is read
// with one document in memory. Every number keeps the kind it was written with (a real with a point or an
// exponent, an integer exact to 64 bits), and the tagged "__fs__" objects become timestamps and bytes again.
// Anything else than what the export writes is refused with a BackupFileError. One reader is used by one
// thread at a time.
class BackupReader {
public:
    explicit BackupReader(const QString& path); // opens the file and reads its head
    ~BackupReader();
    BackupReader(const BackupReader&) = delete;
    BackupReader& operator=(const BackupReader&) = delete;

    const BackupHead& head() const { return m_head; }

    // The next document in the file's order; false once the last was read and the end of the file checked
    // (the count, each collection's count, nothing after the end).
    bool next(BackupDocument& document);

    qint64 bytesRead() const { return m_consumed; }
    qint64 size() const { return m_size; }
    qint64 documentsRead() const { return m_read; }
    // SHA-256 of the whole file, hex; known once next() answered false.
    QString digest() const { return m_digest; }

    // The name a document is counted under: its top-level collection, or its sub-collection's id.
    static QString countedName(const QString& path);

private:
    int peekByte();
    int takeByte();
    void skipSpace();
    void expect(char c);
    QString readString();
    QString readKey();
    cloud::Value readValue(int depth);
    cloud::Value readNumber();
    cloud::Value readObject(int depth);
    cloud::Value readArray(int depth);
    void readHead();
    void finish();
    [[noreturn]] void syntax(const QString& why);

    QFile m_file;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    qint64 m_consumed = 0;
    qint64 m_size = 0;
    bool m_eof = false;
    bool m_inDocuments = false;
    bool m_done = false;
    qint64 m_read = 0;
    BackupHead m_head;
    QMap<QString, qint64> m_seenPerName;
    QSet<QString> m_seenPaths;
    std::unique_ptr<QCryptographicHash> m_hash;
    QString m_digest;
};

} // namespace services
