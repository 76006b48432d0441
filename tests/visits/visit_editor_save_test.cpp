#include "config/clinic_features.h"
#include "controllers/visit_editor_controller.h"
#include "media/media_host_fixture.h"
#include "l10n/app_strings.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/listener.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/memory_secret_store.h"
#include "services/lab/lab_test_service.h"
#include "services/money/pricing_service.h"
#include "services/patients/clinic_visit_service.h"
#include "services/share/share_service.h"
#include "services/visits/dictionary_service.h"
#include "services/visits/pending_save_service.h"
#include "services/visits/visit_service.h"
#include "support/settle.h"
#include "support/staff_accounts.h"
#include "support/test_registry.h"
#include "support/wait_for.h"
#include "utils/clock.h"

#include <QDir>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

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

// A small drawing as the canvas exports it.
QByteArray drawingPng()
{
    QImage image(100, 60, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The print dialog opens, the print service refuses the job.
class RefusingPrintHost final : public services::PrintHost {
public:
    QCoro::Task<std::optional<services::PrintChoice>> choose(QString, pdf::PdfPageFormat format) override
    {
        co_return services::PrintChoice { format, QStringLiteral("Desk printer"), {}, 1 };
    }
    QCoro::Task<void> print(QByteArray, services::PrintChoice, QString) override
    {
        throw std::runtime_error("the printer refused the job");
        co_return;
    }
};

} // namespace

// The save's failure table: each step failing once, on a clinic with a queue entry, a fee, a follow-up, a
// drawing and a lab order. Whatever failed, the journal and a later replay (or the next save) end with the
// visit, its fee and its follow-up written exactly once.
class VisitEditorSaveTest : public QObject {
    Q_OBJECT
    cloud::Database m_db;
    QString m_folder;
    QString m_fail;
    std::unique_ptr<testing_support::MediaHostFixture> m_host;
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
            s.recordVisitFee = [this, real](services::VisitFeeRequest r) -> QCoro::Task<void> {
                if (m_fail == "fee")
                    throw std::runtime_error("fee down");
                co_await real.recordVisitFee(std::move(r));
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
        controllers::VisitEditorBackends backends;
        backends.database = m_db;
        backends.journal = m_journal.get();
        backends.dictionary = m_dictionary.get();
        // Drawings go to the image host on the loopback, as the clinic's own visit store sends them.
        backends.visitStore = [](cloud::Database db) { return services::clinicVisitService(db); };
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
            []() -> std::optional<QByteArray> { return drawingPng(); } };
        editor.setLabOrder(QStringLiteral("lab1"), QStringLiteral("City Lab"), "CBC");
        editor.setFollowUp(QDateTime(QDate(2026, 3, 20), QTime(0, 0)));
    }

    QStringList storedTexts(const QString& visitId)
    {
        QStringList out;
        for (const models::VisitItem& item :
            testing_support::waitFor(services::VisitService(m_db).getVisitItems("p1", visitId)))
            out << item.textContent.value_or(QString());
        return out;
    }
    // Follows the visit's document from this database, as each tab of the visit does: the versions heard.
    std::unique_ptr<cloud::Listener> witnessVisit(const QString& visitId, QList<qint64>& heard)
    {
        auto listener = m_db.doc(QStringLiteral("patients/p1/visits/") + visitId)
                            .listen([&heard](const cloud::DocumentSnapshot& s) { heard << s.version(); });
        if (!QTest::qWaitFor([&heard] { return !heard.isEmpty(); }, 5000))
            qWarning("the visit was never heard");
        return listener;
    }
    // Waits until the visit as it is stored now has been heard here, and so by every tab of this database in
    // the same turn, and a read of its items made after that has its answer: a tab that took the save (or
    // wrongly took it) has done so.
    void waitUntilHeardStored(const QString& visitId, const QList<qint64>& heard)
    {
        const qint64 stored
            = testing_support::waitFor(m_db.doc(QStringLiteral("patients/p1/visits/") + visitId).get()).version();
        QTRY_VERIFY(!heard.isEmpty() && heard.last() == stored);
        (void)storedTexts(visitId);
        testing_support::drainEvents();
    }
    static QStringList boardTexts(const VisitEditorController& editor)
    {
        QStringList out;
        for (const VisitBlock* block : editor.blocks())
            out << block->text();
        return out;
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
        platform::SecretStore::setInstance(std::make_shared<platform::MemorySecretStore>());
        utils::Clock::setForTesting([] { return kSaveDay; });
        m_db = cloud::CloudApp::initializeApp(testing_support::clinicOptions(testing_support::freshProjectId()))
                   .database();
        m_host = std::make_unique<testing_support::MediaHostFixture>();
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
    }
    void cleanup()
    {
        m_journal.reset();
        m_dictionary.reset();
        m_host.reset();
        m_db = {};
        cloud::CloudApp::deleteAllApps();
        utils::Clock::setForTesting({});
        ClinicFeatures::proceduresEnabled = false;
        ClinicFeatures::receptionCollectsOnly = false;
        services::ShareService::setDefaultPrintHost(nullptr);
    }

    void failingStepLeavesWhatReplayFinishes_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<VisitSaveOutcome>("outcome");
        QTest::addColumn<int>("journalLeft");
        QTest::addColumn<bool>("visitWritten");
        QTest::addColumn<bool>("visitIdKnown");
        QTest::addColumn<bool>("toldWritingStarted");
        QTest::addColumn<bool>("staysDirty");
        QTest::addColumn<QString>("redMessage");
        using O = VisitSaveOutcome;
        const QString none;
        QTest::newRow("nothing fails") << "" << O::sessionCompleted << 0 << true << true << true << false << none;
        QTest::newRow("journal write") << "journal" << O::failed << 0 << true << true << false << true << none;
        // The server out of reach: the journal keeps the save for when it is back (the lab order stays for the
        // editor's next save).
        QTest::newRow("look-up") << "look-up" << O::keptOffline << 1 << false << false << false << true << none;
        QTest::newRow("upload down") << "upload down" << O::sessionCompleted << 0 << true << true << true << false
                                     << none;
        QTest::newRow("upload slow") << "upload slow" << O::sessionCompleted << 0 << true << true << true << false
                                     << none;
        QTest::newRow("create") << "create" << O::keptOffline << 1 << false << false << true << true << none;
        // The session's payment needs the server: it is not kept with the visit (the doctor is told).
        QTest::newRow("collection in a cut")
            << "collection in a cut" << O::keptOffline << 1 << false << false << true << true << none;
        QTest::newRow("follow-up") << "follow-up" << O::failed << 1 << true << true << true << true << none;
        QTest::newRow("queue") << "queue" << O::failed << 1 << true << true << true << true << none;
        QTest::newRow("fee") << "fee" << O::failed << 1 << true << true << true << true << none;
        QTest::newRow("lab order") << "lab order" << O::failed << 0 << true << true << true << true << none;
        // After the visit is written: the save stands, the failure is told in red, nothing is lost (an unlinked
        // procedure keeps the editor unsaved for the next save; an uncollected one is asked for again).
        QTest::newRow("stamping") << "stamping" << O::sessionCompleted << 0 << true << true << true << true
                                  << m_strings.visitSavedStampFailed();
        QTest::newRow("collection") << "collection" << O::sessionCompleted << 0 << true << true << true << false
                                    << m_strings.visitSavedCollectionFailed();
        QTest::newRow("print") << "print" << O::sessionCompleted << 0 << true << true << true << false
                               << m_strings.visitSavedPrintFailed();
    }
    void failingStepLeavesWhatReplayFinishes()
    {
        QFETCH(QString, step);
        QFETCH(VisitSaveOutcome, outcome);
        QFETCH(int, journalLeft);
        QFETCH(bool, visitWritten);
        QFETCH(bool, visitIdKnown);
        QFETCH(bool, toldWritingStarted);
        QFETCH(bool, staysDirty);
        QFETCH(QString, redMessage);
        if (step == "journal") {
            // A file where the journal folder should be: nothing can be recorded.
            QFile blocker(m_folder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            blocker.close();
            m_journal = makeJournal(m_folder + "/inside");
        }
        auto editor = makeEditor();
        write(*editor);
        controllers::VisitSaveOptions options;
        options.completeSession = true;
        const QString treatments = QStringLiteral("patients/p1/treatments");
        if (step == "stamping" || step.startsWith("collection")) {
            // A procedure of this session, done and unpaid, not yet linked to any visit.
            models::Treatment done;
            done.patientId = "p1";
            done.procedureName = "Filling";
            done.price = 10000;
            done.status = models::TreatmentStatus::completed;
            done.plannedAt = kSaveDay;
            done.completedAt = kSaveDay;
            done.doctorId = QStringLiteral("doc");
            testing_support::waitFor(m_db.doc(treatments + "/t1").set(done.toMap()));
            editor->sessionTreatmentIds.insert("t1");
        }
        if (step == "stamping")
            m_db.setSimulatedReadFailure(treatments, QStringLiteral("unavailable"));
        if (step == "collection") {
            // Reception alone collects; the editor was opened for a receptionist but the doctor is signed in,
            // so the collection is refused where it is written.
            ClinicFeatures::proceduresEnabled = true;
            ClinicFeatures::receptionCollectsOnly = true;
            models::AppUser desk;
            desk.id = "desk";
            desk.role = models::Roles::receptionist;
            editor->currentUser = desk;
            options.askFinishProcedures = [](QList<models::Treatment>) { return std::optional<bool>(true); };
            options.askEndOfSession = [](QList<models::Treatment> unpaid, QString) {
                return std::optional(controllers::SessionOutcome { unpaid.isEmpty() ? 0.0 : 10000.0, true, false });
            };
        }
        if (step == "collection in a cut") {
            ClinicFeatures::proceduresEnabled = true;
            options.askFinishProcedures = [](QList<models::Treatment>) { return std::optional<bool>(true); };
            options.askEndOfSession = [](QList<models::Treatment> unpaid, QString) {
                return std::optional(controllers::SessionOutcome { unpaid.isEmpty() ? 0.0 : 10000.0, true, false });
            };
        }
        if (step == "print") {
            services::ShareService::setDefaultPrintHost(std::make_shared<RefusingPrintHost>());
            options.printAfter = true;
        }
        m_fail = step;
        if (step == "look-up")
            m_db.setSimulatedFailure(QStringLiteral("unavailable"));
        if (step == "create" || step == "collection in a cut")
            m_db.setSimulatedWriteFailure(QStringLiteral("unavailable"));
        const QString uploadPath = QStringLiteral("/v1_1/%1/image/upload").arg(testing_support::kMediaCloud);
        if (step == "upload down")
            m_host->server.setResponse(uploadPath, { 503, {}, "down", {}, false });
        if (step == "upload slow") {
            testing_support::MediaHostFixture* host = m_host.get();
            m_host->server.setHandler(uploadPath, [host](const testing_support::LoopbackServer::Request& r) {
                const MediaApi::Answer a = host->api->answer(
                    testing_support::MediaHostFixture::hostRequest(r.method, r.target, r.headers, r.body));
                return testing_support::LoopbackServer::Response { a.status, { { "Content-Type", a.contentType } },
                    a.body, std::chrono::milliseconds(1500), false };
            });
        }

        int started = 0;
        // The tab may go once the entry, drawing points and all, is on disk; no upload has been asked for yet.
        QString entryAtStart;
        qsizetype uploadsAtStart = -1;
        options.onWritingStarted = [&] {
            ++started;
            const QStringList files = journalFiles();
            QFile entry(QDir(m_folder).filePath(files.value(0)));
            if (!files.isEmpty() && entry.open(QIODevice::ReadOnly))
                entryAtStart = QString::fromUtf8(entry.readAll());
            uploadsAtStart = m_host->uploads().size();
        };
        QStringList told;
        options.notify = [&told](QString message, bool) { told << message; };
        const VisitSaveOutcome got = testing_support::waitFor(editor->save(m_strings, options));
        m_db.setSimulatedFailure(std::nullopt);
        m_db.setSimulatedWriteFailure(std::nullopt);
        m_db.setSimulatedReadFailure(treatments, std::nullopt);
        m_fail.clear();

        QCOMPARE(got, outcome);
        QCOMPARE(told, redMessage.isEmpty() ? QStringList() : QStringList { redMessage });
        QCOMPARE(journalFiles().size(), step == "journal" ? 0 : journalLeft);
        QCOMPARE(visits().size(), visitWritten ? 1 : 0);
        QCOMPARE(editor->visitId.has_value(), visitIdKnown);
        QCOMPARE(editor->dirty(), staysDirty);
        QCOMPARE(editor->paymentNotKept(), step == "collection in a cut");
        QCOMPARE(started, toldWritingStarted ? 1 : 0);
        QVERIFY(!editor->saving);
        if (toldWritingStarted && step != "journal") {
            QVERIFY(entryAtStart.contains("drawingPoints"));
            QCOMPARE(uploadsAtStart, 0);
        }
        if (step == "upload down") {
            const VisitBlock* drawing = editor->blocks().at(1);
            QVERIFY(!drawing->savedDrawingUrl && !drawing->drawingPoints.isEmpty());
            m_host.reset();
            m_host = std::make_unique<testing_support::MediaHostFixture>();
        } else if (got == VisitSaveOutcome::sessionCompleted) {
            const std::optional<QString> url = editor->blocks().at(1)->savedDrawingUrl;
            QVERIFY(url);
            QCOMPARE(m_host->fetch(*url).status, 200);
        }
        if (journalLeft && step != "journal") {
            // The entry a failure after creation leaves is a save of the created visit.
            QCOMPARE(journalFiles().first().contains("daily_"), visitIdKnown);
        }

        // A later start finishes what the journal holds, and the editor's next save converges on it.
        QCOMPARE(testing_support::waitFor(m_journal->replayPending()), journalLeft);
        ClinicFeatures::receptionCollectsOnly = false;
        options.printAfter = false;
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
        // The fee, and the session's collection once reception may take it.
        QCOMPARE(count("payments"), step.startsWith("collection") ? 2 : 1);
        QCOMPARE(count("bookings"), 1);
        QCOMPARE(labTests(), 1);
        const cloud::ValueMap queue = testing_support::waitFor(m_db.doc("queue/q1").get()).data();
        QCOMPARE(queue.value("status").toString(), QStringLiteral("completed"));
        if (step == "stamping" || step.startsWith("collection")) {
            const cloud::ValueMap t1 = testing_support::waitFor(m_db.doc(treatments + "/t1").get()).data();
            QCOMPARE(t1.value("visitId").toString(), stored.first().id);
        }
    }

    // "Save & end session" failed and left its close in the journal; a plain save that follows (of the same
    // tab, or of the visit reopened without its queue entry) must finish that close, not record over it.
    void aFailedSessionCloseSurvivesAPlainSave_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("reopened");
        QTest::newRow("create, same tab") << "create" << false;
        QTest::newRow("queue, same tab") << "queue" << false;
        QTest::newRow("queue, reopened") << "queue" << true;
        QTest::newRow("fee, reopened") << "fee" << true;
    }
    void aFailedSessionCloseSurvivesAPlainSave()
    {
        QFETCH(QString, step);
        QFETCH(bool, reopened);
        auto editor = makeEditor();
        write(*editor);
        m_fail = step;
        if (step == "create")
            m_db.setSimulatedWriteFailure(QStringLiteral("unavailable"));
        controllers::VisitSaveOptions closing;
        closing.completeSession = true;
        // The server out of reach: kept by the journal, close included.
        const VisitSaveOutcome expected = step == "create" ? VisitSaveOutcome::keptOffline : VisitSaveOutcome::failed;
        QCOMPARE(testing_support::waitFor(editor->save(m_strings, closing)), expected);
        m_db.setSimulatedWriteFailure(std::nullopt);
        m_fail.clear();
        QCOMPARE(journalFiles().size(), 1);

        if (reopened) {
            const QString visitId = visits().first().id;
            const QList<models::VisitItem> items
                = testing_support::waitFor(services::VisitService(m_db).getVisitItems("p1", visitId));
            editor = std::make_unique<VisitEditorController>(
                "doc", "p1", "Rana", std::nullopt, visitId, items, std::nullopt);
            controllers::VisitEditorBackends backends;
            backends.database = m_db;
            backends.journal = m_journal.get();
            backends.dictionary = m_dictionary.get();
            editor->setBackends(backends);
        }
        editor->blocks().first()->setText("Cough for a week, better today");
        QCOMPARE(testing_support::waitFor(editor->save(m_strings, {})), VisitSaveOutcome::saved);
        QVERIFY(!editor->dirty());
        QVERIFY(journalFiles().isEmpty());
        const cloud::ValueMap queue = testing_support::waitFor(m_db.doc("queue/q1").get()).data();
        QCOMPARE(queue.value("status").toString(), QStringLiteral("completed"));
        QCOMPARE(count("payments"), 1);
        QCOMPARE(count("bookings"), 1);
        QCOMPARE(visits().size(), 1);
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
        QCOMPARE(m_host->uploads().size(), 1);
        options.onWritingStarted = {};
        QCOMPARE(testing_support::waitFor(editor->save(m_strings, options)), VisitSaveOutcome::saved);
        QVERIFY(!editor->dirty());
        QCOMPARE(m_host->uploads().size(), 1);
        QCOMPARE(labTests(), 1); // placed once
        const QList<models::VisitItem> items
            = testing_support::waitFor(services::VisitService(m_db).getVisitItems("p1", *editor->visitId));
        QCOMPARE(items.first().textContent, std::optional<QString>("Cough for a week, and fever"));
        QCOMPARE(count("payments"), 1);
    }

    // A tab closed once its writing has started takes its canvas with it; the drawing still gets its picture.
    void aClosedTabsDrawingKeepsItsPicture()
    {
        auto editor = makeEditor();
        write(*editor);
        VisitBlock* drawing = editor->blocks().at(1);
        controllers::VisitSaveOptions options;
        options.onWritingStarted = [drawing] { drawing->canvas.reset(); };
        QCOMPARE(testing_support::waitFor(editor->save(m_strings, options)), VisitSaveOutcome::saved);
        QCOMPARE(m_host->uploads().size(), 1);
        const QList<models::VisitItem> items
            = testing_support::waitFor(services::VisitService(m_db).getVisitItems("p1", *editor->visitId));
        const auto drawn = std::find_if(
            items.cbegin(), items.cend(), [](const models::VisitItem& item) { return !item.drawingPoints.isEmpty(); });
        QVERIFY(drawn != items.cend());
        QVERIFY(!drawn->drawingImageUrl.value_or(QString()).isEmpty());
    }

    // What the papers hold is learned in one change of the dictionary file, paper by paper.
    void savedPapersAreLearnedInOneWrite()
    {
        testing_support::waitFor(m_dictionary->load());
        auto editor = makeEditor();
        editor->addPaper(savePaper("note"))->setText("Cough for a week\nNo fever");
        editor->addPaper(savePaper("summary"))->setText("Cold");
        editor->addPaper(savePaper("note"))->setText("Rest for two days");
        QSignalSpy writes(m_dictionary.get(), &services::DictionaryService::changed);
        QCOMPARE(testing_support::waitFor(editor->save(m_strings, {})), VisitSaveOutcome::saved);
        QCOMPARE(writes.size(), 1);
        services::DictionaryService reread(m_dictionary->filePath());
        testing_support::waitFor(reread.load());
        QStringList note;
        for (const models::DictionaryEntry& e : reread.entriesFor("note"))
            note << e.text;
        QCOMPARE(note, QStringList({ "Cough for a week", "No fever", "Rest for two days" }));
        QCOMPARE(reread.entriesFor("summary").size(), 1);
    }

    // A note written above the summary reopens on its own paper, and the summary on the summary.
    void summaryReopensOnItsPaper()
    {
        auto editor = makeEditor();
        editor->addPaper(savePaper("note"))->setText("Rest and fluids");
        editor->addPaper(savePaper("summary"))->setText("Sore throat");
        QCOMPARE(testing_support::waitFor(editor->save(m_strings, {})), VisitSaveOutcome::saved);
        const QList<models::VisitItem> items
            = testing_support::waitFor(services::VisitService(m_db).getVisitItems("p1", *editor->visitId));
        VisitEditorController reopened("doc", "p1", "Rana", std::nullopt, editor->visitId, items, std::nullopt);
        QStringList papers;
        for (const VisitBlock* b : reopened.blocks())
            papers << b->paper.id + "=" + b->text();
        QCOMPARE(papers, QStringList({ "note=Rest and fluids", "summary=Sore throat" }));

        // A note written alone stays a note.
        testing_support::waitFor(m_db.doc("patients/p2").set({ { "fullName", "Omar" } }));
        VisitEditorController second("doc", "p2", "Omar", std::nullopt);
        controllers::VisitEditorBackends backends;
        backends.database = m_db;
        backends.journal = m_journal.get();
        backends.dictionary = m_dictionary.get();
        second.setBackends(backends);
        second.addPaper(savePaper("note"))->setText("Rest and fluids");
        QCOMPARE(testing_support::waitFor(second.save(m_strings, {})), VisitSaveOutcome::saved);
        const QList<models::VisitItem> noteOnly
            = testing_support::waitFor(services::VisitService(m_db).getVisitItems("p2", *second.visitId));
        VisitEditorController again("doc", "p2", "Omar", std::nullopt, second.visitId, noteOnly, std::nullopt);
        QCOMPARE(again.blocks().size(), 1);
        QCOMPARE(again.blocks().first()->paper.id, QStringLiteral("note"));
    }

    // Two editors of one visit, each saving in turn: an item the other changed or deleted replaces or removes the
    // block this one left untouched (no second copy, no deleted item written back); a block this one wrote on
    // stays, beside the other's version of it.
    void anotherEditorsChangesAreFollowed()
    {
        auto a = makeEditor();
        a->addPaper(savePaper("note"))->setText("A1");
        a->addPaper(savePaper("medicine"))->setText("M1");
        QCOMPARE(testing_support::waitFor(a->save(m_strings, {})), VisitSaveOutcome::saved);
        const QString visitId = a->visitId.value_or(QString());

        auto b = makeEditor();
        testing_support::waitFor(b->init());
        QCOMPARE(b->visitId, std::optional<QString>(visitId));
        QCOMPARE(boardTexts(*b), QStringList({ "A1", "M1" }));
        // A writes a new paper (so it does not follow B's save at once), opens an empty test paper and leaves
        // its first two alone.
        a->addPaper(savePaper("note"))->setText("A2");
        a->addPaper(savePaper("test"));
        b->blocks().at(0)->setText("A1 changed by B");
        b->removeItem(b->blocks().at(1));
        b->addPaper(savePaper("test"))->setText("B test");
        QCOMPARE(testing_support::waitFor(b->save(m_strings, {})), VisitSaveOutcome::saved);

        // B's change takes the place of A's untouched note, the medicine B deleted goes, B's test fills A's empty
        // one.
        QCOMPARE(testing_support::waitFor(a->save(m_strings, {})), VisitSaveOutcome::saved);
        QCOMPARE(storedTexts(visitId), QStringList({ "A1 changed by B", "A2", "B test" }));
        QCOMPARE(boardTexts(*a), QStringList({ "A1 changed by B", "A2", "B test" }));
        QVERIFY(!a->dirty());

        // B changes its test paper: A, which did not touch it, ends with B's version once.
        b->blocks().at(1)->setText("B test 2");
        QCOMPARE(testing_support::waitFor(b->save(m_strings, {})), VisitSaveOutcome::saved);
        a->blocks().at(0)->setText("A's note");
        QCOMPARE(testing_support::waitFor(a->save(m_strings, {})), VisitSaveOutcome::saved);
        QCOMPARE(storedTexts(visitId), QStringList({ "A's note", "A2", "B test 2" }));

        // Both write on the same note: neither writing is lost.
        b = makeEditor();
        testing_support::waitFor(b->init());
        a->blocks().at(0)->setText("A's note, again");
        b->blocks().at(0)->setText("B's note");
        QCOMPARE(testing_support::waitFor(b->save(m_strings, {})), VisitSaveOutcome::saved);
        QCOMPARE(testing_support::waitFor(a->save(m_strings, {})), VisitSaveOutcome::saved);
        QCOMPARE(storedTexts(visitId), QStringList({ "A's note, again", "A2", "B test 2", "B's note" }));
    }

    // Another window's save landing between this save's read of the stored items and its write: the write is
    // not made over it, the save merges again and both windows' lines are stored. Saves that keep landing in
    // between make it give up after a few merges, writing nothing and keeping the editor's writing for the next
    // save.
    void aSaveBetweenAnothersReadAndWriteIsKept()
    {
        auto first = makeEditor();
        first->addPaper(savePaper("note"))->setText("A1");
        QCOMPARE(testing_support::waitFor(first->save(m_strings, {})), VisitSaveOutcome::saved);
        const QString visitId = first->visitId.value_or(QString());

        // Another computer's window: its own journal.
        const std::unique_ptr<services::PendingSaveService> otherJournal = makeJournal(m_folder + "-other");
        auto other = makeEditor();
        controllers::VisitEditorBackends otherBackends;
        otherBackends.database = m_db;
        otherBackends.journal = otherJournal.get();
        otherBackends.dictionary = m_dictionary.get();
        other->setBackends(otherBackends);
        testing_support::waitFor(other->init());
        QCOMPARE(boardTexts(*other), QStringList({ "A1" }));

        // This window reads the stored items through a store that lets the other window save right after.
        int landings = 0;
        int landingsWanted = 1;
        int written = 0;
        int otherFailed = 0;
        VisitEditorController* otherTab = other.get();
        services::VisitStoreHooks hooks;
        hooks.itemsRead = [&, otherTab](QString, QString) -> QCoro::Task<void> {
            if (landings >= landingsWanted)
                co_return;
            ++landings;
            otherTab->addPaper(savePaper("medicine"))->setText(QStringLiteral("B%1").arg(++written));
            const controllers::VisitSaveOptions plain;
            const VisitSaveOutcome outcome = co_await otherTab->save(m_strings, plain);
            if (outcome != VisitSaveOutcome::saved)
                ++otherFailed;
        };
        controllers::VisitEditorBackends backends;
        backends.database = m_db;
        backends.journal = m_journal.get();
        backends.dictionary = m_dictionary.get();
        backends.visitStore = [hooks](cloud::Database db) { return services::VisitService(db, hooks); };
        first->setBackends(backends);

        first->addPaper(savePaper("note"))->setText("A2");
        QCOMPARE(testing_support::waitFor(first->save(m_strings, {})), VisitSaveOutcome::saved);
        QCOMPARE(landings, 1);
        QCOMPARE(storedTexts(visitId), QStringList({ "A1", "A2", "B1" }));
        QCOMPARE(boardTexts(*first), QStringList({ "A1", "A2", "B1" }));
        QVERIFY(!first->dirty());
        QVERIFY(journalFiles().isEmpty());

        // A save every time: after a few merges this one fails, its writing kept on its board and in its
        // journal, nothing of it stored; the next save stores both windows' lines.
        landings = 0;
        landingsWanted = VisitEditorController::kSaveAttempts;
        first->blocks().at(1)->setText("A2 changed");
        QCOMPARE(testing_support::waitFor(first->save(m_strings, {})), VisitSaveOutcome::failed);
        QCOMPARE(landings, VisitEditorController::kSaveAttempts);
        QVERIFY(first->dirty());
        QVERIFY(!first->saving);
        QCOMPARE(journalFiles().size(), 1);
        QStringList stored = storedTexts(visitId);
        stored.sort();
        QCOMPARE(stored, QStringList({ "A1", "A2", "B1", "B2", "B3", "B4", "B5", "B6" }));
        QVERIFY(boardTexts(*first).contains("A2 changed"));
        landingsWanted = 0;
        QCOMPARE(testing_support::waitFor(first->save(m_strings, {})), VisitSaveOutcome::saved);
        stored = storedTexts(visitId);
        stored.sort();
        QCOMPARE(stored, QStringList({ "A1", "A2 changed", "B1", "B2", "B3", "B4", "B5", "B6" }));
        QCOMPARE(boardTexts(*first).size(), 8);
        QVERIFY(journalFiles().isEmpty());
        QCOMPARE(otherFailed, 0);
    }

    // A tab without unsaved writing shows another window's saves as they are stored; one with unsaved writing
    // keeps it and takes the others' changes at its save.
    void anUnchangedEditorFollowsItsVisit()
    {
        auto a = makeEditor();
        a->addPaper(savePaper("note"))->setText("Cough");
        QCOMPARE(testing_support::waitFor(a->save(m_strings, {})), VisitSaveOutcome::saved);
        auto b = makeEditor();
        testing_support::waitFor(b->init());
        // The board's starting shape gives b an empty medicine paper: a's medicine takes its place.
        b->applyBoardShape({ { models::VisitItemType::note, 12, 6, QStringLiteral("note"), std::nullopt },
                               { models::VisitItemType::medicine, 12, 6, std::nullopt, std::nullopt } },
            {}, false);
        QCOMPARE(boardTexts(*b), QStringList({ "Cough", "" }));
        QVERIFY(!b->dirty());

        a->blocks().at(0)->setText("Cough, better");
        a->addPaper(savePaper("medicine"))->setText("Rest");
        QCOMPARE(testing_support::waitFor(a->save(m_strings, {})), VisitSaveOutcome::saved);
        QTRY_COMPARE(boardTexts(*b), QStringList({ "Cough, better", "Rest" }));
        QVERIFY(!b->dirty());

        QList<qint64> heard;
        const auto witness = witnessVisit(*b->visitId, heard);
        b->blocks().at(1)->setText("Rest, fluids");
        a->blocks().at(0)->setText("Cough gone");
        QCOMPARE(testing_support::waitFor(a->save(m_strings, {})), VisitSaveOutcome::saved);
        waitUntilHeardStored(*b->visitId, heard);
        QCOMPARE(boardTexts(*b), QStringList({ "Cough, better", "Rest, fluids" }));
        QCOMPARE(testing_support::waitFor(b->save(m_strings, {})), VisitSaveOutcome::saved);
        QCOMPARE(boardTexts(*b), QStringList({ "Cough gone", "Rest, fluids" }));
        QCOMPARE(storedTexts(*b->visitId), QStringList({ "Cough gone", "Rest, fluids" }));
        QTRY_COMPARE(boardTexts(*a), QStringList({ "Cough gone", "Rest, fluids" }));
    }

    // Another window's vital signs and order of the papers: a tab without unsaved writing follows them; one with
    // unsaved writing keeps its own and takes the others' at its save (its own readings over the other's, the
    // other's order unless it moved its own papers).
    void anotherWindowsVitalsAndOrderAreFollowed()
    {
        const auto readings = [](std::optional<int> pulse, std::optional<double> temperature,
                                  std::optional<double> weight) {
            models::VitalSigns v;
            v.pulse = pulse;
            v.temperature = temperature;
            v.weight = weight;
            return v;
        };
        const auto pulseOf = [](const VisitEditorController& editor) {
            return editor.vitals ? editor.vitals->pulse.value_or(0) : -1;
        };
        auto a = makeEditor();
        a->addPaper(savePaper("note"))->setText("N");
        a->addPaper(savePaper("medicine"))->setText("M");
        a->addPaper(savePaper("test"))->setText("T");
        a->openVitals();
        a->setVitals(readings(80, std::nullopt, std::nullopt));
        QCOMPARE(testing_support::waitFor(a->save(m_strings, {})), VisitSaveOutcome::saved);
        const QString visitId = a->visitId.value_or(QString());
        auto b = makeEditor();
        testing_support::waitFor(b->init());
        QCOMPARE(boardTexts(*b), QStringList({ "N", "M", "T", "" }));
        QCOMPARE(pulseOf(*b), 80);

        // An untouched tab: the other's readings and order as they are saved, and it stays clean.
        a->editVitals(readings(80, std::nullopt, std::nullopt), readings(90, std::nullopt, std::nullopt));
        a->moveItem(1, 0);
        QCOMPARE(testing_support::waitFor(a->save(m_strings, {})), VisitSaveOutcome::saved);
        QTRY_COMPARE(pulseOf(*b), 90);
        QTRY_COMPARE(boardTexts(*b), QStringList({ "M", "N", "T", "" }));
        QVERIFY(!b->dirty());

        // A tab with unsaved writing keeps it; at its save both windows' readings and the other's order hold.
        QList<qint64> heard;
        const auto witness = witnessVisit(visitId, heard);
        b->blocks().at(2)->setText("T by b");
        b->editVitals(*b->vitals, readings(90, std::nullopt, 70));
        a->editVitals(*a->vitals, readings(90, 37.5, std::nullopt));
        a->moveItem(2, 0);
        QCOMPARE(testing_support::waitFor(a->save(m_strings, {})), VisitSaveOutcome::saved);
        waitUntilHeardStored(visitId, heard);
        QCOMPARE(boardTexts(*b), QStringList({ "M", "N", "T by b", "" }));
        QVERIFY(!b->vitals->temperature);
        QCOMPARE(testing_support::waitFor(b->save(m_strings, {})), VisitSaveOutcome::saved);
        QCOMPARE(storedTexts(visitId), QStringList({ "T by b", "M", "N" }));
        QCOMPARE(boardTexts(*b), QStringList({ "T by b", "M", "N", "" }));
        const std::optional<models::Visit> stored
            = testing_support::waitFor(services::VisitService(m_db).getVisit("p1", visitId));
        QVERIFY(stored && stored->vitalSigns);
        QCOMPARE(stored->vitalSigns->pulse, std::optional<int>(90));
        QCOMPARE(stored->vitalSigns->temperature, std::optional<double>(37.5));
        QCOMPARE(stored->vitalSigns->weight, std::optional<double>(70));
        QTRY_COMPARE(a->vitals ? a->vitals->weight : std::nullopt, std::optional<double>(70));
        QTRY_COMPARE(boardTexts(*a), QStringList({ "T by b", "M", "N", "" }));

        // Moved here too: this tab's own order holds at its save.
        b->moveItem(0, 2);
        a->moveItem(1, 0);
        QCOMPARE(testing_support::waitFor(a->save(m_strings, {})), VisitSaveOutcome::saved);
        QCOMPARE(testing_support::waitFor(b->save(m_strings, {})), VisitSaveOutcome::saved);
        QCOMPARE(storedTexts(visitId), QStringList({ "M", "N", "T by b" }));

        // Readings taken off elsewhere go from an untouched tab.
        QTRY_VERIFY(!a->dirty() && boardTexts(*a) == QStringList({ "M", "N", "T by b", "" }));
        b->removeVitals();
        QCOMPARE(testing_support::waitFor(b->save(m_strings, {})), VisitSaveOutcome::saved);
        QTRY_VERIFY(!a->vitals);
        QVERIFY(!a->vitalsBlock());
        QVERIFY(!a->dirty());
    }

    // A visit opened again shows the follow-up it booked, and saving it books nothing twice; a failed read of
    // the bookings leaves the follow-up unknown (not none) until a read succeeds.
    void aReopenedVisitKnowsItsBookedFollowUp()
    {
        auto editor = makeEditor();
        editor->addPaper(savePaper("note"))->setText("Cough for a week");
        editor->setFollowUp(QDateTime(QDate(2026, 3, 20), QTime(11, 30)));
        QCOMPARE(testing_support::waitFor(editor->save(m_strings, {})), VisitSaveOutcome::saved);
        editor.reset();

        auto reopened = makeEditor();
        testing_support::waitFor(reopened->init());
        QVERIFY(reopened->visitId);
        QVERIFY(reopened->followUpDate);
        QCOMPARE(reopened->followUpDate->date(), QDate(2026, 3, 20));
        QVERIFY(reopened->followUpBooked && !reopened->followUpReadFailure && !reopened->dirty());
        reopened->blocks().first()->setText("Cough for a week, better");
        QCOMPARE(testing_support::waitFor(reopened->save(m_strings, {})), VisitSaveOutcome::saved);
        QCOMPARE(count("bookings"), 1);
        reopened.reset();

        m_db.setSimulatedReadFailure(QStringLiteral("bookings"), QStringLiteral("unavailable"));
        auto unread = makeEditor();
        testing_support::waitFor(unread->init());
        QVERIFY(unread->visitId && !unread->followUpDate && unread->followUpReadFailure);
        m_db.setSimulatedReadFailure(QStringLiteral("bookings"), std::nullopt);
        testing_support::waitFor(unread->loadBookedFollowUp());
        QVERIFY(unread->followUpDate && !unread->followUpReadFailure);
        QCOMPARE(unread->followUpDate->date(), QDate(2026, 3, 20));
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
        // A tab opened again shows the follow-up booked alone.
        auto reopened = makeEditor();
        testing_support::waitFor(reopened->init());
        QVERIFY(reopened->followUpDate && reopened->followUpBooked);
        QCOMPARE(reopened->followUpDate->date(), QDate(2026, 3, 20));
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

    // The journal's connection is another clinic than the editor's own (a host that hands the editor its
    // database): the save is recorded for the editor's clinic and never lands in the connected one.
    void journalEntryBelongsToTheEditorsClinic()
    {
        if (!testing_support::clinicOptions(QStringLiteral("x")).databaseUrl.isEmpty())
            QSKIP("a second clinic on the database server needs its own accounts; the journal's rule is the same");
        const cloud::Database other = cloud::CloudApp::initializeApp(
            testing_support::clinicOptions(testing_support::freshProjectId()), QStringLiteral("other_clinic"))
                                          .database();
        m_journal = std::make_unique<services::PendingSaveService>(
            m_folder, [other] { return other; }, services::PendingSaveSteps::forDatabase);
        auto editor = makeEditor();
        editor->addPaper(savePaper("note"))->setText("Cough for a week");
        testing_support::waitFor(editor->save(m_strings, {}));
        QCOMPARE(int(testing_support::waitFor(other.collectionGroup(QStringLiteral("visits")).get()).size()), 0);
        const QStringList files = journalFiles();
        QCOMPARE(files.size(), 1);
        QFile file(QDir(m_folder).filePath(files.first()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const services::PendingVisitSave kept = services::PendingVisitSave::fromJson(file.readAll());
        QCOMPARE(kept.projectId, m_db.projectId());
        QCOMPARE(kept.collectorId.value_or(QString()), cloud::CloudApp::find()->directory().currentUser()->uid);
    }
};

ORVANE_TEST(VisitEditorSaveTest)
#include "visit_editor_save_test.moc"
