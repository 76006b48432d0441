#include "pg_test_connections.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/internal/server_session.h"
#include "platform/cloud/internal/value_codec.h"
#include "platform/cloud/listener.h"
#include "platform/cloud/postgres/pg_change_notice.h"
#include "platform/cloud/postgres/pg_connection.h"
#include "platform/cloud/postgres/postgres_database_backend.h"
#include "platform/cloud/postgres/postgres_directory_backend.h"
#include "platform/cloud/set_options.h"
#include "platform/cloud/write_batch.h"
#include "support/cloud_fixture.h"
#include "support/test_registry.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

using namespace cloud;
using cloudtest::await;

namespace {

const QString kChannelTester = QStringLiteral("tester@orvane.test");
const QString kChannelTesterPassword = QStringLiteral("tester-password");

// A raw connection of the project's test staff member (the account signInTester made).
std::shared_ptr<PgConnection> staffConnection(const QString& projectId)
{
    return pgtest::connectionAs(pgtest::accountRole(projectId, kChannelTester), kChannelTesterPassword);
}

bool listensTo(const std::shared_ptr<PgConnection>& db, const QString& projectId)
{
    const PgResult r = pgtest::execOn(db, "SELECT orvane.listen_changes($1)::int::int8", pgParams(PgParam::text(projectId)));
    return r.int64(0, 0) == 1;
}

struct HeardNotice {
    qint64 number = 0;
    QString kind;
    QStringList items; // paths
};

HeardNotice readNotice(const QString& payload)
{
    const QStringList parts = payload.split(QChar(30));
    HeardNotice notice{parts.value(0).toLongLong(), parts.value(1), {}};
    if (parts.size() > 2) {
        for (const QString& item : parts.at(2).split(QChar(31)))
            notice.items.append(item.section(QChar(29), 0, 0));
    }
    notice.items.sort();
    return notice;
}

QByteArray serverMessage(char type, const QByteArray& body)
{
    QByteArray message(1, type);
    char length[4];
    qToBigEndian<qint32>(qint32(body.size() + 4), length);
    message.append(length, 4);
    return message + body;
}

QByteArray serverSetting(const char* name, const char* value)
{
    QByteArray body(name);
    body.append('\0');
    body.append(value);
    body.append('\0');
    return serverMessage('S', body);
}

// A database server at a Unix socket that stalls its first connections: it never answers their sign-in, or
// answers it and then never their first statement. Later connections are closed at once.
class StallingServer : public QObject {
public:
    StallingServer(const QString& folder, bool answerSignIn, int stalling = 1)
        : m_answerSignIn(answerSignIn)
        , m_stalling(stalling)
    {
        connect(&m_server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* socket = m_server.nextPendingConnection()) {
                if (int(m_held.size()) >= m_stalling) {
                    socket->abort();
                    socket->deleteLater();
                    continue;
                }
                m_held.push_back(std::make_unique<Held>());
                Held* held = m_held.back().get();
                held->socket = socket;
                connect(socket, &QLocalSocket::readyRead, this, [this, held] { take(*held); });
                connect(socket, &QLocalSocket::disconnected, this, [held] { held->closed = true; });
                take(*held);
            }
        });
        m_server.listen(folder + QStringLiteral("/.s.PGSQL.5432"));
    }
    bool listening() const { return m_server.isListening(); }
    // Every connection it stalls waits for the answer it holds back.
    bool stalled() const
    {
        return int(m_held.size()) == m_stalling && std::all_of(m_held.cbegin(), m_held.cend(), [this](const auto& held) {
            return m_answerSignIn ? held->asked : held->signInSent;
        });
    }
    bool allClosed() const
    {
        return std::all_of(m_held.cbegin(), m_held.cend(), [](const auto& held) { return held->closed; });
    }

