/*
 * Runs VisitService against a cloud database opened anew for each test: one visit per patient and
 * day, the embedded item copy beside the item documents, batched replacement, refusal of changes
 * made from older content, day ranges, history and deletion. init opens a project under a new id,
 * and service() builds a VisitService on it whose hook notes the reported batch sizes in
 * m_batches. visitDoc and itemDocCount read the stored documents directly, so a test can compare
 * what the service answers with what is stored. Asynchronous calls are run to their end through
 * waitFor.
 */
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "services/visits/visit_already_exists_today.h"
#include "services/visits/visit_items_changed.h"
#include "services/visits/visit_service.h"
#include "support/test_registry.h"
#include "support/wait_for.h"

#include <QTest>

using models::Visit;
using models::VisitItem;
using services::VisitService;

namespace {

// The creation time is fixed, so the same text and order give the same item in each run; size
// estimates and comparisons with stored items depend on that.
VisitItem visitStoreTestItem(const QString& text, int order = 0)
{
    VisitItem item;
    item.type = models::VisitItemType::note;
    item.title = QStringLiteral("Note");
    item.textContent = text;
    item.createdAt = QDateTime(QDate(2026, 3, 10), QTime(9, 0));
    item.order = order;
    return item;
}

QList<VisitItem> visitStoreTestItems(int count)
{
    QList<VisitItem> items;
    for (int i = 0; i < count; ++i)
        items << visitStoreTestItem(QStringLiteral("line %1").arg(i), i);
    return items;
}

} // namespace

class VisitServiceTest : public QObject {
    Q_OBJECT
    cloud::Database m_db;
    // Keeps counting across the tests of a run, because Qt Test uses one object for them; a
    // project id is therefore not used twice.
    int m_project = 0;
    QList<int> m_batches;

    // The hook captures this, so the service must not outlive the test object; the tests keep it
    // as a local. It is built from m_db as init left it.
    VisitService service()
    {
        services::VisitStoreHooks hooks;
        hooks.batchCommitted = [this](int writes) { m_batches << writes; };
        return VisitService(m_db, hooks);
    }
    // Goes past VisitService, so that a field that is absent can be told from one that is empty.
    cloud::DocumentSnapshot visitDoc(const QString& patient, const QString& id)
    {
        return testing_support::waitFor(m_db.doc(QStringLiteral("patients/%1/visits/%2").arg(patient, id)).get());
    }
    // Asks for the items by their path without looking at the visit document, so it can also count
    // items after the visit itself was deleted.
    qsizetype itemDocCount(const QString& patient, const QString& id)
    {
        return testing_support::waitFor(m_db.collection(QStringLiteral("patients/%1/visits/%2/items").arg(patient, id)).get()).size();
    }

private slots:
    // Qt Test calls this before each test function and, for tests with a _data function, before
    // each row.
    void init()
    {
        cloud::CloudOptions options;
        options.projectId = QStringLiteral("visit-service-test-") + QString::number(++m_project);
        options.apiKey = options.appId = QStringLiteral("x");
        m_db = cloud::CloudApp::initializeApp(options).database();
        m_batches.clear();
    }
    void cleanup()
    {
        // The handle is let go before the apps are deleted, so that m_db does not hold on to a
        // project whose app is gone.
        m_db = {};
        cloud::CloudApp::deleteAllApps();
    }

    void visitsOfTwoDaysAreTwoAndASecondOfOneDayIsRefused()
    {
        const VisitService visits = service();
        // Two minutes apart, but on either side of midnight: the calendar day decides, not the
        // time passed, so both visits are created.
        const QDateTime late(QDate(2026, 3, 10), QTime(23, 59));
        const QDateTime early(QDate(2026, 3, 11), QTime(0, 1));
        const Visit first = testing_support::waitFor(visits.createVisit("d1", "p1", {}, std::nullopt, late));
        const Visit second = testing_support::waitFor(visits.createVisit("d1", "p1", {}, std::nullopt, early));
        QCOMPARE(first.id, QStringLiteral("daily_2026-03-10"));
        QCOMPARE(second.id, QStringLiteral("daily_2026-03-11"));

        // A visit of the day stored under another id is found by its date and refuses the creation.
        testing_support::waitFor(m_db.doc("patients/p2/visits/legacy").set(Visit{.patientId = "p2", .date = late}.toMap()));
        try {
            // late minus 3600 seconds is 22:59 of the same 10 March. The time differs from the
            // stored visit's, so the refusal has to come from the day and not from an equal
            // timestamp.
            testing_support::waitFor(visits.createVisit("d1", "p2", visitStoreTestItems(2), std::nullopt, late.addSecs(-3600)));
            QFAIL("a second visit of the day was created");
        } catch (const services::VisitAlreadyExistsToday& e) {
            QCOMPARE(e.existing().id, QStringLiteral("legacy"));
        }
        // A refusal must leave nothing behind under the day's own id.
        QVERIFY(!visitDoc("p2", "daily_2026-03-10").exists());
        QCOMPARE(testing_support::waitFor(visits.countVisits("p1")), 2);
    }

