// The end of a visit on a server clinic while the server is out of reach: the completion and the day's fee
// are kept and land once when it is back. Runs against the throw-away cluster, which the test stops and starts.

#include "cloud_postgres/pg_test_connections.h"
#include "cut_fixture.h"
#include "models/payment.h"
#include "models/queue_entry.h"
#include "platform/cloud/listener.h"
#include "services/kept_writes_follower.h"
#include "services/money/finance_service.h"
#include "services/money/visit_fee_service.h"
#include "services/patients/patient_service.h"
#include "services/queue/queue_service.h"
#include "services/visits/pending_save_service.h"
#include "services/visits/visit_service.h"
#include "platform/storage/app_folders.h"
#include "support/test_registry.h"

#include <QDir>
#include <QTest>

namespace df = day_fixture;
namespace ts = testing_support;

using services::FinanceService;
using services::QueueService;
using services::VisitFeeService;

namespace {

const QString kCutDay = QStringLiteral("2026-03-10");

// A window of the application: its kept queue changes are followed by their fee once they land.
cloud::CloudApp& windowApp(const QString& name, const QString& project)
{
    cloud::CloudApp& app = cloudtest::freshSignedOutApp(name, project);
    services::KeptWritesFollower::follow(app.database());
    return app;
}

cloud::CloudApp& signedInApp(const QString& name, const QString& project, const QString& email)
{
    cloud::CloudApp& app = windowApp(name, project);
    ts::waitFor(app.directory().signInWithEmailAndPassword(email, QStringLiteral("secret1")));
    return app;
}

int countNamed(const cloud::QuerySnapshot& snapshot, const QString& name)
{
    int n = 0;
    for (const cloud::DocumentSnapshot& d : snapshot.docs())
        n += d.get(QStringLiteral("fullName")).value_or(cloud::Value()) == cloud::Value(name) ? 1 : 0;
    return n;
}

} // namespace

class OfflineCompletionTest : public QObject {
    Q_OBJECT
    cloud::Database m_db;

    // The day every case starts from: the clinic's visit price 100 and Ali in progress on the cut's day, added by
    // the given user; answers the entry's id.
    QString aliInProgress(const QString& addedBy)
    {
        ts::waitFor(m_db.doc(QStringLiteral("clinic_settings/pricing")).set({{QStringLiteral("visitPrice"), 100.0}}));
        ts::waitFor(m_db.doc(QStringLiteral("patients/p1")).set({{QStringLiteral("fullName"), QStringLiteral("Ali")}}));
        services::QueueAddOptions options;
        options.initialStatus = models::QueueStatus::inProgress;
        options.dateStr = kCutDay;
        return ts::waitFor(
            QueueService(m_db).addToQueue(addedBy, QStringLiteral("p1"), QStringLiteral("Ali"), QString(), options));
    }

private slots:
    void init()
    {
        if (!df::onPostgres())
            QSKIP("Only a server clinic can lose its server.");
        m_db = cut_fixture::openClinic(kCutDay);
    }
    void cleanup()
    {
        m_db = {};
        if (df::onPostgres())
            cut_fixture::closeClinic();
    }

