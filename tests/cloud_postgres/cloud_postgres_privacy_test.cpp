#include "pg_test_connections.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/database.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/document_snapshot.h"
#include "platform/cloud/postgres/pg_connection.h"
#include "platform/cloud/postgres/postgres_directory_backend.h"
#include "platform/cloud/query.h"
#include "platform/cloud/query_snapshot.h"
#include "support/cloud_fixture.h"
#include "support/test_registry.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTest>

using namespace cloud;
using cloudtest::await;
using cloudtest::errorCode;

namespace {

const QString kPrivacyStaffPassword = QStringLiteral("secret1");

// A probe's two values: one the clinic stores, one it does not.
struct ProbeValues {
    QByteArray stored;
    QByteArray absent;
};

// What a statement answers: its failure's code, or its rows (one text column) and the rows it changed.
QString answerOf(const std::shared_ptr<PgConnection>& db, const QByteArray& sql, const QList<PgParam>& params)
{
    pgtest::execOn(db, "BEGIN");
    QString answer;
    const QString code = errorCode([&] {
        const PgResult r = pgtest::execOn(db, sql, params);
        QStringList rows;
        for (int i = 0; i < r.rows(); ++i)
            rows << (r.isNull(i, 0) ? QStringLiteral("null") : r.text(i, 0));
        answer = QString::number(r.rows()) + QLatin1Char(' ') + rows.join(QLatin1Char(','))
            + QStringLiteral(" changed ") + QString::number(r.affectedRows());
    });
    pgtest::execOn(db, "ROLLBACK");
    return code.isEmpty() ? answer : code;
}

} // namespace

// What a raw connection learns of documents its account may not read: nothing. Whatever it asks, the
// answer (its failure, its rows) is the same whether the value it probes for is stored or not.
class CloudPostgresPrivacyTest : public QObject {
    Q_OBJECT

    QString m_project;
    QHash<QString, std::shared_ptr<PgConnection>> m_callers;
    QHash<QString, ProbeValues> m_values;
    std::shared_ptr<PgConnection> m_admin;

