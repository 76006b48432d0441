/*
 * Checks that learned dictionary lines stay with one signed-in account in one clinic. SignedIn
 * plays the window's session: a DictionaryService is built on its source(), so switching the owner
 * changes whose lines that same service offers and which file it uses. The tests follow lines from
 * learning through memory, disk, backup and restore, and then through the shared file, which is
 * claimed by an account or removed by clear. init gives each run its own clinic ids, and cleanup
 * removes the shared file, whose path does not vary.
 */
#include "platform/cloud/value.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/local_places.h"
#include "services/visits/dictionary_service.h"
#include "support/test_registry.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <memory>

using platform::LocalOwner;
using services::DictionaryService;

namespace {

QStringList textsOf(const QList<models::DictionaryEntry>& entries)
{
    QStringList texts;
    for (const models::DictionaryEntry& e : entries)
        texts << e.text;
    return texts;
}

// Who is signed in to which clinic, as a window would see it; tests switch it like a sign-out and sign-in.
struct SignedIn {
    // Held through a shared pointer so that functions handed out by source() see later switches;
    // it starts with nobody signed in.
    std::shared_ptr<std::optional<LocalOwner>> owner = std::make_shared<std::optional<LocalOwner>>();
    DictionaryService::OwnerSource source() const
    {
        // The capture copies the pointer, so the source stays usable even after this object is
        // gone, and each call reads the current owner, or nullopt after out().
        return [owner = owner] { return *owner; };
    }
    // Each test has clinics of its own: the data folder is the test class's.
    int run = 0;
    void as(const QString& projectId, const QString& uid)
    {
        *owner = LocalOwner { projectId + QLatin1Char('-') + QString::number(run), uid };
    }
    void out() { owner->reset(); }
};

const QString kNotes = QStringLiteral("note");

} // namespace

// The learned lines of two clinics and two accounts on one computer: each person's only, in their clinic only.
class DictionaryOwnersTest : public QObject {
    Q_OBJECT
    int m_case = 0;

