// A patient who comes twice on one day: each visit's fee is recorded for that visit and counted once, by the
// money page's totals, the desk's money column and the patient's statement, whatever the desks do to either
// visit's price meanwhile.

#include "day_fixture.h"
#include "models/payment_collections.h"
#include "services/money/finance_service.h"
#include "services/money/visit_fee_service.h"
#include "services/pdf/pdf_service.h"
#include "services/queue/queue_service.h"
#include "support/test_registry.h"

#include <QTest>

namespace df = day_fixture;
namespace ts = testing_support;

using services::FinanceService;
using services::QueueService;
using services::VisitFeeService;

namespace {

const QString kTwiceDay = QStringLiteral("2026-03-12");
const QString kPatient = QStringLiteral("ahmad");

} // namespace

class DayIntegrityTest : public QObject {
    Q_OBJECT
    cloud::Database m_db;
    QStringList m_entries; // the patient's visits of the day, in the order they were added

    QString entry(int visit) const { return m_entries.value(visit - 1); }

    void add()
    {
        services::QueueAddOptions options;
        options.dateStr = kTwiceDay;
        m_entries << ts::waitFor(QueueService(m_db).addToQueue(
            QStringLiteral("desk"), kPatient, QStringLiteral("Ahmad"), QString(), options));
    }
    void complete(int visit)
    {
        ts::waitFor(QueueService(m_db).updateStatus(entry(visit), models::QueueStatus::completed));
        const std::optional<models::QueueEntry> stored = ts::waitFor(QueueService(m_db).getEntry(entry(visit)));
        QVERIFY(stored);
        ts::waitFor(VisitFeeService(m_db).recordForQueueEntry(*stored, QStringLiteral("Desk"), QStringLiteral("u1")));
    }

    // Steps: "add", "done N", "free N", "paid N", "price N amount".
    void run(const QString& steps)
    {
        const VisitFeeService fees(m_db);
        for (const QString& step : steps.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QStringList words = step.trimmed().split(QLatin1Char(' '));
            const QString visit = entry(words.value(1).toInt());
            if (words.first() == QLatin1String("add"))
                add();
            else if (words.first() == QLatin1String("done"))
                complete(words.at(1).toInt());
            else if (words.first() == QLatin1String("free") || words.first() == QLatin1String("paid"))
                ts::waitFor(fees.setVisitFree(
                    visit, words.first() == QLatin1String("free"), QStringLiteral("Desk"), QStringLiteral("u1")));
            else if (words.first() == QLatin1String("price"))
                ts::waitFor(
                    fees.changePrice(visit, words.at(2).toDouble(), QStringLiteral("Desk"), QStringLiteral("u1")));
            else
                QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
    }

private slots:
    void init()
    {
        m_db = df::freshClinic();
        df::setLocalNow(df::at(kTwiceDay));
        m_entries.clear();
        ts::waitFor(m_db.doc(QStringLiteral("clinic_settings/pricing"))
                        .set({ { QStringLiteral("visitPrice"), 25000.0 }, { QStringLiteral("revisitFree"), true },
                            { QStringLiteral("revisitFreeDays"), 14 } }));
        ts::waitFor(m_db.doc(QStringLiteral("patients/") + kPatient)
                        .set({ { QStringLiteral("fullName"), QStringLiteral("Ahmad") } }));
    }
    void cleanup()
    {
        df::resetProcessState();
        m_db = {};
    }

    void eachVisitsFeeCountsOnce_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QList<double>>("fees"); // each visit's fee, in the order of the visits
        // The clinic makes a second visit within its free-revisit days free when it is added.
        QTest::newRow("charged then free") << "add, done 1, add, done 2" << QList<double> { 25000, 0 };
        QTest::newRow("charged then made free after")
            << "add, done 1, add, paid 2, done 2, free 2" << QList<double> { 25000, 0 };
        QTest::newRow("charged then charged") << "add, done 1, add, paid 2, done 2" << QList<double> { 25000, 25000 };
        QTest::newRow("free then charged") << "add, free 1, done 1, add, paid 2, done 2" << QList<double> { 0, 25000 };
        QTest::newRow("second priced before it ends")
            << "add, done 1, add, price 2 10000, done 2" << QList<double> { 25000, 10000 };
        QTest::newRow("second priced after it ends")
            << "add, done 1, add, done 2, price 2 10000" << QList<double> { 25000, 10000 };
        QTest::newRow("first priced after both end")
            << "add, done 1, add, paid 2, done 2, price 1 30000" << QList<double> { 30000, 25000 };
        QTest::newRow("first made free after both end")
            << "add, done 1, add, paid 2, done 2, free 1" << QList<double> { 0, 25000 };
        QTest::newRow("second ended twice")
            << "add, done 1, add, paid 2, done 2, done 2" << QList<double> { 25000, 25000 };
    }
    void eachVisitsFeeCountsOnce()
    {
        QFETCH(QString, steps);
        QFETCH(QList<double>, fees);
        run(steps);
        if (QTest::currentTestFailed())
            return;
        double expected = 0;
        for (double fee : fees)
            expected += fee;

        // The money page: the day's payments.
        const QList<models::Payment> day = ts::waitFor(FinanceService(m_db).paymentsForRange(kTwiceDay, kTwiceDay));
        QCOMPARE(day.size(), fees.size());
        QCOMPARE(FinanceService::totalPayments(day), expected);
        const models::CollectionTotals totals = models::sumCollections(day);
        QCOMPARE(totals.visits, expected);
        QCOMPARE(totals.payments, int(fees.size()));
        // The desk: each visit's own fee in its row.
        const QList<models::QueueEntry> entries = ts::waitFor(QueueService(m_db).getQueueForDate(kTwiceDay));
        const QHash<QString, models::Payment> byEntry = VisitFeeService::feesByEntry(day, entries);
        for (int i = 0; i < fees.size(); ++i) {
            QVERIFY2(byEntry.contains(entry(i + 1)), qPrintable(QStringLiteral("no fee for visit %1").arg(i + 1)));
            QCOMPARE(byEntry.value(entry(i + 1)).amount, fees.at(i));
        }
        // The statement.
        const QList<models::Payment> own = ts::waitFor(FinanceService(m_db).paymentsForPatient(kPatient));
        QCOMPARE(services::PdfStatementFigures::from(own, {}, {}).visitFeeTotal, expected);
        // The day's first visit keeps the day's document.
        const cloud::ValueMap dayFee
            = df::read(m_db, QStringLiteral("payments/") + VisitFeeService::paymentIdFor(kPatient, kTwiceDay));
        QCOMPARE(dayFee.value(QStringLiteral("queueEntryId")).toString(), entry(1));
    }