    void oldRecordsNeitherBlockNorCountAsTheVisitOfTheDay()
    {
        const VisitService visits = service();
        const QDateTime now(QDate(2026, 3, 10), QTime(10, 0));
        const Visit old = testing_support::waitFor(visits.createOldRecordVisit("d1", now, {}, QStringLiteral("scan"), "p1", "Old"));
        // An id outside the daily_ form leaves the day's id free for the visit created further
        // down.
        QVERIFY(!old.id.startsWith(QStringLiteral("daily_")));
        const cloud::DocumentSnapshot oldDoc = visitDoc("p1", old.id);
        QCOMPARE(oldDoc.get("items")->toList().size(), 0); // an empty array, no item documents
        QCOMPARE(itemDocCount("p1", old.id), 0);
        // The old record was created with this same now, so it is its kind, not its date, that
        // keeps it out of the answer.
        QVERIFY(!testing_support::waitFor(visits.getVisitForDay("p1", now)));

        const Visit daily = testing_support::waitFor(visits.createVisit("d1", "p1", {}, std::nullopt, now));
        QCOMPARE(testing_support::waitFor(visits.getVisitForDay("p1", now))->id, daily.id);
        // Created without items: no embedded copy, so the items come from the (empty) collection.
        const cloud::DocumentSnapshot doc = visitDoc("p1", daily.id);
        QVERIFY(!doc.get("items"));
        QCOMPARE(doc.get("hasStructuredItems")->toBool(), false);
    }

    // The rows sit on either side of the limit: a size equal to it is still embedded, one byte
    // more is not.
    void embeddedCopyStopsAtTheSizeLimit_data()
    {
        QTest::addColumn<qint64>("extra");
        QTest::addColumn<bool>("embedded");
        QTest::newRow("exactly the limit") << qint64(0) << true;
        QTest::newRow("one byte over") << qint64(1) << false;
    }
    void embeddedCopyStopsAtTheSizeLimit()
    {
        QFETCH(qint64, extra);
        QFETCH(bool, embedded);
        // Three items; the last one's text fills the estimate up to the limit (plus extra).
        QList<VisitItem> items = visitStoreTestItems(3);
        // Emptied before measuring, so that base holds the cost of everything except the
        // characters added below.
        items[2].textContent = QString();
        const qint64 base = VisitService::embeddedSizeOf(items[0]) + VisitService::embeddedSizeOf(items[1])
                            + VisitService::embeddedSizeOf(items[2]);
        // An x takes one byte in UTF-8, so characters and bytes are the same number here. The
        // total becomes base + (limit - base + extra) = limit + extra, which is the limit itself
        // in the first row.
        items[2].textContent = QString(VisitService::kEmbeddedLimitBytes - base + extra, QLatin1Char('x'));
        QCOMPARE(VisitService::_embeddedItems(items).has_value(), embedded);

        // Any field counts: the same boundary reached through drawing points and tooth numbers.
        VisitItem drawn = visitStoreTestItem(QString());
        drawn.toothNumbers = {11, 12, 13};
        for (int i = 0; i < 2000; ++i)
            drawn.drawingPoints << models::HandwritingPoint{0.123456, 0.654321, true, 0.5};
        // 2000 points at 40 bytes make 80000, so an estimate that left the points out or counted
        // them far too low fails here.
        QVERIFY(VisitService::embeddedSizeOf(drawn) > VisitService::embeddedSizeOf(visitStoreTestItem(QString())) + 2000 * 40);

        const VisitService visits = service();
        const Visit v = testing_support::waitFor(visits.createVisit("d1", "p1", items, std::nullopt, QDateTime(QDate(2026, 3, 10), QTime(9, 0))));
        const cloud::DocumentSnapshot doc = visitDoc("p1", v.id);
        QCOMPARE(doc.get("items").has_value(), embedded);
        // The item documents are written in both rows; only the array in the visit document
        // depends on the limit.
        QCOMPARE(itemDocCount("p1", v.id), 3);
        // Reading it back: embedded or not, the same three items in order.
        const std::optional<Visit> read = testing_support::waitFor(visits.getVisit("p1", v.id));
        const QList<VisitItem> back = testing_support::waitFor(visits.itemsFor(*read));
        QCOMPARE(back.size(), 3);
        QCOMPARE(back.at(2).textContent->size(), items.at(2).textContent->size());
    }

