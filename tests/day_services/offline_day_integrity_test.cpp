// A patient's two visits of one day on a server clinic through a cut: each visit's fee lands once and is
// counted once, and two desks that each added the patient while the server was out of reach end with one
// entry, whatever the first reached meanwhile. Runs against the throw-away cluster, which the test stops
// and starts.

#include "cloud_postgres/pg_test_connections.h"
#include "cut_fixture.h"
#include "models/payment_collections.h"
#include "services/kept_writes_follower.h"
#include "services/money/finance_service.h"
#include "services/money/visit_fee_service.h"
#include "services/pdf/pdf_service.h"
#include "services/queue/queue_service.h"
#include "support/test_registry.h"

#include <QSignalSpy>
#include <QTest>

namespace df = day_fixture;
namespace ts = testing_support;

using services::FinanceService;
using services::KeptWritesFollower;
using services::QueueService;
using services::VisitFeeService;

namespace {

const QString kTwiceCutDay = QStringLiteral("2026-03-13");
const QString kAhmad = QStringLiteral("ahmad");

services::QueueAddOptions onTheDay(const QString& status = models::QueueStatus::waiting)
{
    services::QueueAddOptions options;
    options.dateStr = kTwiceCutDay;
    options.initialStatus = status;
    return options;
}

QList<models::QueueEntry> entriesOf(const QList<models::QueueEntry>& day, const QString& patientId)
{
    QList<models::QueueEntry> found;
    for (const models::QueueEntry& e : day)
        if (e.patientId == patientId)
            found.append(e);
    return found;
}

// The queue of the day and Ahmad's fees, as a computer sees them.
bool keptOfTheDayLanded(const cloud::Database& db)
{
    return cut_fixture::keptLanded(
               db.collection(QStringLiteral("queue")).where(QStringLiteral("date"), cloud::Op::Eq, kTwiceCutDay))
        && cut_fixture::keptLanded(
            db.collection(QStringLiteral("payments")).where(QStringLiteral("patientId"), cloud::Op::Eq, kAhmad));
}

} // namespace

class OfflineDayIntegrityTest : public QObject {
    Q_OBJECT
    cloud::Database m_db;

    void completeWithFee(const cloud::Database& db, const QString& entryId)
    {
        ts::waitFor(QueueService(db).updateStatus(entryId, models::QueueStatus::completed));
        std::optional<models::QueueEntry> entry = ts::waitFor(QueueService(db).getEntry(entryId));
        QVERIFY(entry);
        ts::waitFor(VisitFeeService(db).recordForQueueEntry(*entry, QStringLiteral("Staff"), QStringLiteral("u")));
    }

    // The money of the day as the money page, the statement and the desk count it, from the server.
    void checkMoney(const cloud::Database& server, const QList<double>& fees)
    {
        double expected = 0;
        for (double fee : fees)
            expected += fee;
        const QList<models::Payment> day
            = ts::waitFor(FinanceService(server).paymentsForRange(kTwiceCutDay, kTwiceCutDay));
        QCOMPARE(day.size(), fees.size());
        QCOMPARE(FinanceService::totalPayments(day), expected);
        QCOMPARE(models::sumCollections(day).visits, expected);
        const QList<models::Payment> own = ts::waitFor(FinanceService(server).paymentsForPatient(kAhmad));
        QCOMPARE(services::PdfStatementFigures::from(own, {}, {}).visitFeeTotal, expected);
        const QList<models::QueueEntry> entries = ts::waitFor(QueueService(server).getQueueForDate(kTwiceCutDay));
        const QHash<QString, models::Payment> byEntry = VisitFeeService::feesByEntry(day, entries);
        double onDesk = 0;
        for (const models::QueueEntry& e : entries)
            onDesk += byEntry.value(e.id).amount;
        QCOMPARE(onDesk, expected);
    }

private slots:
    void init()
    {
        if (!df::onPostgres())
            QSKIP("Only a server clinic can lose its server.");
        m_db = cut_fixture::openClinic(kTwiceCutDay);
        ts::waitFor(
            m_db.doc(QStringLiteral("clinic_settings/pricing")).set({ { QStringLiteral("visitPrice"), 25000.0 } }));
        ts::waitFor(m_db.doc(QStringLiteral("patients/") + kAhmad)
                        .set({ { QStringLiteral("fullName"), QStringLiteral("Ahmad") } }));
    }
    void cleanup()
    {
        m_db = {};
        if (df::onPostgres())
            cut_fixture::closeClinic();
    }

