#include "day_fixture.h"
#include "l10n/app_strings.h"
#include "platform/cloud/query.h"
#include "report_seed.h"
#include "services/auth_service.h"
#include "services/backup/backup_reader.h"
#include "services/backup/backup_service.h"
#include "services/backup/restore_service.h"
#include "services/money/finance_service.h"
#include "services/queue/queue_service.h"
#include "services/reports/report_loader.h"
#include "services/treatments/treatment_service.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <limits>

using services::BackupFileError;
using services::BackupService;
using services::RestoreMode;
using services::RestoreService;
namespace ts = testing_support;
namespace df = day_fixture;

namespace {

// Every document of a backup file, each as the backup writes its value (kinds included).
QMap<QString, QByteArray> documentsOf(const QString& path)
{
    QMap<QString, QByteArray> documents;
    services::BackupReader reader(path);
    services::BackupDocument document;
    while (reader.next(document))
        documents.insert(document.path, BackupService::encode(cloud::Value(document.fields)));
    return documents;
}

// What a clinic's money reads as through the services that show it.
struct MoneyFigures {
    double payments = 0;
    double expenses = 0;
    QList<double> balances;
    friend bool operator==(const MoneyFigures&, const MoneyFigures&) = default;
};

MoneyFigures moneyOf(const cloud::Database& db, const QStringList& patients)
{
    MoneyFigures figures;
    const services::FinanceService finance(db);
    figures.payments = services::FinanceService::totalPayments(
        ts::waitFor(finance.paymentsForRange(QStringLiteral("2000-01-01"), QStringLiteral("2100-01-01"))));
    figures.expenses = services::FinanceService::totalExpenses(
        ts::waitFor(finance.expensesForRange(QStringLiteral("2000-01-01"), QStringLiteral("2100-01-01"))));
    const services::TreatmentService treatments(db);
    for (const QString& id : patients) {
        const QList<models::Treatment> list = ts::waitFor(treatments.getTreatments(id));
        figures.balances.append(services::TreatmentService::accountFrom(list, QStringLiteral("IQD")).balance());
    }
    return figures;
}

// What the desk, the patients' records and the reports show of a clinic's day, one line each.
QStringList clinicAsShown(const cloud::Database& db, const report_seed::Seed& seed, QDate day)
{
    static const l10n::AppStringsEn english;
    QStringList shown;
    const services::QueueService queue(db);
    for (const models::QueueEntry& e : ts::waitFor(queue.getQueueForDate(day.toString(Qt::ISODate))))
        shown << QStringLiteral("desk %1 %2 %3 %4 %5").arg(e.id, e.patientName, e.status, e.stage).arg(e.position);
    const services::TreatmentService treatments(db);
    const services::FinanceService finance(db);
    for (const models::Patient& p : seed.patients) {
        const QList<models::Treatment> list = ts::waitFor(treatments.getTreatments(p.id));
        const QList<models::Payment> paid = ts::waitFor(finance.paymentsForPatient(p.id));
        shown << QStringLiteral("record %1 %2 treatments %3 payments %4 balance %5")
                     .arg(p.id, p.fullName)
                     .arg(list.size())
                     .arg(paid.size())
                     .arg(services::TreatmentService::accountFrom(list, QStringLiteral("IQD")).balance(), 0, 'f', 2);
    }
    const services::reports::ReportLoader reports(services::reports::ReportSources::of(db), english, std::nullopt);
    const services::DateRange range { day.startOfDay(), day.startOfDay() };
    const services::reports::OverviewReport overview = ts::waitFor(reports.loadOverview(range));
    shown << QStringLiteral("overview seen %1 new %2 revenue %3 expenses %4")
                 .arg(overview.seen)
                 .arg(overview.newPatients)
                 .arg(overview.revenue, 0, 'f', 2)
                 .arg(overview.expenses, 0, 'f', 2);
    const services::reports::MoneyReport money = ts::waitFor(reports.loadMoney(range));
    shown << QStringLiteral("money revenue %1 sales %2 outstanding %3 free %4 records %5")
                 .arg(money.revenue, 0, 'f', 2)
                 .arg(money.salesCollected, 0, 'f', 2)
                 .arg(money.salesOutstanding, 0, 'f', 2)
                 .arg(money.freeRevisits)
                 .arg(money.incomeRecords.size());
    const services::reports::DoctorsReport doctors = ts::waitFor(reports.loadDoctors(range));
    for (const services::reports::DoctorStatsRow& row : doctors.rows)
        shown << QStringLiteral("doctor %1 revenue %2").arg(row.name).arg(row.revenue, 0, 'f', 2);
    return shown;
}

QString refusalOf(QCoro::Task<services::RestorePreview> task)
{
    try {
        ts::waitFor(std::move(task));
    } catch (const BackupFileError& e) {
        return e.code();
    }
    return QString();
}

} // namespace

