#include "controllers/visit_editor_controller.h"
#include "l10n/app_strings.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/storage/app_folders.h"
#include "services/lab/lab_test_service.h"
#include "services/money/pricing_service.h"
#include "services/visits/dictionary_service.h"
#include "services/visits/pending_save_service.h"
#include "services/visits/visit_service.h"
#include "support/staff_accounts.h"
#include "support/test_registry.h"
#include "support/wait_for.h"
#include "utils/clock.h"

#include <QDir>
#include <QFile>
#include <QTest>

using controllers::VisitBlock;
using controllers::VisitEditorController;
using controllers::VisitSaveOutcome;

Q_DECLARE_METATYPE(controllers::VisitSaveOutcome)

namespace {

const QDateTime kSaveDay(QDate(2026, 3, 9), QTime(10, 0));

models::PaperType savePaper(const QString& id)
{
    for (const models::PaperType& p : models::builtInPapers(false, true)) {
        if (p.id == id)
            return p;
    }
    return models::paperFor(models::VisitItemType::other, { {}, id, {} });
}

} // namespace

// The save's failure table: each step failing once, on a clinic with a queue entry, a fee, a follow-up, a
// drawing and a lab order. Whatever failed, the journal and a later replay (or the next save) end with the
// visit, its fee and its follow-up written exactly once.
class VisitEditorSaveTest : public QObject {
    Q_OBJECT
    cloud::Database m_db;
    QString m_folder;
    QString m_fail;
    int m_uploads = 0;
    std::unique_ptr<services::PendingSaveService> m_journal;
    std::unique_ptr<services::DictionaryService> m_dictionary;
    l10n::AppStringsEn m_strings;

    std::unique_ptr<services::PendingSaveService> makeJournal(const QString& folder)
    {
        const cloud::Database db = m_db;
        auto steps = [this](const cloud::Database& database) {
            const services::PendingSaveSteps real = services::PendingSaveSteps::forDatabase(database);
            services::PendingSaveSteps s = real;
            s.updateQueueStatus = [this, real](QString entry, QString status) -> QCoro::Task<void> {
                if (m_fail == "queue")
                    throw std::runtime_error("queue down");
                co_await real.updateQueueStatus(entry, status);
            };
            s.recordVisitFee = [this, real](QString entry, QString name, QString uid, QDate day) -> QCoro::Task<void> {
                if (m_fail == "fee")
                    throw std::runtime_error("fee down");
                co_await real.recordVisitFee(entry, name, uid, day);
                if (m_fail == "lab order") // every write after the journalled steps fails
                    m_db.setSimulatedWriteFailure(QStringLiteral("unavailable"));
            };
            s.bookFollowUp = [this, real](services::FollowUpBookingRequest r) -> QCoro::Task<void> {
                if (m_fail == "follow-up")
                    throw std::runtime_error("booking down");
                co_await real.bookFollowUp(r);
            };
            return s;
        };
        return std::make_unique<services::PendingSaveService>(
            folder, [db] { return db; }, steps);
    }

    std::unique_ptr<VisitEditorController> makeEditor()
    {
        auto editor = std::make_unique<VisitEditorController>("doc", "p1", "Rana", QStringLiteral("q1"));
        services::VisitStoreHooks hooks;
        hooks.uploadDrawing = [this](QByteArray, QString base, QString) -> QCoro::Task<std::optional<QString>> {
            ++m_uploads;
            if (m_fail == "upload")
                co_return std::nullopt;
            co_return QStringLiteral("https://img.test/") + base + QStringLiteral(".png");
        };
        controllers::VisitEditorBackends backends;
        backends.database = m_db;
        backends.journal = m_journal.get();
        backends.dictionary = m_dictionary.get();
        backends.visitStore = [hooks](cloud::Database db) { return services::VisitService(db, hooks); };
        editor->setBackends(backends);
        return editor;
    }