    // What the server already holds of the day's fee when the kept fee lands: nothing, or a fee another
    // desk made (and corrected by hand) that this computer never saw.
    void completionAndFeeDuringACut_data()
    {
        QTest::addColumn<bool>("feeMadeElsewhere");
        QTest::addColumn<double>("expectedAmount");
        QTest::newRow("no fee yet") << false << 100.0;
        QTest::newRow("fee made elsewhere") << true << 60.0;
    }
    void completionAndFeeDuringACut()
    {
        QFETCH(bool, feeMadeElsewhere);
        QFETCH(double, expectedAmount);
        const QString project = m_db.projectId();
        const QueueService queue(m_db);
        const QString entryId = aliInProgress(QStringLiteral("doc"));
        QCOMPARE(df::counter(m_db, kCutDay, QStringLiteral("queueCount")), qint64(1));
        // What the doctor's screen has seen: the entry and the clinic's price.
        const std::optional<models::QueueEntry> seen = ts::waitFor(queue.getEntry(entryId));
        QVERIFY(seen);
        ts::waitFor(services::PricingService(m_db)._readPricing());
        const QString feeId = VisitFeeService::paymentIdFor(QStringLiteral("p1"), kCutDay);
        if (feeMadeElsewhere) {
            cloud::CloudApp& desk = pgtest::otherClient(project, QStringLiteral("desk"));
            df::putPayment(desk.database(), feeId, QStringLiteral("p1"), QStringLiteral("visit"), kCutDay, 60);
        }

        QVERIFY(pgtest::clusterDoes(QStringLiteral("halt")));
        cut_fixture::waitUntilServed(m_db, true);
        ts::waitFor(queue.updateStatus(entryId, models::QueueStatus::completed));
        models::QueueEntry finished = *seen;
        finished.status = models::QueueStatus::completed;
        // A fee made elsewhere may already have reached this computer in a change notice before the cut; then
        // there is nothing to record. Either way the server ends with one fee (checked below).
        const bool recorded
            = ts::waitFor(VisitFeeService(m_db).recordForQueueEntry(finished, QStringLiteral("Doc"), QStringLiteral("doc")));
        QVERIFY(recorded || feeMadeElsewhere);
        // Shown at once, and a second completion (a replayed save) finds the kept fee.
        QCOMPARE(ts::waitFor(queue.getEntry(entryId))->status, models::QueueStatus::completed);
        QVERIFY(!ts::waitFor(VisitFeeService(m_db).recordForQueueEntry(finished, QStringLiteral("Doc"), QStringLiteral("doc"))));

        QVERIFY(pgtest::clusterDoes(QStringLiteral("resume")));
        cut_fixture::waitUntilServed(m_db, false);
        cloud::CloudApp& other = pgtest::otherClient(project, QStringLiteral("reader"));
        const cloud::Database server = other.database();
        QTRY_COMPARE_WITH_TIMEOUT(df::read(server, QStringLiteral("queue/") + entryId).value(QStringLiteral("status")).toString(),
                                  models::QueueStatus::completed, 20000);
        // Stamped when it was completed on this computer (the test's clock), not when it landed.
        QCOMPARE(df::read(server, QStringLiteral("queue/") + entryId).value(QStringLiteral("completedAt")),
                 cloud::Value(cloud::Timestamp::fromDateTime(df::at(kCutDay))));
        QTRY_COMPARE_WITH_TIMEOUT(ts::waitFor(FinanceService(server).paymentsForPatient(QStringLiteral("p1"))).size(), 1, 20000);
        cut_fixture::waitUntilAllSent(m_db, cloud::CloudApp::find()->directory().currentUser()->uid);
        // The ledger: one fee for the day, the amount the server kept; the counter moved once.
        const QList<models::Payment> payments = ts::waitFor(FinanceService(server).paymentsForPatient(QStringLiteral("p1")));
        QCOMPARE(payments.size(), 1);
        QCOMPARE(payments.first().id, feeId);
        QCOMPARE(payments.first().amount, expectedAmount);
        QCOMPARE(FinanceService::totalPayments(payments), expectedAmount);
        QCOMPARE(df::counter(server, kCutDay, QStringLiteral("queueCount")), qint64(0));
    }