class BackupRestoreTest : public QObject {
    Q_OBJECT
    cloud::Database m_db;
    QTemporaryDir m_folder;
    QStringList m_patients;

    void put(const QString& path, const cloud::ValueMap& fields) { ts::waitFor(m_db.doc(path).set(fields)); }

    QString exportNow(const QString& sub)
    {
        QDir(m_folder.path()).mkpath(sub);
        return ts::waitFor(BackupService(m_db).exportTo(m_folder.filePath(sub))).path;
    }

    // A clinic with a document in every collection and sub-collection the backup holds, every kind of
    // value, the four languages' scripts, and money at its limits.
    void seedClinic(int patients)
    {
        const cloud::Timestamp at { 1773138645123456 };
        m_patients.clear();
        for (int i = 0; i < patients; ++i) {
            const QString id = QStringLiteral("p%1").arg(i);
            m_patients.append(id);
            const QString p = QStringLiteral("patients/") + id;
            put(p,
                { { QStringLiteral("fullName"), QStringLiteral("سارە ئەحمەد کوردی %1 هەولێر").arg(i) },
                    { QStringLiteral("notes"), QStringLiteral("Badini: ژ دهۆکێ، \"quoted\"\n\ttab") },
                    { QStringLiteral("patientNumber"), qint64(i + 1) },
                    { QStringLiteral("photo"), QByteArray("\x00\xff\x10", 3) },
                    { QStringLiteral("createdAt"), cloud::Timestamp { at.micros + i } },
                    { QStringLiteral("old"), cloud::Timestamp { -1 } },
                    { QStringLiteral("tags"), cloud::ValueList { QStringLiteral("a"), cloud::Value(), 2.0 } } });
            put(p + QStringLiteral("/visits/v1"),
                { { QStringLiteral("date"), at },
                    { QStringLiteral("items"),
                        cloud::ValueList { cloud::ValueMap { { QStringLiteral("at"), at } } } } });
            put(p + QStringLiteral("/visits/v1/items/i1"), { { QStringLiteral("text"), QStringLiteral("تحليل دم") } });
            put(p + QStringLiteral("/treatments/t1"),
                { { QStringLiteral("patientId"), id }, { QStringLiteral("price"), 999999999999.0 },
                    { QStringLiteral("discount"), 0.5 }, { QStringLiteral("paidAmount"), 123456789012.25 },
                    { QStringLiteral("currency"), QStringLiteral("IQD") },
                    { QStringLiteral("status"), QStringLiteral("completed") }, { QStringLiteral("plannedAt"), at } });
            put(p + QStringLiteral("/lab_tests/l1"), { { QStringLiteral("name"), QStringLiteral("CBC") } });
            put(p + QStringLiteral("/care/account"), { { QStringLiteral("paid"), 123456789012.25 } });
            put(p + QStringLiteral("/dental/chart"), { { QStringLiteral("teeth"), cloud::ValueMap {} } });
            put(QStringLiteral("payments/pay") + id,
                { { QStringLiteral("patientId"), id }, { QStringLiteral("amount"), i % 2 ? 0.01 : 9007199254740992.0 },
                    { QStringLiteral("currency"), QStringLiteral("IQD") },
                    { QStringLiteral("type"), QStringLiteral("treatment") },
                    { QStringLiteral("date"), QStringLiteral("2026-03-10") },
                    { QStringLiteral("allocations"),
                        cloud::ValueList { cloud::ValueMap { { QStringLiteral("treatmentId"), QStringLiteral("t1") },
                            { QStringLiteral("amount"), 0.01 } } } },
                    { QStringLiteral("createdAt"), at } });
        }
        put(QStringLiteral("expenses/e1"),
            { { QStringLiteral("title"), QStringLiteral("قرطاسية") }, { QStringLiteral("amount"), -250.75 },
                { QStringLiteral("date"), QStringLiteral("2026-03-09") } });
        put(QStringLiteral("sales/s1"), { { QStringLiteral("total"), qint64(std::numeric_limits<qint64>::max()) } });
        put(QStringLiteral("queue/q1"), { { QStringLiteral("position"), 1 } });
        put(QStringLiteral("bookings/b1"), { { QStringLiteral("day"), QStringLiteral("2026-03-11") } });
        put(QStringLiteral("clinic_settings/pricing"), { { QStringLiteral("currency"), QStringLiteral("IQD") } });
        put(QStringLiteral("public_schedule/2026-03-10"), { { QStringLiteral("taken"), cloud::ValueList {} } });
        put(QStringLiteral("reservation_requests/r1"),
            { { QStringLiteral("min"), qint64(std::numeric_limits<qint64>::min()) } });
        put(QStringLiteral("users/former-doctor"),
            { { QStringLiteral("role"), QStringLiteral("doctor") },
                { QStringLiteral("displayName"), QStringLiteral("د. ئازاد") } });
    }

