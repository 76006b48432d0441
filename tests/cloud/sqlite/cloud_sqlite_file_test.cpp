#include "platform/cloud/cloud_app.h"
#include "platform/cloud/sqlite/sqlite_connection.h"
#include "platform/storage/app_folders.h"
#include "support/cloud_fixture.h"
#include "support/test_registry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <sqlite3.h>

using namespace cloud;
using cloudtest::await;
using cloudtest::errorCode;

namespace {

QString projectFile(const QString& project)
{
    return QDir(platform::AppFolders::applicationSupport()).filePath(QStringLiteral("cloud/%1.sqlite").arg(project));
}

// A word of the write-ahead log's index (the -shm file), in this computer's byte order.
quint32 shmWord(const QString& project, qint64 offset)
{
    QFile shm(projectFile(project) + QStringLiteral("-shm"));
    quint32 word = 0;
    if (shm.open(QIODevice::ReadOnly) && shm.seek(offset)) {
        const QByteArray bytes = shm.read(sizeof word);
        if (bytes.size() == sizeof word)
            std::memcpy(&word, bytes.constData(), sizeof word);
    }
    return word;
}

// Frames in the write-ahead log now (the index header's mxFrame).
quint32 logFrames(const QString& project)
{
    return shmWord(project, 16);
}

// Frames of the log already copied back into the file (nBackfill, first of the checkpoint information that
// follows the header's two copies).
quint32 copiedFrames(const QString& project)
{
    return shmWord(project, 96);
}

} // namespace