private:
    struct Held {
        QLocalSocket* socket = nullptr;
        QByteArray received;
        bool signInSent = false;
        bool asked = false;
        bool closed = false;
    };

    void take(Held& held)
    {
        held.received += held.socket->readAll();
        while (!held.signInSent && held.received.size() >= 8) {
            const qint32 length = qFromBigEndian<qint32>(held.received.constData());
            const qint32 code = qFromBigEndian<qint32>(held.received.constData() + 4);
            if (held.received.size() < length)
                return;
            held.received.remove(0, length);
            if (code == 80877103 || code == 80877104) {
                held.socket->write("N"); // no encryption on this socket
                continue;
            }
            held.signInSent = true;
            if (m_answerSignIn) {
                char key[8];
                qToBigEndian<qint32>(4242, key);
                qToBigEndian<qint32>(7, key + 4);
                held.socket->write(serverMessage('R', QByteArray(4, '\0')) + serverSetting("server_version", "15.0")
                    + serverSetting("client_encoding", "UTF8") + serverSetting("standard_conforming_strings", "on")
                    + serverSetting("integer_datetimes", "on") + serverMessage('K', QByteArray(key, 8))
                    + serverMessage('Z', "I"));
            }
            held.received.clear();
            return;
        }
        if (held.signInSent && !held.received.isEmpty())
            held.asked = true;
    }

    QLocalServer m_server;
    std::vector<std::unique_ptr<Held>> m_held;
    bool m_answerSignIn;
    int m_stalling;
};

} // namespace

// Change notifications of a clinic database: on the clinic's own secret channel, heard only by its
// signed-in staff (and the database's owner), saying which documents changed and numbered one after
// another, so that a client re-reads only what changed and notices what it missed.
class CloudPostgresChannelTest : public QObject {
    Q_OBJECT
private slots:
    void onlyTheClinicHearsItsChanges()
    {
        CloudApp& clinic = cloudtest::freshApp();
        const QString project = clinic.options().projectId;
        const QString otherProject = cloudtest::freshApp(QStringLiteral("other_clinic")).options().projectId;

        const auto staff = staffConnection(project);
        const auto otherStaff = staffConnection(otherProject);
        const auto owner = pgtest::connectionAs({}, {});
        QVERIFY(listensTo(staff, project));
        QVERIFY(!listensTo(otherStaff, project));
        QVERIFY(listensTo(owner, project));
        QVERIFY(!listensTo(owner, QStringLiteral("never-served")));
        // The channel of the earlier versions, which anyone could listen to, is silent.
        pgtest::execOn(otherStaff, "LISTEN orvane_changes");

        WriteBatch batch = clinic.database().batch();
        batch.set(clinic.database().doc("patients/p1"), {{"name", "Rawa"}});
        batch.set(clinic.database().doc("patients/p1/visits/v1"), {{"note", "x"}});
        await(batch.commit());

        const QStringList heard = pgtest::heardOn(staff);
        QCOMPARE(heard.size(), 1);
        const HeardNotice notice = readNotice(heard.first());
        QCOMPARE(notice.kind, QStringLiteral("d"));
        QCOMPARE(
            notice.items, (QStringList { QStringLiteral("patients/p1"), QStringLiteral("patients/p1/visits/v1") }));
        QCOMPARE(pgtest::heardOn(owner), heard);
        QCOMPARE(pgtest::heardOn(otherStaff), QStringList{});
        CloudApp::deleteApp(QStringLiteral("other_clinic"));
    }

    // A notification holds less than 8000 bytes: a commit whose paths would not fit names its
    // collections, and one whose collections would not fit says only that something changed. The
    // numbers go on one after another whatever the form.
    void largeCommitsNameLess_data()
    {
        QTest::addColumn<QString>("pathPattern");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("items");
        const QString padding(60, QLatin1Char('x'));
        QTest::newRow("paths") << QStringLiteral("queue/q%1") << "d" << QStringList{};
        QTest::newRow("collections") << QStringLiteral("queue/q%1") + padding << "c" << QStringList{"queue"};
        QTest::newRow("nothing") << QStringLiteral("patients/p%1") + padding + QStringLiteral("/visits/v") << "*"
                                 << QStringList{};
    }

