/*
 * Exports a clinic's documents to one JSON file and accepts the result only after reading it back.
 * exportTo drives the work: readInto pages each collection and group into a part file, then a head
 * with the final counts, the part file and a closing tail are joined through QSaveFile, and
 * verifyFile parses the outcome. The append functions share one growing byte array and indent two
 * spaces per level, so entries written to the part file already fit under the head's "documents"
 * key. One running total, handed to each readInto by pointer, decides the commas between entries
 * and becomes documentCount.
 */
#include "services/backup/backup_service.h"

#include "services/backup/backup_reader.h"
#include "services/clinic_collections.h"

#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_snapshot.h"
#include "platform/cloud/query.h"
#include "platform/cloud/query_snapshot.h"
#include "services/signed_in_staff.h"
#include "utils/clock.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTimeZone>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace services {

namespace backup_service_detail {

// Works on UTF-8 bytes, not characters: the bytes of a multi-byte character are 0x80 or above, so
// they match no case here and pass through unchanged.
void appendString(QByteArray& out, const QString& text)
{
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(static_cast<unsigned char>(c)));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// std::to_chars without a precision gives the shortest text that parses back to the same double,
// whatever the locale. So 2.5 stays "2.5", 3.0 comes out as "3" and gets ".0" added, and 1e30
// keeps its exponent form.
void appendReal(QByteArray& out, double value)
{
    if (!std::isfinite(value))
        throw std::invalid_argument("a number that JSON cannot hold");
    char text[64];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    const QByteArray shortest(text, int(end.ptr - text));
    out += shortest;
    // A real stays a real when read back: never a bare integer.
    if (!shortest.contains('.') && !shortest.contains('e') && !shortest.contains('E'))
        out += ".0";
}

void newline(QByteArray& out, int level)
{
    out += '\n';
    out += QByteArray(level * 2, ' ');
}

// Recursive. The level is that of the line the value starts on: children go one level deeper and
// the closing bracket returns to it. The caller has already written the indent and key, so nothing
// is put before the value itself. A throw leaves half a value in the array, which the caller must
// then discard.
void appendValue(QByteArray& out, const cloud::Value& value, int level)
{
    if (value.isNull() || value.isSentinel()) {
        out += "null";
    } else if (value.isBool()) {
        out += value.toBool() ? "true" : "false";
    } else if (value.isInteger()) {
        out += QByteArray::number(value.toInteger());
    } else if (value.isDouble()) {
        appendReal(out, value.toDouble());
    } else if (value.isString()) {
        appendString(out, value.toString());
    } else if (value.isTimestamp()) {
        out += "{";
        newline(out, level + 1);
        out += "\"__fs__\": \"timestamp\",";
        newline(out, level + 1);
        out += "\"value\": ";
        appendString(out, BackupService::utcText(value.toTimestamp()));
        newline(out, level);
        out += "}";
    } else if (value.isBytes()) {
        out += "{";
        newline(out, level + 1);
        out += "\"__fs__\": \"bytes\",";
        newline(out, level + 1);
        out += "\"value\": \"";
        // Base64 uses only letters, digits, "+", "/" and "=", none of which JSON escapes, so the
        // text skips appendString.
        out += value.toBytes().toBase64();
        out += "\"";
        newline(out, level);
        out += "}";
    } else if (value.isArray()) {
        const cloud::ValueList list = value.toList();
        // Returning early keeps an empty list as "[]"; the path below would put a line break
        // between the brackets. Empty maps are treated the same way.
        if (list.isEmpty()) {
            out += "[]";
            return;
        }
        out += "[";
        for (int i = 0; i < list.size(); ++i) {
            if (i > 0)
                out += ",";
            newline(out, level + 1);
            appendValue(out, list.at(i), level + 1);
        }
        newline(out, level);
        out += "]";
    } else if (value.isMap()) {
        const cloud::ValueMap map = value.toMap();
        if (map.isEmpty()) {
            out += "{}";
            return;
        }
        out += "{";
        bool first = true;
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            if (!first)
                out += ",";
            first = false;
            newline(out, level + 1);
            appendString(out, it.key());
            out += ": ";
            appendValue(out, it.value(), level + 1);
        }
        newline(out, level);
        out += "}";
    } else {
        throw std::invalid_argument("a value of an unknown kind");
    }
}

// The documents field counts what was written, not what was fetched. The failed flag tells a
// collection that is empty, and counted as 0, from one whose read broke off.
struct ReadOutcome {
    qint64 documents = 0;
    QMap<QString, qint64> counts;
    bool failed = false;
};

