/*
 * Checks how lab orders are stored, updated, streamed and queried, and which role may do what.
 * Each test runs on a fresh project that init opens and cleanup removes, so nothing carries over
 * between slots. Orders arrive either through the service under a signed-in role, when permissions
 * matter, or through store, which writes documents directly to prepare what a query should find.
 */
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "services/lab/lab_test_service.h"
#include "support/staff_accounts.h"
#include "support/test_registry.h"
#include "support/wait_for.h"

#include <QTest>

using models::LabTest;
using services::LabTestService;
namespace ts = testing_support;

namespace {

const QString kLabPassword = QStringLiteral("secret-123");

// The default lab id is an empty string, not a missing value, so an order made without one is
// addressed to no lab.
LabTest orderFor(const QString& patientId, const QString& name, const QDateTime& at,
                 std::optional<QString> labId = QString())
{
    LabTest test;
    test.patientId = patientId;
    test.testName = name;
    test.orderedAt = at;
    test.labId = labId;
    return test;
}

// Keeps the order of the tests, so a comparison also checks the sorting.
QStringList testNames(const QList<LabTest>& tests)
{
    QStringList names;
    for (const LabTest& t : tests)
        names.append(t.testName);
    return names;
}

} // namespace

class LabTestServiceTest : public QObject {
    Q_OBJECT
    cloud::CloudApp* m_app = nullptr;
    cloud::Database m_db;
    // Maps a role to the uid of its account. The accounts belong to the current project, so init
    // has to clear this for each test.
    QHash<QString, QString> m_uids;

    // Creates the role's account on first use in a test and reuses it afterwards. Whoever is
    // signed in is signed out first, so a test can switch roles by calling this again.
    void signInAs(const QString& role)
    {
        const QString email = role + QStringLiteral("@clinic.test");
        if (!m_uids.contains(role))
            m_uids.insert(role, ts::addStaff(*m_app, email, kLabPassword, role));
        if (m_app->directory().currentUser())
            ts::waitFor(m_app->directory().signOut());
        ts::waitFor(m_app->directory().signInWithEmailAndPassword(email, kLabPassword));
    }
    // Written as stored documents, whoever is signed in.
    void store(const LabTest& test, bool withoutLabKey = false)
    {
        cloud::ValueMap data = test.toMap();
        // Leaves a document with no labId field at all, which the filter by lab treats differently
        // from an empty one.
        if (withoutLabKey)
            data.remove(QStringLiteral("labId"));
        ts::waitFor(m_db.collection(QStringLiteral("patients/%1/lab_tests").arg(test.patientId)).add(data));
    }

private slots:
    void init()
    {
        m_app = &cloud::CloudApp::initializeApp(ts::clinicOptions(ts::freshProjectId()));
        m_db = m_app->database();
        m_uids.clear();
    }
    void cleanup()
    {
        // The database handle and the app pointer are dropped before the apps are deleted, so
        // neither refers to an app that is gone.
        m_db = {};
        m_app = nullptr;
        cloud::CloudApp::deleteAllApps();
    }

    void ordersReachTheLiveListOfAnotherWindow()
    {
        signInAs(QStringLiteral("doctor"));
        // The same options under another name give a second client on the same project, which sees
        // the first client's writes.
        cloud::CloudApp& other = cloud::CloudApp::initializeApp(m_app->options(), QStringLiteral("other-window"));
        QList<LabTest> seen;
        int updates = 0;
        // The service here is a temporary, yet updates are expected long after it is gone: the
        // stream must not depend on the service object.
        const auto subscription = LabTestService(other.database()).streamLabTests(QStringLiteral("p1")).listen(
            [&](const QList<LabTest>& tests) {
                seen = tests;
                ++updates;
            });
        // Waits for the first list, sent before any order exists, so that what follows really
        // arrives as live updates.
        QTRY_COMPARE(updates, 1);

        const LabTestService service(m_db);
        const LabTest cbc = orderFor(QStringLiteral("p1"), QStringLiteral("CBC"), QDateTime::currentDateTime().addSecs(-60));
        const LabTest ordered = ts::waitFor(service.orderLabTest(cbc));
        QVERIFY(!ordered.id.isEmpty());
        // The service returns a copy that carries the new id and leaves the order passed in as it
        // was.
        QVERIFY(cbc.id.isEmpty());
        ts::waitFor(service.orderLabTest(orderFor(QStringLiteral("p1"), QStringLiteral("ESR"), QDateTime::currentDateTime())));
        QTRY_COMPARE(testNames(seen), (QStringList{"ESR", "CBC"}));
        QCOMPARE(testNames(ts::waitFor(service.getLabTests(QStringLiteral("p1")))), (QStringList{"ESR", "CBC"}));

        ts::waitFor(service.updateLabTest(QStringLiteral("p1"), ordered.id, {{"result", "4.5"}, {"status", "completed"}}));
        // CBC was ordered 60 seconds before ESR and lists run newest first, so the updated order
        // is the last one.
        QTRY_COMPARE(seen.last().result, std::optional<QString>(QStringLiteral("4.5")));
        // Updating an id that does not exist is an error; it does not create the document.
        QVERIFY_THROWS_EXCEPTION(cloud::CloudError,
                                 ts::waitFor(service.updateLabTest(QStringLiteral("p1"), QStringLiteral("missing"), {{"result", "1"}})));
    }