    void largeCommitsNameLess()
    {
        QFETCH(QString, pathPattern);
        QFETCH(QString, kind);
        QFETCH(QStringList, items);
        CloudApp& clinic = cloudtest::freshApp();
        const auto staff = staffConnection(clinic.options().projectId);
        QVERIFY(listensTo(staff, clinic.options().projectId));

        await(clinic.database().doc("other/first").set({{"n", 1}}));
        WriteBatch batch = clinic.database().batch();
        QStringList paths;
        for (int i = 0; i < 150; ++i) {
            paths << pathPattern.arg(i, 3, 10, QLatin1Char('0'));
            batch.set(clinic.database().doc(paths.last()), {{"n", i}});
        }
        await(batch.commit());

        const QStringList heard = pgtest::heardOn(staff);
        QCOMPARE(heard.size(), 2);
        const HeardNotice first = readNotice(heard.first());
        const HeardNotice last = readNotice(heard.last());
        QCOMPARE(last.number, first.number + 1);
        QCOMPARE(last.kind, kind);
        if (kind == QLatin1String("d")) {
            paths.sort();
            QCOMPARE(last.items, paths);
        } else {
            QCOMPARE(last.items, items);
        }
        QVERIFY(heard.last().toUtf8().size() < 8000);
    }

    // An account that reads only some collections (a lab) hears of changes to those alone, on a channel
    // of its own with numbers of its own; a commit it reads nothing of takes none of its numbers.
    void aLabHearsOnlyWhatItReads()
    {
        CloudApp& admin = cloudtest::freshApp();
        const QString project = admin.options().projectId;
        const QString email = QStringLiteral("lab@clinic.example");
        const QString password = QStringLiteral("secret1");
        pgtest::addStaff(admin, email, password, QStringLiteral("lab"));
        const auto lab = pgtest::connectionAs(pgtest::accountRole(project, email), password);
        const auto staff = staffConnection(project);
        QVERIFY(listensTo(lab, project));
        QVERIFY(listensTo(staff, project));
        const QByteArray labChannel = pgtest::execOn(lab, "SELECT pg_listening_channels()").data(0, 0);
        QVERIFY(labChannel != pgtest::execOn(staff, "SELECT pg_listening_channels()").data(0, 0));

        await(admin.database().doc("patients/p1").set({{"name", "Rawa"}}));
        WriteBatch batch = admin.database().batch();
        batch.set(admin.database().doc("patients/p2"), {{"name", "Shilan"}});
        batch.set(admin.database().doc("patients/p2/visits/v1"), {{"note", "x"}});
        batch.set(admin.database().doc("lab_tests/t1"), {{"patientName", "Shilan"}});
        batch.set(admin.database().doc("payments/m1"), {{"amount", 1000}});
        await(batch.commit());
        await(admin.database().doc("lab_tests/t1").set({{"result", "ok"}}, SetOptions::merge()));
        await(admin.database().doc("patients/p1").remove());

        const QStringList heard = pgtest::heardOn(lab);
        QCOMPARE(heard.size(), 2);
        const HeardNotice first = readNotice(heard.first());
        const HeardNotice second = readNotice(heard.last());
        QCOMPARE(first.kind, QStringLiteral("d"));
        QCOMPARE(first.items, QStringList{QStringLiteral("lab_tests/t1")});
        QCOMPARE(second.number, first.number + 1);
        QCOMPARE(second.items, QStringList{QStringLiteral("lab_tests/t1")});

        const QStringList staffHeard = pgtest::heardOn(staff);
        QCOMPARE(staffHeard.size(), 4);
        QCOMPARE(readNotice(staffHeard.at(1)).items.size(), 4);
        QCOMPARE(readNotice(staffHeard.last()).items, QStringList{QStringLiteral("patients/p1")});
    }

