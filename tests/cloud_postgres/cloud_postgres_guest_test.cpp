#include "platform/cloud/client_gate.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/internal/server_session.h"
#include "platform/cloud/postgres/pg_connection.h"
#include "platform/cloud/postgres/postgres_directory_backend.h"
#include "support/cloud_fixture.h"
#include "support/test_registry.h"
#include "pg_test_connections.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QCoreApplication>
#include <QScopeGuard>
#include <QSignalSpy>

using namespace cloud;
using cloudtest::await;
using cloudtest::errorCode;
using pgtest::connectionAs;
using pgtest::execOn;
using pgtest::runPsql;

namespace {

const QString kGuestTestTester = QStringLiteral("tester@orvane.test");
const QString kGuestTestPassword = QStringLiteral("tester-password");

} // namespace

// What the limited sign-in role (whose password every client has), another clinic's staff and the clinic
// directory's role can reach on a clinic database server: no change notifications, no accounts of
// projects the database does not serve, no oversized documents, only the staff documents.
class CloudPostgresGuestTest : public QObject {
    Q_OBJECT
private slots:
    void accountsOnlyForServedProjects()
    {
        CloudOptions options = cloudtest::optionsFor(cloudtest::freshProjectId());
        options.projectId = QStringLiteral("unserved-") + QString::number(QRandomGenerator::global()->bounded(1000000));
        // As the clinic directory, which alone makes an account before anyone has signed in.
        options.serviceRole = QStringLiteral("orvane_directory");
        options.servicePassword = qEnvironmentVariable("ORVANE_TEST_SERVICE_PASSWORD");
        CloudApp& app = CloudApp::initializeApp(options, QStringLiteral("unserved"));
        QCOMPARE(errorCode([&] { await(app.directory().createUserWithEmailAndPassword("m@clinic.example", "secret1")); }),
                 QStringLiteral("permission-denied"));
        CloudApp::deleteApp(QStringLiteral("unserved"));
    }

    void oversizedDocumentsAreRefused()
    {
        CloudApp& clinic = cloudtest::freshApp();
        const auto staff = connectionAs(pgtest::accountRole(clinic.options().projectId, kGuestTestTester),
                                        kGuestTestPassword);
        // As the client writes: through the server's function.
        const QByteArray insert = "SELECT orvane.commit_documents($1, NULL, '{}', '{}', '{}', '{}', ARRAY[$2], "
                                  "ARRAY[$3::bytea], '{i}', '{}', '{}', '{}', '{}')";
        execOn(staff, insert, pgParams(PgParam::text(clinic.options().projectId), PgParam::text("big/fits"),
                                       PgParam::bytes(QByteArray(1024 * 1024, 'x'))));
        QCOMPARE(errorCode([&] {
                     execOn(staff, insert, pgParams(PgParam::text(clinic.options().projectId), PgParam::text("big/over"),
                                                    PgParam::bytes(QByteArray(1024 * 1024 + 1, 'x'))));
                 }),
                 QStringLiteral("invalid-argument"));
    }

    void theDirectoryReadsOnlyStaffDocuments()
    {
        CloudApp& clinic = cloudtest::freshApp();
        await(clinic.database().doc("patients/p1").set({{"name", "Rawa"}}));
        const auto directory = connectionAs(QStringLiteral("orvane_directory"), qEnvironmentVariable("ORVANE_TEST_SERVICE_PASSWORD"));
        const QByteArray count = "SELECT count(*)::int8 FROM orvane.documents WHERE project = $1 AND parent = $2";
        const QByteArray indexed = "SELECT count(*)::int8 FROM orvane.field_index WHERE project = $1 AND parent = $2";
        const PgParam project = PgParam::text(clinic.options().projectId);
        QCOMPARE(execOn(directory, count, pgParams(project, PgParam::text("users"))).int64(0, 0), qint64(1));
        QCOMPARE(execOn(directory, count, pgParams(project, PgParam::text("patients"))).int64(0, 0), qint64(0));
        QCOMPARE(execOn(directory, indexed, pgParams(project, PgParam::text("patients"))).int64(0, 0), qint64(0));
    }

    // A database upgraded for newer programs records the oldest it serves: an older program works
    // against it not at all (it signs in to nothing, reads and writes nothing) and tells its windows, once,
    // to ask for an update. Nobody is signed in on it yet, so the sign-in is where it learns that.
    void anOlderProgramIsToldToUpdate()
    {
        CloudApp& clinic = cloudtest::freshApp();
        const QString project = clinic.options().projectId;
        const auto owner = connectionAs({}, {});
        const QString oldest = execOn(owner, "SELECT orvane.oldest_client()").text(0, 0);
        QVERIFY(!oldest.isEmpty());
        const auto restore = qScopeGuard([] { QCoreApplication::setApplicationVersion(QString()); });
        QCoreApplication::setApplicationVersion(QStringLiteral("0.9.4"));
        QSignalSpy told(&ClientGate::instance(), &ClientGate::updateRequired);
        CloudApp& old = cloudtest::freshSignedOutApp(QStringLiteral("old"), project);
        for (int attempt = 0; attempt < 2; ++attempt) {
            QCOMPARE(errorCode([&] { await(old.directory().signInWithEmailAndPassword(kGuestTestTester, kGuestTestPassword)); }),
                     QStringLiteral("failed-precondition"));
        }
        QVERIFY(!old.directory().currentUser());
        QCOMPARE(errorCode([&] { await(old.database().doc("patients/p1").set({{"name", "Rawa"}})); }),
                 QStringLiteral("failed-precondition"));
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.first().first().toString(), oldest);
        QCOMPARE(execOn(owner, "SELECT count(*)::int8 FROM orvane.documents WHERE project = $1 AND path = 'patients/p1'",
                        pgParams(PgParam::text(project))).int64(0, 0), qint64(0));
        CloudApp::deleteApp(QStringLiteral("old"));

