/*
 * Checks that a backup file carries a whole clinic, and that a restore brings it back or leaves
 * the target as it was when it has to refuse. A test typically fills a clinic, exports it,
 * switches to a new clinic, restores the file there and compares the two clinics as maps from
 * document path to encoded value. Money, desk and report figures read through the services give a
 * second view of the same data. The helpers work on the clinic in m_db and on the account signed
 * in at that moment, so whatever is needed from the source has to be read before the switch.
 */
#include "day_fixture.h"
#include "l10n/app_strings.h"
#include "platform/cloud/query.h"
#include "report_seed.h"
#include "services/auth_service.h"
#include "services/backup/backup_reader.h"
#include "services/backup/backup_service.h"
#include "services/backup/restore_service.h"
#include "services/clinic_collections.h"
#include "platform/cloud/sqlite/sqlite_connection.h"
#include "platform/storage/app_folders.h"
#include "services/appointments/booking_service.h"
#include "services/lab/lab_test_service.h"
#include "services/money/finance_service.h"
#include "services/money/pricing_service.h"
#include "services/money/sale_service.h"
#include "services/patients/patient_service.h"
#include "services/queue/display_service.h"
#include "services/queue/queue_service.h"
#include "services/reports/report_loader.h"
#include "services/treatments/tooth_chart_service.h"
#include "services/treatments/treatment_service.h"
#include "services/visits/visit_service.h"
#include "support/test_registry.h"
#ifdef POSTGRES_CLUSTER_SCRIPT
#include "cloud_postgres/pg_test_connections.h"
#endif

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
    // Sorted by path, so two files compare equal whatever the order of their documents. A path
    // that occurs twice leaves one entry, which makes this count smaller than the preview's.
    QMap<QString, QByteArray> documents;
    services::BackupReader reader(path);
    services::BackupDocument document;
    // The reader fills the same document object again on each round, so its content is encoded
    // before the next call.
    while (reader.next(document))
        documents.insert(document.path, BackupService::encode(cloud::Value(document.fields)));
    return documents;
}

// What a clinic's money reads as through the services that show it.
struct MoneyFigures {
    double payments = 0;
    double expenses = 0;
    // One balance for each patient id given to moneyOf, in the same order. Two results can be
    // compared only if both were asked for with the same list.
    QList<double> balances;
    // Compares the amounts exactly. QCOMPARE on a bare double would let a tiny difference pass,
    // and a restored amount must not have one.
    friend bool operator==(const MoneyFigures&, const MoneyFigures&) = default;
};