    // Ahmad's first visit was paid online; his second ends on the doctor's computer during the cut. That
    // computer may know the day's fee (its patient's money was open) or not: either way the second fee lands
    // once, for the second visit, and the first stays.
    void aSecondVisitEndedDuringACut_data()
    {
        QTest::addColumn<bool>("doctorKnewTheDaysFee");
        QTest::newRow("the doctor's computer knew the day's fee") << true;
        QTest::newRow("the doctor's computer never read it") << false;
    }
    void aSecondVisitEndedDuringACut()
    {
        QFETCH(bool, doctorKnewTheDaysFee);
        const QString project = m_db.projectId();
        pgtest::addStaff(*cloud::CloudApp::find(), QStringLiteral("doc@day.test"), QStringLiteral("secret1"));
        const QString first = ts::waitFor(QueueService(m_db).addToQueue(QStringLiteral("desk"), kAhmad,
            QStringLiteral("Ahmad"), QString(), onTheDay(models::QueueStatus::inProgress)));
        completeWithFee(m_db, first);
        const QString second = ts::waitFor(QueueService(m_db).addToQueue(QStringLiteral("desk"), kAhmad,
            QStringLiteral("Ahmad"), QString(), onTheDay(models::QueueStatus::inProgress)));

        cloud::CloudApp& doctor = cut_fixture::computer(QStringLiteral("doctor"), project, QStringLiteral("doc@day.test"));
        const cloud::Database doctorDb = doctor.database();
        QVERIFY(ts::waitFor(QueueService(doctorDb).getEntry(second)));
        ts::waitFor(services::PricingService(doctorDb)._readPricing());
        if (doctorKnewTheDaysFee)
            QCOMPARE(ts::waitFor(FinanceService(doctorDb).paymentsForPatient(kAhmad)).size(), 1);

        QVERIFY(pgtest::clusterDoes(QStringLiteral("halt")));
        cut_fixture::waitUntilServed(doctorDb, true);
        completeWithFee(doctorDb, second);

        QVERIFY(pgtest::clusterDoes(QStringLiteral("resume")));
        const cloud::Database server = pgtest::otherClient(project, QStringLiteral("reader")).database();
        QTRY_COMPARE_WITH_TIMEOUT(ts::waitFor(FinanceService(server).paymentsForPatient(kAhmad)).size(), 2, 30000);
        checkMoney(server, { 25000, 25000 });
        const QList<models::Payment> day
            = ts::waitFor(FinanceService(server).paymentsForRange(kTwiceCutDay, kTwiceCutDay));
        const QHash<QString, models::Payment> byEntry = VisitFeeService::feesByEntry(day, {});
        QCOMPARE(byEntry.value(first).id, VisitFeeService::paymentIdFor(kAhmad, kTwiceCutDay));
        QCOMPARE(byEntry.value(second).id, VisitFeeService::entryFeeIdFor(kAhmad, kTwiceCutDay, second));
    }