    void write(VisitEditorController& editor)
    {
        editor.addPaper(savePaper("note"))->setText("Cough for a week");
        VisitBlock* drawing = editor.addPaper(savePaper("handwriting"));
        const QList<models::HandwritingPoint> points { { 0.1, 0.1, false, 1 }, { 0.5, 0.5, true, 1 } };
        editor.setDrawingPoints(drawing, points);
        drawing->canvas = VisitBlock::MountedCanvas { [points] { return points; },
            []() -> std::optional<QByteArray> { return QByteArray("png"); } };
        editor.setLabOrder(QStringLiteral("lab1"), QStringLiteral("City Lab"), "CBC");
        editor.setFollowUp(QDateTime(QDate(2026, 3, 20), QTime(0, 0)));
    }

    QStringList journalFiles() const { return QDir(m_folder).entryList({ "*.json" }, QDir::Files, QDir::Name); }
    QList<models::Visit> visits() { return testing_support::waitFor(services::VisitService(m_db).getVisits("p1")); }
    int count(const QString& collection)
    {
        return int(testing_support::waitFor(m_db.collection(collection).get()).size());
    }
    int labTests()
    {
        const services::LabTestService labs(m_db);
        return int(testing_support::waitFor(labs.getLabTests("p1")).size());
    }

private slots:
    void init()
    {
        utils::Clock::setForTesting([] { return kSaveDay; });
        m_db = cloud::CloudApp::initializeApp(testing_support::clinicOptions(testing_support::freshProjectId()))
                   .database();
        // The price is the administrator's to set (a database server refuses it to a doctor); the visits are
        // the doctor's.
        testing_support::addStaff(
            *cloud::CloudApp::find(), "admin@clinic.test", "password1", QStringLiteral("admin"), "Admin");
        testing_support::waitFor(
            cloud::CloudApp::find()->directory().signInWithEmailAndPassword("admin@clinic.test", "password1"));
        services::PricingService::resetProcessState();
        testing_support::waitFor(
            m_db.doc("clinic_settings/pricing").set({ { "visitPrice", 25000.0 }, { "currency", "IQD" } }));
        testing_support::addStaff(
            *cloud::CloudApp::find(), "doc@clinic.test", "password1", QStringLiteral("doctor"), "Dr Rana");
        testing_support::waitFor(
            cloud::CloudApp::find()->directory().signInWithEmailAndPassword("doc@clinic.test", "password1"));
        testing_support::waitFor(m_db.doc("patients/p1").set({ { "fullName", "Rana" }, { "phone", "0770" } }));
        testing_support::waitFor(
            m_db.doc("queue/q1")
                .set({ { "patientId", "p1" }, { "patientName", "Rana" }, { "doctorId", "doc" },
                    { "status", "in_progress" }, { "stage", "doctor" }, { "position", 1 }, { "date", "2026-03-09" } }));
        static int run = 0;
        m_folder
            = QDir(platform::AppFolders::applicationSupport()).filePath("editor-journal-" + QString::number(++run));
        m_journal = makeJournal(m_folder);
        m_dictionary = std::make_unique<services::DictionaryService>(
            QDir(platform::AppFolders::applicationSupport()).filePath("dictionary-" + QString::number(run) + ".json"));
        m_fail.clear();
        m_uploads = 0;
    }
    void cleanup()
    {
        m_journal.reset();
        m_dictionary.reset();
        m_db = {};
        cloud::CloudApp::deleteAllApps();
        utils::Clock::setForTesting({});
    }