    QString sharedPath() const
    {
        return QDir(platform::AppFolders::applicationSupport()).filePath(QStringLiteral("dictionary.json"));
    }
    void writeShared(const QByteArray& bytes)
    {
        QFile file(sharedPath());
        // QVERIFY leaves just this helper on failure; the calling test is marked failed but runs
        // on.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

private slots:
    // QTest calls this before each data row as well, so rows do not find one another's lines: in
    // run 3 the clinic is "medical-demo-3".
    void init() { ++m_case; }
    void cleanup() { QFile::remove(sharedPath()); }

    // The doctor of the medical clinic, its administrator, and the same two accounts' ids in the dental clinic.
    void linesAreOfferedOnlyToTheirAccountInTheirClinic_data()
    {
        QTest::addColumn<QString>("projectId");
        QTest::addColumn<QString>("uid");
        QTest::addColumn<bool>("offered");
        QTest::newRow("the doctor who wrote them") << "medical-demo"
                                                   << "doctor" << true;
        QTest::newRow("the administrator of that clinic") << "medical-demo"
                                                          << "admin" << false;
        QTest::newRow("the same account id in another clinic") << "dental-demo"
                                                               << "doctor" << false;
        QTest::newRow("another account in another clinic") << "dental-demo"
                                                           << "admin" << false;
    }
    void linesAreOfferedOnlyToTheirAccountInTheirClinic()
    {
        QFETCH(QString, projectId);
        QFETCH(QString, uid);
        QFETCH(bool, offered);
        SignedIn window;
        window.run = m_case;
        DictionaryService dictionary(window.source());
        window.as("medical-demo", "doctor");
        // The doctor teaches the lines in each row; the row's account then takes over the same
        // window.
        testing_support::waitFor(dictionary.learn(kNotes, "Headache, BP check requested.\nRoutine check, all normal."));
        QCOMPARE(dictionary.suggest(kNotes, "head").size(), 1);

        // The same window after a sign-out and a sign-in: the lines in memory are not offered either.
        window.as(projectId, uid);
        const QStringList expected = offered ? QStringList { "Headache, BP check requested." } : QStringList {};
        QCOMPARE(textsOf(dictionary.suggest(kNotes, "head")), expected);
        testing_support::waitFor(dictionary.load());
        QCOMPARE(textsOf(dictionary.suggest(kNotes, "head")), expected);
        QCOMPARE(dictionary.topFor(kNotes, 10).size(), offered ? 2 : 0);
        QCOMPARE(dictionary.paperIds().isEmpty(), !offered);

        // A window started afterwards reads the same from disk.
        DictionaryService next(window.source());
        testing_support::waitFor(next.load());
        QCOMPARE(textsOf(next.suggest(kNotes, "head")), expected);

        window.out();
        QVERIFY(next.suggest(kNotes, "head").isEmpty());
        // Without a signed-in account there is no path at all, so callers must test it before
        // dereferencing.
        QVERIFY(!next.filePath());
    }

    void eachAccountsFileLivesInItsOwnPlace()
    {
        SignedIn window;
        window.run = m_case;
        DictionaryService dictionary(window.source());
        window.as("medical-demo", "doctor");
        testing_support::waitFor(dictionary.learnLine(kNotes, "Cough for 3 days. Chest clear."));
        const QString path = *dictionary.filePath();
        // The first star goes through the shared pointer and the second through the optional,
        // which needs somebody signed in.
        QCOMPARE(path, QDir(platform::LocalPlaces::accountFolder(**window.owner)).filePath("dictionary.json"));
        QVERIFY(QFile::exists(path));
        QVERIFY(!QFile::exists(sharedPath()));
        window.as("dental-demo", "doctor");
        // The path follows the current owner at once, with no load() in between.
        QVERIFY(*dictionary.filePath() != path);
    }

    // A backup is one account's lines, and restoring it gives that account the same lines and no one else any.
    void backupAndRestoreRoundTripPerAccount()
    {
        SignedIn window;
        window.run = m_case;
        DictionaryService dictionary(window.source());
        window.as("medical-demo", "doctor");
        // Three lines but two entries: the repeated one counts as two uses.
        testing_support::waitFor(dictionary.learn(kNotes, "Paracetamol 500 mg\nParacetamol 500 mg\nRest and fluids"));
        const QString backup = dictionary.toBackup();
        window.as("medical-demo", "admin");
        testing_support::waitFor(dictionary.learnLine(kNotes, "Recall in six months"));
        QVERIFY(!dictionary.toBackup().contains("Paracetamol"));

        window.as("medical-demo", "doctor");
        // Emptying the account first means that the lines found below must have come from the
        // backup.
        dictionary.clear();
        QVERIFY(dictionary.entriesFor(kNotes).isEmpty());
        QCOMPARE(testing_support::waitFor(dictionary.restore(backup, true)), std::optional<int>(2));
        QCOMPARE(textsOf(dictionary.topFor(kNotes, 10)), (QStringList { "Paracetamol 500 mg", "Rest and fluids" }));
        QCOMPARE(dictionary.topFor(kNotes, 1).first().uses, 2);

        window.as("medical-demo", "admin");
        // A new service has nothing in memory, so this reads what the restore left on disk for the
        // administrator.
        DictionaryService adminWindow(window.source());
        testing_support::waitFor(adminWindow.load());
        QCOMPARE(textsOf(adminWindow.entriesFor(kNotes)), QStringList { "Recall in six months" });
    }

    // The file of versions before is offered to nobody until someone takes it as their own.
    void theSharedFileIsOfferedToNobodyUntilClaimed()
    {
        // Two papers with one line each, which is why claiming reports 2 further down.
        writeShared(R"({"version":1,"savedAt":"2026-01-01T10:00:00","entries":{"note":[)"
                    R"({"text":"Headache, BP check requested.","uses":3,"lastUsed":"2026-01-01T10:00:00"}],)"
                    R"("medicine":[{"text":"Paracetamol — 500 mg tab","uses":1,"lastUsed":"2026-01-01T10:00:00"}]}})");
        SignedIn window;
        window.run = m_case;
        DictionaryService dictionary(window.source());
        for (const auto& [project, uid] : { std::pair { "medical-demo", "doctor" }, { "medical-demo", "admin" },
                 { "dental-demo", "doctor" }, { "dental-demo", "admin" } }) {
            window.as(project, uid);
            testing_support::waitFor(dictionary.load());
            QVERIFY(dictionary.suggest(kNotes, "head").isEmpty());
            QVERIFY(dictionary.paperIds().isEmpty());
            // The path is given even though the lines are not, which is how a window can tell that
            // there is something to claim.
            QVERIFY(dictionary.sharedFilePath());
        }

        // Nobody takes it for someone else, whatever their role: only the signed-in account, for itself.
        window.as("dental-demo", "admin");
        try {
            // The signed-in id here is "admin", so naming "doctor" must be refused; reaching QFAIL
            // means the claim went through. The catch, unlike the macro used below, lets the error
            // code be checked.
            testing_support::waitFor(dictionary.claimShared("doctor"));
            QFAIL("an account took the shared lines for another one");
        } catch (const cloud::CloudError& e) {
            QCOMPARE(e.code(), QStringLiteral("permission-denied"));
        }
        window.out();
        QVERIFY_THROWS_EXCEPTION(cloud::CloudError, testing_support::waitFor(dictionary.claimShared("doctor")));
        // Neither refused claim may have used up the file.
        QVERIFY(QFile::exists(sharedPath()));

        window.as("medical-demo", "doctor");
        QCOMPARE(testing_support::waitFor(dictionary.claimShared("doctor")), std::optional<int>(2));
        QCOMPARE(textsOf(dictionary.suggest(kNotes, "head")), QStringList { "Headache, BP check requested." });
        // A claim moves the lines: with the file gone, no second account can take them as well.
        QVERIFY(!QFile::exists(sharedPath()));
        QVERIFY(!dictionary.sharedFilePath());

        window.as("dental-demo", "admin");
        QVERIFY(dictionary.suggest("medicine", "para").isEmpty());
    }

    void clearAllRemovesTheSharedFile()
    {
        writeShared(R"({"version":1,"entries":{"note":[{"text":"Chest clear","uses":1}]}})");
        SignedIn window;
        window.run = m_case;
        window.as("dental-demo", "admin");
        DictionaryService dictionary(window.source());
        testing_support::waitFor(dictionary.learnLine(kNotes, "Scaling done"));
        // clear() is not awaited, so the shared file has to be gone by the time it returns.
        dictionary.clear();
        QVERIFY(!QFile::exists(sharedPath()));
        QVERIFY(dictionary.entriesFor(kNotes).isEmpty());
        window.as("medical-demo", "doctor");
        QVERIFY(dictionary.suggest(kNotes, "chest").isEmpty());
    }
};

ORVANE_TEST(DictionaryOwnersTest)
#include "dictionary_owners_test.moc"