// The embedded backend's file: where it lives, what it keeps, and how it fails.
class CloudSqliteFileTest : public QObject {
    Q_OBJECT
private slots:
    void oneFilePerProjectCreatedOnFirstUse()
    {
        const QString project = cloudtest::freshProjectId();
        CloudApp& app = cloudtest::freshApp(CloudApp::defaultName(), project);
        QVERIFY(!QFile::exists(projectFile(project))); // initialising touches no file
        await(app.database().doc("a/b").set({{"n", 1}}));
        QVERIFY(QFile::exists(projectFile(project)));

        sqlite3* raw = nullptr;
        QCOMPARE(sqlite3_open(projectFile(project).toUtf8().constData(), &raw), SQLITE_OK);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(raw, "PRAGMA journal_mode", -1, &s, nullptr);
        QCOMPARE(sqlite3_step(s), SQLITE_ROW);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))), QByteArray("wal"));
        sqlite3_finalize(s);
        sqlite3_prepare_v2(raw, "PRAGMA user_version", -1, &s, nullptr);
        QCOMPARE(sqlite3_step(s), SQLITE_ROW);
        QCOMPARE(sqlite3_column_int(s, 0), cloud::SqliteConnection::schemaVersion);
        sqlite3_finalize(s);
        sqlite3_close(raw);
    }

    void secretsAreNotStoredInTheClear()
    {
        const QString project = cloudtest::freshProjectId();
        UserDirectory directory = cloudtest::freshApp(CloudApp::defaultName(), project).directory();
        await(directory.createUserWithEmailAndPassword("doc@clinic.example", "PlainSecret42"));
        const QString token = await(directory.getIdToken());
        CloudApp::deleteAllApps();
        QByteArray everything;
        for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
            QFile f(projectFile(project) + suffix);
            if (f.open(QIODevice::ReadOnly))
                everything += f.readAll();
        }
        QVERIFY(everything.contains("doc@clinic.example"));
        QVERIFY(everything.contains("$argon2id$"));
        QVERIFY(!everything.contains("PlainSecret42"));
        QVERIFY(!everything.contains(token.toUtf8()));
    }

    // Other users of this computer read nothing: the file, its log and its folder are the owner's, also
    // when an older version left them open to everyone.
    void filesAreTheOwnersOnly()
    {
        const QString project = cloudtest::freshProjectId();
        const auto ownerOnly = [&project] {
            QStringList open;
            for (const QString& path : {projectFile(project), projectFile(project) + QStringLiteral("-wal"),
                                        QFileInfo(projectFile(project)).absolutePath()}) {
                const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                                      | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                      | QFileDevice::WriteOther | QFileDevice::ExeOther;
                if (!QFileInfo::exists(path) || (QFile::permissions(path) & others))
                    open.append(path);
            }
            return open.join(QStringLiteral(", "));
        };
        await(cloudtest::freshApp(CloudApp::defaultName(), project).database().doc("a/b").set({{"n", 1}}));
        QCOMPARE(ownerOnly(), QString());

        CloudApp::deleteAllApps();
        const QFileDevice::Permissions everyone = QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                | QFileDevice::ReadGroup | QFileDevice::ReadOther;
        QFile::setPermissions(projectFile(project), everyone);
        QFile::setPermissions(QFileInfo(projectFile(project)).absolutePath(),
                              everyone | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther);
        await(cloudtest::freshApp(CloudApp::defaultName(), project).database().doc("a/c").set({{"n", 2}}));
        QCOMPARE(ownerOnly(), QString());
    }

    // A file of an earlier version gains the sign-in tokens and the change log's document paths in place,
    // its documents and accounts kept, and takes writes again.
    void previousVersionIsUpgradedInPlace()
    {
        const QString project = cloudtest::freshProjectId();
        CloudApp& app = cloudtest::freshApp(CloudApp::defaultName(), project);
        await(app.database().doc("a/b").set({{"n", 1}}));
        await(app.directory().createUserWithEmailAndPassword("doc@clinic.example", "secret1"));
        CloudApp::deleteAllApps();

        sqlite3* raw = nullptr;
        QCOMPARE(sqlite3_open(projectFile(project).toUtf8().constData(), &raw), SQLITE_OK);
        const char* earlier = "DROP TABLE sign_in_tokens; ALTER TABLE changes DROP COLUMN path; PRAGMA user_version=3;";
        QCOMPARE(sqlite3_exec(raw, earlier, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);

        CloudApp& reopened = cloudtest::freshApp(CloudApp::defaultName(), project);
        QCOMPARE(await(reopened.database().doc("a/b").get()).get("n"), std::optional<Value>(Value(qint64(1))));
        await(reopened.database().doc("a/b").update(ValueMap{{"n", 2}}));
        QCOMPARE(await(reopened.database().doc("a/b").get()).get("n"), std::optional<Value>(Value(qint64(2))));
        UserDirectory directory = reopened.directory();
        await(directory.signInWithEmailAndPassword("doc@clinic.example", "secret1"));
        const QString token = await(directory.issueSignInToken());
        await(directory.signOut());
        QCOMPARE(await(directory.signInWithSignInToken(token)).first.email, QStringLiteral("doc@clinic.example"));
    }

    void damagedFileFailsClearly()
    {
        const QString project = cloudtest::freshProjectId();
        QDir().mkpath(QFileInfo(projectFile(project)).absolutePath());
        QFile f(projectFile(project));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8192, 'x'));
        f.close();
        Database db = cloudtest::freshApp(CloudApp::defaultName(), project).database();
        QCOMPARE(errorCode([&] { await(db.doc("a/b").get()); }), QStringLiteral("data-loss"));
        QCOMPARE(errorCode([&] { await(db.doc("a/b").set({{"n", 1}})); }), QStringLiteral("data-loss"));
        QStringList errors;
        auto listener = db.collection("a").listen([](const QuerySnapshot&) {}, [&](const CloudError& e) { errors << e.code(); });
        QTRY_COMPARE(errors, QStringList{"data-loss"});
    }

    void lockedFileFailsWithUnavailableAndWritesNothing()
    {
        const QString project = cloudtest::freshProjectId();
        Database db = cloudtest::freshApp(CloudApp::defaultName(), project).database();
        await(db.doc("a/1").set({{"n", 1}}));

        sqlite3* other = nullptr;
        QCOMPARE(sqlite3_open(projectFile(project).toUtf8().constData(), &other), SQLITE_OK);
        QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        WriteBatch batch = db.batch();
        batch.set(db.doc("a/2"), {{"n", 2}});
        batch.update(db.doc("a/1"), ValueMap{{"n", 3}});
        QCOMPARE(errorCode([&] { await(batch.commit()); }), QStringLiteral("unavailable"));
        // Reading goes on while another process holds the write lock.
        QCOMPARE(await(db.doc("a/1").get()).get("n")->toInteger(), 1);
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        QVERIFY(!await(db.doc("a/2").get()).exists());
        await(db.doc("a/2").set({{"n", 2}}));
        QCOMPARE(await(db.collection("a").count()), 2);
    }

    // While windows keep the file open, the log is copied back into it in the background and starts
    // again from its beginning: it must not grow for as long as the clinic works.
    void logStartsAgainWhileTheFileIsOpen()
    {
        const QString project = cloudtest::freshProjectId();
        Database db = cloudtest::freshApp(CloudApp::defaultName(), project).database();
        const QString text(5000, QLatin1Char('x'));
        // Read after each batch: the copy runs beside the writes, and may start the log again before the last
        // batch when the writing is slow.
        quint32 most = 0;
        bool restarted = false;
        for (int b = 0; b < 10; ++b) {
            WriteBatch batch = db.batch();
            for (int i = 0; i < 450; ++i)
                batch.set(db.collection("notes").doc(QStringLiteral("n%1-%2").arg(b).arg(i)), {{"text", text}});
            await(batch.commit());
            const quint32 frames = logFrames(project);
            restarted = restarted || frames < most;
            most = std::max(most, frames);
        }
        QVERIFY2(most > 4096, qPrintable(QString::number(most)));
        // The copy runs on a thread of its own at a low priority, once a commit finds the log long; the log
        // starts again at the first write after the copy caught up with it. A copy that met a reader is
        // begun again by the next write.
        QElapsedTimer writing;
        writing.start();
        for (int i = 0; !restarted && writing.elapsed() < 60000; ++i) {
            await(db.doc("notes/small").set({{"n", i}}));
            const quint32 frames = logFrames(project);
            restarted = frames < most;
            most = std::max(most, frames);
            (void)QTest::qWaitFor([&] { return copiedFrames(project) >= frames; }, 1000);
        }
        QVERIFY(restarted);
    }
};

ORVANE_TEST(CloudSqliteFileTest)
#include "cloud_sqlite_file_test.moc"
