/*
 * Exercises the clinic backup from outside: cases seed documents through the database, export to a
 * temporary folder, then judge the written file and the exceptions raised. The file is read in two
 * ways: Qt's JSON parser serves for structure, counts and strings, while a small hand-written
 * reader serves where an integer must be told from a real. The database handle and the folder are
 * shared by all cases, so init() gives each case a new clinic, a fixed clock and an emptied
 * folder. The round trip swaps the handle midway, after which the same helpers write to and export
 * from the second clinic.
 */
#include "day_fixture.h"
#include "platform/cloud/query_snapshot.h"
#include "services/backup/backup_service.h"
#include "support/test_registry.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <limits>
#include <sys/stat.h>

using services::BackupService;
namespace ts = testing_support;
namespace df = day_fixture;

namespace {

// Reads the backup's JSON text as the clinic's values, keeping each number's kind as written: a number with a
// point or an exponent is a real, any other an exact integer (Qt's parser makes 2.0 an integer and rounds
// integers past 2^53, so it cannot tell whether a restore kept them). Tagged values become timestamps and bytes.
class KindKeepingReader {
public:
    explicit KindKeepingReader(QByteArray text)
        : m_text(std::move(text))
    {
    }

    // Reads one value starting at m_at and leaves m_at just past it, so object() and the list loop
    // can call it recursively and then look at the next separator. It expects complete,
    // well-formed JSON: separators are stepped over, not checked.
    cloud::Value value()
    {
        skipSpace();
        const char c = peek();
        if (c == '{')
            return object();
        if (c == '[') {
            ++m_at;
            cloud::ValueList list;
            skipSpace();
            // An empty list has to be caught here, because the loop below reads a value before it
            // looks for the closing bracket.
            if (peek() == ']') {
                ++m_at;
                return list;
            }
            for (;;) {
                list.append(value());
                skipSpace();
                // take() steps over either a comma or the closing bracket; only the bracket ends
                // the list.
                if (take() == ']')
                    return list;
            }
        }
        if (c == '"')
            return string();
        if (m_text.mid(m_at, 4) == "true") {
            m_at += 4;
            return true;
        }
        if (m_text.mid(m_at, 5) == "false") {
            m_at += 5;
            return false;
        }
        if (m_text.mid(m_at, 4) == "null") {
            m_at += 4;
            return cloud::Value();
        }
        return number();
    }

private:
    // Reads the whole map first and only then looks for a tag, so the order of the tag and its
    // value in the text does not matter. A map without a known tag is returned as it is.
    cloud::Value object()
    {
        ++m_at;
        cloud::ValueMap map;
        skipSpace();
        if (peek() == '}') {
            ++m_at;
            return map;
        }
        for (;;) {
            skipSpace();
            const QString key = string();
            skipSpace();
            take(); // ':'
            map.insert(key, value());
            skipSpace();
            if (take() == '}')
                break;
        }
        const QString tag = map.value(QStringLiteral("__fs__")).toString();
        const QString text = map.value(QStringLiteral("value")).toString();
        if (tag == QLatin1String("timestamp")) {
            // With "2026-03-10T10:30:45.123456Z", the first 19 characters are the whole seconds
            // and the six after the point are microseconds: 1773138645 * 1000000 + 123456. Before
            // 1970 the sum still holds: 23:59:59.999999 on the last day of 1969 gives -1000000 +
            // 999999 = -1.
            const QDateTime seconds = QDateTime::fromString(text.left(19), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
            // The parsed text carries no zone and would count as local time; rebuilding it from
            // its date and time as UTC keeps the computer's own zone out of the result.
            const QDateTime utc(seconds.date(), seconds.time(), Qt::UTC);
            return cloud::Timestamp { utc.toSecsSinceEpoch() * 1000000 + text.mid(20, 6).toLongLong() };
        }
        if (tag == QLatin1String("bytes"))
            return QByteArray::fromBase64(text.toLatin1());
        return map;
    }
    QString string()
    {
        ++m_at; // '"'
        QString out;
        // Collects raw bytes until an escape or the closing quote, so that a character of several
        // UTF-8 bytes is decoded in one piece.
        QByteArray run;
        for (;;) {
            const char c = take();
            if (c == '"')
                break;
            if (c != '\\') {
                run.append(c);
                continue;
            }
            out += QString::fromUtf8(run);
            run.clear();
            const char e = take();
            if (e == 'u') {
                out += QChar(char16_t(m_text.mid(m_at, 4).toUShort(nullptr, 16)));
                m_at += 4;
            } else {
                // The two tables run in parallel: the letter's place in the second picks the byte
                // in the first, so 'n' at index 5 gives the newline at index 5. A new escape must
                // be added to both at the same place.
                const QByteArray plain("\"\\/\b\f\n\r\t");
                const QByteArray escaped("\"\\/bfnrt");
                run.append(plain.at(escaped.indexOf(e)));
            }
        }
        return out + QString::fromUtf8(run);
    }
    cloud::Value number()
    {
        const qsizetype from = m_at;
        while (m_at < m_text.size() && QByteArray("+-0123456789.eE").contains(m_text.at(m_at)))
            ++m_at;
        const QByteArray token = m_text.mid(from, m_at - from);
        // The spelling alone decides: "2.0" becomes a double and "2" an integer.
        if (token.contains('.') || token.contains('e') || token.contains('E'))
            return token.toDouble();
        return token.toLongLong();
    }
    void skipSpace()
    {
        while (m_at < m_text.size() && QByteArray(" \n\r\t").contains(m_text.at(m_at)))
            ++m_at;
    }
    // The end of the text reads as '\0', which lets callers test the next character without
    // checking bounds; take() does not move past the end either.
    char peek() const { return m_at < m_text.size() ? m_text.at(m_at) : '\0'; }
    char take() { return m_at < m_text.size() ? m_text.at(m_at++) : '\0'; }

    QByteArray m_text;
    // Offset in bytes, not characters, shared by all the reading methods.
    qsizetype m_at = 0;
};

// The clinic's documents in a backup file, each value of the kind the file gives it; without the signed-in
// owner's record and the set-up marker, which each clinic has of its own.
cloud::ValueMap backupDocuments(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    cloud::ValueMap documents
        = KindKeepingReader(file.readAll()).value().toMap().value(QStringLiteral("documents")).toMap();
    for (const QString& key : documents.keys()) {
        if (key.startsWith(QLatin1String("users/")) || key == QLatin1String("clinic_settings/admin_bootstrap"))
            documents.remove(key);
    }
    return documents;
}

// What tells two stored values apart, their kinds too: the backup's own writing of them.
QByteArray kindedText(const cloud::Value& value)
{
    return BackupService::encode(value);
}

// A file that cannot be opened or parsed gives an empty object, so callers notice it only through
// checks on what should be present.
QJsonObject readBackup(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The documents but the signed-in owner's record and the set-up marker, which each clinic has of its own.
QJsonObject clinicDocuments(const QJsonObject& backup)
{
    QJsonObject documents = backup.value(QStringLiteral("documents")).toObject();
    // keys() is a separate list, so removing entries during the loop does not disturb it.
    for (const QString& path : documents.keys()) {
        if (path.startsWith(QLatin1String("users/")) || path == QLatin1String("clinic_settings/admin_bootstrap"))
            documents.remove(path);
    }
    return documents;
}

// Permission bits only, without the file type; -1 when the file cannot be examined, which equals
// no real mode.
int fileMode(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 0777);
}

} // namespace

class BackupTest : public QObject {
    Q_OBJECT
    cloud::Database m_db;
    QTemporaryDir m_folder;

