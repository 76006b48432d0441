#include "platform/cloud/cloud_app.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/local_places.h"
#include "services/visits/pending_save_service.h"
#include "support/test_registry.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <memory>

using platform::LocalOwner;
using services::PendingSaveService;
using services::PendingVisitSave;

namespace {

// One window: the clinic its cloud app is bound to and whoever is signed in; the clinic-day steps it ran.
struct JournalWindow {
    cloud::Database database;
    std::shared_ptr<std::optional<LocalOwner>> owner = std::make_shared<std::optional<LocalOwner>>();
    std::shared_ptr<QStringList> done = std::make_shared<QStringList>();

    std::unique_ptr<PendingSaveService> journal() const
    {
        const cloud::Database db = database;
        auto steps = [done = done](const cloud::Database&) {
            services::PendingSaveSteps s;
            s.updateQueueStatus = [done](QString entry, QString) -> QCoro::Task<void> {
                *done << entry;
                co_return;
            };
            s.recordVisitFee = [](services::VisitFeeRequest) -> QCoro::Task<void> { co_return; };
            s.bookFollowUp = [](services::FollowUpBookingRequest) -> QCoro::Task<void> { co_return; };
            return s;
        };
        return std::make_unique<PendingSaveService>(
            QString(), [db] { return db; }, steps, [owner = owner] { return *owner; });
    }
    void signIn(const QString& uid) { *owner = LocalOwner { database.projectId(), uid }; }
};

PendingVisitSave savedBy(const QString& projectId, const QString& uid, const QString& patient)
{
    PendingVisitSave save;
    save.projectId = projectId;
    save.patientId = patient;
    save.doctorId = QStringLiteral("doctor");
    save.collectorId = uid;
    save.queueEntryId = QStringLiteral("q-") + patient;
    save.completeSession = true;
    save.startedAt = QDateTime(QDate(2026, 3, 9), QTime(17, 30));
    return save;
}

QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList({ QStringLiteral("*.json") }, QDir::Files, QDir::Name);
}

} // namespace

// Visit saves left unfinished by two clinics and two accounts on one computer: each finished, and seen, only
// by a window of its own clinic signed in as the account that saved it.
class JournalOwnersTest : public QObject {
    Q_OBJECT
    int m_run = 0;
    JournalWindow m_medical;
    JournalWindow m_dental;

private slots:
    void init()
    {
        ++m_run;
        for (JournalWindow* window : { &m_medical, &m_dental }) {
            cloud::CloudOptions options;
            options.projectId = (window == &m_medical ? QStringLiteral("medical-") : QStringLiteral("dental-"))
                + QString::number(m_run);
            options.apiKey = options.appId = QStringLiteral("x");
            window->database = cloud::CloudApp::initializeApp(options, options.projectId).database();
            window->done->clear();
        }
    }
    void cleanup() { QDir(PendingSaveService::sharedFolder()).removeRecursively(); }

    void aSaveIsFinishedOnlyByItsAccountInItsClinic()
    {
        const QString medical = m_medical.database.projectId();
        const QString dental = m_dental.database.projectId();
        m_medical.signIn("doctor");
        QVERIFY(m_medical.journal()->record(savedBy(medical, "doctor", "p-doctor")));
        m_medical.signIn("admin");
        QVERIFY(m_medical.journal()->record(savedBy(medical, "admin", "p-admin")));
        m_dental.signIn("doctor");
        QVERIFY(m_dental.journal()->record(savedBy(dental, "doctor", "p-dental")));

        // The administrator's window finishes the administrator's save only, and sees no other.
        m_medical.signIn("admin");
        auto adminWindow = m_medical.journal();
        QCOMPARE(adminWindow->takeStock(), 1);
        QCOMPARE(testing_support::waitFor(adminWindow->replayPending()), 1);
        QCOMPARE(*m_medical.done, QStringList { "q-p-admin" });

        // The same window after the doctor signs in takes the doctor's stock.
        m_medical.signIn("doctor");
        QCOMPARE(testing_support::waitFor(adminWindow->replayPending()), 1);
        QCOMPARE(*m_medical.done, (QStringList { "q-p-admin", "q-p-doctor" }));

        // The dental clinic's doctor, whose account id is the same, is another person's journal.
        QVERIFY(
            !namesIn(QDir(platform::LocalPlaces::accountFolder({ dental, "doctor" })).filePath("pending_visit_saves"))
                 .isEmpty());
        m_dental.signIn("doctor");
        QCOMPARE(testing_support::waitFor(m_dental.journal()->replayPending()), 1);
        QCOMPARE(*m_dental.done, QStringList { "q-p-dental" });

        // Nobody signed in: nothing is written, listed or finished.
        m_medical.owner->reset();
        auto nobody = m_medical.journal();
        QVERIFY(!nobody->record(savedBy(medical, "", "p-nobody")) || nobody->folder().isEmpty());
        QCOMPARE(testing_support::waitFor(nobody->replayPending()), 0);
    }

    // Entries written before each account had its own folder are finished under their own clinic and account,
    // and an entry that names no clinic is kept where it was.
    void entriesOfTheSharedFolderMoveToTheirOwnAccount()
    {
        const QString medical = m_medical.database.projectId();
        const QString dental = m_dental.database.projectId();
        const QString shared = PendingSaveService::sharedFolder();
        QVERIFY(QDir().mkpath(shared));
        const auto put = [&shared](const QString& name, const PendingVisitSave& save) {
            QFile file(QDir(shared).filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(save.toJson());
        };
        put("p-doctor__new.json", savedBy(medical, "doctor", "p-doctor"));
        PendingVisitSave older = savedBy(medical, "doctor", "p-older");
        older.collectorId.reset(); // versions before the collector was kept: the doctor saved it
        put("p-older__new.json", older);
        put("p-dental__new.json", savedBy(dental, "doctor", "p-dental"));
        put("p-unknown__new.json", savedBy(QString(), "doctor", "p-unknown"));

        m_medical.signIn("admin");
        QCOMPARE(testing_support::waitFor(m_medical.journal()->replayPending()), 0);
        QCOMPARE(namesIn(shared).size(), 4);

        m_medical.signIn("doctor");
        QCOMPARE(testing_support::waitFor(m_medical.journal()->replayPending()), 2);
        QCOMPARE(*m_medical.done, (QStringList { "q-p-doctor", "q-p-older" }));
        QCOMPARE(namesIn(shared), (QStringList { "p-dental__new.json", "p-unknown__new.json" }));

        m_dental.signIn("doctor");
        QCOMPARE(testing_support::waitFor(m_dental.journal()->replayPending()), 1);
        QCOMPARE(namesIn(shared), QStringList { "p-unknown__new.json" });
    }
};

ORVANE_TEST(JournalOwnersTest)
#include "journal_owners_test.moc"
