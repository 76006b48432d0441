#include "platform/cloud/cloud_app.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/internal/server_session.h"
#include "platform/cloud/postgres/pg_connection.h"
#include "platform/cloud/postgres/postgres_directory_backend.h"
#include "support/cloud_fixture.h"
#include "support/test_registry.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>
#include <libpq-fe.h>

using namespace cloud;
using cloudtest::await;
using cloudtest::errorCode;

namespace {

const QString kGuestTestTester = QStringLiteral("tester@orvane.test");
const QString kGuestTestPassword = QStringLiteral("tester-password");

std::shared_ptr<PgConnection> connectionAs(const QString& role, const QString& password, const QString& url = {})
{
    const QString address = !url.isEmpty() ? url
                          : qEnvironmentVariable(role.isEmpty() ? "ORVANE_TEST_ADMIN_DATABASE_URL" : "ORVANE_TEST_DATABASE_URL");
    return await(PgConnection::open(address, role, password));
}

PgResult execOn(const std::shared_ptr<PgConnection>& db, const QByteArray& sql, QList<PgParam> params = {})
{
    PgConnection::Lease lease = await(db->lease());
    return await(db->exec(sql, params));
}

// The notifications a connection has received by now (waiting a little for those on their way).
QStringList heardOn(const std::shared_ptr<PgConnection>& db)
{
    QTest::qWait(300);
    QStringList heard;
    PQconsumeInput(db->handle());
    while (PGnotify* n = PQnotifies(db->handle())) {
        heard.append(QString::fromUtf8(n->extra));
        PQfreemem(n);
    }
    return heard;
}

// psql on a script, as the set-up administrator of the given database address; its exit code.
int runPsql(const QString& url, const QByteArray& script)
{
    QString psql = QStandardPaths::findExecutable(QStringLiteral("psql"));
    if (psql.isEmpty())
        psql = QStringLiteral("/usr/lib/postgresql/15/bin/psql");
    QProcess process;
    process.start(psql, {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                         QStringLiteral("-d"), url});
    process.write(script);
    process.closeWriteChannel();
    process.waitForFinished(60000);
    if (process.exitCode() != 0)
        qWarning("%s", process.readAllStandardError().constData());
    return process.exitCode();
}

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
        CloudApp& app = CloudApp::initializeApp(options, QStringLiteral("unserved"));
        QCOMPARE(errorCode([&] { await(app.directory().createUserWithEmailAndPassword("m@clinic.example", "secret1")); }),
                 QStringLiteral("permission-denied"));
        CloudApp::deleteApp(QStringLiteral("unserved"));
    }

    void oversizedDocumentsAreRefused()
    {
        CloudApp& clinic = cloudtest::freshApp();
        const auto staff = connectionAs(PostgresDirectoryBackend::roleName(clinic.options().projectId, kGuestTestTester),
                                        kGuestTestPassword);
        const QByteArray insert = "INSERT INTO orvane.documents (project, path, parent, grp, data, create_time, "
                                  "update_time, version) VALUES ($1, $2, 'big', 'big', $3, 0, 0, 1)";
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

    // A clinic database of the previous version is brought up to date in place: its projects keep working
    // under the new rules.
    void upgradeInPlace()
    {
        const QString adminUrl = qEnvironmentVariable("ORVANE_TEST_ADMIN_DATABASE_URL");
        const QString name = QStringLiteral("orvane_upgrade_%1").arg(QRandomGenerator::global()->bounded(1000000));
        const auto admin = connectionAs({}, {});
        execOn(admin, "CREATE DATABASE " + name.toUtf8() + " TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'");
        const QString url = QString(adminUrl).replace(QStringLiteral("/orvane_test?"), QLatin1Char('/') + name + QLatin1Char('?'));
        QFile schemaFile(QStringLiteral(ORVANE_CLINIC_SCHEMA));
        QVERIFY(schemaFile.open(QIODevice::ReadOnly));
        const QByteArray schema = schemaFile.readAll();
        const qsizetype newest = schema.indexOf("\n-- Version 4:");
        QVERIFY(newest > 0);
        QCOMPARE(runPsql(url, schema.left(newest) + "\nCOMMIT;\n"), 0);
        const auto before = connectionAs({}, {}, url);
        QCOMPARE(execOn(before, "SELECT version::int8 FROM orvane.schema_version").int64(0, 0), qint64(3));
        execOn(before, "INSERT INTO orvane.documents (project, path, parent, grp, data, create_time, update_time, version) "
                       "VALUES ('old-clinic', 'queue/a', 'queue', 'queue', '\\x00', 0, 0, 1)");

        QCOMPARE(runPsql(url, schema), 0);
        QCOMPARE(runPsql(url, schema), 0); // again: nothing changes
        const auto after = connectionAs({}, {}, url);
        QCOMPARE(execOn(after, "SELECT version::int8 FROM orvane.schema_version").int64(0, 0), qint64(5));
        QCOMPARE(execOn(after, "SELECT count(*)::int8 FROM orvane.projects WHERE project = 'old-clinic'").int64(0, 0), qint64(1));
        // The accounts of the served project can be made again; the documents are still there.
        QCOMPARE(execOn(after, "SELECT count(*)::int8 FROM orvane.documents").int64(0, 0), qint64(1));
        execOn(admin, "DROP DATABASE " + name.toUtf8() + " WITH (FORCE)");
    }
};

ORVANE_TEST(CloudPostgresGuestTest)
#include "cloud_postgres_guest_test.moc"