// The range from 2000 to 2100 takes in every date the fixtures use, so no payment or expense drops
// out because of its day.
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
    // Compared as a list, so the order counts too: the queue as the desk receives it, then the
    // patients in the seed's order, then the report figures.
    QStringList shown;
    const services::QueueService queue(db);
    // The call with four texts fills the first four places in one pass; the position then takes
    // the fifth, the lowest one left.
    for (const models::QueueEntry& e : ts::waitFor(queue.getQueueForDate(day.toString(Qt::ISODate))))
        shown << QStringLiteral("desk %1 %2 %3 %4 %5").arg(e.id, e.patientName, e.status, e.stage).arg(e.position);
    const services::TreatmentService treatments(db);
    const services::FinanceService finance(db);
    for (const models::Patient& p : seed.patients) {
        const QList<models::Treatment> list = ts::waitFor(treatments.getTreatments(p.id));
        const QList<models::Payment> paid = ts::waitFor(finance.paymentsForPatient(p.id));
        // Amounts are printed with two decimals, so a line does not change with the way a double
        // would otherwise be written out.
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

// Every document path the clinic holds, read from the store itself rather than through the list under test.
QStringList storedPaths(const cloud::Database& db)
{
    QStringList paths;
#ifdef POSTGRES_CLUSTER_SCRIPT
    // On the server the clinics share one table, so the rows are picked by project. The embedded
    // backend has a file for each project and needs no such condition.
    if (df::onPostgres()) {
        const cloud::PgResult rows = pgtest::execOn(pgtest::connectionAs(QString(), QString()),
            "SELECT path FROM orvane.documents WHERE project = $1", { cloud::PgParam::text(db.projectId()) });
        for (int row = 0; row < rows.rows(); ++row)
            paths << rows.text(row, 0);
        return paths;
    }
#endif
    const QString file = QDir(platform::AppFolders::applicationSupport())
                             .filePath(QStringLiteral("cloud/%1.sqlite").arg(db.projectId()));
    const std::unique_ptr<cloud::SqliteConnection> reader = cloud::SqliteConnection::openReader(file);
    // The statement belongs to the reader's connection. It is declared after it and so is
    // destroyed first.
    cloud::SqliteStatement rows = reader->statement("SELECT path FROM documents");
    while (rows.step())
        paths << rows.text(0);
    return paths;
}

// Gives the code of the refusal, or an empty string when the preview succeeds. Only
// BackupFileError is caught, so an error of another kind is not taken for a refused file.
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

// Where a test needs two clinics, m_db holds first the source and then the target, and the backup
// file in m_folder is what passes between them.
class BackupRestoreTest : public QObject {
    Q_OBJECT
    cloud::Database m_db;
    // Lives as long as the test object, so init has to empty it between tests.
    QTemporaryDir m_folder;
    // The ids of the last seedClinic. Switching the clinic does not clear them, so the same
    // patients can be asked for again in the restored one.
    QStringList m_patients;

    void put(const QString& path, const cloud::ValueMap& fields) { ts::waitFor(m_db.doc(path).set(fields)); }

    // The service chooses the file's name and returns it; sub only keeps the exports of one test
    // in separate folders.
    QString exportNow(const QString& sub)
    {
        QDir(m_folder.path()).mkpath(sub);
        return ts::waitFor(BackupService(m_db).exportTo(m_folder.filePath(sub))).path;
    }

    // A clinic with a document in every collection and sub-collection the backup holds, every kind of
    // value, the four languages' scripts, and money at its limits.
    void seedClinic(int patients)
    {
        // Microseconds since 1970, here 10:30:45.123456 UTC on 2026-03-10. A backup that kept only
        // milliseconds would lose the last three digits, and refusedFilesWriteNothing looks for
        // .123456Z in the file.
        const cloud::Timestamp at { 1773138645123456 };
        m_patients.clear();
        // Each patient gets a document in every nested collection used here.
        // roundTripIntoAnEmptyClinic fails for a listed collection that holds nothing, so a
        // collection added to ClinicCollections needs a document in this method too.
        for (int i = 0; i < patients; ++i) {
            const QString id = QStringLiteral("p%1").arg(i);
            m_patients.append(id);
            const QString p = QStringLiteral("patients/") + id;
            // The photo's length is passed because its first byte is zero, where a plain C string
            // would end. The time of -1 lies one microsecond before 1970, createdAt differs by one
            // microsecond from patient to patient, and the list has a null in its middle: all of
            // them values that a careless conversion would change.
            put(p,
                { { QStringLiteral("fullName"), QStringLiteral("سارە ئەحمەد کوردی %1 هەولێر").arg(i) },
                    { QStringLiteral("notes"), QStringLiteral("Badini: ژ دهۆکێ، \"quoted\"\n\ttab") },
                    { QStringLiteral("patientNumber"), qint64(i + 1) },
                    { QStringLiteral("photo"), QByteArray("\x00\xff\x10", 3) },
                    { QStringLiteral("createdAt"), cloud::Timestamp { at.micros + i } },
                    { QStringLiteral("old"), cloud::Timestamp { -1 } },
                    { QStringLiteral("tags"), cloud::ValueList { QStringLiteral("a"), cloud::Value(), 2.0 } } });
            // The same time once as a field and once in a map inside a list, so that its kind has
            // to be kept at depth as well.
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
            // An empty map must come back as an empty map and not disappear; the empty list in
            // public_schedule below tests the same for lists.
            put(p + QStringLiteral("/dental/chart"), { { QStringLiteral("teeth"), cloud::ValueMap {} } });
            put(p + QStringLiteral("/visits/v1/attachments/a1"),
                { { QStringLiteral("url"), QStringLiteral("https://images.test/lab_results/") + id + QStringLiteral("/a1.jpg") },
                    { QStringLiteral("publicId"), QStringLiteral("lab_results/") + id + QStringLiteral("/a1") },
                    { QStringLiteral("addedAt"), at }, { QStringLiteral("note"), QStringLiteral("صورة الأشعة") } });
            // Patients with an even number, p0 first, pay 9007199254740992, which is 2 to the
            // power of 53, the point after which a double no longer holds every whole number. The
            // odd ones pay 0.01, which a double cannot hold exactly. Either would show a loss in
            // the text form of the file.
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
        // The largest 64-bit integer would change if it passed through a double on its way. The
        // smallest one is stored in reservation_requests/r1 for the same reason.
        put(QStringLiteral("sales/s1"), { { QStringLiteral("total"), qint64(std::numeric_limits<qint64>::max()) } });
        put(QStringLiteral("queue/q1"), { { QStringLiteral("position"), 1 } });
        put(QStringLiteral("bookings/b1"), { { QStringLiteral("day"), QStringLiteral("2026-03-11") } });
        put(QStringLiteral("clinic_settings/pricing"), { { QStringLiteral("currency"), QStringLiteral("IQD") } });
        put(QStringLiteral("public_schedule/2026-03-10"), { { QStringLiteral("taken"), cloud::ValueList {} } });
        put(QStringLiteral("reservation_requests/r1"),
            { { QStringLiteral("min"), qint64(std::numeric_limits<qint64>::min()) } });
        // The uid is fixed, because refusedFilesWriteNothing looks for this very record to see
        // that nothing arrived.
        put(QStringLiteral("users/former-doctor"),
            { { QStringLiteral("role"), QStringLiteral("doctor") },
                { QStringLiteral("displayName"), QStringLiteral("د. ئازاد") } });
        put(QStringLiteral("users/former-doctor/settings/workspace"),
            { { QStringLiteral("layouts"), QStringLiteral("[{\"name\":\"دیزاین\"}]") }, { QStringLiteral("updatedAt"), at } });
        put(QStringLiteral("queue_day_guards/2026-03-10"), { { QStringLiteral("stamp"), at } });
    }

    // A staff record without a login in the clinic it comes from, as a clinic's own staff are once restored
    // elsewhere. Its uid is new each time: a server holds one account per uid over all its clinics.
    QString seedFormerStaff()
    {
        // In this format the UUID is 32 hexadecimal digits without braces or dashes, so the first
        // twelve can stand in a document id as they are.
        const QString uid = QStringLiteral("former-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        put(QStringLiteral("users/") + uid,
            { { QStringLiteral("role"), QStringLiteral("doctor") },
                { QStringLiteral("displayName"), QStringLiteral("د. ئازاد") } });
        return uid;
    }

    // A second clinic on the same backend, its administrator signed in.
    void switchToFreshClinic()
    {
        // Only the handle and the login change. The files in m_folder and the ids in m_patients
        // stay, which is how a test carries a backup from one clinic to the next.
        m_db = df::freshClinic();
        df::signInAs(models::Roles::admin);
    }

    // The documents of a file as stored, without the set-up marker and the record of the administrator who set
    // the clinic up, which each clinic has of its own (a source clinic's own administrator is one of its staff
    // records: pass no uid).
    static QMap<QString, QByteArray> clinicDocuments(const QString& path, const QString& ownUid)
    {
        QMap<QString, QByteArray> documents = documentsOf(path);
        // Only the target's own administrator is taken out. The source's administrator arrives
        // there as an ordinary staff record, so dropping that record on the source side would make
        // it look like one too many in the target.
        if (!ownUid.isEmpty())
            documents.remove(QStringLiteral("users/") + ownUid);
        documents.remove(QStringLiteral("clinic_settings/admin_bootstrap"));
        return documents;
    }

    // Tells who is signed in now, so the answer changes with every sign-in and every new clinic. A
    // test that needs the administrator's uid later has to keep it before someone else signs in.
    // There must be a signed-in account.
    QString ownUid() const { return cloud::CloudApp::find()->directory().currentUser()->uid; }

private slots:
    void init()
    {
        // This deletes the folder itself along with its content, so it is made again under the
        // path m_folder keeps.
        QDir(m_folder.path()).removeRecursively();
        QDir().mkpath(m_folder.path());
        switchToFreshClinic();
        // Half past ten on 2026-03-10, the day the seeded payments and the public schedule use, so
        // no result depends on the date of the run.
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
        // The source's day has a slot taken and the target's copy, written after the switch, has
        // none. The comparison at the end therefore shows whose copy stayed.
        put(today, {{QStringLiteral("slots"), cloud::ValueList{QStringLiteral("10:00")}}});
        // Read while m_db is still the source; after the switch there is nothing to compare with.
        const MoneyFigures before = moneyOf(m_db, m_patients);
        const QString first = exportNow(QStringLiteral("source"));
        const QMap<QString, QByteArray> source = clinicDocuments(first, QString());

        switchToFreshClinic();
        // What opening the program writes into a new clinic: it is still empty, and gives way to the backup's copy.
        put(today, {{QStringLiteral("slots"), cloud::ValueList{}}});
        const services::RestorePreview preview = ts::waitFor(RestoreService::preview(first));
        // The preview's count has to agree with the number of different paths, so a document
        // written twice into the file would show.
        QCOMPARE(preview.documents, qint64(documentsOf(first).size()));
        QVERIFY(preview.head.complete());
        QCOMPARE(preview.head.collectionCounts.size(),
            services::ClinicCollections::topLevel().size() + services::ClinicCollections::nested().size());
        // Each collection the clinic stores is in the file, with what the source holds of it.
        for (const auto& [name, count] : preview.head.collectionCounts)
            QVERIFY2(count > 0, qPrintable(name));
        QVERIFY(!ts::waitFor(RestoreService(m_db).holdsData()));
        QList<services::RestoreStage> stages;
        const services::RestoreResult result = ts::waitFor(RestoreService(m_db).restore(first, RestoreMode::IntoEmpty,
            m_folder.path(), [&](services::RestoreStage stage, qint64, qint64) { stages.append(stage); }));
        // Both stages have to be reported at least once; how often and in what order is left open.
        QVERIFY(stages.contains(services::RestoreStage::Reading));
        QVERIFY(stages.contains(services::RestoreStage::Writing));
        // Nobody changed a setting in this target, so no backup of it was made first.
        // settingsOfTheFileAgainstThoseOfTheClinic covers the case where one is made even for an
        // empty clinic.
        QVERIFY(result.safetyBackupPath.isEmpty());
        // Every document of the file is either added or found in place, so the two counts together
        // must give the file's total.
        QCOMPARE(result.added + result.alreadyThere, preview.documents);
        QVERIFY(!df::exists(m_db, RestoreService::progressPath()));

        const QString second = exportNow(QStringLiteral("target"));
        const QMap<QString, QByteArray> target = clinicDocuments(second, ownUid());
        // Paths are compared before values, so a missing or extra document is noticed as such and
        // not as a wrong value.
        QCOMPARE(target.keys(), source.keys());
        for (auto it = source.constBegin(); it != source.constEnd(); ++it)
            QCOMPARE(target.value(it.key()), it.value());
        QCOMPARE(moneyOf(m_db, m_patients), before);
    }

    // A day's work written through the services: every document lies in a collection the clinic's list names
    // (a service that writes one the list lacks fails here), and all of it comes back from a backup.
    void theServicesWriteOnlyCollectionsTheBackupHolds()
    {
        const QString me = ownUid().isEmpty() ? QStringLiteral("owner") : ownUid();
        const QDateTime now = utils::Clock::now();
        models::Patient patient;
        patient.fullName = QStringLiteral("ڕەوا ئەحمەد");
        patient.phone = QStringLiteral("0750 123 4567");
        const QString patientId = ts::waitFor(services::PatientService(m_db).addPatient(patient)).id;
        services::QueueAddOptions queued;
        queued.dateStr = now.date().toString(Qt::ISODate);
        ts::waitFor(services::QueueService(m_db).addToQueue(me, patientId, patient.fullName, patient.phone, queued));
        ts::waitFor(services::QueueService(m_db).setOpeningTime(QStringLiteral("08:30")));
        models::VisitItem note;
        note.type = models::VisitItemType::note;
        note.title = QStringLiteral("Note");
        note.textContent = QStringLiteral("فحص أول");
        ts::waitFor(services::VisitService(m_db).createVisit(me, patientId, { note }, std::nullopt));
        const services::TreatmentService treatments(m_db);
        models::Treatment crown;
        crown.patientId = patientId;
        crown.procedureCode = crown.procedureName = QStringLiteral("crown");
        crown.price = 300000;
        crown.currency = QStringLiteral("IQD");
        crown.plannedAt = now;
        // The payment is taken on the treatment as addTreatment returned it, not on the local
        // crown. It covers 100000 of the 300000, so the clinic holds a treatment paid in part.
        const models::Treatment planned = ts::waitFor(treatments.addTreatment(crown));
        ts::waitFor(treatments.collect(planned, me, QStringLiteral("Owner"), QStringLiteral("IQD"), patient.fullName, 100000));
        models::ToothRecord tooth;
        tooth.note = QStringLiteral("کونکراو");
        ts::waitFor(services::ToothChartService(m_db).saveTooth(patientId, 11, tooth));
        models::LabTest cbc;
        cbc.patientId = patientId;
        cbc.testName = QStringLiteral("CBC");
        cbc.orderedAt = now;
        ts::waitFor(services::LabTestService(m_db).orderLabTest(cbc));
        models::Sale sale;
        sale.patientId = patientId;
        sale.patientName = patient.fullName;
        sale.method = QStringLiteral("cash");
        sale.date = queued.dateStr.value();
        models::SaleItem brush;
        brush.name = QStringLiteral("فرشاة");
        brush.quantity = 1;
        brush.unitPrice = 5000;
        sale.items = { brush };
        ts::waitFor(services::SaleService(m_db).createSale(sale));
        models::Expense expense;
        expense.title = QStringLiteral("قفازات");
        expense.amount = 25000;
        expense.date = queued.dateStr.value();
        ts::waitFor(services::FinanceService(m_db).addExpense(expense));
        models::Booking booking;
        // The booking is for tomorrow by the fixed clock, 2026-03-11, while the queue entry is for
        // today, so two different days are touched.
        booking.date = now.date().addDays(1).toString(Qt::ISODate);
        booking.timeSlot = QStringLiteral("09:00");
        booking.patientId = patientId;
        ts::waitFor(services::BookingService(m_db).addBooking(booking));
        models::PricingSettings pricing;
        pricing.visitPrice = 15000;
        ts::waitFor(services::PricingService(m_db).savePricing(pricing));
        ts::waitFor(services::DisplayService(m_db).save(models::DisplaySettings()));

        const QStringList paths = storedPaths(m_db);
        // A lower bound on what was read, so the check below cannot pass because the store looked
        // empty.
        QVERIFY2(paths.size() >= 14, qPrintable(paths.join(QLatin1Char(' '))));
        QStringList outside;
        // Paths outside the list are collected first, so a failure names all of them at once.
        for (const QString& path : paths) {
            if (!services::ClinicCollections::holds(path))
                outside << path;
        }
        QCOMPARE(outside, QStringList());

        const QString path = exportNow(QStringLiteral("source"));
        const QMap<QString, QByteArray> source = clinicDocuments(path, QString());
        // The file must hold as many documents as the store. The check with holds would not notice
        // a listed collection that the export left out.
        QCOMPARE(qsizetype(documentsOf(path).size()), paths.size());
        switchToFreshClinic();
        ts::waitFor(RestoreService(m_db).restore(path, RestoreMode::IntoEmpty, m_folder.path()));
        QCOMPARE(clinicDocuments(exportNow(QStringLiteral("target")), ownUid()), source);
    }

    // Into an empty clinic, the file's settings replace what its first administrator set up (after the clinic
    // was backed up); into a clinic with data they stay as they are. The result names those documents.
    void settingsOfTheFileAgainstThoseOfTheClinic_data()
    {
        QTest::addColumn<bool>("intoEmpty");
        QTest::newRow("into an empty clinic") << true;
        QTest::newRow("added to a clinic with data") << false;
    }
    void settingsOfTheFileAgainstThoseOfTheClinic()
    {
        QFETCH(bool, intoEmpty);
        seedClinic(1);
        const QString config = QStringLiteral("clinic_settings/config");
        const QString procedures = QStringLiteral("clinic_settings/dental_procedures");
        const QString pricing = QStringLiteral("clinic_settings/pricing");
        const QString display = QStringLiteral("clinic_settings/display");
        put(config, { { QStringLiteral("proceduresEnabled"), true }, { QStringLiteral("quickProcedureEnabled"), false },
                        { QStringLiteral("openingTime"), QStringLiteral("08:00") } });
        // The file has two prices and the target gets a single one with another name and amount,
        // so a result that mixed the two lists would match neither side.
        const cloud::ValueMap filePrices { { QStringLiteral("entries"),
            cloud::ValueList { cloud::ValueMap { { QStringLiteral("name"), QStringLiteral("حشوة") },
                                   { QStringLiteral("price"), 25000.0 } },
                cloud::ValueMap { { QStringLiteral("name"), QStringLiteral("قلع") }, { QStringLiteral("price"), 15000.0 } } } } };
        put(procedures, filePrices);
        put(display, { { QStringLiteral("enabled"), true } });
        const QString path = exportNow(QStringLiteral("source"));
        const QMap<QString, QByteArray> file = documentsOf(path);

        switchToFreshClinic();
        // The first administrator switched Procedures on, added one price and set the visit price; the display
        // she left as the file has it.
        put(config, { { QStringLiteral("proceduresEnabled"), true } });
        put(procedures, { { QStringLiteral("entries"),
            cloud::ValueList { cloud::ValueMap { { QStringLiteral("name"), QStringLiteral("Filling") },
                { QStringLiteral("price"), 30000.0 } } } } });
        put(pricing, { { QStringLiteral("currency"), QStringLiteral("IQD") }, { QStringLiteral("visitPrice"), 9000.0 } });
        put(display, { { QStringLiteral("enabled"), true } });
        // One patient of its own is enough to make this a clinic with data, and no document of the
        // file has that path.
        if (!intoEmpty)
            put(QStringLiteral("patients/own"), { { QStringLiteral("fullName"), QStringLiteral("Own patient") } });
        // Taken before the restore: it is what the safety backup must agree with, and what the
        // settings must still be when the clinic already had data.
        const QMap<QString, QByteArray> setUp = documentsOf(exportNow(QStringLiteral("set-up")));

        const services::RestoreResult result = ts::waitFor(RestoreService(m_db).restore(
            path, intoEmpty ? RestoreMode::IntoEmpty : RestoreMode::AddMissing, m_folder.path()));
        // The result is compared in this order, which is that of the paths. The display settings
        // are the same on both sides and must appear in neither list.
        const QStringList differing { config, procedures, pricing };
        // Each way of restoring fills one of the two lists and leaves the other empty.
        QCOMPARE(intoEmpty ? result.settingsReplaced : result.settingsDiffering, differing);
        QVERIFY((intoEmpty ? result.settingsDiffering : result.settingsReplaced).isEmpty());
        // The clinic as it was is saved before anything changed.
        QVERIFY(QFile::exists(result.safetyBackupPath));
        const QMap<QString, QByteArray> safety = documentsOf(result.safetyBackupPath);
        for (const QString& setting : differing)
            QCOMPARE(safety.value(setting), setUp.value(setting));
        const QMap<QString, QByteArray> after = documentsOf(exportNow(QStringLiteral("after")));
        for (const QString& setting : differing)
            QCOMPARE(after.value(setting), (intoEmpty ? file : setUp).value(setting));
        QCOMPARE(after.value(display), file.value(display));
        // Settings that were replaced or kept are still counted in one of the two numbers, so the
        // sum remains the whole file.
        QCOMPARE(result.added + result.alreadyThere, qint64(file.size()));
        QVERIFY(!df::exists(m_db, RestoreService::progressPath()));
    }

    // Adding what a clinic lacks after a visit was edited there: the items the edit replaced stay away (the
    // visit would hold both sets), and are counted; an item missing from a visit as the file has it comes back.
    void addingLeavesOutTheItemsOfAVisitEditedAfterTheBackup()
    {
        seedClinic(2);
        // As the visit editor stores them: in order.
        put(QStringLiteral("patients/p0/visits/v1/items/i1"),
            { { QStringLiteral("textContent"), QStringLiteral("تحليل دم") }, { QStringLiteral("order"), qint64(0) } });
        put(QStringLiteral("patients/p0/visits/v1/items/i2"),
            { { QStringLiteral("textContent"), QStringLiteral("أشعة") }, { QStringLiteral("order"), qint64(1) } });
        const QString path = exportNow(QStringLiteral("source"));
        models::VisitItem edited;
        edited.type = models::VisitItemType::note;
        edited.title = QStringLiteral("Note");
        edited.textContent = QStringLiteral("فحص بعد التعديل");
        // The new item takes the place of both i1 and i2. The check after it shows that the old
        // document is gone, so to a restore it looks just like one the clinic lacks.
        ts::waitFor(services::VisitService(m_db).replaceVisitItems(
            QStringLiteral("p0"), QStringLiteral("v1"), { edited }, std::nullopt, {}));
        QVERIFY(!df::exists(m_db, QStringLiteral("patients/p0/visits/v1/items/i1")));
        // The visit of p1 was not edited and only lost its item, so here the same kind of gap has
        // to be filled. The payment stands for a missing document outside any visit.
        ts::waitFor(m_db.doc(QStringLiteral("patients/p1/visits/v1/items/i1")).remove());
        ts::waitFor(m_db.doc(QStringLiteral("payments/payp1")).remove());

        const services::RestoreResult result
            = ts::waitFor(RestoreService(m_db).restore(path, RestoreMode::AddMissing, m_folder.path()));
        // Left out are i1 and i2 of the edited visit of p0. Added are i1 of p1's visit and the
        // payment payp1.
        QCOMPARE(result.itemsLeftOut, qint64(2));
        QCOMPARE(result.added, qint64(2));
        // Items left out are counted apart, so three numbers are needed here to reach the file's
        // total.
        QCOMPARE(result.added + result.alreadyThere + result.itemsLeftOut, qint64(documentsOf(path).size()));
        const cloud::QuerySnapshot items
            = ts::waitFor(m_db.collection(QStringLiteral("patients/p0/visits/v1/items")).get());
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.docs().at(0).get(QStringLiteral("textContent"))->toString(), QStringLiteral("فحص بعد التعديل"));
        QVERIFY(df::exists(m_db, QStringLiteral("patients/p1/visits/v1/items/i1")));
        QVERIFY(df::exists(m_db, QStringLiteral("payments/payp1")));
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
        // A tag nobody knows counts as damage, while geopoint above counts as coming from a newer
        // format.
        QTest::newRow("unknown tag") << QByteArray("\"__fs__\": \"timestamp\"") << QByteArray("\"__fs__\": \"when\"")
                                     << QString(BackupFileError::damaged);
        // Puts a 1 in front of the stored number, so that a count of 25 would read 125 and the
        // file seems to lack a hundred documents.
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
        // A row with an empty from replaces the whole file; the others change one place in an
        // otherwise good backup.
        if (from.isEmpty()) {
            content = to;
        } else {
            // If the writer's layout changes and the text no longer occurs, the row stops here and
            // does not go on with an unchanged file.
            QVERIFY(content.contains(from));
            // Only the first match is replaced, so a single changed place has to be enough for the
            // refusal.
            content.replace(content.indexOf(from), from.size(), to);
        }
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();

        switchToFreshClinic();
        // The preview has to name the exact reason. For the restore it is enough that it fails,
        // since the checks after it look at what was written.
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
        // Cuts at 10 to 90 percent of the bytes. The loop ends at 9 because ten tenths would be
        // the whole file, which is not to be refused.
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
            // Each round makes a new service object, so it can learn how far the earlier ones came
            // only from what is stored in the database.
            RestoreService restore(m_db);
            // The smallest batches give the most places to be cut at.
            restore.setBatchSize(1);
            // The two remainders together run through six cases: before batch 0, after 1, before
            // 2, after 0, before 1, after 2. Batches are counted anew in each run, so six runs
            // land 0, 2, 2, 1, 1 and 3 of them, nine in all, and the restore gets on although
            // every run is cut early.
            const bool afterCommit = cuts % 2 == 1;
            // The first run is cut in its first batch; each later one after it went on a little.
            const int cutAt = cuts % 3;
            restore.setFault([&](int batch, bool committed) {
                // The exception stands in for a lost connection. With committed true the batch is
                // already stored, so the next run must not count or write it as new.
                if (batch == cutAt && committed == afterCommit)
                    throw cloud::CloudError(QStringLiteral("unavailable"), QStringLiteral("cut"));
            });
            try {
                result = ts::waitFor(restore.restore(path, RestoreMode::IntoEmpty, m_folder.path()));
            } catch (const cloud::CloudError& e) {
                QCOMPARE(e.code(), QStringLiteral("unavailable"));
                ++cuts;
                // Holds after the very first cut too, which comes before any batch has landed, so
                // the progress document has to be written ahead of the first batch.
                QVERIFY(df::exists(m_db, RestoreService::progressPath()));
            }
            // Ends the loop for a restore that never gets any further.
            QVERIFY(cuts < 200);
        }
        // A minimum number of cuts, so the test cannot pass because the faults were hardly ever
        // raised.
        QVERIFY2(cuts >= 20, qPrintable(QString::number(cuts)));
        QVERIFY(result->resumed);
        // The counts of the last run have to include what the cut runs before it wrote, or they
        // would fall short of the file's total.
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
        // This path is in the file too, under another name, so it shows whose copy stays. The
        // patient stored next exists only here.
        put(QStringLiteral("patients/p0"), { { QStringLiteral("fullName"), QStringLiteral("Kept as it is") } });
        put(QStringLiteral("patients/own"), { { QStringLiteral("fullName"), QStringLiteral("Own patient") } });

        QCOMPARE(df::failureOf(RestoreService(m_db).restore(path, RestoreMode::IntoEmpty, m_folder.path())),
            QStringLiteral("the clinic already holds data"));
        // The refusal must come before the first write: a payment the clinic lacks has not been
        // added.
        QVERIFY(!df::exists(m_db, QStringLiteral("payments/payp1")));

        // A folder apart from the one holding the source file, so the path in the result shows
        // that the given folder was used.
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
        // The clinic's own p0 is kept, yet the visit below it is added: each document is looked at
        // by itself, not the patient with everything under it.
        QVERIFY(df::exists(m_db, QStringLiteral("patients/p0/visits/v1")));
    }

    // A staff member restored from a backup has no login; the administrator gives them one under the
    // record's own uid, and what they wrote before is theirs again: they sign in, find it and change it.
    void aRestoredStaffMemberGetsALoginThatOwnsTheirWork()
    {
        seedClinic(1);
        const QString former = seedFormerStaff();
        // The uid in doctorId is what ties the visit to the person, which is why the login has to
        // be made under that same uid.
        put(QStringLiteral("patients/p0/visits/v2"),
            { { QStringLiteral("doctorId"), former }, { QStringLiteral("notes"), QStringLiteral("فحص أول") } });
        const QString path = exportNow(QStringLiteral("source"));
        switchToFreshClinic();
        ts::waitFor(RestoreService(m_db).restore(path, RestoreMode::IntoEmpty, m_folder.path()));

        const services::AuthService auth;
        // The source clinic's own staff too, where it had any of its own.
        const QStringList without = ts::waitFor(auth.staffWithoutLogin());
        QVERIFY(without.contains(former));
        // The administrator of the new clinic has both a record and a login, so she must not be
        // listed.
        QVERIFY(!without.contains(ownUid()));
        const QString email = QStringLiteral("azad@restored.test");
        // The space in front of the address has to be dropped: the record is compared with the
        // plain address, and the sign-in uses it too.
        ts::waitFor(auth.giveLogin(former, QStringLiteral(" ") + email, QStringLiteral("azad-pass")));
        QVERIFY(!ts::waitFor(auth.staffWithoutLogin()).contains(former));
        QCOMPARE(df::read(m_db, QStringLiteral("users/") + former).value(QStringLiteral("email")).toString(), email);

        ts::waitFor(auth.signOut());
        const std::optional<models::AppUser> doctor = ts::waitFor(auth.signIn(email, QStringLiteral("azad-pass")));
        QVERIFY(doctor);
        QCOMPARE(doctor->id, former);
        QCOMPARE(doctor->role, models::Roles::doctor);
        // Searches the visits of all patients at once. The seeded visit v1 names no doctor, so
        // only v2 can match.
        const cloud::QuerySnapshot own = ts::waitFor(m_db.collectionGroup(QStringLiteral("visits"))
                                                         .where(QStringLiteral("doctorId"), cloud::Op::Eq, doctor->id)
                                                         .get());
        QCOMPARE(own.size(), 1);
        QCOMPARE(own.docs().at(0).get(QStringLiteral("notes"))->toString(), QStringLiteral("فحص أول"));
        // Runs as the doctor who has just signed in, so it shows that the account may change the
        // old visit and not only read it.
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
        // The table cannot know uids that are made during the test, so former and the empty text
        // are placeholders filled in here. The other two are used as they are: p0 is a patient's
        // id, and nobody belongs to no record at all.
        if (uid == QLatin1String("former"))
            uid = former;
        cloud::CloudApp* app = cloud::CloudApp::find();
        // Kept before a receptionist may sign in below, since ownUid would then give hers. The
        // address is read early for the same reason.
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
        // A sign-in with the refused login's details must fail, or an account was made after all.
        // With the owner's address a login exists anyway, so the question is not asked.
        if (!ownEmail) {
            // A separate app, so the try does not disturb the session under test. It is deleted
            // afterwards because the next row uses the same name.
            cloud::UserDirectory probe
                = cloudtest::freshSignedOutApp(QStringLiteral("probe"), app->options().projectId).directory();
            QCOMPARE(df::failureOf(probe.signInWithEmailAndPassword(email, QStringLiteral("secret-pass"))),
                QStringLiteral("invalid-credential"));
            cloud::CloudApp::deleteApp(QStringLiteral("probe"));
        }
    }

    // An administrator set up anew under the address of a restored administrator's record takes that record: her
    // login moves to its uid and its past work is hers. Nothing else takes a record over, and a refusal changes
    // nothing. A server cannot move a login yet and refuses the allowed case as such.
    void onlyAnAdministratorTakesHerOwnRestoredRecord_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("ownAddress");
        QTest::addColumn<bool>("hasLogin");
        QTest::addColumn<bool>("asReceptionist");
        QTest::addColumn<QString>("code");
        QTest::newRow("her own address") << QStringLiteral("admin") << true << false << false << QString();
        QTest::newRow("another address")
            << QStringLiteral("admin") << false << false << false << QStringLiteral("failed-precondition");
        QTest::newRow("not an administrator's record")
            << QStringLiteral("doctor") << true << false << false << QStringLiteral("failed-precondition");
        QTest::newRow("a record with a login")
            << QStringLiteral("admin") << true << true << false << QStringLiteral("uid-already-exists");
        QTest::newRow("not an administrator")
            << QStringLiteral("admin") << true << false << true << QStringLiteral("permission-denied");
    }
    void onlyAnAdministratorTakesHerOwnRestoredRecord()
    {
        QFETCH(QString, role);
        QFETCH(bool, ownAddress);
        QFETCH(bool, hasLogin);
        QFETCH(bool, asReceptionist);
        QFETCH(QString, code);
        const QString self = ownUid();
        const QString email = cloud::CloudApp::find()->directory().currentUser()->email;
        // The administrator's own record serves as the one that already has a login; otherwise a
        // staff record without one is made.
        const QString record = hasLogin ? self : seedFormerStaff();
        if (!hasLogin) {
            // Gives the record the role and address of the row. The own address is stored in
            // capitals, so the match has to ignore case.
            put(QStringLiteral("users/") + record,
                { { QStringLiteral("role"), role }, { QStringLiteral("displayName"), QStringLiteral("د. شيلان") },
                    { QStringLiteral("email"), ownAddress ? email.toUpper() : QStringLiteral("else@restored.test") } });
        }
        put(QStringLiteral("patients/p0/visits/v1"), { { QStringLiteral("doctorId"), record } });
        if (asReceptionist)
            df::signInAsNewStaff(models::Roles::receptionist);
        const QString caller = ownUid();
        const services::AuthService auth;

        if (!code.isEmpty()) {
            // After a refusal the same account is still signed in and its staff record is still
            // there.
            QCOMPARE(df::failureOf(auth.takeRecord(record)), code);
            QCOMPARE(ownUid(), caller);
            QVERIFY(df::exists(m_db, QStringLiteral("users/") + caller));
            if (asReceptionist)
                return; // which uids have a login is the administrator's to ask
            const QStringList asked { record };
            // The record has a login exactly when it had one before, so the refused call neither
            // made nor removed one.
            QCOMPARE(ts::waitFor(cloud::CloudApp::find()->directory().uidsWithAccounts(asked)).isEmpty(), !hasLogin);
            return;
        }
        ts::waitFor(auth.takeRecord(record));
        // The running session moves to the record's uid without a new sign-in.
        QCOMPARE(ownUid(), record);
        // The record she was set up with must go, or one person would be in the staff list twice.
        // Its uid was kept in self, since ownUid gives the new one by now.
        QVERIFY(!df::exists(m_db, QStringLiteral("users/") + self));
        const std::optional<models::AppUser> current = ts::waitFor(auth.getCurrentAppUser());
        QVERIFY(current);
        QCOMPARE(current->id, record);
        QVERIFY(current->isOwner());
        // Signed in again with her own password (on the server, the test cluster's administrator's), she is the
        // record and its visit is hers.
        const QString password = df::onPostgres() ? QStringLiteral("tester-password") : QStringLiteral("secret-pass");
        ts::waitFor(auth.signOut());
        const std::optional<models::AppUser> again = ts::waitFor(auth.signIn(email, password));
        QVERIFY(again);
        QCOMPARE(again->id, record);
        QCOMPARE(df::read(m_db, QStringLiteral("patients/p0/visits/v1")).value(QStringLiteral("doctorId")).toString(),
            again->id);
        QVERIFY(!ts::waitFor(auth.staffWithoutLogin()).contains(record));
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
        // Without a database address the app uses the embedded backend. All apps are deleted
        // before it starts, so services that look the app up by themselves find this one.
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
        // There is one record line for each patient, and more than twenty others must come from
        // the queue and the reports. Two nearly empty lists could otherwise agree without showing
        // anything.
        QVERIFY(before.size() > seed.patients.size() + 20);
        const QString path = exportNow(QStringLiteral("embedded"));

        // The server's administrator restores it with the command-line program, the password on its input.
        switchToFreshClinic();
        // The same hour as when the embedded clinic was read, so the clock cannot make the two
        // readings differ.
        df::setLocalNow(QDateTime(day, QTime(18, 0)));
        const cloud::CloudOptions server = cloud::CloudApp::find()->options();
        QProcess restore;
        restore.start(QStringLiteral(ORVANE_RESTORE_PROGRAM),
            { path, server.databaseUrl, server.projectId, QStringLiteral("--email"),
                cloud::CloudApp::find()->directory().currentUser()->email });
        QVERIFY(restore.waitForStarted());
        restore.write("tester-password\n"); // the test server's administrator (the cloud fixture's)
        // Ends the input, so a program that reads further gets the end of file and does not wait
        // for more.
        restore.closeWriteChannel();
        // Five minutes, in milliseconds; without an argument Qt would give up after thirty
        // seconds.
        QVERIFY(restore.waitForFinished(300000));
        QVERIFY2(restore.exitCode() == 0, restore.readAllStandardError().constData());
        QVERIFY(restore.readAllStandardOutput().contains("added "));
        // Reads in this process what the other program wrote, with the seed of the source, so the
        // patients are asked for in the same order.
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
        // Has to come after the switch, which signs in the administrator.
        df::signInAs(models::Roles::receptionist);
        QCOMPARE(df::failureOf(RestoreService(m_db).restore(path, RestoreMode::IntoEmpty, m_folder.path())),
            QStringLiteral("permission-denied"));
        QVERIFY(!df::exists(m_db, QStringLiteral("patients/p0")));
    }
};

ORVANE_TEST(BackupRestoreTest)
#include "backup_restore_test.moc"