        // This program is served.
        QCoreApplication::setApplicationVersion(QString());
        await(clinic.database().doc("patients/p1").set({{"name", "Rawa"}}));
        QCOMPARE(told.size(), 1);
    }

    // A clinic database of an earlier version is brought up to date in place: its projects keep working
    // under the new rules, and their changes are told on their own channels only.
    void upgradeInPlace_data()
    {
        QTest::addColumn<QByteArray>("nextVersion");
        QTest::addColumn<qint64>("from");
        QTest::newRow("from 3") << QByteArray("\n-- Version 4:") << qint64(3);
        QTest::newRow("from 5") << QByteArray("\n-- Version 6:") << qint64(5);
        QTest::newRow("from 6") << QByteArray("\n-- Version 7:") << qint64(6);
        QTest::newRow("from 7") << QByteArray("\n-- Version 8:") << qint64(7);
        QTest::newRow("from 8") << QByteArray("\n-- Version 9:") << qint64(8);
        QTest::newRow("from 9") << QByteArray("\n-- Version 10:") << qint64(9);
        QTest::newRow("from 10") << QByteArray("\n-- Version 11:") << qint64(10);
        QTest::newRow("from 11") << QByteArray("\n-- Version 12:") << qint64(11);
        QTest::newRow("from 12") << QByteArray("\n-- Version 13:") << qint64(12);
        QTest::newRow("from 13") << QByteArray("\n-- Version 14:") << qint64(13);
    }

    void upgradeInPlace()
    {
        QFETCH(QByteArray, nextVersion);
        QFETCH(qint64, from);
        const QString adminUrl = qEnvironmentVariable("ORVANE_TEST_ADMIN_DATABASE_URL");
        const QString name = QStringLiteral("orvane_upgrade_%1").arg(QRandomGenerator::global()->bounded(1000000));
        const auto admin = connectionAs({}, {});
        execOn(admin, "CREATE DATABASE " + name.toUtf8() + " TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'");
        const QString url = QString(adminUrl).replace(QStringLiteral("/orvane_test?"), QLatin1Char('/') + name + QLatin1Char('?'));
        QFile schemaFile(QStringLiteral(ORVANE_CLINIC_SCHEMA));
        QVERIFY(schemaFile.open(QIODevice::ReadOnly));
        const QByteArray schema = schemaFile.readAll();
        const qsizetype newest = schema.indexOf(nextVersion);
        QVERIFY(newest > 0);
        QCOMPARE(runPsql(url, schema.left(newest) + "\nCOMMIT;\n"), 0);
        const auto before = connectionAs({}, {}, url);
        QCOMPARE(execOn(before, "SELECT version::int8 FROM orvane.schema_version").int64(0, 0), from);
        // From version 8 on the server derives parent and group from the path.
        if (from >= 8)
            execOn(before, "INSERT INTO orvane.documents (project, path, data, create_time, update_time, version) "
                           "VALUES ('old-clinic', 'queue/a', '\\x00', 0, 0, 1)");
        else
            execOn(before, "INSERT INTO orvane.documents (project, path, parent, grp, data, create_time, update_time, version) "
                           "VALUES ('old-clinic', 'queue/a', 'queue', 'queue', '\\x00', 0, 0, 1)");
        if (from >= 4)
            execOn(before, "INSERT INTO orvane.projects (project) VALUES ('old-clinic')");

        QCOMPARE(runPsql(url, schema), 0);
        QCOMPARE(runPsql(url, schema), 0); // again: nothing changes
        const auto after = connectionAs({}, {}, url);
        // The newest version the script sets.
        qint64 newestVersion = 0;
        const QRegularExpression sets(QStringLiteral("SET version = (\\d+);"));
        for (QRegularExpressionMatchIterator it = sets.globalMatch(QString::fromUtf8(schema)); it.hasNext();)
            newestVersion = std::max(newestVersion, it.next().captured(1).toLongLong());
        QVERIFY(newestVersion >= 9);
        QCOMPARE(execOn(after, "SELECT version::int8 FROM orvane.schema_version").int64(0, 0), newestVersion);
        QCOMPARE(execOn(after, "SELECT count(*)::int8 FROM orvane.projects WHERE project = 'old-clinic'").int64(0, 0), qint64(1));
        // The accounts of the served project can be made again; the documents are still there.
        QCOMPARE(execOn(after, "SELECT count(*)::int8 FROM orvane.documents").int64(0, 0), qint64(1));

        const auto listener = connectionAs({}, {}, url);
        execOn(listener, "LISTEN orvane_changes");
        execOn(listener, "SELECT orvane.listen_changes('old-clinic')");
        execOn(after, "UPDATE orvane.documents SET version = 2 WHERE project = 'old-clinic'");
        // A database that already numbered its changes gave the insert above number 1.
        const QString number = QString::number(from >= 6 ? 2 : 1);
        // The change names its document, to be read.
        QCOMPARE(pgtest::heardOn(listener), QStringList{number + QStringLiteral("\x1e" "d\x1e" "queue/a")});
        execOn(admin, "DROP DATABASE " + name.toUtf8() + " WITH (FORCE)");
    }
};

ORVANE_TEST(CloudPostgresGuestTest)
#include "cloud_postgres_guest_test.moc"