    QString exportNow()
    {
        // The service is a temporary that lives until waitFor() returns; starting the task in one
        // statement and waiting in another would end the service first.
        const services::BackupResult result = ts::waitFor(BackupService(m_db).exportTo(m_folder.path()));
        return result.path;
    }
    void put(const QString& path, const cloud::ValueMap& fields) { ts::waitFor(m_db.doc(path).set(fields)); }

private slots:
    void init()
    {
        // The order matters: signInAs() works on the app that freshClinic() creates, and
        // freshClinic() also resets the test clock, so the time has to be set after it.
        m_db = df::freshClinic();
        df::signInAs(models::Roles::admin);
        df::setLocalNow(QDateTime(QDate(2026, 3, 10), QTime(10, 30)));
        // The folder outlives the single case, and some cases assert that it holds no files at
        // all.
        for (const QString& name : QDir(m_folder.path()).entryList(QDir::Files))
            QFile::remove(m_folder.filePath(name));
    }
    void cleanup()
    {
        // Cleared here rather than in the case that sets it, because a failed QVERIFY leaves the
        // test function early.
        m_db.setSimulatedReadFailure(QStringLiteral("payments"), std::nullopt);
        df::resetProcessState();
        m_db = {};
    }

    // Every kind of value, nested in lists and maps, comes back from the file exactly: export, restore into
    // an empty clinic, export again, and the documents are the same.
    void roundTripThroughAnEmptyClinic()
    {
        const cloud::Timestamp visitTime{1773138645123456}; // 2026-03-10 10:30:45.123456 UTC
        // The name mixes quotes, a newline and Arabic to cover escapes and multi-byte text. The
        // photo's length is given explicitly because its first byte is zero, where a plain C
        // string would end.
        put(QStringLiteral("patients/p1"),
            {{QStringLiteral("fullName"), QStringLiteral("Layla \"Umm Ali\" Hassan\nسارة")},
             {QStringLiteral("age"), 41},
             {QStringLiteral("balance"), 2.0},
             {QStringLiteral("ratio"), 0.1},
             {QStringLiteral("large"), 1e300},
             {QStringLiteral("negative"), qint64(-9007199254740993)},
             {QStringLiteral("active"), true},
             {QStringLiteral("notes"), cloud::Value()},
             {QStringLiteral("photo"), QByteArray("\x00\x01\xff binary", 10)},
             {QStringLiteral("createdAt"), visitTime}});
        put(QStringLiteral("patients/p1/visits/v1"),
            {{QStringLiteral("date"), visitTime},
             {QStringLiteral("items"),
              cloud::ValueList{cloud::ValueMap{{QStringLiteral("name"), QStringLiteral("Amoxicillin")},
                                               {QStringLiteral("doses"), cloud::ValueList{1, 2.5, QStringLiteral("x")}},
                                               {QStringLiteral("at"), cloud::Timestamp{-1}}},
                               cloud::ValueList{}, cloud::ValueMap{}}}});
        put(QStringLiteral("patients/p1/visits/v1/items/i1"), {{QStringLiteral("order"), 0}});
        put(QStringLiteral("patients/p1/treatments/t1"), {{QStringLiteral("price"), 15000.5}});
        put(QStringLiteral("payments/pay1"),
            {{QStringLiteral("allocations"),
              cloud::ValueList{cloud::ValueMap{{QStringLiteral("amount"), 500},
                                               {QStringLiteral("paidAt"), cloud::Timestamp{1700000000000000}}}}}});
        put(QStringLiteral("clinic_settings/pricing"), {{QStringLiteral("currency"), QStringLiteral("IQD")}});
        put(QStringLiteral("attachments/a1"), {{QStringLiteral("left"), QStringLiteral("out")}});

        const QString first = exportNow();
        QCOMPARE(fileMode(first), 0600);
        QCOMPARE(QFileInfo(first).fileName(),
                 QStringLiteral("orvane-backup-") + m_db.projectId() + QStringLiteral("-2026-03-10-1030.json"));
        QVERIFY(!QFile::exists(first + QStringLiteral(".part")));
        const QJsonObject backup = readBackup(first);
        QCOMPARE(backup.keys().contains(QStringLiteral("skipped")), false);
        // Compared with the unfiltered documents, since the count in the file includes the records
        // that clinicDocuments() leaves out.
        QCOMPARE(backup.value(QStringLiteral("documentCount")).toInteger(),
                 qint64(backup.value(QStringLiteral("documents")).toObject().size()));
        // The default of -1 tells a missing entry from a zero: a collection that was read but is
        // empty must still be listed.
        QCOMPARE(backup.value(QStringLiteral("collectionCounts")).toObject().value(QStringLiteral("expenses")).toInt(-1), 0);
        const QJsonObject documents = clinicDocuments(backup);
        QVERIFY(!documents.contains(QStringLiteral("attachments/a1")));
        const QJsonObject visit = documents.value(QStringLiteral("patients/p1/visits/v1")).toObject();
        QCOMPARE(visit.value(QStringLiteral("date")).toObject().value(QStringLiteral("value")).toString(),
                 QStringLiteral("2026-03-10T10:30:45.123456Z"));
        // Reals keep their point in the text itself.
        QFile text(first);
        QVERIFY(text.open(QIODevice::ReadOnly));
        const QByteArray raw = text.readAll();
        QVERIFY(raw.contains("\"balance\": 2.0"));
        // The comma right after 41 shows that the integer was written without a point.
        QVERIFY(raw.contains("\"age\": 41,"));
        QVERIFY(raw.contains("\"at\": {\n"));

        // Into an empty clinic, by path, then out again: every value of the same kind (a real stays a real, an
        // integer stays exact).
        const cloud::ValueMap stored = backupDocuments(first);
        QCOMPARE(stored.size(), documents.size());
        const cloud::ValueMap patient = stored.value(QStringLiteral("patients/p1")).toMap();
        QVERIFY(patient.value(QStringLiteral("balance")).isDouble());
        QVERIFY(patient.value(QStringLiteral("age")).isInteger());
        // This is -(2^53 + 1), which a double cannot hold; passing through one would give
        // -9007199254740992.
        QCOMPARE(patient.value(QStringLiteral("negative")).toInteger(), qint64(-9007199254740993));
        m_db = df::freshClinic();
        df::signInAs(models::Roles::admin);
        // freshClinic() reset the clock, so it is set again, one minute later, which gives the
        // second export a file name of its own.
        df::setLocalNow(QDateTime(QDate(2026, 3, 10), QTime(10, 31)));
        for (auto it = stored.constBegin(); it != stored.constEnd(); ++it)
            put(it.key(), it.value().toMap());
        const cloud::ValueMap again = backupDocuments(exportNow());
        QCOMPARE(again.keys(), stored.keys());
        // Compares encoded text rather than values, so 2 and 2.0 count as different.
        for (auto it = stored.constBegin(); it != stored.constEnd(); ++it)
            QCOMPARE(kindedText(again.value(it.key())), kindedText(it.value()));
    }