    void itemsAreWrittenAndReplacedInBatchesOf450()
    {
        const VisitService visits = service();
        const Visit v = testing_support::waitFor(visits.createVisit("d1", "p1", visitStoreTestItems(451), std::nullopt,
                                                   QDateTime(QDate(2026, 3, 10), QTime(9, 0))));
        // 451 items fill one batch of 450 and leave 1 for a second. The visit document does not
        // appear in these numbers.
        QCOMPARE(m_batches, (QList<int>{450, 1}));
        const QList<VisitItem> stored = testing_support::waitFor(visits.getVisitItems("p1", v.id));
        QCOMPARE(stored.size(), 451);
        // The last item came in the second batch, so both have arrived. It also shows that order
        // is compared as a number: sorted as text, 99 would come after 450.
        QCOMPARE(stored.last().textContent, QStringLiteral("line 450"));

        // Forgets the batches of the creation, so that the next comparison sees the replacement's
        // alone.
        m_batches.clear();
        testing_support::waitFor(visits.replaceVisitItems("p1", v.id, visitStoreTestItems(450)));
        // Deletes and writes do not share a batch. Packed together, the 451 + 450 = 901 operations
        // would have given 450, 450, 1.
        QCOMPARE(m_batches, (QList<int>{450, 1, 450})); // deletes, then writes
        QCOMPARE(itemDocCount("p1", v.id), 450);

        // Replacing by nothing: no item documents, an empty embedded array, no structured items.
        testing_support::waitFor(visits.replaceVisitItems("p1", v.id, {}));
        const cloud::DocumentSnapshot doc = visitDoc("p1", v.id);
        QCOMPARE(itemDocCount("p1", v.id), 0);
        QCOMPARE(doc.get("items")->toList().size(), 0);
        QCOMPARE(doc.get("hasStructuredItems")->toBool(), false);
    }

    // Items made from items read earlier are written only while the visit still holds those: over another
    // writer's items nothing is written (nor the fields that go with them). Read from the embedded copy or,
    // for a visit too large for it, from the item documents.
    void aReplacementMadeFromOlderItemsIsRefused_data()
    {
        QTest::addColumn<qint64>("textSize");
        QTest::newRow("embedded") << qint64(10);
        // This text alone uses up the limit, and the rest of the two items takes the visit over
        // it, so no embedded copy is stored.
        QTest::newRow("beyond the embedded copy") << VisitService::kEmbeddedLimitBytes;
    }
    void aReplacementMadeFromOlderItemsIsRefused()
    {
        QFETCH(qint64, textSize);
        const VisitService visits = service();
        QList<VisitItem> first = visitStoreTestItems(2);
        first[1].textContent = QString(textSize, QLatin1Char('x'));
        const Visit v = testing_support::waitFor(
            visits.createVisit("d1", "p1", first, std::nullopt, QDateTime(QDate(2026, 3, 10), QTime(9, 0))));
        const std::optional<Visit> opened = testing_support::waitFor(visits.getVisit("p1", v.id));
        // The state the later changes are made from; it goes into base below, after the store has
        // moved on.
        const QList<VisitItem> read = testing_support::waitFor(visits.itemsFor(*opened));
        QCOMPARE(read.size(), 2);

        QList<VisitItem> others = first;
        others << visitStoreTestItem(QStringLiteral("another window's line"), 2);
        // Plays the other writer. It passes no base, so there is nothing to compare with, and the
        // store goes from two items to three.
        testing_support::waitFor(visits.replaceVisitItems("p1", v.id, others));

        const QList<VisitItem> mine{visitStoreTestItem(QStringLiteral("mine"))};
        const cloud::ValueMap vitals{{"vitalSigns", cloud::ValueMap{{"temperature", 37.5}}}};
        try {
            // Two items and no vital signs, while the visit now holds three items: the call has to
            // throw.
            const services::VisitContent base{read, std::nullopt};
            testing_support::waitFor(visits.replaceVisitItems("p1", v.id, mine, base, vitals));
            QFAIL("items were written over another writer's");
        } catch (const services::VisitItemsChanged&) {
        }
        QCOMPARE(testing_support::waitFor(visits.getVisitItems("p1", v.id)).size(), 3);
        QCOMPARE(itemDocCount("p1", v.id), 3);
        // The vital signs went along with the refused items, so they must be missing too.
        QVERIFY(!testing_support::waitFor(visits.getVisit("p1", v.id))->vitalSigns);

        // Made from what is stored now, the items and the fields are written.
        const services::VisitContent now{others, std::nullopt};
        // The same items and fields that were refused above go through, because now lists the
        // three items the other writer stored.
        testing_support::waitFor(visits.replaceVisitItems("p1", v.id, mine, now, vitals));
        const std::optional<Visit> after = testing_support::waitFor(visits.getVisit("p1", v.id));
        const QList<VisitItem> stored = testing_support::waitFor(visits.itemsFor(*after));
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.at(0).textContent, QStringLiteral("mine"));
        QCOMPARE(itemDocCount("p1", v.id), 1);
        QVERIFY(after->vitalSigns.has_value());

