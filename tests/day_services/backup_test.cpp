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

// Restores a backup file into a clinic: what a restore would do, kept here to prove that the file holds
// the clinic whole.
cloud::Value fromJson(const QJsonValue& json)
{
    if (json.isNull())
        return cloud::Value();
    if (json.isBool())
        return json.toBool();
    if (json.isString())
        return json.toString();
    if (json.isDouble()) {
        const QVariant number = json.toVariant();
        if (number.typeId() == QMetaType::LongLong || number.typeId() == QMetaType::Int)
            return number.toLongLong();
        return json.toDouble();
    }
    if (json.isArray()) {
        cloud::ValueList list;
        for (const QJsonValue& v : json.toArray())
            list.append(fromJson(v));
        return list;
    }
    const QJsonObject object = json.toObject();
    const QString tag = object.value(QStringLiteral("__fs__")).toString();
    if (tag == QLatin1String("timestamp")) {
        const QString text = object.value(QStringLiteral("value")).toString();
        const QDateTime seconds = QDateTime::fromString(text.left(19), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        QDateTime utc(seconds.date(), seconds.time(), Qt::UTC);
        return cloud::Timestamp{utc.toSecsSinceEpoch() * 1000000 + text.mid(20, 6).toLongLong()};
    }
    if (tag == QLatin1String("bytes"))
        return QByteArray::fromBase64(object.value(QStringLiteral("value")).toString().toLatin1());
    cloud::ValueMap map;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        map.insert(it.key(), fromJson(it.value()));
    return map;
}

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
    for (const QString& path : documents.keys()) {
        if (path.startsWith(QLatin1String("users/")) || path == QLatin1String("clinic_settings/admin_bootstrap"))
            documents.remove(path);
    }
    return documents;
}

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
        const services::BackupResult result = ts::waitFor(BackupService(m_db).exportTo(m_folder.path()));
        return result.path;
    }
    void put(const QString& path, const cloud::ValueMap& fields) { ts::waitFor(m_db.doc(path).set(fields)); }

private slots:
    void init()
    {
        m_db = df::freshClinic();
        df::signInAs(models::Roles::admin);
        df::setLocalNow(QDateTime(QDate(2026, 3, 10), QTime(10, 30)));
        for (const QString& name : QDir(m_folder.path()).entryList(QDir::Files))
            QFile::remove(m_folder.filePath(name));
    }
    void cleanup()
    {
        m_db.setSimulatedReadFailure(QStringLiteral("payments"), std::nullopt);
        df::resetProcessState();
        m_db = {};
    }

    // Every kind of value, nested in lists and maps, comes back from the file exactly: export, restore into
    // an empty clinic, export again, and the documents are the same.
    void roundTripThroughAnEmptyClinic()
    {
        const cloud::Timestamp visitTime{1773138645123456}; // 2026-03-10 10:30:45.123456 UTC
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
        QCOMPARE(backup.value(QStringLiteral("documentCount")).toInteger(),
                 qint64(backup.value(QStringLiteral("documents")).toObject().size()));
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
        QVERIFY(raw.contains("\"age\": 41,"));
        QVERIFY(raw.contains("\"at\": {\n"));

        // Into an empty clinic, by path, then out again.
        m_db = df::freshClinic();
        df::signInAs(models::Roles::admin);
        df::setLocalNow(QDateTime(QDate(2026, 3, 10), QTime(10, 31)));
        for (auto it = documents.constBegin(); it != documents.constEnd(); ++it)
            put(it.key(), fromJson(it.value()).toMap());
        const QJsonObject again = readBackup(exportNow());
        QCOMPARE(clinicDocuments(again), documents);
    }

    // The file's own check finds a file damaged after it was written.
    void damagedFilesFailTheCheck_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<bool>("truncate");
        QTest::newRow("truncated") << QByteArray() << QByteArray() << true;
        QTest::newRow("unknown tag") << QByteArray("\"timestamp\"") << QByteArray("\"geopoint\"") << false;
        QTest::newRow("count mismatch") << QByteArray("\"documentCount\": ") << QByteArray("\"documentCount\": 1") << false;
        QTest::newRow("broken time") << QByteArray(".000001Z") << QByteArray(".001Z") << false;
    }
    void damagedFilesFailTheCheck()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(bool, truncate);
        put(QStringLiteral("patients/p1"), {{QStringLiteral("createdAt"), cloud::Timestamp{1000001}}});
        put(QStringLiteral("queue/q1"), {{QStringLiteral("position"), 1}});
        const QString path = exportNow();
        QVERIFY(BackupService::verifyFile(path) >= 2);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray content = file.readAll();
        file.close();
        if (truncate)
            content.chop(20);
        else {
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
        QVERIFY(!backup.value(QStringLiteral("collectionCounts")).toObject().contains(QStringLiteral("payments")));
        QVERIFY(backup.value(QStringLiteral("documents")).toObject().contains(QStringLiteral("patients/p1")));
    }

    void onlyAdministratorsBackUp()
    {
        if (df::onPostgres())
            QSKIP("the server's tester is an administrator");
        df::signInAs(models::Roles::receptionist);
        QCOMPARE(df::failureOf(BackupService(m_db).exportTo(m_folder.path())), QStringLiteral("permission-denied"));
        QVERIFY(QDir(m_folder.path()).entryList(QDir::Files).isEmpty());
    }
};

ORVANE_TEST(BackupTest)
#include "backup_test.moc"