    QByteArray ownerBytes(const QByteArray& sql)
    {
        const auto owner = pgtest::connectionAs({}, {});
        return pgtest::execOn(owner, sql, pgParams(PgParam::text(m_project))).bytes(0, 0);
    }

private slots:
    void initTestCase()
    {
        CloudApp& admin = cloudtest::freshApp(QStringLiteral("clinic"));
        m_project = admin.options().projectId;
        await(admin.database().doc("patients/p1").set({ { "fullName", "Rawa Aziz" }, { "phoneBare", "7501234567" } }));
        await(admin.database().doc("queue/q1").set({ { "status", "waiting" }, { "position", 1 } }));
        // A name many patients share: the server's statistics keep it among the common values.
        for (int i = 0; i < 20; ++i)
            await(admin.database().doc(QStringLiteral("patients/s%1").arg(i)).set({ { "fullName", "Sara Ali" } }));
        // The paired index of the day's queue, as the queue screen's query makes it.
        await(admin.database()
                  .collection("queue")
                  .where("status", Op::Eq, QStringLiteral("waiting"))
                  .orderBy("position")
                  .limit(5)
                  .get());

        const auto signIn = [&](const QString& email) {
            return pgtest::connectionAs(pgtest::accountRole(m_project, email), kPrivacyStaffPassword);
        };
        // Each caller's connection is opened before its record names no role or goes: an account whose
        // access ended cannot sign in any more, but a session it opened before may still be there.
        const auto addAccount = [&](const QString& email, const QString& role) {
            CloudApp& creator = cloudtest::freshSignedOutApp(QStringLiteral("account_creator"), m_project);
            const User user = await(creator.directory().createUserWithEmailAndPassword(email, kPrivacyStaffPassword));
            CloudApp::deleteApp(QStringLiteral("account_creator"));
            if (role == QLatin1String("none") || role.isEmpty())
                m_callers.insert(email, signIn(email));
            if (!role.isEmpty())
                await(admin.database()
                          .doc(QStringLiteral("users/") + user.uid)
                          .set({ { "email", email }, { "role", role } }));
            if (!m_callers.contains(email))
                m_callers.insert(email, signIn(email));
            return user.uid;
        };
        m_admin
            = pgtest::connectionAs(pgtest::accountRole(m_project, QStringLiteral("tester@orvane.test")),
                QStringLiteral("tester-password"));
        addAccount(QStringLiteral("lab@clinic.example"), QStringLiteral("lab"));
        addAccount(QStringLiteral("doctor@clinic.example"), QStringLiteral("doctor"));
        // The patient's portal login, named by her phone.
        {
            CloudApp& creator = cloudtest::freshSignedOutApp(QStringLiteral("account_creator"), m_project);
            await(creator.directory().createUserWithEmailAndPassword(
                QStringLiteral("7501234567@portal.orvane.local"), kPrivacyStaffPassword));
            CloudApp::deleteApp(QStringLiteral("account_creator"));
        }
        addAccount(QStringLiteral("none@clinic.example"), QStringLiteral("none"));
        addAccount(QStringLiteral("norole@clinic.example"), QString());
        const QString removed = addAccount(QStringLiteral("removed@clinic.example"), QStringLiteral("receptionist"));
        await(admin.database().doc(QStringLiteral("users/") + removed).remove());
        m_callers.insert(QStringLiteral("lab"), m_callers.take(QStringLiteral("lab@clinic.example")));
        m_callers.insert(QStringLiteral("doctor"), m_callers.take(QStringLiteral("doctor@clinic.example")));
        m_callers.insert(QStringLiteral("role none"), m_callers.take(QStringLiteral("none@clinic.example")));
        m_callers.insert(QStringLiteral("no users document"), m_callers.take(QStringLiteral("norole@clinic.example")));
        m_callers.insert(QStringLiteral("removed"), m_callers.take(QStringLiteral("removed@clinic.example")));
        // Another clinic's administrator, who reads everything of her own.
        CloudApp& other = cloudtest::freshApp(QStringLiteral("other clinic"));
        m_callers.insert(QStringLiteral("another clinic's administrator"),
            pgtest::connectionAs(
                pgtest::accountRole(other.options().projectId, QStringLiteral("tester@orvane.test")),
                QStringLiteral("tester-password")));
        // The whole clinic reads as the owner sees it, so the probes can compare against the real bytes.
        m_values.insert(QStringLiteral("path"), { "patients/p1", "patients/p0" });
        const QByteArray data
            = ownerBytes("SELECT data FROM orvane.documents WHERE project = $1 AND path = 'patients/p1'");
        m_values.insert(QStringLiteral("data"), { data, data + "\xff" });
        const QByteArray name = ownerBytes(
            "SELECT key FROM orvane.field_index WHERE project = $1 AND path = 'patients/p1' AND field = 'fullName'");
        m_values.insert(QStringLiteral("key"), { name.left(4), QByteArray(name.left(1)).append("Zz") });
        const QByteArray status = ownerBytes(
            "SELECT eq_key FROM orvane.pair_index WHERE project = $1 AND path = 'queue/q1' AND eq_field = 'status'");
        QVERIFY(!status.isEmpty());
        m_values.insert(QStringLiteral("pair"), { status, QByteArray(status.left(1)).append("done") });
        const QByteArray shared = ownerBytes(
            "SELECT key FROM orvane.field_index WHERE project = $1 AND path = 'patients/s0' AND field = 'fullName'");
        m_values.insert(QStringLiteral("shared name"), { shared, QByteArray(shared.left(1)).append("Zara Ali") });
        pgtest::execOn(pgtest::connectionAs({}, {}), "ANALYZE orvane.documents, orvane.field_index, orvane.pair_index");
    }