    void failingStepLeavesWhatReplayFinishes_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<VisitSaveOutcome>("outcome");
        QTest::addColumn<int>("journalLeft");
        QTest::addColumn<bool>("visitWritten");
        QTest::addColumn<bool>("visitIdKnown");
        QTest::addColumn<bool>("toldWritingStarted");
        using O = VisitSaveOutcome;
        QTest::newRow("nothing fails") << "" << O::sessionCompleted << 0 << true << true << true;
        QTest::newRow("journal write") << "journal" << O::failed << 0 << true << true << false;
        QTest::newRow("look-up") << "look-up" << O::failed << 1 << false << false << false;
        QTest::newRow("upload down") << "upload" << O::sessionCompleted << 0 << true << true << true;
        QTest::newRow("create") << "create" << O::failed << 1 << false << false << true;
        QTest::newRow("follow-up") << "follow-up" << O::failed << 1 << true << true << true;
        QTest::newRow("queue") << "queue" << O::failed << 1 << true << true << true;
        QTest::newRow("fee") << "fee" << O::failed << 1 << true << true << true;
        QTest::newRow("lab order") << "lab order" << O::failed << 0 << true << true << true;
    }
    void failingStepLeavesWhatReplayFinishes()
    {
        QFETCH(QString, step);
        QFETCH(VisitSaveOutcome, outcome);
        QFETCH(int, journalLeft);
        QFETCH(bool, visitWritten);
        QFETCH(bool, visitIdKnown);
        QFETCH(bool, toldWritingStarted);
        if (step == "journal") {
            // A file where the journal folder should be: nothing can be recorded.
            QFile blocker(m_folder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            blocker.close();
            m_journal = makeJournal(m_folder + "/inside");
        }
        auto editor = makeEditor();
        write(*editor);
        m_fail = step;
        if (step == "look-up")
            m_db.setSimulatedFailure(QStringLiteral("unavailable"));
        if (step == "create")
            m_db.setSimulatedWriteFailure(QStringLiteral("unavailable"));

        int started = 0;
        controllers::VisitSaveOptions options;
        options.completeSession = true;
        options.onWritingStarted = [&started] { ++started; };
        QStringList told;
        options.notify = [&told](QString message, bool) { told << message; };
        const VisitSaveOutcome got = testing_support::waitFor(editor->save(m_strings, options));
        m_db.setSimulatedFailure(std::nullopt);
        m_db.setSimulatedWriteFailure(std::nullopt);
        m_fail.clear();

        QCOMPARE(got, outcome);
        QCOMPARE(journalFiles().size(), step == "journal" ? 0 : journalLeft);
        QCOMPARE(visits().size(), visitWritten ? 1 : 0);
        QCOMPARE(editor->visitId.has_value(), visitIdKnown);
        QCOMPARE(editor->dirty(), outcome != VisitSaveOutcome::sessionCompleted);
        QCOMPARE(started, toldWritingStarted ? 1 : 0);
        QVERIFY(!editor->saving);
        if (step == "upload") {
            const VisitBlock* drawing = editor->blocks().at(1);
            QVERIFY(!drawing->savedDrawingUrl && !drawing->drawingPoints.isEmpty());
        } else if (got == VisitSaveOutcome::sessionCompleted) {
            QCOMPARE(editor->blocks().at(1)->savedDrawingUrl.value_or(QString()).left(17),
                QStringLiteral("https://img.test/"));
        }
        if (journalLeft && step != "journal") {
            // The entry a failure after creation leaves is a save of the created visit.
            QCOMPARE(journalFiles().first().contains("daily_"), visitIdKnown);
        }

        // A later start finishes what the journal holds, and the editor's next save converges on it.
        QCOMPARE(testing_support::waitFor(m_journal->replayPending()), journalLeft);
        const VisitSaveOutcome again = testing_support::waitFor(editor->save(m_strings, options));
        QVERIFY2(again == VisitSaveOutcome::sessionCompleted || again == VisitSaveOutcome::saved,
            qPrintable(QString::number(int(again))));
        QVERIFY(!editor->dirty());
        QVERIFY(journalFiles().isEmpty());
        const QList<models::Visit> stored = visits();
        QCOMPARE(stored.size(), 1);
        const QList<models::VisitItem> items
            = testing_support::waitFor(services::VisitService(m_db).getVisitItems("p1", stored.first().id));
        QCOMPARE(items.size(), 2);
        QCOMPARE(items.at(0).order, 0);
        QCOMPARE(items.at(1).order, 1);
        QCOMPARE(items.at(1).drawingPoints.size(), 2);
        QCOMPARE(count("payments"), 1);
        QCOMPARE(count("bookings"), 1);
        QCOMPARE(labTests(), 1);
        const cloud::ValueMap queue = testing_support::waitFor(m_db.doc("queue/q1").get()).data();
        QCOMPARE(queue.value("status").toString(), QStringLiteral("completed"));
    }

    // Another device saved today's visit first: the editor's writing is not put over it.
    void anotherVisitOfTheDayIsADuplicate()
    {
        testing_support::waitFor(
            services::VisitService(m_db).createVisit("doc", "p1", { models::VisitItem {} }, std::nullopt, kSaveDay));
        auto editor = makeEditor();
        editor->addPaper(savePaper("note"))->setText("Mine");
        int started = 0;
        controllers::VisitSaveOptions options;
        options.onWritingStarted = [&started] { ++started; };
        QCOMPARE(testing_support::waitFor(editor->save(m_strings, options)), VisitSaveOutcome::duplicate);
        QCOMPARE(started, 0);
        QVERIFY(editor->dirty() && !editor->visitId);
        QVERIFY(journalFiles().isEmpty());
    }

    // Typing while the save runs stays unsaved; an unchanged drawing is not uploaded again.
    void editsDuringTheSaveStayUnsaved()
    {
        auto editor = makeEditor();
        write(*editor);
        editor->followUpDate.reset();
        VisitBlock* note = editor->blocks().first();
        controllers::VisitSaveOptions options;
        options.onWritingStarted = [note] { note->setText("Cough for a week, and fever"); };
        QCOMPARE(testing_support::waitFor(editor->save(m_strings, options)), VisitSaveOutcome::saved);
        QVERIFY(editor->dirty());
        QCOMPARE(m_uploads, 1);
        options.onWritingStarted = {};
        QCOMPARE(testing_support::waitFor(editor->save(m_strings, options)), VisitSaveOutcome::saved);
        QVERIFY(!editor->dirty());
        QCOMPARE(m_uploads, 1);
        QCOMPARE(labTests(), 1); // placed once
        const QList<models::VisitItem> items
            = testing_support::waitFor(services::VisitService(m_db).getVisitItems("p1", *editor->visitId));
        QCOMPARE(items.first().textContent, std::optional<QString>("Cough for a week, and fever"));
        QCOMPARE(count("payments"), 1);
    }

    void nothingToSaveAndFollowUpOnly()
    {
        auto editor = makeEditor();
        editor->addPaper(savePaper("note"));
        QCOMPARE(testing_support::waitFor(editor->save(m_strings, {})), VisitSaveOutcome::nothingToSave);
        QVERIFY(editor->dirty());
        editor->setFollowUp(QDateTime(QDate(2026, 3, 20), QTime(0, 0)));
        QCOMPARE(testing_support::waitFor(editor->save(m_strings, {})), VisitSaveOutcome::saved);
        QVERIFY(editor->followUpBooked && !editor->dirty());
        QCOMPARE(count("bookings"), 1);
        QVERIFY(visits().isEmpty());
    }

    // Journal and dictionary hold patients' records: readable by this user alone.
    void localFilesAreTheUsersAlone()
    {
        services::PendingVisitSave save;
        save.patientId = QStringLiteral("p1");
        save.doctorId = QStringLiteral("doc");
        save.startedAt = kSaveDay;
        QVERIFY(m_journal->record(save));
        const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        const QFileDevice::Permissions others
            = QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther;
        const QFileDevice::Permissions file = QFile::permissions(QDir(m_folder).filePath("p1__new.json"));
        QVERIFY((file & owner) == owner && !(file & others));
        QVERIFY(!(QFile::permissions(m_folder) & (others | QFileDevice::ExeGroup | QFileDevice::ExeOther)));
        const QString dictionaryPath
            = QDir(platform::AppFolders::applicationSupport()).filePath("owner-dictionary.json");
        services::DictionaryService dictionary(dictionaryPath);
        testing_support::waitFor(dictionary.learnLine("note", "Rest for two days"));
        QTRY_VERIFY(QFile::exists(dictionaryPath));
        QVERIFY(!(QFile::permissions(dictionaryPath) & others));
    }

    // A save of clinic A is never written into clinic B, which the window is connected to now.
    void finishRefusesAnotherClinicsSave()
    {
        services::PendingVisitSave save;
        save.patientId = QStringLiteral("p1");
        save.doctorId = QStringLiteral("doc");
        save.projectId = QStringLiteral("another-clinic");
        save.items = { models::VisitItem {} };
        save.startedAt = kSaveDay;
        QVERIFY_THROWS_EXCEPTION(std::exception, testing_support::waitFor(m_journal->finish(save)));
        QVERIFY(visits().isEmpty());
    }
};

ORVANE_TEST(VisitEditorSaveTest)
#include "visit_editor_save_test.moc"