    // A notice names what changed and listeners read it: what they show is what the server holds when they
    // read, here something else than the notice's statement wrote (changed behind the trigger in the same
    // transaction).
    void listenersShowWhatTheServerHolds()
    {
        CloudApp& writer = cloudtest::freshApp();
        const QString project = writer.options().projectId;
        CloudApp& reader = cloudtest::freshApp(QStringLiteral("reader"), project);
        await(writer.database().doc("patients/p1").set({{"name", "first"}}));
        await(writer.database().doc("patients/p2").set({{"name", "carried"}}));
        await(writer.database().doc("patients/p3").set({{"name", "removed"}}));
        await(writer.database().doc("other/behind").set({{"name", "behind"}}));

        QList<DocumentSnapshot> seen;
        auto listener = reader.database().doc("patients/p1").listen([&](const DocumentSnapshot& s) { seen << s; });
        QList<QuerySnapshot> lists;
        auto query = reader.database().collection("patients").listen([&](const QuerySnapshot& s) { lists << s; });
        QTRY_COMPARE(seen.size(), 1);
        QTRY_COMPARE(lists.size(), 1);
        // The change feed listens once another client's write reaches it through a notification.
        QVERIFY(pgtest::writeUntilHeard(
            [&](int n) {
                await(writer.database().doc("patients/p1").set({ { "name", "first" }, { "n", n } }));
            },
            [&] { return seen.size() >= 2; }));
        const qsizetype seenBefore = seen.size();
        const qsizetype listsBefore = lists.size();

        const auto owner = pgtest::connectionAs({}, {});
        const PgParam projectParam = PgParam::text(project);
        pgtest::execOn(owner, "BEGIN");
        pgtest::execOn(owner, "UPDATE orvane.documents SET data = (SELECT data FROM orvane.documents WHERE project = $1 "
                              "AND path = 'patients/p2'), version = version + 1000 WHERE project = $1 AND path = 'patients/p1'",
                       pgParams(projectParam));
        pgtest::execOn(owner, "DELETE FROM orvane.documents WHERE project = $1 AND path = 'patients/p3'",
                       pgParams(projectParam));
        pgtest::execOn(owner, "SET LOCAL session_replication_role = replica");
        pgtest::execOn(owner, "UPDATE orvane.documents SET data = (SELECT data FROM orvane.documents WHERE project = $1 "
                              "AND path = 'other/behind') WHERE project = $1 AND path = 'patients/p1'",
                       pgParams(projectParam));
        pgtest::execOn(owner, "COMMIT");

        QTRY_VERIFY_WITH_TIMEOUT(seen.size() > seenBefore, 3000);
        QCOMPARE(seen.last().get("name")->toString(), QStringLiteral("behind"));
        QTRY_VERIFY_WITH_TIMEOUT(lists.size() > listsBefore, 3000);
        QStringList names;
        for (const DocumentSnapshot& d : lists.last().docs())
            names << d.id() + QLatin1Char('=') + d.get("name")->toString();
        QCOMPARE(names, (QStringList { QStringLiteral("p1=behind"), QStringLiteral("p2=carried") }));

        // A notice of an earlier server that carried documents is taken as naming them only.
        const std::optional<PgChangeNotice> carrying = PgChangeNotice::parse("5\x1e"
                                                                             "D\x1e"
                                                                             "queue/a\x1d"
                                                                             "1\x1d"
                                                                             "0\x1d"
                                                                             "0\x1d"
                                                                             "AQA=\x1f"
                                                                             "queue/b");
        QVERIFY(carrying);
        QCOMPARE(carrying->changes.documents, (QSet<QString> { QStringLiteral("queue/a"), QStringLiteral("queue/b") }));
        QVERIFY(carrying->changes.carried.isEmpty());
        listener.reset();
        query.reset();
        CloudApp::deleteApp(QStringLiteral("reader"));
    }

