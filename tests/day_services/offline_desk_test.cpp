// The desk's work on a server clinic while the server is out of reach, with two desks that each keep their
// own offline copy: adds to the queue and a registration's portal login are kept and land once when it is
// back. Runs against the throw-away cluster, which the test stops and starts.

#include "black_hole_proxy.h"
#include "cloud_postgres/pg_test_connections.h"
#include "cut_fixture.h"
#include "models/patient.h"
#include "models/queue_entry.h"
#include "platform/cloud/listener.h"
#include "services/kept_writes_follower.h"
#include "services/patients/patient_account_service.h"
#include "services/patients/patient_service.h"
#include "services/queue/queue_service.h"
#include "services/state_error.h"
#include "support/test_registry.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <optional>

namespace df = day_fixture;
namespace ts = testing_support;

using services::KeptWritesFollower;
using services::QueueService;

namespace {

const QString kDeskCutDay = QStringLiteral("2026-03-11");

// Ali on file and Sara already waiting on the cut day, added online: what a desk adds during the cut goes after
// her. The options of an add to that day.
services::QueueAddOptions aliOnFileSaraWaiting(const cloud::Database& db)
{
    ts::waitFor(db.doc(QStringLiteral("patients/p1")).set({ { QStringLiteral("fullName"), QStringLiteral("Ali") } }));
    services::QueueAddOptions options;
    options.dateStr = kDeskCutDay;
    ts::waitFor(QueueService(db).addToQueue(
        QStringLiteral("desk"), QStringLiteral("p0"), QStringLiteral("Sara"), QString(), options));
    return options;
}

QList<models::QueueEntry> countedEntriesOf(const QList<models::QueueEntry>& entries, const QString& patientId)
{
    QList<models::QueueEntry> found;
    for (const models::QueueEntry& e : entries) {
        if (e.patientId == patientId && QueueService::_isPubliclyCounted(e.status))
            found.append(e);
    }
    return found;
}

} // namespace

class OfflineDeskTest : public QObject {
    Q_OBJECT
    cloud::Database m_db;

    // A desk signed in as a receptionist of the project, whose server then went away, and what it registers
    // patients with.
    struct CutDesk {
        cloud::CloudApp& app;
        services::PatientService patients;
        services::PatientAccountService accounts;

        // Registers the patient with a portal login of that password; the login is kept pending (the record
        // says so) for the server's return. The patient's id, none when the login was not kept pending.
        QString registerWithLogin(const models::Patient& patient, const QString& password) const
        {
            const QString id = ts::waitFor(patients.addPatient(patient)).id;
            const std::optional<QString> chosen = password;
            if (ts::waitFor(accounts.createOrKeepPending(chosen, id, patient.phone)))
                return {};
            const std::optional<models::Patient> shown = ts::waitFor(patients.getPatient(id));
            return shown && shown->portalLoginPending ? id : QString();
        }
    };

    // None when the server did not go away.
    static std::optional<CutDesk> deskInACut(const QString& project)
    {
        cloud::CloudApp& admin = *cloud::CloudApp::find();
        pgtest::addStaff(
            admin, QStringLiteral("a@desk.test"), QStringLiteral("secret1"), QStringLiteral("receptionist"));
        cloud::CloudApp& desk = cut_fixture::computer(QStringLiteral("deskA"), project, QStringLiteral("a@desk.test"));
        if (!pgtest::clusterDoes(QStringLiteral("halt")))
            return std::nullopt;
        cut_fixture::waitUntilServed(desk.database(), true);
        return CutDesk { desk, services::PatientService(desk.database()),
            services::PatientAccountService(desk.database()) };
    }

    // The portal logins of the project on the server whose e-mail is like the pattern.
    static int portalLoginsOnServer(const QString& project, const QString& emailLike)
    {
        const cloud::PgResult found = pgtest::execOn(pgtest::connectionAs(QString(), QString()),
            "SELECT count(*)::text FROM orvane.accounts WHERE project = $1 AND email LIKE $2",
            cloud::pgParams(cloud::PgParam::text(project), cloud::PgParam::text(emailLike)));
        return found.text(0, 0).toInt();
    }