    // Adds kept on two computers during a cut, as they land: each entry is written as the server stores it
    // (its server time of adding, the visits its computer knew of) and its computer settles it. Whichever
    // order the two become visible in, and whatever their server times say, the patient keeps one entry, a
    // desk whose own add gave way hears it, and the day's numbers are unique.
    // An entry: "id status position hh:mm patient"; a kept add knew of no visit of the patient.
    void keptAddsOfOnePatientSettleToOne_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("settleBetween"); // the first settled before the second was there
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QStringList>("told");
        // Taken off by the other computer's settle: only the day's guard tells the adding computer.
        QTest::addColumn<QStringList>("noticed");
        QTest::newRow("the later server time seen first")
            << "x waiting 2 10:05 ahmad"
            << "y waiting 2 10:00 ahmad" << true << QStringList { "x" } << QStringList { "y" } << QStringList {};
        QTest::newRow("the earlier server time seen first")
            << "x waiting 2 10:00 ahmad"
            << "y waiting 2 10:05 ahmad" << true << QStringList { "x" } << QStringList { "y" } << QStringList {};
        QTest::newRow("both there before either settles")
            << "x waiting 2 10:05 ahmad"
            << "y waiting 2 10:00 ahmad" << false << QStringList { "y" } << QStringList { "x" } << QStringList {};
        QTest::newRow("the one in the room seen second")
            << "x waiting 2 10:00 ahmad"
            << "y in_progress 2 10:05 ahmad" << true << QStringList { "y" } << QStringList {} << QStringList { "x" };
        QTest::newRow("the completed one seen second")
            << "x waiting 2 10:00 ahmad"
            << "y completed 2 10:05 ahmad" << true << QStringList { "y" } << QStringList {} << QStringList { "x" };
        QTest::newRow("the completed one seen first")
            << "x completed 2 10:05 ahmad"
            << "y waiting 2 10:00 ahmad" << true << QStringList { "x" } << QStringList { "y" } << QStringList {};
        QTest::newRow("two patients in one place, the later time seen first")
            << "x waiting 2 10:05 dana"
            << "y waiting 2 10:00 ahmad" << true << QStringList { "x", "y" } << QStringList {} << QStringList {};
    }
    void keptAddsOfOnePatientSettleToOne()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, settleBetween);
        QFETCH(QStringList, kept);
        QFETCH(QStringList, told);
        QFETCH(QStringList, noticed);
        const QueueService queue(m_db);
        df::putEntry(m_db, QStringLiteral("sara waiting queue 1 ") + kTwiceDay + QStringLiteral(" p0"), kTwiceDay);
        const auto land = [&](const QString& spec) {
            const QStringList p = spec.split(QLatin1Char(' '));
            cloud::ValueMap doc
                = df::entryDoc(p.at(0) + QLatin1Char(' ') + p.at(1) + QStringLiteral(" queue ") + p.at(2), kTwiceDay);
            doc.insert(QStringLiteral("patientId"), p.at(4));
            doc.insert(QStringLiteral("addedAt"),
                cloud::Timestamp::fromDateTime(QDateTime(df::at(kTwiceDay).date(), QTime::fromString(p.at(3)))));
            doc.insert(QStringLiteral("keptAddSeen"), cloud::ValueList {});
            doc.insert(QStringLiteral("addedBy"), QStringLiteral("desk of ") + p.at(0));
            ts::waitFor(m_db.collection(QStringLiteral("queue")).doc(p.at(0)).set(doc));
            return p.at(0);
        };
        QStringList gaveWay;
        const auto settle = [&](const QString& id) {
            for (const models::QueueEntry& e : ts::waitFor(queue.settleLandedAdds({ id })))
                gaveWay << e.id;
        };
        const QString x = land(first);
        if (settleBetween)
            settle(x);
        const QString y = land(second);
        if (!settleBetween)
            settle(x);
        settle(y);

        QStringList left;
        QSet<int> numbers;
        for (const models::QueueEntry& e : ts::waitFor(queue.getQueueForDate(kTwiceDay))) {
            numbers.insert(e.position);
            if (e.id != QLatin1String("sara"))
                left << e.id;
        }
        left.sort();
        QCOMPARE(left, kept);
        QCOMPARE(gaveWay, told);
        QCOMPARE(numbers.size(), kept.size() + 1);

        // The notice outlives the day's later writes (another add stamps the guard again) and names the
        // entry, its patient and day, and who added it.
        services::QueueAddOptions options;
        options.dateStr = kTwiceDay;
        ts::waitFor(queue.addToQueue(
            QStringLiteral("desk"), QStringLiteral("rawa"), QStringLiteral("Rawa"), QString(), options));
        const cloud::DocumentSnapshot guard
            = ts::waitFor(m_db.collection(QStringLiteral("queue_day_guards")).doc(kTwiceDay).get());
        const cloud::ValueMap notices = guard.data().value(QStringLiteral("gaveWay")).toMap();
        QStringList named = notices.keys();
        named.sort();
        QCOMPARE(named, noticed);
        for (const QString& id : std::as_const(noticed)) {
            const cloud::ValueMap notice = notices.value(id).toMap();
            QCOMPARE(notice.value(QStringLiteral("entryId")).toString(), id);
            QCOMPARE(notice.value(QStringLiteral("patientName")).toString(), id); // as the entry names it
            QCOMPARE(notice.value(QStringLiteral("date")).toString(), kTwiceDay);
            QCOMPARE(notice.value(QStringLiteral("addedBy")).toString(), QStringLiteral("desk of ") + id);
        }
    }

    // Removing the second visit takes its own fee and leaves the first visit's.
    void removingOneVisitLeavesTheOthersFee()
    {
        df::signInAs(models::Roles::admin);
        run(QStringLiteral("add, done 1, add, paid 2, done 2"));
        ts::waitFor(QueueService(m_db).removeFromQueue(entry(2)));
        const QList<models::Payment> day = ts::waitFor(FinanceService(m_db).paymentsForRange(kTwiceDay, kTwiceDay));
        QCOMPARE(day.size(), 1);
        QCOMPARE(day.first().queueEntryId.value_or(QString()), entry(1));
        QCOMPARE(day.first().amount, 25000.0);
    }
};

ORVANE_TEST(DayIntegrityTest)
#include "day_integrity_test.moc"