// The query and name are taken by value so that they live in the coroutine's frame; the pointers
// must outlive the call, which holds because exportTo awaits each one. A failed fetch is noted in
// skipped and ends this name only, with earlier pages staying in the part file and the total. A
// value that cannot be encoded or a failed write throws and ends the whole export.
QCoro::Task<ReadOutcome> readInto(cloud::Query query, QString name, QFile* part, qint64* written,
                                  QList<QPair<QString, QString>>* skipped)
{
    ReadOutcome outcome;
    std::optional<cloud::DocumentSnapshot> last;
    for (;;) {
        cloud::Query page = query.limit(BackupService::pageSize);
        if (last)
            page = page.startAfter(*last);
        cloud::QuerySnapshot snapshot;
        try {
            snapshot = co_await page.get();
        } catch (const std::exception& e) {
            const QString error = QString::fromUtf8(e.what());
            qDebug().noquote() << QStringLiteral("[BackupService] ") + name + QStringLiteral(" failed: ") + error;
            skipped->append({name, error});
            outcome.failed = true;
            co_return outcome;
        }
        const QList<cloud::DocumentSnapshot> docs = snapshot.docs();
        QByteArray chunk;
        for (const cloud::DocumentSnapshot& doc : docs) {
            // A collection group is every collection of that id, wherever it lies: one at the top that the
            // clinic does not keep there is not the clinic's.
            if (!ClinicCollections::holds(doc.path()))
                continue;
            // The test is on the total over all collections, not on this page: with 5 documents
            // written before, the first one of the next collection still needs its comma. The
            // total must therefore grow right after each entry.
            if (*written > 0)
                chunk += ",";
            newline(chunk, 2);
            appendString(chunk, doc.path());
            chunk += ": ";
            try {
                appendValue(chunk, cloud::Value(doc.data()), 2);
            } catch (const std::invalid_argument& e) {
                throw std::invalid_argument(std::string(e.what()) + " in " + doc.path().toStdString());
            }
            ++*written;
            ++outcome.documents;
        }
        if (part->write(chunk) != chunk.size())
            throw std::runtime_error("the part file could not be written: " + part->errorString().toStdString());
        // Compares the number fetched, not the number kept: a full page of 400 from which holds()
        // left only 10 may still have more behind it. Exactly 400 documents cost one further,
        // empty fetch. The cursor is likewise the last document fetched, kept or not.
        if (docs.size() < BackupService::pageSize)
            break;
        last = docs.last();
    }
    co_return outcome;
}

// Copies in blocks of 1 MiB, so memory use does not grow with the backup. An empty block before
// the end means the read failed; without that test the loop would never finish.
void copyInto(QSaveFile& out, const QString& partPath)
{
    QFile part(partPath);
    if (!part.open(QIODevice::ReadOnly))
        throw std::runtime_error("the part file could not be read back: " + part.errorString().toStdString());
    while (!part.atEnd()) {
        const QByteArray chunk = part.read(1 << 20);
        if (chunk.isEmpty() || out.write(chunk) != chunk.size())
            throw std::runtime_error("the backup file could not be written: " + out.errorString().toStdString());
    }
}

} // namespace backup_service_detail

namespace bsd = backup_service_detail;

BackupService::BackupService(cloud::Database database)
    : m_database(std::move(database))
{
}

const QStringList& BackupService::collections()
{
    return ClinicCollections::topLevel();
}

const QStringList& BackupService::collectionGroups()
{
    return ClinicCollections::nested();
}

// The name is exact to the minute only, so a second export of the same project into the same
// folder within that minute replaces the first.
QString BackupService::fileNameFor(const QString& projectId, const QDateTime& at)
{
    return QStringLiteral("orvane-backup-") + projectId + QLatin1Char('-')
           + at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd-HHmm")) + QStringLiteral(".json");
}

QString BackupService::utcText(const cloud::Timestamp& at)
{
    // Rounds down for instants before 1970, where plain division would round towards zero and
    // leave negative micros. For -1 this gives second -1 and micros 999999, so
    // 1969-12-31T23:59:59.999999Z; for -1000000 it gives second -1 and micros 0.
    const qint64 seconds = at.micros >= 0 ? at.micros / 1000000 : -((-at.micros + 999999) / 1000000);
    const qint64 micros = at.micros - seconds * 1000000;
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    return utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('.')
           + QStringLiteral("%1").arg(micros, 6, 10, QLatin1Char('0')) + QLatin1Char('Z');
}

// Uses the export's own writer. The restore hashes this text to compare documents, so changing
// what appendValue tells apart also changes which documents count as equal there.
QByteArray BackupService::encode(const cloud::Value& value)
{
    QByteArray out;
    bsd::appendValue(out, value, 0);
    return out;
}