    // A staff record without a login in the clinic it comes from, as a clinic's own staff are once restored
    // elsewhere. Its uid is new each time: a server holds one account per uid over all its clinics.
    QString seedFormerStaff()
    {
        const QString uid = QStringLiteral("former-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        put(QStringLiteral("users/") + uid,
            { { QStringLiteral("role"), QStringLiteral("doctor") },
                { QStringLiteral("displayName"), QStringLiteral("د. ئازاد") } });
        return uid;
    }

    // A second clinic on the same backend, its administrator signed in.
    void switchToFreshClinic()
    {
        m_db = df::freshClinic();
        df::signInAs(models::Roles::admin);
    }

    // The documents of a file as stored, without the set-up marker and the record of the administrator who set
    // the clinic up, which each clinic has of its own (a source clinic's own administrator is one of its staff
    // records: pass no uid).
    static QMap<QString, QByteArray> clinicDocuments(const QString& path, const QString& ownUid)
    {
        QMap<QString, QByteArray> documents = documentsOf(path);
        if (!ownUid.isEmpty())
            documents.remove(QStringLiteral("users/") + ownUid);
        documents.remove(QStringLiteral("clinic_settings/admin_bootstrap"));
        return documents;
    }

    QString ownUid() const { return cloud::CloudApp::find()->directory().currentUser()->uid; }

private slots:
    void init()
    {
        QDir(m_folder.path()).removeRecursively();
        QDir().mkpath(m_folder.path());
        switchToFreshClinic();
        df::setLocalNow(QDateTime(QDate(2026, 3, 10), QTime(10, 30)));
    }
    void cleanup()
    {
        df::resetProcessState();
        m_db = {};
    }

    // Backup, restore into an empty clinic, backup again: the same documents, value for value and kind for
    // kind, and the same money as the services show it.
    void roundTripIntoAnEmptyClinic()
    {
        seedClinic(3);
        const QString today = QStringLiteral("public_schedule/2026-03-10");
        put(today, {{QStringLiteral("slots"), cloud::ValueList{QStringLiteral("10:00")}}});
        const MoneyFigures before = moneyOf(m_db, m_patients);
        const QString first = exportNow(QStringLiteral("source"));
        const QMap<QString, QByteArray> source = clinicDocuments(first, QString());

        switchToFreshClinic();
        // What opening the program writes into a new clinic: it is still empty, and gives way to the backup's copy.
        put(today, {{QStringLiteral("slots"), cloud::ValueList{}}});
        const services::RestorePreview preview = ts::waitFor(RestoreService::preview(first));
        QCOMPARE(preview.documents, qint64(documentsOf(first).size()));
        QVERIFY(preview.head.complete());
        QCOMPARE(preview.head.collectionCounts.size(), 16);
        QVERIFY(!ts::waitFor(RestoreService(m_db).holdsData()));
        QList<services::RestoreStage> stages;
        const services::RestoreResult result = ts::waitFor(RestoreService(m_db).restore(first, RestoreMode::IntoEmpty,
            m_folder.path(), [&](services::RestoreStage stage, qint64, qint64) { stages.append(stage); }));
        QVERIFY(stages.contains(services::RestoreStage::Reading));
        QVERIFY(stages.contains(services::RestoreStage::Writing));
        QVERIFY(result.safetyBackupPath.isEmpty());
        QCOMPARE(result.added + result.alreadyThere, preview.documents);
        QVERIFY(!df::exists(m_db, RestoreService::progressPath()));

        const QString second = exportNow(QStringLiteral("target"));
        const QMap<QString, QByteArray> target = clinicDocuments(second, ownUid());
        QCOMPARE(target.keys(), source.keys());
        for (auto it = source.constBegin(); it != source.constEnd(); ++it)
            QCOMPARE(target.value(it.key()), it.value());
        QCOMPARE(moneyOf(m_db, m_patients), before);
    }