    // The doctor's visit kept by the journal during a cut, with the window left open: it lands by itself soon
    // after the server answers again, once, whether the journal held it when the window opened or it was
    // recorded after that (during the cut).
    void aVisitKeptDuringACutLandsWhenTheServerReturns_data()
    {
        QTest::addColumn<bool>("keptBeforeOpening");
        QTest::newRow("kept before the window opened") << true;
        QTest::newRow("recorded after the window opened") << false;
    }
    void aVisitKeptDuringACutLandsWhenTheServerReturns()
    {
        QFETCH(bool, keptBeforeOpening);
        const QString project = m_db.projectId();
        services::KeptWritesFollower::follow(m_db);
        const QString entryId = aliInProgress(QStringLiteral("doc"));
        ts::waitFor(services::PricingService(m_db)._readPricing());
        ts::waitFor(QueueService(m_db).getEntry(entryId));
        const cloud::Database db = m_db;
        const QString folder = QDir(platform::AppFolders::applicationSupport())
                                   .filePath(QStringLiteral("journal-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
        QDir(folder).removeRecursively();
        services::PendingSaveService journal(folder, [db] { return db; });
        journal.replayWhenServerReturns();
        services::PendingVisitSave save;
        save.patientId = QStringLiteral("p1");
        save.doctorId = QStringLiteral("doc");
        save.doctorName = QStringLiteral("Doc");
        save.queueEntryId = entryId;
        save.completeSession = true;
        save.recordFee = true;
        models::VisitItem note;
        note.type = models::VisitItemType::note;
        note.title = QStringLiteral("Note");
        note.textContent = QStringLiteral("kept through the cut");
        note.paperId = QStringLiteral("note");
        note.createdAt = df::at(kCutDay, 11);
        save.items = {note};
        save.startedAt = df::at(kCutDay, 11);

        if (!keptBeforeOpening)
            QCOMPARE(ts::waitFor(journal.replayPending()), 0); // the window opens with nothing to finish
        QVERIFY(pgtest::clusterDoes(QStringLiteral("halt")));
        cut_fixture::waitUntilServed(m_db, true);
        // The editor's save: recorded, then its steps fail for want of the server.
        QVERIFY(journal.record(save));
        bool kept = false;
        try {
            ts::waitFor(journal.finish(save));
        } catch (const std::exception&) {
            kept = true;
        }
        QVERIFY(kept);
        if (keptBeforeOpening)
            QCOMPARE(ts::waitFor(journal.replayPending()), 0); // the window opens during the cut

        QVERIFY(pgtest::clusterDoes(QStringLiteral("resume")));
        const cloud::Database server = pgtest::otherClient(project, QStringLiteral("reader")).database();
        const services::VisitService visits(server);
        QTRY_VERIFY_WITH_TIMEOUT(ts::waitFor(visits.getVisitForDay(QStringLiteral("p1"), save.startedAt)), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(QDir(folder).entryList({QStringLiteral("*.json")}, QDir::Files).isEmpty(), 10000);
        const models::Visit visit = *ts::waitFor(visits.getVisitForDay(QStringLiteral("p1"), save.startedAt));
        const QList<models::VisitItem> items = ts::waitFor(visits.itemsFor(visit));
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().textContent, QStringLiteral("kept through the cut"));
        QCOMPARE(ts::waitFor(visits.countVisits(QStringLiteral("p1"))), 1);
        QCOMPARE(df::read(server, QStringLiteral("queue/") + entryId).value(QStringLiteral("status")).toString(),
                 models::QueueStatus::completed);
        QTRY_COMPARE_WITH_TIMEOUT(ts::waitFor(FinanceService(server).paymentsForPatient(QStringLiteral("p1"))).size(), 1,
                                  10000);
    }

    // The completion reached the server (another window of the doctor's, or a transaction whose answer was
    // lost) while this computer still has the entry in progress; the same completion kept here during a
    // cut then changes nothing when it lands: the time stamp stays, the counter moved once, one fee.
    void aCompletionThatLandedIsNotAppliedAgain()
    {
        const QString project = m_db.projectId();
        const QString entryId = aliInProgress(QStringLiteral("doc"));
        const std::optional<models::QueueEntry> seen = ts::waitFor(QueueService(m_db).getEntry(entryId));
        QVERIFY(seen);
        ts::waitFor(services::PricingService(m_db)._readPricing());
        models::QueueEntry finished = *seen;
        finished.status = models::QueueStatus::completed;

        cloud::CloudApp& landed = pgtest::otherClient(project, QStringLiteral("landed"));
        const cloud::Database server = landed.database();
        ts::waitFor(QueueService(server).updateStatus(entryId, models::QueueStatus::completed));
        QVERIFY(ts::waitFor(VisitFeeService(server).recordForQueueEntry(finished, QStringLiteral("Doc"), QStringLiteral("doc"))));
        const cloud::Value completedAt = df::read(server, QStringLiteral("queue/") + entryId).value(QStringLiteral("completedAt"));
        QVERIFY(completedAt.isTimestamp());
        QCOMPARE(df::counter(server, kCutDay, QStringLiteral("queueCount")), qint64(0));

        QVERIFY(pgtest::clusterDoes(QStringLiteral("halt")));
        cut_fixture::waitUntilServed(m_db, true);
        ts::waitFor(QueueService(m_db).updateStatus(entryId, models::QueueStatus::completed));
        ts::waitFor(VisitFeeService(m_db).recordForQueueEntry(finished, QStringLiteral("Doc"), QStringLiteral("doc")));
        // Kept behind the completion, and sent after it.
        ts::waitFor(m_db.doc(QStringLiteral("patients/p1")).update({{QStringLiteral("notes"), QStringLiteral("after")}}));
        QCOMPARE(ts::waitFor(QueueService(m_db).getEntry(entryId))->status, models::QueueStatus::completed);

        QVERIFY(pgtest::clusterDoes(QStringLiteral("resume")));
        // That computer never read the patient: it reads again once it reaches the server.
        cut_fixture::waitUntilServed(server, false);
        QTRY_COMPARE_WITH_TIMEOUT(df::read(server, QStringLiteral("patients/p1")).value(QStringLiteral("notes")).toString(),
                                  QStringLiteral("after"), 20000);
        const cloud::ValueMap entry = df::read(server, QStringLiteral("queue/") + entryId);
        QCOMPARE(entry.value(QStringLiteral("status")).toString(), models::QueueStatus::completed);
        QCOMPARE(entry.value(QStringLiteral("completedAt")), completedAt);
        QCOMPARE(df::counter(server, kCutDay, QStringLiteral("queueCount")), qint64(0));
        const QList<models::Payment> payments = ts::waitFor(FinanceService(server).paymentsForPatient(QStringLiteral("p1")));
        QCOMPARE(payments.size(), 1);
        QCOMPARE(FinanceService::totalPayments(payments), 100.0);
        QCOMPARE(df::counter(m_db, kCutDay, QStringLiteral("queueCount")), qint64(0));
    }

    // A day through a cut, on three computers: the doctor completes a visit, the desk changes the entry's
    // price (100 -> 150) and registers a patient, and its window is closed and started again; once the
    // server is back every computer sees each change once, and the day has one fee, at the price the desk
    // set, whichever computer's writes land first.
    void aClinicDayThroughACut_data()
    {
        QTest::addColumn<bool>("deskLandsFirst");
        QTest::addColumn<bool>("doctorReadPricing"); // false: the doctor's computer cannot make the fee offline
        QTest::newRow("the desk's price lands first") << true << true;
        QTest::newRow("the doctor's completion lands first") << false << true;
        QTest::newRow("price list never read by the doctor, desk first") << true << false;
        QTest::newRow("price list never read by the doctor, doctor first") << false << false;
    }
    void aClinicDayThroughACut()
    {
        QFETCH(bool, deskLandsFirst);
        QFETCH(bool, doctorReadPricing);
        const QString project = m_db.projectId();
        cloud::CloudApp& admin = *cloud::CloudApp::find();
        services::KeptWritesFollower::follow(m_db);
        pgtest::addStaff(admin, QStringLiteral("doc@day.test"), QStringLiteral("secret1"), QStringLiteral("doctor"));
        pgtest::addStaff(admin, QStringLiteral("desk@day.test"), QStringLiteral("secret1"), QStringLiteral("receptionist"));
        const QString entryId = aliInProgress(QStringLiteral("desk"));
        const QString entryPath = QStringLiteral("queue/") + entryId;

        cloud::CloudApp* doctor = &signedInApp(QStringLiteral("doctor"), project, QStringLiteral("doc@day.test"));
        // What the doctor's screen reads of the patient in the room.
        const std::optional<models::QueueEntry> seen = ts::waitFor(QueueService(doctor->database()).getEntry(entryId));
        QVERIFY(ts::waitFor(services::PatientService(doctor->database()).getPatient(QStringLiteral("p1"))));
        if (doctorReadPricing)
            ts::waitFor(services::PricingService(doctor->database())._readPricing());
        cloud::CloudApp& desk = signedInApp(QStringLiteral("desk"), project, QStringLiteral("desk@day.test"));
        const QString deskToken = ts::waitFor(desk.directory().issueSignInToken());
        ts::waitFor(desk.database().collection(QStringLiteral("patients")).get());
        ts::waitFor(services::PricingService(desk.database())._readPricing());
        ts::waitFor(QueueService(desk.database()).getEntry(entryId));
        // The third computer follows the patients and the day's queue.
        QList<cloud::QuerySnapshot> patients;
        auto patientsHeard = m_db.collection(QStringLiteral("patients"))
                                 .listen([&](const cloud::QuerySnapshot& s) { patients << s; }, {}, true);
        QTRY_VERIFY(!patients.isEmpty());

        QVERIFY(pgtest::clusterDoes(QStringLiteral("halt")));
        cut_fixture::waitUntilServed(doctor->database(), true);
        ts::waitFor(QueueService(doctor->database()).updateStatus(entryId, models::QueueStatus::completed));
        models::QueueEntry finished = *seen;
        finished.status = models::QueueStatus::completed;
        // The doctor's window is a process of its own: the desk's copy of the price list is not its.
        if (!doctorReadPricing)
            services::PricingService::resetProcessState();
        QCOMPARE(ts::waitFor(VisitFeeService(doctor->database())
                                 .recordForQueueEntry(finished, QStringLiteral("Doc"), QStringLiteral("doc"))),
                 doctorReadPricing);
        // The desk still has the entry in progress: its price change needs no fee of its own.
        ts::waitFor(VisitFeeService(desk.database()).changePrice(entryId, 150.0, QStringLiteral("Desk"), QStringLiteral("desk")));
        QCOMPARE(ts::waitFor(QueueService(desk.database()).getEntry(entryId))->priceOverride, std::optional<double>(150.0));
        models::Patient newcomer;
        newcomer.fullName = QStringLiteral("Rawa");
        newcomer.phone = QStringLiteral("7501234567");
        const QString newcomerId = ts::waitFor(services::PatientService(desk.database()).addPatient(newcomer)).id;
        cloud::CloudApp::deleteApp(QStringLiteral("desk"));
        cloud::CloudApp* deskAgain = nullptr;
        if (deskLandsFirst) {
            // The doctor's window is gone until the desk's writes have landed; the desk's starts again
            // during the cut, signed in from its saved token.
            cloud::CloudApp::deleteApp(QStringLiteral("doctor"));
            deskAgain = &windowApp(QStringLiteral("desk"), project);
            QCOMPARE(ts::waitFor(deskAgain->directory().signInWithSignInToken(deskToken)).first.email,
                     QStringLiteral("desk@day.test"));
            QVERIFY(ts::waitFor(deskAgain->database().doc(QStringLiteral("patients/") + newcomerId).get()).exists());
        }

        QVERIFY(pgtest::clusterDoes(QStringLiteral("resume")));
        const cloud::Database server = pgtest::otherClient(project, QStringLiteral("reader")).database();
        if (deskLandsFirst) {
            QTRY_COMPARE_WITH_TIMEOUT(df::read(server, entryPath).value(QStringLiteral("priceOverride")).toDouble(), 150.0, 20000);
            QCOMPARE(df::read(server, entryPath).value(QStringLiteral("status")).toString(), models::QueueStatus::inProgress);
            doctor = &signedInApp(QStringLiteral("doctor"), project, QStringLiteral("doc@day.test"));
            // The doctor's window reads its day (its database opens and sends what it kept).
            ts::waitFor(QueueService(doctor->database()).getEntry(entryId));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(df::read(server, entryPath).value(QStringLiteral("status")).toString(),
                                      models::QueueStatus::completed, 20000);
            QTRY_VERIFY_WITH_TIMEOUT(df::exists(server, QStringLiteral("payments/")
                                                            + VisitFeeService::paymentIdFor(QStringLiteral("p1"), kCutDay)),
                                     20000);
            QVERIFY(!df::read(server, entryPath).value(QStringLiteral("priceOverride")).isDouble());
            deskAgain = &windowApp(QStringLiteral("desk"), project);
            ts::waitFor(deskAgain->directory().signInWithSignInToken(deskToken));
            ts::waitFor(QueueService(deskAgain->database()).getEntry(entryId));
        }

        QTRY_COMPARE_WITH_TIMEOUT(countNamed(patients.last(), QStringLiteral("Rawa")), 1, 20000);
        const QString feeId = VisitFeeService::paymentIdFor(QStringLiteral("p1"), kCutDay);
        QTRY_COMPARE_WITH_TIMEOUT(df::read(server, QStringLiteral("payments/") + feeId).value(QStringLiteral("amount")).toDouble(),
                                  150.0, 20000);
        for (const cloud::Database& db : {m_db, doctor->database(), deskAgain->database()}) {
            QTRY_COMPARE_WITH_TIMEOUT(ts::waitFor(QueueService(db).getEntry(entryId))->status, models::QueueStatus::completed, 20000);
            const models::QueueEntry entry = *ts::waitFor(QueueService(db).getEntry(entryId));
            QCOMPARE(entry.priceOverride, std::optional<double>(150.0));
            QCOMPARE(countNamed(ts::waitFor(db.collection(QStringLiteral("patients")).get()), QStringLiteral("Rawa")), 1);
            QTRY_COMPARE_WITH_TIMEOUT(FinanceService::totalPayments(ts::waitFor(FinanceService(db).paymentsForPatient(QStringLiteral("p1")))),
                                      150.0, 20000);
        }
        // The ledger: one fee for the day, at the entry's price, of the paid kind; the counter moved once.
        const QList<models::Payment> payments = ts::waitFor(FinanceService(server).paymentsForPatient(QStringLiteral("p1")));
        QCOMPARE(payments.size(), 1);
        QCOMPARE(payments.first().id, feeId);
        QCOMPARE(payments.first().type, models::PaymentTypes::visit);
        QCOMPARE(FinanceService::totalPayments(payments), 150.0);
        QCOMPARE(df::counter(server, kCutDay, QStringLiteral("queueCount")), qint64(0));
    }
};

ORVANE_TEST(OfflineCompletionTest)
#include "offline_completion_test.moc"