    // What a client makes of a notification: which document listeners read again, and which collection
    // groups' queries run again. Anything it cannot read means "everything".
    void noticesTellWhatToReadAgain_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("document");
        QTest::addColumn<bool>("readAgain");
        QTest::addColumn<QString>("group");
        const QByteArray paths = "7\x1e" "d\x1e" "patients/p1\x1f" "patients/p1/visits/v1";
        QTest::newRow("named document") << paths << "patients/p1" << true << "patients";
        QTest::newRow("another document of its collection") << paths << "patients/p2" << false << "patients";
        QTest::newRow("document of a subcollection") << paths << "patients/p1/visits/v1" << true << "visits";
        QTest::newRow("collection named") << QByteArray("8\x1e" "c\x1e" "patients") << "patients/p2" << true << "patients";
        QTest::newRow("everything") << QByteArray("9\x1e*") << "queue/a" << true << "";
        QTest::newRow("unknown kind") << QByteArray("9\x1e" "z\x1e" "queue") << "queue/a" << true << "";
        QTest::newRow("no number") << QByteArray("d\x1e" "queue/a") << "queue/b" << true << "";
        QTest::newRow("moved is no change") << QByteArray("moved") << "queue/a" << false << "";
    }

    void noticesTellWhatToReadAgain()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QString, document);
        QFETCH(bool, readAgain);
        QFETCH(QString, group);
        const std::optional<PgChangeNotice> notice = PgChangeNotice::parse(payload);
        const QString collection = document.left(document.lastIndexOf(QLatin1Char('/')));
        QCOMPARE(!notice || notice->changes.mayHaveChanged(document, collection), readAgain);
        QCOMPARE(notice && notice->moved, payload == "moved");
        if (!group.isEmpty())
            QVERIFY(notice->changes.groups.contains(group));
    }

    // The change feed of a client listens as whoever is signed in: before sign-in it hears nothing, and
    // once a staff member signs in it hears the clinic's changes without waiting for a reconnection.
    void theFeedFollowsSignIn()
    {
        CloudApp& writer = cloudtest::freshApp();
        const QString project = writer.options().projectId;
        CloudApp& reader = cloudtest::freshSignedOutApp(QStringLiteral("reader"), project);
        // Nobody signed in on it: the program reads nothing, and its feed waits for a sign-in.
        QCOMPARE(cloudtest::errorCode([&] { await(reader.database().doc("clinic_settings/admin_bootstrap").get()); }),
                 QStringLiteral("unauthenticated"));
        cloudtest::signInTester(reader);

        QList<DocumentSnapshot> seen;
        auto listener = reader.database().doc("patients/p1").listen([&](const DocumentSnapshot& s) { seen << s; });
        QTRY_COMPARE(seen.size(), 1);
        await(writer.database().doc("patients/p1").set({{"name", "Rawa"}}));
        QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 2, 3000);
        QCOMPARE(seen.last().get("name")->toString(), QStringLiteral("Rawa"));
        listener.reset();
        CloudApp::deleteApp(QStringLiteral("reader"));
    }

    // A client that goes while its change feed still signs in, or still asks to hear the changes, or while the
    // connection of its statements is still being opened, takes those connections with it: nothing is left
    // waiting for an answer that may never come, and a statement waiting for its connection ends.
    void aFeedStillStartingGoesWithItsClient_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("stalling");
        QTest::newRow("signing in") << false << 1;
        QTest::newRow("asking to listen") << true << 1;
        QTest::newRow("the statements' connection signing in too") << false << 2;
    }
    void aFeedStillStartingGoesWithItsClient()
    {
        QFETCH(bool, signedIn);
        QFETCH(int, stalling);
        QTemporaryDir folder;
        StallingServer server(folder.path(), signedIn, stalling);
        QVERIFY(server.listening());
        // Someone is signed in on it: a program nobody is signed in on opens no connection at all.
        const auto session = std::make_shared<ServerSession>(CloudOptions{});
        session->signIn(ServerLogin{QStringLiteral("orvane_u_0000_1"), QStringLiteral("secret")});
        std::shared_ptr<PostgresDatabaseBackend> backend = PostgresDatabaseBackend::open(
            QStringLiteral("postgresql:///orvane_test?host=") + folder.path(), QStringLiteral("stalled"), session);
        // The first read starts the feed, then opens the connection of the statements (refused, or stalled
        // too).
        bool read = false;
        [](PostgresDatabaseBackend* client, bool* done) -> QCoro::Task<void> {
            try {
                co_await client->getDocument(QStringLiteral("patients/p1"));
            } catch (const CloudError&) {
            }
            *done = true;
        }(backend.get(), &read);
        QTRY_VERIFY((read || stalling > 1) && server.stalled());
        backend.reset();
        QTRY_VERIFY(server.allClosed());
        QTRY_VERIFY(read);
    }

    // Anyone may listen to a channel whose name they learnt: when a staff member's access ends, the
    // clinic's channel gets a new name. The old name says it moved and then falls silent; the clinic's
    // remaining staff listen again and keep seeing changes.
    void endedAccessMovesTheChannel_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("users document removed") << "removed";
        QTest::newRow("role emptied") << "";
        QTest::newRow("role none") << "none";
        QTest::newRow("role unknown") << "owner";
        QTest::newRow("role changed") << "receptionist";
        QTest::newRow("account deleted") << "deleted";
    }

    void endedAccessMovesTheChannel()
    {
        QFETCH(QString, ending);
        CloudApp& admin = cloudtest::freshApp();
        const QString project = admin.options().projectId;
        const QString email = QStringLiteral("leaving@clinic.example");
        const QString password = QStringLiteral("secret1");
        const QString uid = pgtest::addStaff(admin, email, password);
        CloudApp& remaining = cloudtest::freshApp(QStringLiteral("remaining"), project);

        // The leaving member learns the name through their own session and keeps it for a login of another clinic
        // (the public has none).
        const auto leaving = pgtest::connectionAs(pgtest::accountRole(project, email), password);
        QVERIFY(listensTo(leaving, project));
        const PgResult names = pgtest::execOn(leaving, "SELECT pg_listening_channels()");
        QCOMPARE(names.rows(), 1);
        const QByteArray oldName = names.data(0, 0);
        const auto outsider = staffConnection(cloudtest::freshApp(QStringLiteral("outsider")).options().projectId);
        pgtest::execOn(outsider, "LISTEN \"" + oldName + '"');

        QList<DocumentSnapshot> seen;
        auto listener = remaining.database().doc("patients/p1").listen([&](const DocumentSnapshot& s) { seen << s; });
        QTRY_COMPARE(seen.size(), 1);
        // The remaining client's feed listens once a write reaches it through a notification.
        QVERIFY(pgtest::writeUntilHeard(
            [&](int n) {
                await(admin.database().doc("patients/p1").set({ { "n", n } }));
            },
            [&] { return seen.size() >= 2; }));
        QVERIFY(!pgtest::heardOn(outsider).isEmpty()); // the name worked while access lasted

        if (ending == QLatin1String("removed")) {
            await(admin.database().doc(QStringLiteral("users/") + uid).remove());
        } else if (ending == QLatin1String("deleted")) {
            CloudApp& leaver = cloudtest::freshSignedOutApp(QStringLiteral("leaver"), project);
            await(leaver.directory().signInWithEmailAndPassword(email, password));
            await(leaver.directory().deleteCurrentUser());
            CloudApp::deleteApp(QStringLiteral("leaver"));
        } else {
            await(admin.database().doc(QStringLiteral("users/") + uid).set({{"email", email}, {"role", ending}}));
        }
        const QStringList lastHeard = pgtest::heardOn(outsider);
        QVERIFY(!lastHeard.isEmpty());
        QCOMPARE(lastHeard.last(), QStringLiteral("moved"));

        // The first write may reach the remaining client through its reading everything once it listens
        // again; the second, made after that, only through the new name.
        for (const QString& name : {QStringLiteral("Rawa"), QStringLiteral("Shilan")}) {
            await(admin.database().doc("patients/p1").set({{"name", name}}));
            QTRY_COMPARE_WITH_TIMEOUT(seen.last().get("name").value_or(Value()).toString(), name, 10000);
        }
        QCOMPARE(pgtest::heardOn(outsider), QStringList{});
        listener.reset();
        CloudApp::deleteApp(QStringLiteral("remaining"));
        CloudApp::deleteApp(QStringLiteral("outsider"));
    }

    // Whoever hears a channel can send on it (a staff member learns its name once listening). A forged
    // notice, whatever it claims (a document with a version of its own, a removal, a path never written, a
    // number out of turn), is a hint: the listening window reads what it names, once, and shows what the
    // server holds.
    void aForgedNoticeShowsOnlyWhatIsStored_data()
    {
        QTest::addColumn<QString>("forgerRole");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("forgery");
        QTest::newRow("a patient's document, by reception") << "receptionist"
                                                            << "patients/p1"
                                                            << "document";
        QTest::newRow("a patient removed, by a doctor") << "doctor"
                                                        << "patients/p1"
                                                        << "removal";
        QTest::newRow("pricing, by reception") << "receptionist"
                                               << "clinic_settings/pricing"
                                               << "document";
        QTest::newRow("a lab test, by a lab") << "lab"
                                              << "lab_tests/t1"
                                              << "document";
        QTest::newRow("a document never written, by reception") << "receptionist"
                                                                << "patients/ghost"
                                                                << "document";
        QTest::newRow("a number out of turn, by reception") << "receptionist"
                                                            << "patients/p1"
                                                            << "number";
    }

    void aForgedNoticeShowsOnlyWhatIsStored()
    {
        QFETCH(QString, forgerRole);
        QFETCH(QString, path);
        QFETCH(QString, forgery);
        CloudApp& admin = cloudtest::freshApp();
        const QString project = admin.options().projectId;
        const QString email = QStringLiteral("forger@clinic.example");
        const QString password = QStringLiteral("secret1");
        pgtest::addStaff(admin, email, password, forgerRole);
        const bool lab = forgerRole == QLatin1String("lab");
        const bool stored = path != QLatin1String("patients/ghost");
        const QString marker = lab ? QStringLiteral("lab_tests/marker") : QStringLiteral("patients/marker");
        if (stored)
            await(admin.database().doc(path).set({ { "role", "real" } }));

        // The listening window: one of the forger's own audience (another lab account for a lab).
        CloudApp& reader = cloudtest::freshSignedOutApp(QStringLiteral("reader"), project);
        if (lab) {
            pgtest::addStaff(admin, QStringLiteral("lab2@clinic.example"), password, forgerRole);
            await(reader.directory().signInWithEmailAndPassword(QStringLiteral("lab2@clinic.example"), password));
        } else {
            cloudtest::signInTester(reader);
        }
        QList<DocumentSnapshot> seen;
        auto listener = reader.database().doc(path).listen([&](const DocumentSnapshot& s) { seen << s; });
        QList<DocumentSnapshot> marks;
        auto markListener = reader.database().doc(marker).listen([&](const DocumentSnapshot& s) { marks << s; });
        QTRY_COMPARE(seen.size(), 1);
        QTRY_COMPARE(marks.size(), 1);
        // The change feed listens once a write reaches it through a notification; the marker's last write
        // heard, nothing of the ones before it is still on its way.
        int lastMark = 0;
        const auto heardLastMark = [&] {
            return marks.size() >= 2 && marks.last().get("n").value_or(Value()).toInteger() == lastMark;
        };
        QVERIFY(pgtest::writeUntilHeard(
            [&](int n) {
                lastMark = n;
                await(admin.database().doc(marker).set({ { "n", n } }));
            },
            [&] { return marks.size() >= 2; }));
        QTRY_VERIFY(heardLastMark());
        // What a write of the marker heard by the reader costs, for the count below: the least of a few, as a
        // read the reader began for an earlier write may come in one of them.
        quint64 markCost = std::numeric_limits<quint64>::max();
        for (int n = 50; n < 53; ++n) {
            const quint64 beforeMark = PgConnection::exchanges();
            lastMark = n;
            await(admin.database().doc(marker).set({ { "n", lastMark } }));
            QTRY_VERIFY(heardLastMark());
            markCost = std::min(markCost, PgConnection::exchanges() - beforeMark);
        }

        // The forger learns its channel's name and the next number (here the test tells it, and makes room
        // for it, so that the next real notice does not look like a repeat and read everything).
        const auto forger = pgtest::connectionAs(pgtest::accountRole(project, email), password);
        QVERIFY(listensTo(forger, project));
        const QByteArray channel = pgtest::execOn(forger, "SELECT pg_listening_channels()").data(0, 0);
        const auto owner = pgtest::connectionAs({}, {});
        const PgParam audience = PgParam::text(lab ? forgerRole : QStringLiteral("*"));
        const qint64 number = pgtest::execOn(owner,
            "UPDATE orvane.change_channels SET last_change = last_change + 1 "
            "WHERE project = $1 AND audience = $2 RETURNING last_change",
            pgParams(PgParam::text(project), audience))
                                  .int64(0, 0);
        const ValueMap forgedDocument { { "role", "forged" } };
        QByteArray payload;
        if (forgery == QLatin1String("number"))
            payload = QByteArray::number(number + 40)
                + "\x1e"
                  "d\x1e"
                + path.toUtf8();
        else if (forgery == QLatin1String("removal"))
            payload = QByteArray::number(number)
                + "\x1e"
                  "D\x1e"
                + path.toUtf8();
        else
            payload = QByteArray::number(number)
                + "\x1e"
                  "D\x1e"
                + path.toUtf8()
                + "\x1d"
                  "999\x1d"
                  "0\x1d"
                  "0\x1d"
                + ValueCodec::encodeDocument(forgedDocument).toBase64();
        const QByteArray notify = "SELECT pg_notify($1, $2)";
        pgtest::execOn(forger, notify, pgParams(PgParam::text(QStringLiteral("nobody")), PgParam::text(QString()))); // prepared
        const qsizetype seenBefore = seen.size();
        const quint64 exchangesBefore = PgConnection::exchanges();
        pgtest::execOn(forger, notify,
            pgParams(PgParam::text(QString::fromUtf8(channel)), PgParam::text(QString::fromUtf8(payload))));
        // The reader reads for the notice; then a real write of the marker, heard after it, closes the count.
        const auto readsSince = [&] { return PgConnection::exchanges() - exchangesBefore - 1; }; // less the forger's own
        QTRY_VERIFY(readsSince() >= 1);
        lastMark = 100;
        await(admin.database().doc(marker).set({ { "n", lastMark } }));
        QTRY_VERIFY_WITH_TIMEOUT(heardLastMark(), 5000);
        // One read of what it names (both listeners' for a number out of turn), and nothing but what is stored.
        const quint64 reads = readsSince() - markCost;
        QVERIFY2(reads >= 1 && reads <= 2, qPrintable(QString::number(reads)));
        QVERIFY(seen.size() - seenBefore <= 1);
        for (const DocumentSnapshot& s : seen) {
            QCOMPARE(s.exists(), stored);
            if (stored)
                QCOMPARE(s.get("role").value_or(Value()).toString(), QStringLiteral("real"));
        }
        listener.reset();
        markListener.reset();
        CloudApp::deleteApp(QStringLiteral("reader"));
    }

    // A document changed without its notification reaching the client (here: written behind the
    // trigger, with a number taken for it) is read again once a later notification shows the skipped
    // number, though that notification names another document.
    void aSkippedNumberRereadsEverything()
    {
        CloudApp& writer = cloudtest::freshApp();
        const QString project = writer.options().projectId;
        CloudApp& reader = cloudtest::freshApp(QStringLiteral("reader"), project);
        await(writer.database().doc("patients/p1").set({{"name", "Rawa"}}));
        await(writer.database().doc("patients/p2").set({{"name", "Shilan"}}));

        QList<DocumentSnapshot> seen;
        auto listener = reader.database().doc("patients/p1").listen([&](const DocumentSnapshot& s) { seen << s; });
        QTRY_COMPARE(seen.size(), 1);
        // The change feed listens once another client's write reaches it through a notification.
        QList<DocumentSnapshot> warmUp;
        auto warmUpListener = reader.database().doc("other/warm-up").listen(
            [&](const DocumentSnapshot& s) { warmUp << s; });
        QTRY_COMPARE(warmUp.size(), 1);
        QVERIFY(pgtest::writeUntilHeard(
            [&](int n) {
                await(writer.database().doc("other/warm-up").set({ { "n", n } }));
            },
            [&] { return warmUp.size() >= 2; }));
        QCOMPARE(seen.size(), 1);

        const auto owner = pgtest::connectionAs({}, {});
        pgtest::execOn(owner, "SET session_replication_role = replica");
        pgtest::execOn(owner, "UPDATE orvane.documents SET data = (SELECT data FROM orvane.documents WHERE project = $1 "
                              "AND path = 'patients/p2'), version = version + 1000 WHERE project = $1 AND path = 'patients/p1'",
                       pgParams(PgParam::text(project)));
        pgtest::execOn(owner, "UPDATE orvane.change_channels SET last_change = last_change + 1 WHERE project = $1",
                       pgParams(PgParam::text(project)));
        await(writer.database().doc("other/x").set({{"n", 2}}));

        QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 2, 3000);
        QCOMPARE(seen.last().get("name")->toString(), QStringLiteral("Shilan"));
        listener.reset();
        CloudApp::deleteApp(QStringLiteral("reader"));
    }
};

ORVANE_TEST(CloudPostgresChannelTest)
#include "cloud_postgres_channel_test.moc"