    // A file that is not a whole backup written by this system is refused before anything is written.
    void refusedFilesWriteNothing_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<QString>("code");
        QTest::newRow("not JSON") << QByteArray("{") << QByteArray("PK\x03\x04 {") << QString(BackupFileError::notJson);
        QTest::newRow("a JSON list") << QByteArray() << QByteArray("[1, 2]") << QString(BackupFileError::notBackup);
        QTest::newRow("another layout") << QByteArray("\"project\"") << QByteArray("\"name\"")
                                        << QString(BackupFileError::notBackup);
        QTest::newRow("a newer key") << QByteArray("\"documents\": {")
                                     << QByteArray("\"format\": 2,\n  \"documents\": {")
                                     << QString(BackupFileError::newerFormat);
        QTest::newRow("a value kind we cannot store")
            << QByteArray("\"__fs__\": \"timestamp\"") << QByteArray("\"__fs__\": \"geopoint\"")
            << QString(BackupFileError::newerFormat);
        QTest::newRow("damaged time") << QByteArray(".123456Z") << QByteArray(".12Z")
                                      << QString(BackupFileError::damaged);
        QTest::newRow("damaged bytes") << QByteArray("\"__fs__\": \"bytes\",\n")
                                       << QByteArray("\"__fs__\": \"bytes\", \"x\": 1,\n")
                                       << QString(BackupFileError::damaged);
        QTest::newRow("unknown tag") << QByteArray("\"__fs__\": \"timestamp\"") << QByteArray("\"__fs__\": \"when\"")
                                     << QString(BackupFileError::damaged);
        QTest::newRow("a document gone") << QByteArray("\"documentCount\": ") << QByteArray("\"documentCount\": 1")
                                         << QString(BackupFileError::damaged);
    }
    void refusedFilesWriteNothing()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(QString, code);
        seedClinic(1);
        const QString path = exportNow(QStringLiteral("source"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray content = file.readAll();
        file.close();
        if (from.isEmpty()) {
            content = to;
        } else {
            QVERIFY(content.contains(from));
            content.replace(content.indexOf(from), from.size(), to);
        }
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();

        switchToFreshClinic();
        QCOMPARE(refusalOf(RestoreService::preview(path)), code);
        QVERIFY(!df::failureOf(RestoreService(m_db).restore(path, RestoreMode::IntoEmpty, m_folder.path())).isEmpty());
        QVERIFY(!ts::waitFor(RestoreService(m_db).holdsData()));
        QVERIFY(!df::exists(m_db, RestoreService::progressPath()));
        QVERIFY(!df::exists(m_db, QStringLiteral("users/former-doctor")));
    }

    // A file cut anywhere is refused as cut short, and nothing of it is written.
    void cutFilesWriteNothing()
    {
        seedClinic(2);
        const QString path = exportNow(QStringLiteral("source"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray whole = file.readAll();
        file.close();
        switchToFreshClinic();
        for (int tenth = 1; tenth <= 9; ++tenth) {
            const QString cut = m_folder.filePath(QStringLiteral("cut-%1.json").arg(tenth));
            QFile part(cut);
            QVERIFY(part.open(QIODevice::WriteOnly));
            part.write(whole.left(whole.size() * tenth / 10));
            part.close();
            QCOMPARE(refusalOf(RestoreService::preview(cut)), QString(BackupFileError::cutShort));
            QVERIFY(
                !df::failureOf(RestoreService(m_db).restore(cut, RestoreMode::IntoEmpty, m_folder.path())).isEmpty());
        }
        QVERIFY(!ts::waitFor(RestoreService(m_db).holdsData()));
        QVERIFY(!df::exists(m_db, RestoreService::progressPath()));
    }

    // A restore cut again and again, before a batch lands and after it landed with its answer lost, goes
    // on from where it stopped each time: in the end every document is there once, as stored.
    void cutRestoresGoOnExactlyOnce()
    {
        seedClinic(4);
        const MoneyFigures before = moneyOf(m_db, m_patients);
        const QString path = exportNow(QStringLiteral("source"));
        const QMap<QString, QByteArray> source = clinicDocuments(path, QString());
        switchToFreshClinic();

        int cuts = 0;
        std::optional<services::RestoreResult> result;
        while (!result) {
            RestoreService restore(m_db);
            restore.setBatchSize(1);
            const bool afterCommit = cuts % 2 == 1;
            // The first run is cut in its first batch; each later one after it went on a little.
            const int cutAt = cuts % 3;
            restore.setFault([&](int batch, bool committed) {
                if (batch == cutAt && committed == afterCommit)
                    throw cloud::CloudError(QStringLiteral("unavailable"), QStringLiteral("cut"));
            });
            try {
                result = ts::waitFor(restore.restore(path, RestoreMode::IntoEmpty, m_folder.path()));
            } catch (const cloud::CloudError& e) {
                QCOMPARE(e.code(), QStringLiteral("unavailable"));
                ++cuts;
                QVERIFY(df::exists(m_db, RestoreService::progressPath()));
            }
            QVERIFY(cuts < 200);
        }
        QVERIFY2(cuts >= 20, qPrintable(QString::number(cuts)));
        QVERIFY(result->resumed);
        QCOMPARE(result->added + result->alreadyThere, qint64(documentsOf(path).size()));
        // Only the set-up marker, which each clinic has of its own, can have been there already.
        QVERIFY(result->alreadyThere <= 1);
        QVERIFY(!df::exists(m_db, RestoreService::progressPath()));
        const QMap<QString, QByteArray> target = clinicDocuments(exportNow(QStringLiteral("target")), ownUid());
        QCOMPARE(target, source);
        QCOMPARE(moneyOf(m_db, m_patients), before);
    }

    // Into a clinic with data of its own: it is backed up first, only what it lacks is added, and nothing
    // it holds is changed. Into-empty is refused there.
    void addingToAClinicWithDataChangesNothingStored()
    {
        seedClinic(2);
        const QString path = exportNow(QStringLiteral("source"));
        switchToFreshClinic();
        put(QStringLiteral("patients/p0"), { { QStringLiteral("fullName"), QStringLiteral("Kept as it is") } });
        put(QStringLiteral("patients/own"), { { QStringLiteral("fullName"), QStringLiteral("Own patient") } });

        QCOMPARE(df::failureOf(RestoreService(m_db).restore(path, RestoreMode::IntoEmpty, m_folder.path())),
            QStringLiteral("the clinic already holds data"));
        QVERIFY(!df::exists(m_db, QStringLiteral("payments/payp1")));

        const QString safetyFolder = m_folder.filePath(QStringLiteral("safety"));
        QDir().mkpath(safetyFolder);
        const services::RestoreResult result
            = ts::waitFor(RestoreService(m_db).restore(path, RestoreMode::AddMissing, safetyFolder));
        QVERIFY(QFile::exists(result.safetyBackupPath));
        QVERIFY(result.safetyBackupPath.startsWith(safetyFolder));
        // Written before the first document was added: it holds the clinic's own and nothing of the file's.
        const QMap<QString, QByteArray> safety = documentsOf(result.safetyBackupPath);
        QVERIFY(safety.contains(QStringLiteral("patients/own")));
        QVERIFY(!safety.contains(QStringLiteral("patients/p1")));
        // patients/p0, and the set-up marker where both clinics have one.
        QVERIFY(result.alreadyThere == 1 || result.alreadyThere == 2);
        QCOMPARE(result.added + result.alreadyThere, qint64(documentsOf(path).size()));
        QCOMPARE(df::read(m_db, QStringLiteral("patients/p0")).value(QStringLiteral("fullName")).toString(),
            QStringLiteral("Kept as it is"));
        QVERIFY(df::exists(m_db, QStringLiteral("patients/p1")));
        QVERIFY(df::exists(m_db, QStringLiteral("patients/own")));
        QVERIFY(df::exists(m_db, QStringLiteral("patients/p0/visits/v1")));
    }

    // A staff member restored from a backup has no login; the administrator gives them one under the
    // record's own uid, and what they wrote before is theirs again: they sign in, find it and change it.
    void aRestoredStaffMemberGetsALoginThatOwnsTheirWork()
    {
        seedClinic(1);
        const QString former = seedFormerStaff();
        put(QStringLiteral("patients/p0/visits/v2"),
            { { QStringLiteral("doctorId"), former }, { QStringLiteral("notes"), QStringLiteral("فحص أول") } });
        const QString path = exportNow(QStringLiteral("source"));
        switchToFreshClinic();
        ts::waitFor(RestoreService(m_db).restore(path, RestoreMode::IntoEmpty, m_folder.path()));

        const services::AuthService auth;
        // The source clinic's own staff too, where it had any of its own.
        const QStringList without = ts::waitFor(auth.staffWithoutLogin());
        QVERIFY(without.contains(former));
        QVERIFY(!without.contains(ownUid()));
        const QString email = QStringLiteral("azad@restored.test");
        ts::waitFor(auth.giveLogin(former, QStringLiteral(" ") + email, QStringLiteral("azad-pass")));
        QVERIFY(!ts::waitFor(auth.staffWithoutLogin()).contains(former));
        QCOMPARE(df::read(m_db, QStringLiteral("users/") + former).value(QStringLiteral("email")).toString(), email);

        ts::waitFor(auth.signOut());
        const std::optional<models::AppUser> doctor = ts::waitFor(auth.signIn(email, QStringLiteral("azad-pass")));
        QVERIFY(doctor);
        QCOMPARE(doctor->id, former);
        QCOMPARE(doctor->role, models::Roles::doctor);
        const cloud::QuerySnapshot own = ts::waitFor(m_db.collectionGroup(QStringLiteral("visits"))
                                                         .where(QStringLiteral("doctorId"), cloud::Op::Eq, doctor->id)
                                                         .get());
        QCOMPARE(own.size(), 1);
        QCOMPARE(own.docs().at(0).get(QStringLiteral("notes"))->toString(), QStringLiteral("فحص أول"));
        ts::waitFor(m_db.doc(QStringLiteral("patients/p0/visits/v2"))
                        .update(cloud::ValueMap { { QStringLiteral("notes"), QStringLiteral("فحص ثانٍ") } }));
        QCOMPARE(df::read(m_db, QStringLiteral("patients/p0/visits/v2")).value(QStringLiteral("notes")).toString(),
            QStringLiteral("فحص ثانٍ"));
    }

    // Refused by the service and, on a server, by the server itself when asked directly; no login is made.
    void aLoginIsGivenOnlyByTheOwnerToARecordWithoutOne_data()
    {
        QTest::addColumn<QString>("uid");
        QTest::addColumn<bool>("ownEmail");
        QTest::addColumn<bool>("asReceptionist");
        QTest::addColumn<QString>("code");
        QTest::newRow("not the owner") << QStringLiteral("former") << false << true
                                       << QStringLiteral("permission-denied");
        QTest::newRow("a uid with a login")
            << QStringLiteral("") << false << false << QStringLiteral("uid-already-exists");
        QTest::newRow("not a staff record") << QStringLiteral("p0") << false << false << QStringLiteral("not-found");
        QTest::newRow("no record at all") << QStringLiteral("nobody") << false << false << QStringLiteral("not-found");
        QTest::newRow("an e-mail in use")
            << QStringLiteral("former") << true << false << QStringLiteral("email-already-in-use");
    }
    void aLoginIsGivenOnlyByTheOwnerToARecordWithoutOne()
    {
        QFETCH(QString, uid);
        QFETCH(bool, ownEmail);
        QFETCH(bool, asReceptionist);
        QFETCH(QString, code);
        seedClinic(1);
        const QString former = seedFormerStaff();
        const QString path = exportNow(QStringLiteral("source"));
        switchToFreshClinic();
        ts::waitFor(RestoreService(m_db).restore(path, RestoreMode::IntoEmpty, m_folder.path()));
        if (uid == QLatin1String("former"))
            uid = former;
        cloud::CloudApp* app = cloud::CloudApp::find();
        const QString owner = ownUid();
        if (uid.isEmpty())
            uid = owner;
        const QString email
            = ownEmail ? app->directory().currentUser()->email : QStringLiteral("new-login@restored.test");
        if (asReceptionist)
            df::signInAsNewStaff(models::Roles::receptionist);

        QCOMPARE(df::failureOf(services::AuthService().giveLogin(uid, email, QStringLiteral("secret-pass"))), code);
        // The server's own check, whatever the program asks.
        if (df::onPostgres()) {
            cloud::UserDirectory directory = app->directory();
            QCOMPARE(df::failureOf(directory.createUserWithUid(uid, email, QStringLiteral("secret-pass"))), code);
        }
        if (!ownEmail) {
            cloud::UserDirectory probe
                = cloudtest::freshSignedOutApp(QStringLiteral("probe"), app->options().projectId).directory();
            QCOMPARE(df::failureOf(probe.signInWithEmailAndPassword(email, QStringLiteral("secret-pass"))),
                QStringLiteral("invalid-credential"));
            cloud::CloudApp::deleteApp(QStringLiteral("probe"));
        }
    }

    // A clinic of one computer moves to a server: its day's work, backed up on the embedded backend and
    // restored into a clinic on the server by the command-line program, shows the same at the desk, in the
    // records and in the reports.
    void anEmbeddedClinicMovesToAServer()
    {
        if (!df::onPostgres())
            QSKIP("needs the server as the clinic's new home");
        const QDate day(2026, 3, 10);
        df::setLocalNow(QDateTime(day, QTime(18, 0)));
        cloud::CloudOptions local = cloudtest::optionsFor(cloudtest::freshProjectId());
        local.databaseUrl.clear();
        cloud::CloudApp::deleteAllApps();
        m_db = cloud::CloudApp::initializeApp(local).database();
        const services::AuthService auth;
        ts::waitFor(auth.registerFirstAdmin(
            QStringLiteral("Dr Owner"), QStringLiteral("owner@demo.test"), QStringLiteral("owner-pass")));
        QVERIFY(ts::waitFor(auth.signIn(QStringLiteral("owner@demo.test"), QStringLiteral("owner-pass"))));
        const report_seed::Seed seed = report_seed::build({ day, 1, 24, 30, 7 });
        report_seed::write(m_db, seed);
        const QStringList before = clinicAsShown(m_db, seed, day);
        QVERIFY(before.size() > seed.patients.size() + 20);
        const QString path = exportNow(QStringLiteral("embedded"));

        // The server's administrator restores it with the command-line program, the password on its input.
        switchToFreshClinic();
        df::setLocalNow(QDateTime(day, QTime(18, 0)));
        const cloud::CloudOptions server = cloud::CloudApp::find()->options();
        QProcess restore;
        restore.start(QStringLiteral(ORVANE_RESTORE_PROGRAM),
            { path, server.databaseUrl, server.projectId, QStringLiteral("--email"),
                cloud::CloudApp::find()->directory().currentUser()->email });
        QVERIFY(restore.waitForStarted());
        restore.write("tester-password\n"); // the test server's administrator (the cloud fixture's)
        restore.closeWriteChannel();
        QVERIFY(restore.waitForFinished(300000));
        QVERIFY2(restore.exitCode() == 0, restore.readAllStandardError().constData());
        QVERIFY(restore.readAllStandardOutput().contains("added "));
        const QStringList after = clinicAsShown(m_db, seed, day);
        QCOMPARE(after, before);
    }

    void onlyTheOwnerRestores()
    {
        if (df::onPostgres())
            QSKIP("the server's tester is an administrator");
        seedClinic(1);
        const QString path = exportNow(QStringLiteral("source"));
        switchToFreshClinic();
        df::signInAs(models::Roles::receptionist);
        QCOMPARE(df::failureOf(RestoreService(m_db).restore(path, RestoreMode::IntoEmpty, m_folder.path())),
            QStringLiteral("permission-denied"));
        QVERIFY(!df::exists(m_db, QStringLiteral("patients/p0")));
    }
};

ORVANE_TEST(BackupRestoreTest)
#include "backup_restore_test.moc"