        // Another writer's readings alone are a change too.
        testing_support::waitFor(visits.updateVisit("p1", v.id, {{"vitalSigns", cloud::ValueMap{{"pulse", 88}}}}));
        try {
            // The items still match the store here. Only the vital signs differ: seen has those
            // with temperature 37.5, and the visit has since been updated with a pulse of 88.
            const services::VisitContent seen{stored, after->vitalSigns};
            testing_support::waitFor(visits.replaceVisitItems("p1", v.id, others, seen));
            QFAIL("items were written over another writer's readings");
        } catch (const services::VisitItemsChanged&) {
        }
        // Still the one item "mine"; had the refused call written, there would be three.
        QCOMPARE(itemDocCount("p1", v.id), 1);
    }

    void rangeQueriesTakeWholeLocalDaysOfEveryPatient()
    {
        const VisitService visits = service();
        // The visits lie at 00:00 and 23:59:59 of 10 March, at 00:00 of the 11th and at 23:59 of
        // the 9th. The range of the 10th alone takes the first two, the range from the 9th to the
        // 11th takes all four, both end days included.
        const QDate day(2026, 3, 10);
        testing_support::waitFor(visits.createVisit("d1", "p1", {}, std::nullopt, QDateTime(day, QTime(0, 0))));
        testing_support::waitFor(visits.createVisit("d1", "p2", {}, std::nullopt, QDateTime(day, QTime(23, 59, 59))));
        testing_support::waitFor(visits.createVisit("d1", "p3", {}, std::nullopt, QDateTime(day.addDays(1), QTime(0, 0))));
        testing_support::waitFor(visits.createVisit("d1", "p4", {}, std::nullopt, QDateTime(day.addDays(-1), QTime(23, 59))));

        QCOMPARE(testing_support::waitFor(visits.getVisitsForRange(day, day)).size(), 2);
        QCOMPARE(testing_support::waitFor(visits.getVisitsForRange(day.addDays(-1), day.addDays(1))).size(), 4);

        // A failing database gives an empty answer, not an error.
        m_db.setSimulatedFailure(QStringLiteral("unavailable"));
        // The two visits of the day are still stored, so 0 can only come from the failure.
        QCOMPARE(testing_support::waitFor(visits.getVisitsForRange(day, day)).size(), 0);
        m_db.setSimulatedFailure(std::nullopt);
    }

    void historyIsNewestFirstAndDeleteRemovesItemsAndAttachments()
    {
        // Declared before the service, so it is destroyed after it and the reference held by the
        // hook stays valid.
        QStringList removed;
        services::VisitStoreHooks hooks;
        // Both names are taken by value: a coroutine keeps its parameters in its own frame,
        // whereas a reference could outlive the caller's string.
        hooks.removeAttachments = [&removed](QString patient, QString visit) -> QCoro::Task<void> {
            removed << patient + "/" + visit;
            co_return;
        };
        const VisitService visits(m_db, hooks);
        // Stored oldest first, so an answer that is newest first cannot be the mere order of
        // insertion.
        for (int d = 1; d <= 3; ++d)
            testing_support::waitFor(visits.createVisit("d1", "p1", visitStoreTestItems(2), std::nullopt, QDateTime(QDate(2026, 3, d), QTime(9, 0))));
        const QList<Visit> latest = testing_support::waitFor(visits.getVisits("p1", 2));
        QCOMPARE(latest.size(), 2);
        QCOMPARE(latest.at(0).id, QStringLiteral("daily_2026-03-03"));
        QCOMPARE(latest.at(1).id, QStringLiteral("daily_2026-03-02"));

        testing_support::waitFor(visits.deleteVisit("p1", "daily_2026-03-03"));
        // The hook ran once, for the deleted visit and no other.
        QCOMPARE(removed, QStringList{"p1/daily_2026-03-03"});
        QVERIFY(!visitDoc("p1", "daily_2026-03-03").exists());
        // The items are documents of their own, so the visit document being gone does not yet show
        // that they are.
        QCOMPARE(itemDocCount("p1", "daily_2026-03-03"), 0);
        QCOMPARE(testing_support::waitFor(visits.countVisits("p1")), 2);
    }
};

ORVANE_TEST(VisitServiceTest)
#include "visit_service_test.moc"