    // Two desks each add Ahmad (and one other patient) during a cut; reception takes hers into the room, or
    // through to the end with its fee, before the server is back. Either desk's writes may land first (the
    // other desk is signed out until then, and its writes wait for it). Once both landed: one entry of Ahmad,
    // the second desk told once with his name, the fee counted once, and every queue number of the day used
    // once. Each desk follows its day as its window does.
    void twoDesksAndTheFirstVisitWentOnDuringACut_data()
    {
        QTest::addColumn<bool>("completed");
        QTest::addColumn<bool>("receptionLandsFirst");
        QTest::newRow("in the room, landed first") << false << true;
        QTest::newRow("in the room, landed second") << false << false;
        QTest::newRow("completed, landed first") << true << true;
        QTest::newRow("completed, landed second") << true << false;
    }
    void twoDesksAndTheFirstVisitWentOnDuringACut()
    {
        QFETCH(bool, completed);
        QFETCH(bool, receptionLandsFirst);
        const QString project = m_db.projectId();
        cloud::CloudApp& admin = *cloud::CloudApp::find();
        const QString emailA = QStringLiteral("a@day.test");
        const QString emailB = QStringLiteral("b@day.test");
        pgtest::addStaff(admin, emailA, QStringLiteral("secret1"), QStringLiteral("receptionist"));
        pgtest::addStaff(admin, emailB, QStringLiteral("secret1"), QStringLiteral("receptionist"));
        // One patient already waiting, added online: both desks have seen the day.
        ts::waitFor(QueueService(m_db).addToQueue(
            QStringLiteral("desk"), QStringLiteral("p0"), QStringLiteral("Sara"), QString(), onTheDay()));
        cloud::CloudApp& deskA = cut_fixture::computer(QStringLiteral("deskA"), project, emailA);
        cloud::CloudApp& deskB = cut_fixture::computer(QStringLiteral("deskB"), project, emailB);
        std::vector<std::unique_ptr<cloud::Subscription>> followed;
        for (cloud::CloudApp* desk : { &deskA, &deskB }) {
            QCOMPARE(ts::waitFor(QueueService(desk->database()).getQueueForDate(kTwiceCutDay)).size(), 1);
            ts::waitFor(services::PricingService(desk->database())._readPricing());
            const QueueService queue(desk->database());
            const QueueService::QueueStream today = KeptWritesFollower::tellingKeptAddsTakenOff(
                desk->database(), queue.getTodayQueueStream({ .syncPublicCounts = false }));
            followed.push_back(today.listen([](const QList<models::QueueEntry>&) {}));
        }
        QSignalSpy told(&KeptWritesFollower::instance(), &KeptWritesFollower::queueAddGaveWay);

        QVERIFY(pgtest::clusterDoes(QStringLiteral("halt")));
        cut_fixture::waitUntilServed(deskA.database(), true);
        cut_fixture::waitUntilServed(deskB.database(), true);
        const QueueService queueA(deskA.database());
        const QueueService queueB(deskB.database());
        const QString ahmadA = ts::waitFor(
            queueA.addToQueue(QStringLiteral("deskA"), kAhmad, QStringLiteral("Ahmad"), QString(), onTheDay()));
        QVERIFY(ts::waitFor(queueA.startIfWaiting(ahmadA)));
        if (completed)
            completeWithFee(deskA.database(), ahmadA);
        ts::waitFor(queueB.addToQueue(
            QStringLiteral("deskB"), QStringLiteral("p2"), QStringLiteral("Dana"), QString(), onTheDay()));
        const QString ahmadB = ts::waitFor(
            queueB.addToQueue(QStringLiteral("deskB"), kAhmad, QStringLiteral("Ahmad"), QString(), onTheDay()));
        cloud::CloudApp& early = receptionLandsFirst ? deskA : deskB;
        cloud::CloudApp& late = receptionLandsFirst ? deskB : deskA;
        ts::waitFor(late.directory().signOut());

        QVERIFY(pgtest::clusterDoes(QStringLiteral("resume")));
        const cloud::Database server = pgtest::otherClient(project, QStringLiteral("reader")).database();
        QTRY_VERIFY_WITH_TIMEOUT(keptOfTheDayLanded(early.database()), 30000);
        const QString earlyAhmad = receptionLandsFirst ? ahmadA : ahmadB;
        QTRY_VERIFY_WITH_TIMEOUT(ts::waitFor(QueueService(server).getEntry(earlyAhmad)).has_value(), 30000);
        ts::waitFor(late.directory().signInWithEmailAndPassword(
            receptionLandsFirst ? emailB : emailA, QStringLiteral("secret1")));
        QTRY_VERIFY_WITH_TIMEOUT(keptOfTheDayLanded(late.database()), 30000);

        QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, 30000);
        const models::QueueEntry gaveWay = told.first().first().value<models::QueueEntry>();
        QCOMPARE(gaveWay.id, ahmadB);
        QCOMPARE(gaveWay.patientName, QStringLiteral("Ahmad"));
        QCOMPARE(gaveWay.date, kTwiceCutDay);
        QTRY_COMPARE_WITH_TIMEOUT(
            entriesOf(ts::waitFor(QueueService(server).getQueueForDate(kTwiceCutDay)), kAhmad).size(), 1, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(ts::waitFor(QueueService(server).getQueueForDate(kTwiceCutDay)).size(), 3, 30000);
        const QList<models::QueueEntry> day = ts::waitFor(QueueService(server).getQueueForDate(kTwiceCutDay));
        QCOMPARE(entriesOf(day, kAhmad).first().id, ahmadA);
        QTRY_COMPARE_WITH_TIMEOUT(
            [&] {
                QSet<int> n;
                for (const models::QueueEntry& e : ts::waitFor(QueueService(server).getQueueForDate(kTwiceCutDay)))
                    n.insert(e.position);
                return n.size();
            }(),
            3, 20000);
        checkMoney(server, completed ? QList<double> { 25000 } : QList<double> {});
        QCOMPARE(df::counter(server, kTwiceCutDay, QStringLiteral("queueCount")), qint64(completed ? 2 : 3));
        // Told once: the desk's own list saw its add leave after its settle had kept it, or its settle took it
        // off, never both.
        QCOMPARE(told.size(), 1);
    }
};

ORVANE_TEST(OfflineDayIntegrityTest)
#include "offline_day_integrity_test.moc"