    void noAnswerTellsWhatIsStored_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("sql");
        // $1 the clinic, $2 the probed value.
        const QList<std::tuple<const char*, const char*, QByteArray>> probes {
            { "path range", "path",
                "SELECT path::text FROM orvane.documents WHERE project = $1 AND path >= $2::text AND path < $2::text "
                "|| '~'" },
            { "data comparison", "data",
                "SELECT path::text FROM orvane.documents WHERE project = $1 AND data = $2::bytea" },
            { "data order", "data",
                "SELECT count(*)::text FROM orvane.documents WHERE project = $1 AND path >= 'patients/' AND path < "
                "'patients0' "
                "AND data >= $2::bytea" },
            { "field index key range", "key",
                "SELECT path::text FROM orvane.field_index WHERE project = $1 AND field = 'fullName' AND key >= "
                "$2::bytea "
                "AND key < $2::bytea || '\\xff'::bytea" },
            { "paired index key", "pair",
                "SELECT path::text FROM orvane.pair_index WHERE project = $1 AND eq_key = $2::bytea" },
            { "count", "path", "SELECT count(*)::text FROM orvane.documents WHERE project = $1 AND path = $2::text" },
            { "exists", "path",
                "SELECT EXISTS (SELECT 1 FROM orvane.field_index WHERE project = $1 AND path = $2::text)::text" },
            // Callers cannot make tables of their own (no temporary tables either): a list of candidates.
            { "join with candidates", "path",
                "SELECT c.v FROM (VALUES ($2::text), ('patients/none')) AS c(v) JOIN orvane.documents d "
                "ON d.project = $1 AND d.path = c.v" },
            { "change", "path",
                "UPDATE orvane.documents SET version = version WHERE project = $1 AND path = $2::text" },
            { "removal", "path", "SELECT orvane.delete_documents($1, ARRAY[$2::text])::text" },
            { "new document", "path",
                "INSERT INTO orvane.documents (project, path, data, create_time, update_time, version) "
                "VALUES ($1, $2::text, '\\x0100', 0, 0, 1) ON CONFLICT DO NOTHING" },
            { "read by path", "path", "SELECT path::text FROM orvane.read_documents($1, ARRAY[$2::text])" },
        };
        for (const char* caller :
            { "lab", "role none", "no users document", "removed", "another clinic's administrator" }) {
            for (const auto& [name, value, sql] : probes)
                QTest::addRow("%s, %s", caller, name)
                    << QString::fromLatin1(caller) << QString::fromLatin1(value) << sql;
        }
    }
    void noAnswerTellsWhatIsStored()
    {
        QFETCH(QString, caller);
        QFETCH(QString, value);
        QFETCH(QByteArray, sql);
        const ProbeValues values = m_values.value(value);
        const PgParam project = PgParam::text(m_project);
        const auto probe = [&](const std::shared_ptr<PgConnection>& db, const QByteArray& probed) {
            const PgParam p
                = value == QLatin1String("path") ? PgParam::text(QString::fromUtf8(probed)) : PgParam::bytes(probed);
            return answerOf(db, sql, pgParams(project, p));
        };
        // The probe tells the two apart for whoever may read the clinic, or for a probe that writes the tables
        // themselves, their owner (clients write through the server's functions).
        const bool writesTables = sql.contains("UPDATE orvane.documents") || sql.contains("INSERT INTO orvane.documents");
        const auto reference = writesTables ? pgtest::connectionAs({}, {}) : m_admin;
        QVERIFY(probe(reference, values.stored) != probe(reference, values.absent));
        const auto db = m_callers.value(caller);
        QCOMPARE(probe(db, values.stored), probe(db, values.absent));
    }

    // Plans are made from statistics of every row: an estimate in a plan must not follow what is stored
    // either. (A database serving several clinics shares its statistics among their readers.)
    void noPlanTellsWhatIsStored_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("sql");
        const QList<std::tuple<const char*, const char*, QByteArray>> probes {
            { "name estimate", "shared name",
                "EXPLAIN (FORMAT JSON) SELECT 1 FROM orvane.field_index WHERE project = $1 AND field = 'fullName' "
                "AND key = $2::bytea" },
            { "name estimate in a change", "shared name",
                "EXPLAIN (FORMAT JSON) UPDATE orvane.documents SET version = version WHERE project = $1 AND path IN "
                "(SELECT path FROM orvane.field_index WHERE field = 'fullName' AND key = $2::bytea)" },
        };
        for (const char* caller : { "lab", "role none", "no users document", "removed" }) {
            for (const auto& [name, value, sql] : probes)
                QTest::addRow("%s, %s", caller, name)
                    << QString::fromLatin1(caller) << QString::fromLatin1(value) << sql;
        }
    }
    void noPlanTellsWhatIsStored() { noAnswerTellsWhatIsStored(); }

    // Whatever a client role may read of the server's catalogues and views names no account: not its address,
    // not the phone of a portal login, not a digest of either (role names were once made of such digests, and
    // ten million phone numbers are hashed in seconds).
    void noCatalogueNamesAnAccount_data()
    {
        QTest::addColumn<QString>("caller");
        for (const char* caller : { "lab", "doctor" })
            QTest::newRow(caller) << QString::fromLatin1(caller);
    }
    void noCatalogueNamesAnAccount()
    {
        QFETCH(QString, caller);
        QStringList needles;
        const PgResult accounts = pgtest::execOn(pgtest::connectionAs({}, {}),
            "SELECT project, email_key FROM orvane.accounts WHERE project = $1", pgParams(PgParam::text(m_project)));
        QVERIFY(accounts.rows() >= 6);
        const auto hex = [](const QString& text, QCryptographicHash::Algorithm algorithm) {
            return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), algorithm).toHex());
        };
        for (int i = 0; i < accounts.rows(); ++i) {
            const QString project = accounts.text(i, 0);
            const QString address = accounts.text(i, 1);
            needles << address;
            // A portal login's phone.
            const QString local = address.section(QLatin1Char('@'), 0, 0);
            if (QRegularExpression(QStringLiteral("^[0-9]{6,}$")).match(local).hasMatch())
                needles << local;
            for (const QString& form : { address, project + QChar(31) + address, project + address }) {
                needles << hex(form, QCryptographicHash::Sha256).left(40) << hex(form, QCryptographicHash::Md5)
                        << hex(form, QCryptographicHash::Sha1).left(40);
            }
        }
        QVERIFY(needles.contains(QStringLiteral("7501234567")));
        const auto db = m_callers.value(caller);
        const PgResult relations = pgtest::execOn(db,
            "SELECT c.oid::regclass::text FROM pg_catalog.pg_class c WHERE c.relkind IN ('r', 'v', 'm') "
            "AND c.relnamespace IN ('pg_catalog'::regnamespace, 'information_schema'::regnamespace) "
            "AND has_table_privilege(c.oid, 'SELECT') ORDER BY 1");
        QVERIFY(relations.rows() > 50);
        int read = 0;
        for (int i = 0; i < relations.rows(); ++i) {
            const QString relation = relations.text(i, 0);
            QString text;
            // A view that refuses (one over a function closed to the role) shows nothing.
            const QString code = errorCode([&] {
                text = pgtest::execOn(db, "SELECT coalesce(string_agg(t::text, E'\\n'), '') FROM " + relation.toUtf8() + " t")
                           .text(0, 0);
            });
            if (!code.isEmpty())
                continue;
            ++read;
            for (const QString& needle : std::as_const(needles))
                QVERIFY2(!text.contains(needle, Qt::CaseInsensitive), qPrintable(relation + QStringLiteral(" names ") + needle));
        }
        QVERIFY(read > 50);
    }

    // The public has no login on the clinic's database: the limited role that programs used before anyone signed
    // in (its password was in every program) signs in to nothing, so it reads no catalogue, table or plan.
    void thePublicHasNoLogin()
    {
        QVERIFY(!pgtest::signsIn(pgtest::guestLogin()));
        const PgResult role = pgtest::execOn(pgtest::connectionAs({}, {}),
            "SELECT rolcanlogin::text, (rolpassword IS NULL)::text FROM pg_authid WHERE rolname = $1",
            pgParams(PgParam::text(pgtest::guestLogin().role)));
        QCOMPARE(role.rows(), 1);
        QCOMPARE(role.text(0, 0), QStringLiteral("false"));
        QCOMPARE(role.text(0, 1), QStringLiteral("true"));
    }
};

ORVANE_TEST(CloudPostgresPrivacyTest)
#include "cloud_postgres_privacy_test.moc"