    // Once the desk's kept patients are on the server and the logins they called for are made, no further
    // notice of made logins comes: the one the desk had is all of them.
    static void waitUntilLoginsFollowed(const CutDesk& desk)
    {
        cut_fixture::waitUntilFollowed(desk.app.database().collection(models::PatientKeys::collection));
    }

private slots:
    void init()
    {
        if (!df::onPostgres())
            QSKIP("Only a server clinic can lose its server.");
        m_db = cut_fixture::openClinic(kDeskCutDay);
        qputenv("ORVANE_PORTAL_MAIL_DOMAIN", "portal.test");
    }
    void cleanup()
    {
        m_db = {};
        if (df::onPostgres())
            cut_fixture::closeClinic();
    }

    // Two desks add the same patient (and each one other patient) during a cut: each is acknowledged and
    // shown at once on its own computer; once the server is back the day holds one entry of the patient,
    // the desk whose add landed second is told, and the day's counter counts each patient once.
    void twoDesksAddTheSamePatientDuringACut()
    {
        const QString project = m_db.projectId();
        cloud::CloudApp& admin = *cloud::CloudApp::find();
        pgtest::addStaff(
            admin, QStringLiteral("a@desk.test"), QStringLiteral("secret1"), QStringLiteral("receptionist"));
        pgtest::addStaff(
            admin, QStringLiteral("b@desk.test"), QStringLiteral("secret1"), QStringLiteral("receptionist"));
        const services::QueueAddOptions options = aliOnFileSaraWaiting(m_db);

        cloud::CloudApp& deskA = cut_fixture::computer(QStringLiteral("deskA"), project, QStringLiteral("a@desk.test"));
        cloud::CloudApp& deskB = cut_fixture::computer(QStringLiteral("deskB"), project, QStringLiteral("b@desk.test"));
        // What each desk has seen of the day (its queue list is open).
        QList<cloud::QuerySnapshot> dayA;
        auto listA = deskA.database()
                         .collection(QStringLiteral("queue"))
                         .where(QStringLiteral("date"), cloud::Op::Eq, kDeskCutDay)
                         .listen([&](const cloud::QuerySnapshot& s) { dayA << s; }, {}, true);
        QCOMPARE(ts::waitFor(QueueService(deskB.database()).getQueueForDate(kDeskCutDay)).size(), 1);
        QTRY_VERIFY(!dayA.isEmpty());
        QSignalSpy told(&KeptWritesFollower::instance(), &KeptWritesFollower::queueAddGaveWay);

        QVERIFY(pgtest::clusterDoes(QStringLiteral("halt")));
        cut_fixture::waitUntilServed(deskA.database(), true);
        cut_fixture::waitUntilServed(deskB.database(), true);
        const QString idA = ts::waitFor(
            QueueService(deskA.database())
                .addToQueue(QStringLiteral("deskA"), QStringLiteral("p1"), QStringLiteral("Ali"), QString(), options));
        const QString idB = ts::waitFor(
            QueueService(deskB.database())
                .addToQueue(QStringLiteral("deskB"), QStringLiteral("p1"), QStringLiteral("Ali"), QString(), options));
        ts::waitFor(
            QueueService(deskB.database())
                .addToQueue(QStringLiteral("deskB"), QStringLiteral("p2"), QStringLiteral("Rawa"), QString(), options));
        // Shown at once, after the patient who was waiting; the same desk refuses the patient twice.
        const QList<models::QueueEntry> shownA
            = ts::waitFor(QueueService(deskA.database()).getQueueForDate(kDeskCutDay));
        QCOMPARE(shownA.size(), 2);
        QCOMPARE(shownA.last().id, idA);
        QCOMPARE(shownA.last().position, 2);
        QTRY_COMPARE(dayA.last().size(), 2);
        try {
            ts::waitFor(QueueService(deskA.database())
                            .addToQueue(QStringLiteral("deskA"), QStringLiteral("p1"), QStringLiteral("Ali"), QString(),
                                options));
            QFAIL("a second add on the same desk was taken");
        } catch (const services::StateError& e) {
            QCOMPARE(e.message(), QStringLiteral("already_in_queue"));
        }
        QCOMPARE(ts::waitFor(QueueService(deskB.database()).getQueueForDate(kDeskCutDay)).size(), 3);

        QVERIFY(pgtest::clusterDoes(QStringLiteral("resume")));
        const cloud::Database server = pgtest::otherClient(project, QStringLiteral("reader")).database();
        for (const cloud::Database& db : { deskA.database(), deskB.database() }) {
            QTRY_VERIFY_WITH_TIMEOUT(
                cut_fixture::keptLanded(
                    db.collection(QStringLiteral("queue")).where(QStringLiteral("date"), cloud::Op::Eq, kDeskCutDay)),
                30000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, 30000);
        for (const cloud::Database& db : { deskA.database(), deskB.database() })
            cut_fixture::waitUntilFollowed(
                db.collection(QStringLiteral("queue")).where(QStringLiteral("date"), cloud::Op::Eq, kDeskCutDay));
        QCOMPARE(told.size(), 1);
        const models::QueueEntry gaveWay = told.first().first().value<models::QueueEntry>();
        QVERIFY(gaveWay.id == idA || gaveWay.id == idB);
        QCOMPARE(gaveWay.patientName, QStringLiteral("Ali"));
        const QString kept = gaveWay.id == idA ? idB : idA;

        const QList<models::QueueEntry> day = ts::waitFor(QueueService(server).getQueueForDate(kDeskCutDay));
        QCOMPARE(day.size(), 3);
        const QList<models::QueueEntry> ali = countedEntriesOf(day, QStringLiteral("p1"));
        QCOMPARE(ali.size(), 1);
        QCOMPARE(ali.first().id, kept);
        QCOMPARE(countedEntriesOf(day, QStringLiteral("p2")).size(), 1);
        QCOMPARE(df::counter(server, kDeskCutDay, QStringLiteral("queueCount")), qint64(3));
        // Each desk shows the one entry once its copy hears the server.
        for (const cloud::Database& db : { deskA.database(), deskB.database() }) {
            QTRY_COMPARE_WITH_TIMEOUT(
                countedEntriesOf(ts::waitFor(QueueService(db).getQueueForDate(kDeskCutDay)), QStringLiteral("p1"))
                    .size(),
                1, 20000);
        }
    }

    // A patient registered during a cut with a portal login: the login is kept pending on the patient (the
    // record shows it) and made once, with the password the desk chose, when the server is back, with no
    // dialog open; a second computer that also tries finds nothing pending.
    // A desk that never listed patients searches during a cut: the answer comes from its own copy and says
    // so (the picker then tells the desk the list is out of reach, not that nobody was found).
    void aSearchDuringACutSaysItAnsweredFromThisComputer()
    {
        const QString project = m_db.projectId();
        cloud::CloudApp& admin = *cloud::CloudApp::find();
        pgtest::addStaff(
            admin, QStringLiteral("a@desk.test"), QStringLiteral("secret1"), QStringLiteral("receptionist"));
        ts::waitFor(
            m_db.doc(QStringLiteral("patients/p1")).set({ { QStringLiteral("fullName"), QStringLiteral("Ali") } }));
        cloud::CloudApp& desk = cut_fixture::computer(QStringLiteral("deskA"), project, QStringLiteral("a@desk.test"));
        const services::PatientService patients(desk.database());
        QVERIFY(!ts::waitFor(patients.answersFromThisComputer()));

        QVERIFY(pgtest::clusterDoes(QStringLiteral("halt")));
        cut_fixture::waitUntilServed(desk.database(), true);
        QVERIFY(ts::waitFor(patients.searchPatients(QStringLiteral("Ali"), 10)).isEmpty());
        QVERIFY(ts::waitFor(patients.answersFromThisComputer()));

        QVERIFY(pgtest::clusterDoes(QStringLiteral("resume")));
        cut_fixture::waitUntilServed(desk.database(), false);
        QVERIFY(!ts::waitFor(patients.answersFromThisComputer()));
    }

    void aPortalLoginRegisteredDuringACutIsMadeOnceLater()
    {
        const QString project = m_db.projectId();
        QSignalSpy made(&KeptWritesFollower::instance(), &KeptWritesFollower::portalLoginsMade);
        const std::optional<CutDesk> desk = deskInACut(project);
        QVERIFY(desk);
        models::Patient rawa;
        rawa.fullName = QStringLiteral("Rawa");
        rawa.phone = QStringLiteral("0750 123 4567");
        const QString password = QStringLiteral("kx7mp2qa");
        const QString id = desk->registerWithLogin(rawa, password);
        QVERIFY(!id.isEmpty());

        QVERIFY(pgtest::clusterDoes(QStringLiteral("resume")));
        QTRY_COMPARE_WITH_TIMEOUT(made.size(), 1, 30000);
        const QList<services::MadePortalLogin> logins = made.first().at(0).value<QList<services::MadePortalLogin>>();
        QCOMPARE(logins.size(), 1);
        QCOMPARE(logins.first().patientId, id);
        QCOMPARE(logins.first().password, std::optional<QString>(password));
        const cloud::Database server = pgtest::otherClient(project, QStringLiteral("reader")).database();
        QTRY_VERIFY_WITH_TIMEOUT(
            !df::read(server, QStringLiteral("patients/") + id).contains(QStringLiteral("portalLoginPending")), 20000);
        QCOMPARE(df::read(server, QStringLiteral("patients/") + id).value(QStringLiteral("portalEmail")).toString(),
            QStringLiteral("7501234567@portal.test"));
        // Another computer's retry finds nothing left to make.
        QVERIFY(!ts::waitFor(services::PatientAccountService(server).makePendingLogin(id)));
        // The login exists once, with the chosen password.
        QCOMPARE(portalLoginsOnServer(project, QStringLiteral("7501234567@portal.test")), 1);
        cloud::CloudApp& portal = cloudtest::freshSignedOutApp(QStringLiteral("portal"), project);
        QCOMPARE(ts::waitFor(
                     portal.directory().signInWithEmailAndPassword(QStringLiteral("7501234567@portal.test"), password))
                     .email,
            QStringLiteral("7501234567@portal.test"));
        waitUntilLoginsFollowed(*desk);
        QCOMPARE(made.size(), 1);
    }

    // Five patients registered during a cut, each with a portal login: once the server is back every login is
    // made without anyone closing anything, and the desk is told of them together, once.
    void portalLoginsOfACutAreMadeTogetherWithoutWaitingForTheDesk()
    {
        const QString project = m_db.projectId();
        QSignalSpy made(&KeptWritesFollower::instance(), &KeptWritesFollower::portalLoginsMade);
        const std::optional<CutDesk> desk = deskInACut(project);
        QVERIFY(desk);
        QStringList ids;
        for (int i = 1; i <= 5; ++i) {
            models::Patient patient;
            patient.fullName = QStringLiteral("Patient %1").arg(i);
            patient.phone = QStringLiteral("0750 123 456%1").arg(i);
            ids << desk->registerWithLogin(patient, QStringLiteral("pass%1word").arg(i));
            QVERIFY(!ids.last().isEmpty());
        }

        QVERIFY(pgtest::clusterDoes(QStringLiteral("resume")));
        const QString fiveLogins = QStringLiteral("75012345%@portal.test");
        QTRY_COMPARE_WITH_TIMEOUT(portalLoginsOnServer(project, fiveLogins), 5, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(made.size(), 1, 10000);
        const QList<services::MadePortalLogin> told = made.first().at(0).value<QList<services::MadePortalLogin>>();
        QStringList toldIds;
        for (const services::MadePortalLogin& login : told) {
            QVERIFY(login.password);
            toldIds << login.patientId;
        }
        toldIds.sort();
        ids.sort();
        QCOMPARE(toldIds, ids);
        waitUntilLoginsFollowed(*desk);
        QCOMPARE(made.size(), 1);
        QCOMPARE(portalLoginsOnServer(project, fiveLogins), 5);
    }

    // A network that drops everything without refusing: the desk takes it as a cut within seconds, adds a
    // patient to the queue from its copy, and the add lands once when the path is back.
    void aSilentNetworkIsACutAndTheDeskWorksOn()
    {
        const QString project = m_db.projectId();
        cloud::CloudApp& admin = *cloud::CloudApp::find();
        const QString desker = pgtest::addStaff(
            admin, QStringLiteral("a@desk.test"), QStringLiteral("secret1"), QStringLiteral("receptionist"));
        const services::QueueAddOptions options = aliOnFileSaraWaiting(m_db);
        BlackHoleProxy path(BlackHoleProxy::socketOf(qEnvironmentVariable("ORVANE_TEST_DATABASE_URL")));
        QVERIFY(path.isListening());
        cloud::CloudApp& desk = cut_fixture::computer(QStringLiteral("deskA"), project, QStringLiteral("a@desk.test"),
            path.url(cloudtest::optionsFor(project).databaseUrl));
        // The desk's queue page is open on the day.
        QList<cloud::QuerySnapshot> day;
        auto list = desk.database()
                        .collection(QStringLiteral("queue"))
                        .where(QStringLiteral("date"), cloud::Op::Eq, kDeskCutDay)
                        .listen([&](const cloud::QuerySnapshot& s) { day << s; }, {}, true);
        QTRY_VERIFY(!day.isEmpty());
        QCOMPARE(ts::waitFor(QueueService(desk.database()).getQueueForDate(kDeskCutDay)).size(), 1);
        cut_fixture::waitUntilServed(desk.database(), false);

        path.darken();
        QElapsedTimer dark;
        dark.start();
        cut_fixture::waitUntilServed(desk.database(), true);
        QVERIFY2(dark.elapsed() < 15000, qPrintable(QStringLiteral("offline after %1 ms").arg(dark.elapsed())));
        const QString id = ts::waitFor(QueueService(desk.database())
                                           .addToQueue(desker, QStringLiteral("p1"), QStringLiteral("Ali"), QString(),
                                                       options));
        QTRY_COMPARE(day.last().size(), 2);
        QVERIFY(cloudtest::documentIds(day.last()).contains(id));

        path.light();
        cut_fixture::waitUntilServed(desk.database(), false);
        const cloud::Database server = pgtest::otherClient(project, QStringLiteral("reader")).database();
        const auto aliOnServer = [&server] {
            return countedEntriesOf(ts::waitFor(QueueService(server).getQueueForDate(kDeskCutDay)), QStringLiteral("p1"));
        };
        QTRY_COMPARE_WITH_TIMEOUT(aliOnServer().size(), 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(
            cut_fixture::keptLanded(
                desk.database().collection(QStringLiteral("queue")).where(QStringLiteral("date"), cloud::Op::Eq, kDeskCutDay)),
            20000);
        QCOMPARE(aliOnServer().size(), 1);
        QCOMPARE(aliOnServer().first().id, id);
        QCOMPARE(df::counter(server, kDeskCutDay, QStringLiteral("queueCount")), qint64(2));
    }
};

ORVANE_TEST(OfflineDeskTest)
#include "offline_desk_test.moc"