QCoro::Task<BackupResult> BackupService::exportTo(QString folder) const
{
    // Copied into the coroutine's frame before the first suspension; nothing below reads a member
    // of this object again.
    const cloud::Database db = m_database;
    const SignedInStaff staff(db);
    co_await staff.requireAdmin(QStringLiteral("Only administrators back up the clinic."));
    // One instant serves both the file name, in local time, and "exportedAt", in UTC.
    const QDateTime at = utils::Clock::now();
    BackupResult result;
    result.fileName = fileNameFor(db.projectId(), at);
    result.path = QDir(folder).filePath(result.fileName);
    const QString partPath = result.path + QStringLiteral(".part");

    // The documents go to a part file first: their count heads the file.
    QFile part(partPath);
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("the part file could not be made: " + part.errorString().toStdString());
    part.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QList<QPair<QString, qint64>> counts;
    qint64 written = 0;
    try {
        for (const QString& name : collections()) {
            const cloud::Query query = db.collection(name);
            const bsd::ReadOutcome outcome = co_await bsd::readInto(query, name, &part, &written, &result.skipped);
            if (!outcome.failed)
                counts.append({name, outcome.documents});
        }
        // Groups come after the top-level collections and share the same part file and total; each
        // is counted under its id across all parents.
        for (const QString& name : collectionGroups()) {
            const cloud::Query query = db.collectionGroup(name);
            const bsd::ReadOutcome outcome = co_await bsd::readInto(query, name, &part, &written, &result.skipped);
            if (!outcome.failed)
                counts.append({name, outcome.documents});
        }
        // Closing flushes what QFile still buffers; copyInto opens the file again by its path and
        // could otherwise miss the last entries.
        part.close();
        result.documentCount = written;

        // The read-back expects these keys in this order, so a change here needs the matching
        // change in BackupReader.
        QByteArray head = "{";
        bsd::newline(head, 1);
        head += "\"project\": ";
        bsd::appendString(head, db.projectId());
        head += ",";
        bsd::newline(head, 1);
        head += "\"exportedAt\": ";
        bsd::appendString(head, utcText(cloud::Timestamp::fromDateTime(at)));
        head += ",";
        bsd::newline(head, 1);
        head += "\"documentCount\": " + QByteArray::number(written) + ",";
        bsd::newline(head, 1);
        head += "\"collectionCounts\": {";
        for (int i = 0; i < counts.size(); ++i) {
            head += i > 0 ? "," : "";
            bsd::newline(head, 2);
            bsd::appendString(head, counts.at(i).first);
            head += ": " + QByteArray::number(counts.at(i).second);
        }
        if (!counts.isEmpty())
            bsd::newline(head, 1);
        head += "},";
        // The key is left out when nothing failed; a head with no skipped entries is what
        // BackupHead::complete() reports as complete.
        if (!result.skipped.isEmpty()) {
            bsd::newline(head, 1);
            head += "\"skipped\": {";
            for (int i = 0; i < result.skipped.size(); ++i) {
                head += i > 0 ? "," : "";
                bsd::newline(head, 2);
                bsd::appendString(head, result.skipped.at(i).first);
                head += ": ";
                bsd::appendString(head, result.skipped.at(i).second);
            }
            bsd::newline(head, 1);
            head += "},";
        }
        bsd::newline(head, 1);
        head += "\"documents\": {";

        // QSaveFile writes to a temporary file and takes the final name only in commit(). A throw
        // before that discards it and leaves a file already at the path untouched.
        QSaveFile out(result.path);
        if (!out.open(QIODevice::WriteOnly))
            throw std::runtime_error("the backup file could not be made: " + out.errorString().toStdString());
        // The clinic's data is for its owner's eyes: the file is made owner-only before anything is in it.
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QByteArray tail;
        // Each entry brings its own leading line break, so only the closing brace needs one here;
        // with no documents the object stays "{}".
        if (written > 0)
            bsd::newline(tail, 1);
        tail += "}\n}\n";
        if (out.write(head) != head.size())
            throw std::runtime_error("the backup file could not be written: " + out.errorString().toStdString());
        bsd::copyInto(out, partPath);
        if (out.write(tail) != tail.size() || !out.commit())
            throw std::runtime_error("the backup file could not be written: " + out.errorString().toStdString());
        QFile::setPermissions(result.path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    } catch (...) {
        // Closed before removal because Windows does not delete a file that is still open.
        part.close();
        QFile::remove(partPath);
        throw;
    }
    QFile::remove(partPath);

    // Only a file that reads back whole is a backup.
    try {
        const qint64 read = verifyFile(result.path);
        if (read != written)
            throw std::runtime_error("the file holds " + std::to_string(read) + " documents, not " + std::to_string(written));
    } catch (const std::exception& e) {
        // A refusal by the reader and a wrong count end the same way: the file goes, and the
        // caller gets BackupCheckFailed with the reason.
        QFile::remove(result.path);
        throw BackupCheckFailed(e.what());
    }
    co_return result;
}

// The loop must run until next() answers false, because the counts and the end of the file are
// checked only on that last call. Faults leave as the reader's own exceptions, from the
// constructor for the head and from next() for the rest.
qint64 BackupService::verifyFile(const QString& path)
{
    // The restore's own reader: a file passes only when a restore could read it whole.
    BackupReader reader(path);
    BackupDocument document;
    while (reader.next(document)) { }
    return reader.documentsRead();
}

} // namespace services