    void rolesDecideWhoOrdersAndWhoWritesWhat()
    {
        const LabTestService service(m_db);
        const LabTest order = orderFor(QStringLiteral("p1"), QStringLiteral("CBC"), QDateTime::currentDateTime());
        QVERIFY_THROWS_EXCEPTION(cloud::CloudError, ts::waitFor(service.orderLabTest(order))); // nobody signed in
        signInAs(QStringLiteral("receptionist"));
        QVERIFY_THROWS_EXCEPTION(cloud::CloudError, ts::waitFor(service.orderLabTest(order)));
        signInAs(QStringLiteral("doctor"));
        const LabTest ordered = ts::waitFor(service.orderLabTest(order));

        signInAs(QStringLiteral("lab"));
        // A lab may write the result and its images, but the next call shows that it may not set
        // isAbnormal, which an admin can.
        ts::waitFor(service.updateLabTest(QStringLiteral("p1"), ordered.id, {{"result", "ok"}, {"resultImageUrls", cloud::ValueList{}}}));
        QVERIFY_THROWS_EXCEPTION(cloud::CloudError,
                                 ts::waitFor(service.updateLabTest(QStringLiteral("p1"), ordered.id, {{"isAbnormal", true}})));
        signInAs(QStringLiteral("admin"));
        ts::waitFor(service.updateLabTest(QStringLiteral("p1"), ordered.id, {{"isAbnormal", true}, {"normalRange", "1-2"}}));
        const LabTest stored = ts::waitFor(service.getLabTests(QStringLiteral("p1"))).first();
        // The admin's update did not send a result, and the lab's is still there: an update
        // changes only the fields it names.
        QCOMPARE(stored.result, std::optional<QString>(QStringLiteral("ok")));
        QVERIFY(stored.isAbnormal);
    }

    void daysRunFromMidnightToMidnightAcrossPatients()
    {
        const QDate day(2026, 3, 10);
        store(orderFor(QStringLiteral("p1"), QStringLiteral("late"), QDateTime(day, QTime(23, 59, 59))));
        store(orderFor(QStringLiteral("p2"), QStringLiteral("early"), QDateTime(day, QTime(0, 0))));
        store(orderFor(QStringLiteral("p2"), QStringLiteral("next day"), QDateTime(day.addDays(1), QTime(0, 0))));
        LabTest crown = orderFor(QStringLiteral("p3"), QStringLiteral("crown"), QDateTime(day, QTime(12, 0)));
        crown.kind = models::LabTestKinds::dentalCase;
        store(crown);
        const LabTestService service(m_db);
        // Any time within the day selects all of it. Asked at 15:00, the query finds 00:00 and
        // 23:59:59 but not the next midnight, and lists the dental case along with the tests.
        QCOMPARE(testNames(ts::waitFor(service.getLabTestsForDate(QDateTime(day, QTime(15, 0))))),
                 (QStringList{"late", "crown", "early"}));
        // Both ends widen to whole days: starting at 09:00 still includes the order of 00:00, and
        // ending at 01:00 includes the next day's, which makes four.
        QCOMPARE(ts::waitFor(service.getLabTestsForRange(QDateTime(day, QTime(9, 0)), QDateTime(day.addDays(1), QTime(1, 0)))).size(), 4);
        // A range whose end lies before its start gives an empty list.
        QVERIFY(ts::waitFor(service.getLabTestsForRange(QDateTime(day.addDays(1), {}), QDateTime(day, {}))).isEmpty());

        m_db.setSimulatedFailure(QStringLiteral("unavailable"));
        ts::LogCapture log;
        // A failing query also gives an empty list and throws nothing, so the captured log line is
        // the only sign that tells it from a day without orders.
        QVERIFY(ts::waitFor(service.getLabTestsForRange(QDateTime(day, {}), QDateTime(day, {}))).isEmpty());
        QVERIFY(log.contains(QStringLiteral("[lab_test_service] range query failed: ")));
        m_db.setSimulatedFailure(std::nullopt);
    }

    void aLabSeesItsOwnOrdersAndUnaddressedOnes()
    {
        const QDateTime at(QDate(2026, 3, 10), QTime(9, 0));
        store(orderFor(QStringLiteral("p1"), QStringLiteral("mine"), at, QStringLiteral("lab-a")));
        store(orderFor(QStringLiteral("p1"), QStringLiteral("anyone"), at.addSecs(60), QString()));
        store(orderFor(QStringLiteral("p1"), QStringLiteral("theirs"), at.addSecs(120), QStringLiteral("lab-b")));
        store(orderFor(QStringLiteral("p1"), QStringLiteral("older program"), at.addSecs(180)), true);
        const LabTestService service(m_db);
        // The filter keeps the lab's own order and the one with an empty lab id. It drops the one
        // for lab-b and also the one without the field, though without a filter all four are
        // found.
        QCOMPARE(testNames(ts::waitFor(service.getLabTestsForDate(at, QStringLiteral("lab-a")))),
                 (QStringList{"anyone", "mine"}));
        QCOMPARE(ts::waitFor(service.getLabTestsForDate(at)).size(), 4);
    }
};

ORVANE_TEST(LabTestServiceTest)
#include "lab_test_service_test.moc"