    // The file's own check finds a file damaged after it was written.
    void damagedFilesFailTheCheck_data()
    {
        // Qt runs the test below once per row; the truncated row leaves both texts unused.
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<bool>("truncate");
        QTest::newRow("truncated") << QByteArray() << QByteArray() << true;
        QTest::newRow("unknown tag") << QByteArray("\"timestamp\"") << QByteArray("\"geopoint\"") << false;
        // Puts a 1 before the digits already there, so a count of 3 reads as 13.
        QTest::newRow("count mismatch") << QByteArray("\"documentCount\": ") << QByteArray("\"documentCount\": 1") << false;
        QTest::newRow("broken time") << QByteArray(".000001Z") << QByteArray(".001Z") << false;
    }
    void damagedFilesFailTheCheck()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(bool, truncate);
        // 1000001 microseconds is written with the fraction .000001, which gives the tag and time
        // rows something to replace.
        put(QStringLiteral("patients/p1"), {{QStringLiteral("createdAt"), cloud::Timestamp{1000001}}});
        put(QStringLiteral("queue/q1"), {{QStringLiteral("position"), 1}});
        const QString path = exportNow();
        // The untouched file must pass first; otherwise the exception at the end would prove
        // nothing about the damage.
        QVERIFY(BackupService::verifyFile(path) >= 2);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray content = file.readAll();
        file.close();
        if (truncate)
            content.chop(20);
        else {
            // Without a match the file would stay intact, and the row would fail for a misleading
            // reason.
            QVERIFY(content.contains(from));
            content.replace(from, to);
        }
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, BackupService::verifyFile(path));
    }

    // A value JSON cannot hold fails the export, names the document, and leaves no file behind.
    void nonFiniteNumberLeavesNoFile()
    {
        put(QStringLiteral("patients/p1/visits/v9"),
            {{QStringLiteral("weight"), std::numeric_limits<double>::quiet_NaN()}});
        // Stays empty when the export succeeds, so the check for the document's path fails then
        // too.
        QString failure;
        try {
            ts::waitFor(BackupService(m_db).exportTo(m_folder.path()));
        } catch (const std::invalid_argument& e) {
            failure = QString::fromUtf8(e.what());
        }
        QVERIFY(failure.contains(QStringLiteral("patients/p1/visits/v9")));
        QVERIFY(QDir(m_folder.path()).entryList(QDir::Files).isEmpty());
    }

    // A collection that cannot be read is named in the file and the result; the rest is written.
    void unreadableCollectionIsSkippedAndNamed()
    {
        put(QStringLiteral("patients/p1"), {{QStringLiteral("fullName"), QStringLiteral("A")}});
        m_db.setSimulatedReadFailure(QStringLiteral("payments"), QStringLiteral("permission-denied"));
        const services::BackupResult result = ts::waitFor(BackupService(m_db).exportTo(m_folder.path()));
        QCOMPARE(result.skipped.size(), 1);
        QCOMPARE(result.skipped.first().first, QStringLiteral("payments"));
        const QJsonObject backup = readBackup(result.path);
        QVERIFY(backup.value(QStringLiteral("skipped")).toObject().contains(QStringLiteral("payments")));
        // An unread collection has no count at all, unlike an empty one, which is listed with 0.
        QVERIFY(!backup.value(QStringLiteral("collectionCounts")).toObject().contains(QStringLiteral("payments")));
        QVERIFY(backup.value(QStringLiteral("documents")).toObject().contains(QStringLiteral("patients/p1")));
    }

    void onlyAdministratorsBackUp()
    {
        // On the database server signInAs() keeps the current administrator whatever role is asked
        // for, so the refusal cannot be provoked there.
        if (df::onPostgres())
            QSKIP("the server's tester is an administrator");
        df::signInAs(models::Roles::receptionist);
        // failureOf() answers the error's code, or an empty text on success, so an export that is
        // let through fails this comparison.
        QCOMPARE(df::failureOf(BackupService(m_db).exportTo(m_folder.path())), QStringLiteral("permission-denied"));
        QVERIFY(QDir(m_folder.path()).entryList(QDir::Files).isEmpty());
    }
};

ORVANE_TEST(BackupTest)
#include "backup_test.moc"
