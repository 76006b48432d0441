/*
 * Checks the journal that keeps visit saves as JSON files until the visit, follow-up, queue status
 * and fee have all reached the clinic's database. A test records a save, then replays it, often
 * with a new service over the same folder, as after a restart. The steps are either small
 * recorders that can be told to fail, from journal(), or the clinic's own services, from
 * realJournal(). Results are read from three places: the files left in the folder, the steps
 * listed in m_done and the database. init() gives each test its own project and folder.
 */
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/storage/app_folders.h"
#include "services/money/pricing_service.h"
#include "services/visits/pending_save_service.h"
#include "services/visits/visit_service.h"
#include "support/test_registry.h"
#include "support/wait_for.h"

#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QLockFile>
#include <QTimer>
#include <QTemporaryDir>
#include <QCoroTimer>
#include <QTest>

using models::VisitItem;
using services::PendingSaveService;
using services::PendingVisitSave;

namespace {

// The day of the save fixes the visit id, daily_2026-03-09, and the date of the fee, whatever day
// the tests run on.
const QDateTime kStarted(QDate(2026, 3, 9), QTime(17, 30));

QList<VisitItem> journalTestItems(const QString& prefix, int count)
{
    QList<VisitItem> items;
    for (int i = 0; i < count; ++i) {
        VisitItem item;
        item.type = models::VisitItemType::medicine;
        item.title = QStringLiteral("Medicine");
        item.textContent = prefix + QString::number(i);
        item.paperId = QStringLiteral("medicine");
        item.createdAt = kStarted;
        item.order = i;
        items << item;
    }
    return items;
}

// A save that asks for all three clinic steps. It has no visitId, so it is filed as new and the
// replay has to make or find the visit of the day. It has no projectId either; record() fills that
// in.
PendingVisitSave journalTestSave(const QString& patient)
{
    PendingVisitSave save;
    save.patientId = patient;
    save.doctorId = QStringLiteral("doc");
    save.doctorName = QStringLiteral("Dr Rana");
    save.queueEntryId = QStringLiteral("q-") + patient;
    save.completeSession = true;
    save.recordFee = true;
    save.items = journalTestItems(QStringLiteral("line "), 3);
    save.followUp = services::PendingFollowUp{QStringLiteral("2026-03-20"), QStringLiteral("Check"), {}, {}};
    save.startedAt = kStarted;
    return save;
}

} // namespace

class PendingSaveServiceTest : public QObject {
    Q_OBJECT
    cloud::Database m_db;
    // Also numbers the journal folder, so the files of one test are not replayed by the next.
    int m_project = 0;
    // init() sets only the path. record() creates the folder, while tests that write files
    // themselves make it first.
    QString m_folder;
    QStringList m_done; // the clinic-day steps that ran, in order
    QString m_failStep; // the step that fails while set

    // Each call builds a new service over the same folder, so a save reaches the next one through
    // its file. The steps read m_failStep when they run, so it can be set after this call. They
    // throw before adding to m_done, which therefore lists completed steps only. The steps hold a
    // pointer to this object, so the service must not outlive it.
    std::unique_ptr<PendingSaveService> journal()
    {
        const cloud::Database db = m_db;
        auto steps = [this](const cloud::Database&) {
            services::PendingSaveSteps s;
            s.updateQueueStatus = [this](QString entry, QString status) -> QCoro::Task<void> {
                if (m_failStep == "queue")
                    throw std::runtime_error("queue down");
                m_done << "status " + entry + " " + status;
                // co_return makes the lambda a coroutine, so the exception above is kept in the
                // task and reaches the code that awaits it.
                co_return;
            };
            s.recordVisitFee = [this](services::VisitFeeRequest r) -> QCoro::Task<void> {
                if (m_failStep == "fee")
                    throw std::runtime_error("fee down");
                m_done << "fee " + r.queueEntryId + " " + r.collectorName + " " + r.collectorId + " "
                        + r.day.toString(Qt::ISODate);
                co_return;
            };
            s.bookFollowUp = [this](services::FollowUpBookingRequest r) -> QCoro::Task<void> {
                if (m_failStep == "followUp")
                    throw std::runtime_error("booking down");
                m_done << "followUp " + r.patientId + " " + r.date;
                co_return;
            };
            return s;
        };
        return std::make_unique<PendingSaveService>(m_folder, [db] { return db; }, steps);
    }
    // The journal over the clinic's own queue, fee and booking services.
    std::unique_ptr<PendingSaveService> realJournal()
    {
        const cloud::Database db = m_db;
        return std::make_unique<PendingSaveService>(m_folder, [db] { return db; });
    }
    // Stores the price and the queue entry that the clinic's own steps work on. The id, "q-" plus
    // the patient, matches queueEntryId in journalTestSave(), and the fee takes its amount from
    // visitPrice.
    void putWaitingEntry(const QString& patient, double visitPrice)
    {
        testing_support::waitFor(m_db.doc("clinic_settings/pricing").set({{"visitPrice", visitPrice}, {"currency", "IQD"}}));
        testing_support::waitFor(m_db.doc("queue/q-" + patient).set({{"patientId", patient},
                                                                      {"patientName", "Patient " + patient},
                                                                      {"doctorId", "doc"},
                                                                      {"status", "in_progress"},
                                                                      {"stage", "doctor"},
                                                                      {"position", 1},
                                                                      {"date", "2026-03-09"}}));
    }
    cloud::ValueMap stored(const QString& path)
    {
        return testing_support::waitFor(m_db.doc(path).get()).data();
    }
    // Names must end in .json, so the lock file and half-written files are left out. Sorting by
    // name lets tests compare whole lists.
    QStringList entries(const QString& sub = {})
    {
        return QDir(QDir(m_folder).filePath(sub)).entryList({"*.json"}, QDir::Files, QDir::Name);
    }
    QList<VisitItem> storedItems(const QString& patient, const QString& visitId)
    {
        return testing_support::waitFor(services::VisitService(m_db).getVisitItems(patient, visitId));
    }
    void writeRaw(const QString& name, const QByteArray& bytes)
    {
        QFile f(QDir(m_folder).filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

private slots:
    void init()
    {
        cloud::CloudOptions options;
        options.projectId = QStringLiteral("journal-test-") + QString::number(++m_project);
        options.apiKey = options.appId = QStringLiteral("x");
        m_db = cloud::CloudApp::initializeApp(options).database();
        // The doctor whose editor records the saves: the follow-up step acts with that account's role.
        testing_support::waitFor(m_db.doc("users/doc").set({ { "role", "doctor" }, { "displayName", "Dr Rana" } }));
        m_folder = QDir(platform::AppFolders::applicationSupport()).filePath("journal-" + QString::number(m_project));
        m_done.clear();
        m_failStep.clear();
        // This state belongs to the process, not to a project, so without the reset it would carry
        // over from the test before.
        services::PricingService::resetProcessState();
    }
    void cleanup()
    {
        // The member lets go of the database before its app is deleted.
        m_db = {};
        cloud::CloudApp::deleteAllApps();
    }

    void keysNameThePatientAndVisit_data()
    {
        QTest::addColumn<QString>("patient");
        QTest::addColumn<QString>("visit");
        QTest::addColumn<QString>("key");
        // A null visit stands for none and gives "new"; two underscores part the patient from the
        // visit.
        QTest::newRow("new visit") << "p1" << QString() << "p1__new";
        QTest::newRow("existing visit") << "p1" << "daily_2026-03-09" << "p1__daily_2026-03-09";
        // Keys become file names, so the slash and the space are each replaced by an underscore.
        QTest::newRow("slash and space") << "a/b" << "v 1" << "a_b__v_1";
    }
    void keysNameThePatientAndVisit()
    {
        QFETCH(QString, patient);
        QFETCH(QString, visit);
        QFETCH(QString, key);
        QCOMPARE(PendingSaveService::keyFor(patient, visit.isNull() ? std::nullopt : std::optional(visit)), key);
    }

    void recordWritesTheClinicAndReportsFailure()
    {
        auto service = journal();
        QVERIFY(service->record(journalTestSave("p1")));
        const PendingVisitSave back = PendingVisitSave::fromJson([&] {
            QFile f(QDir(m_folder).filePath("p1__new.json"));
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }());
        // The save was recorded without a project id, so record() must have put this one in.
        QCOMPARE(back.projectId, m_db.projectId());
        QCOMPARE(back.items.size(), 3);
        QCOMPARE(back.startedAt, kStarted);

        // A folder that cannot be made (a file is in its way): the caller hears of it.
        const QString blocked = QDir(platform::AppFolders::applicationSupport()).filePath("blocked");
        // Opening for writing creates an empty file, and the temporary object closes it at the end
        // of the statement. No folder can be made beneath a file.
        QFile(blocked).open(QIODevice::WriteOnly);
        PendingSaveService nowhere(blocked + "/journal", [db = m_db] { return db; });
        QVERIFY(!nowhere.record(journalTestSave("p1")));
    }

    // A replay on a later day creates the visit of the day the save started and dates its fee by it.
    void replayDatesTheVisitAndFeeByTheStartedDay()
    {
        // This service is gone after the line; the next one knows the save only from its file.
        QVERIFY(journal()->record(journalTestSave("p1")));
        auto service = journal();
        // The result counts the entries that were finished.
        QCOMPARE(testing_support::waitFor(service->replayPending()), 1);
        QCOMPARE(storedItems("p1", "daily_2026-03-09").size(), 3);
        // Comparing the whole list fixes the order too: follow-up, queue status, fee. The fee's
        // collector is the doctor of the save.
        QCOMPARE(m_done, (QStringList{"followUp p1 2026-03-20", "status q-p1 completed",
                                      "fee q-p1 Dr Rana doc 2026-03-09"}));
        QVERIFY(entries().isEmpty());
    }

    // One window, open all along: a save recorded after its first replay (kept during a cut) is finished by
    // its next replay, the one the server's return starts, and only once.
    void aSaveRecordedAfterTheFirstReplayIsFinishedByTheNext()
    {
        auto window = journal();
        // Nothing has been recorded and no folder made yet; the replay takes that as zero entries,
        // not as an error.
        QCOMPARE(testing_support::waitFor(window->replayPending()), 0);
        QVERIFY(window->record(journalTestSave("p1")));
        QCOMPARE(window->takeStock(), 1);
        QCOMPARE(testing_support::waitFor(window->replayPending()), 1);
        QVERIFY(entries().isEmpty());
        QCOMPARE(testing_support::waitFor(window->replayPending()), 0);
        QCOMPARE(m_done.count("status q-p1 completed"), 1);
    }

    // A replay while this window's editor is finishing a save leaves that save to the editor; when the
    // editor's finish does not get through, the window finishes it by itself afterwards.
    void aSaveTheEditorIsFinishingIsLeftToItAndFinishedAfterItsFailure()
    {
        // The first queue step hangs until release is set and then fails; failOnce lets later
        // calls through.
        bool release = false;
        bool failOnce = true;
        auto steps = [&](const cloud::Database&) {
            services::PendingSaveSteps s;
            s.bookFollowUp = [](services::FollowUpBookingRequest) -> QCoro::Task<void> { co_return; };
            s.recordVisitFee = [](services::VisitFeeRequest) -> QCoro::Task<void> { co_return; };
            s.updateQueueStatus = [&](QString entry, QString status) -> QCoro::Task<void> {
                if (std::exchange(failOnce, false)) {
                    // Sleeping inside the coroutine goes back to the event loop, so the replay
                    // below can run while the editor's step hangs.
                    while (!release)
                        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
                    throw std::runtime_error("server gone");
                }
                m_done << "status " + entry + " " + status;
            };
            return s;
        };
        PendingSaveService window(m_folder, [db = m_db] { return db; }, steps);
        const PendingVisitSave save = journalTestSave("p1");
        QVERIFY(window.record(save));
        // The task starts at once and is kept without being awaited, so the editor's save stays
        // under way.
        QCoro::Task<PendingVisitSave> editor = window.finish(save);
        // Once the visit exists, the entry is filed under its id, so a retry finds that visit
        // instead of making another.
        QTRY_COMPARE(entries(), QStringList{"p1__daily_2026-03-09.json"}); // the visit is written, the editor waits
        // Zero, because the replay passes over the entry that this same service is finishing.
        QCOMPARE(testing_support::waitFor(window.replayPending()), 0);
        QVERIFY(m_done.isEmpty());
        release = true;
        bool failed = false;
        try {
            // Awaiting the task rethrows the step's error here.
            testing_support::waitFor(std::move(editor));
        } catch (const std::runtime_error&) {
            failed = true;
        }
        QVERIFY(failed);
        // No replay is started by the test: the service tries again by itself, so this polls until
        // the file is gone.
        QTRY_VERIFY(entries().isEmpty());
        // The editor's call used up failOnce, and the retry is the one success listed.
        QCOMPARE(m_done, QStringList{"status q-p1 completed"});
        QCOMPARE(testing_support::waitFor(services::VisitService(m_db).countVisits("p1")), 1);
    }

    // Every step failing once: the entry survives with what replay needs, and a later start finishes it.
    void aFailedStepKeepsTheEntryUntilALaterReplayFinishesIt_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("keptKey"); // the entry on disk after the failed replay
        // No visit was made, so the entry keeps its "new" key. In the other rows the visit is
        // written before the step fails, and its id is in the key.
        QTest::newRow("visit write") << "visit" << "p1__new.json";
        QTest::newRow("follow-up") << "followUp" << "p1__daily_2026-03-09.json";
        QTest::newRow("queue status") << "queue" << "p1__daily_2026-03-09.json";
        QTest::newRow("visit fee") << "fee" << "p1__daily_2026-03-09.json";
    }
    void aFailedStepKeepsTheEntryUntilALaterReplayFinishesIt()
    {
        QFETCH(QString, step);
        QFETCH(QString, keptKey);
        QVERIFY(journal()->record(journalTestSave("p1")));
        m_failStep = step;
        // No step answers to "visit", so here the database itself refuses the write.
        if (step == "visit")
            m_db.setSimulatedWriteFailure(QStringLiteral("unavailable"));
        // The failure stays inside replayPending(), which returns 0 instead of throwing.
        QCOMPARE(testing_support::waitFor(journal()->replayPending()), 0);
        QCOMPARE(entries(), QStringList{keptKey});

        m_failStep.clear();
        m_db.setSimulatedWriteFailure(std::nullopt);
        QCOMPARE(testing_support::waitFor(journal()->replayPending()), 1);
        QVERIFY(entries().isEmpty());
        QCOMPARE(storedItems("p1", "daily_2026-03-09").size(), 3);
        // A replay that failed after writing the visit must not lead to a second one.
        QCOMPARE(testing_support::waitFor(services::VisitService(m_db).countVisits("p1")), 1);
        // The whole list is not compared, because a step that got through in the first replay may
        // appear twice.
        QVERIFY(m_done.contains("fee q-p1 Dr Rana doc 2026-03-09"));
        QVERIFY(m_done.contains("status q-p1 completed"));
    }

    void otherWritingOnTheVisitOfTheDayIsKeptAsAConflict()
    {
        const services::VisitService visits(m_db);
        // Ten minutes before the save starts is 17:20 on the same day, so the stored visit and the
        // save share the id daily_2026-03-09.
        testing_support::waitFor(visits.createVisit("doc", "p1", journalTestItems("other ", 2), std::nullopt, kStarted.addSecs(-600)));
        testing_support::waitFor(visits.createVisit("doc", "p2", journalTestItems("line ", 3), std::nullopt, kStarted.addSecs(-600)));
        auto first = journal();
        QVERIFY(first->record(journalTestSave("p1")));
        QVERIFY(first->record(journalTestSave("p2")));

        auto service = journal();
        // A save that ends in a conflict still counts as finished, so the result is 2.
        QCOMPARE(testing_support::waitFor(service->replayPending()), 2);
        // p1: the stored items stay, the save's items are kept aside; p2 held the same items: no conflict.
        QCOMPARE(storedItems("p1", "daily_2026-03-09").at(0).textContent, QStringLiteral("other 0"));
        const QStringList conflicts = service->conflictFiles();
        QCOMPARE(conflicts.size(), 1);
        QVERIFY(conflicts.at(0).contains("p1__new"));
        QFile kept(conflicts.at(0));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(PendingVisitSave::fromJson(kept.readAll()).items.at(2).textContent, QStringLiteral("line 2"));
        // The clinic steps still run for a save whose items were put aside.
        QVERIFY(m_done.contains("status q-p1 completed"));
        QVERIFY(entries().isEmpty());
    }

    void unreadableEntriesAreMovedAsideAndEmptyOnesDropped()
    {
        QDir().mkpath(m_folder);
        writeRaw("broken.json", "{not json");
        // Valid JSON, but patientId is a number and not text, so it is moved aside like the broken
        // file. The empty object below names no patient and is deleted.
        writeRaw("wrongkind.json", R"({"patientId": 5})");
        writeRaw("empty.json", "{}");
        QCOMPARE(testing_support::waitFor(journal()->replayPending()), 0);
        QVERIFY(entries().isEmpty());
        QCOMPARE(entries("unreadable"), (QStringList{"broken.json", "wrongkind.json"}));
    }

    void temporaryFilesOfStoppedWritesAreRemovedOnceOld()
    {
        QDir().mkpath(QDir(m_folder).filePath("conflicts"));
        // A stopped write leaves a temporary file named after its target plus a dot and six
        // characters. The first two are made old below, the third stays new and the fourth does
        // not fit the pattern.
        const QStringList names{"p1__new.json.Ab12Cd", "conflicts/p2__new-x.json.q9W8e7", "p3__new.json.Zz99Yy",
                                "notes.json.txt"};
        for (const QString& name : names)
            writeRaw(name, "{\"patientId\": \"p");
        for (const QString& old : names.mid(0, 2)) {
            QFile file(QDir(m_folder).filePath(old));
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Two minutes back is old enough for removal. The file has to be open for its time to
            // be set.
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-120), QFileDevice::FileModificationTime));
        }
        QCOMPARE(testing_support::waitFor(journal()->replayPending()), 0);
        // A write of a minute ago may still be running; other names are not the journal's.
        QCOMPARE(QDir(m_folder).entryList(QDir::Files), (QStringList{"notes.json.txt", "p3__new.json.Zz99Yy"}));
        QVERIFY(QDir(QDir(m_folder).filePath("conflicts")).isEmpty());
    }

    void onlyTheConnectedClinicsEntriesAreReplayed()
    {
        PendingVisitSave other = journalTestSave("p1");
        // record() keeps a project id that is already set, and the replay takes only entries whose
        // id is that of the connected database.
        other.projectId = QStringLiteral("another-clinic");
        QVERIFY(journal()->record(other));
        QCOMPARE(testing_support::waitFor(journal()->replayPending()), 0);
        // A skipped entry is neither deleted nor moved, so it can wait for its own clinic.
        QCOMPARE(entries(), QStringList{"p1__new.json"});
        QVERIFY(!testing_support::waitFor(services::VisitService(m_db).getVisitForDay("p1", kStarted)));
    }

    void aReplayOfAnotherProcessIsLeftAlone()
    {
        QVERIFY(journal()->record(journalTestSave("p1")));
        // A second QLockFile on the same path plays the other process. The folder has to exist for
        // it, which the record above has seen to.
        QLockFile held(QDir(m_folder).filePath("replay.lock"));
        QVERIFY(held.tryLock(0));
        QCOMPARE(testing_support::waitFor(journal()->replayPending()), 0);
        QCOMPARE(entries(), QStringList{"p1__new.json"});
        held.unlock();
        QCOMPARE(testing_support::waitFor(journal()->replayPending()), 1);
    }

    // A window killed between making the lock file and writing its owner leaves an empty lock behind: a replay
    // that meets one looks again once it is old enough to tell, and takes it unless an owner has written its
    // name meanwhile.
    void anOwnerlessLockIsTakenOnceItIsOld()
    {
        const QString path = QDir(m_folder).filePath("replay.lock");
        QVERIFY(journal()->record(journalTestSave("p1")));
        QFile lock(path);
        // Opening and closing leaves a file of zero bytes: a lock without an owner.
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.close();
        QLockFile owner(path);
        // Fires while the replay waits for the empty lock to grow old, since waiting keeps the
        // event loop running. The file is swapped for one with an owner, which the replay must
        // respect.
        QTimer::singleShot(200, [&] {
            QFile::remove(path);
            QVERIFY(owner.tryLock(0));
        });
        QCOMPARE(testing_support::waitFor(journal()->replayPending()), 0);
        QCOMPARE(entries(), QStringList{"p1__new.json"});
        // Unlocking deletes the file, so the second half starts with a new empty lock that nobody
        // claims.
        owner.unlock();

        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.close();
        QCOMPARE(testing_support::waitFor(journal()->replayPending()), 1);
        QCOMPARE(entries(), QStringList{});
    }

    // The editor records the same visit again while a replay finishes it: the newer entry stays.
    void anEntryRecordedAgainDuringTheReplayIsNotDeleted()
    {
        PendingVisitSave save = journalTestSave("p1");
        // The visit id gives both saves the same key, so the newer one replaces the older in the
        // same file. The id must name an existing visit, which is created next.
        save.visitId = QStringLiteral("daily_2026-03-09");
        testing_support::waitFor(services::VisitService(m_db).createVisit("doc", "p1", {}, std::nullopt, kStarted));
        auto service = journal();
        QVERIFY(service->record(save));
        m_failStep.clear();
        const PendingVisitSave newer = [&] {
            PendingVisitSave n = save;
            n.items = journalTestItems("newer ", 1);
            return n;
        }();
        // The queue step runs after the visit is written: record the newer save there.
        auto steps = [&](const cloud::Database&) {
            services::PendingSaveSteps s;
            s.bookFollowUp = [](services::FollowUpBookingRequest) -> QCoro::Task<void> { co_return; };
            s.recordVisitFee = [](services::VisitFeeRequest) -> QCoro::Task<void> { co_return; };
            s.updateQueueStatus = [&](QString, QString) -> QCoro::Task<void> {
                // The variable is captured by reference, so by now it means the service made
                // below, the one running this replay.
                service->record(newer);
                co_return;
            };
            return s;
        };
        service = std::make_unique<PendingSaveService>(m_folder, [db = m_db] { return db; }, steps);
        // The replayed save counts as finished, but its file was replaced after it was read and so
        // is not deleted.
        QCOMPARE(testing_support::waitFor(service->replayPending()), 1);
        QCOMPARE(entries(), QStringList{"p1__daily_2026-03-09.json"});
    }

    // A crash between the last step and the clearing of the entry replays the whole save: the follow-up and
    // fee already there count as done and are not written again.
    void theClinicStepsRunOnceWhenASaveIsReplayedAgain()
    {
        putWaitingEntry("p1", 25000);
        QVERIFY(realJournal()->record(journalTestSave("p1")));
        QCOMPARE(testing_support::waitFor(realJournal()->replayPending()), 1);
        // Fee and booking ids are built from the patient and the day, so a repeat meets the same
        // document instead of adding another.
        const QString feePath = "payments/visitfee_p1_2026-03-09";
        QCOMPARE(stored(feePath).value("amount").toDouble(), 25000.0);
        QCOMPARE(stored(feePath).value("collectorName").toString(), QStringLiteral("Dr Rana"));
        QCOMPARE(stored("queue/q-p1").value("status").toString(), QStringLiteral("completed"));
        QCOMPARE(stored("bookings/followup-p1-2026-03-20").value("status").toString(), QStringLiteral("scheduled"));

        // The reception corrects the fee by hand; then the same save turns up again.
        testing_support::waitFor(m_db.doc(feePath).update({{"amount", 20000.0}}));
        PendingVisitSave again = journalTestSave("p1");
        // An entry left by a crash after the visit was written carries the visit's id, as this one
        // does.
        again.visitId = QStringLiteral("daily_2026-03-09");
        QVERIFY(realJournal()->record(again));
        QCOMPARE(testing_support::waitFor(realJournal()->replayPending()), 1);
        QVERIFY(entries().isEmpty());
        // The replay does not put the price of 25000 back over the corrected 20000.
        QCOMPARE(stored(feePath).value("amount").toDouble(), 20000.0);
        const auto payments = testing_support::waitFor(m_db.collection("payments").get());
        QCOMPARE(payments.size(), 1);
        QCOMPARE(testing_support::waitFor(m_db.collection("bookings").get()).size(), 1);
    }

    // A fee that could not be written is a failure, not "already there": the entry waits for the next start.
    void aFeeThatFailsKeepsTheEntry()
    {
        putWaitingEntry("p1", 25000);
        testing_support::waitFor(services::VisitService(m_db).createVisit("doc", "p1", {}, std::nullopt, kStarted));
        PendingVisitSave save = journalTestSave("p1");
        save.visitId = QStringLiteral("daily_2026-03-09");
        save.items.clear();
        save.followUp.reset();
        save.completeSession = false; // the fee is the only write left
        QVERIFY(realJournal()->record(save));
        m_db.setSimulatedWriteFailure(QStringLiteral("unavailable"));
        // The refused write must come back from the fee service as an error; taken for an existing
        // fee, it would clear the entry and lose the payment.
        QCOMPARE(testing_support::waitFor(realJournal()->replayPending()), 0);
        QCOMPARE(entries(), QStringList{"p1__daily_2026-03-09.json"});

        m_db.setSimulatedWriteFailure(std::nullopt);
        QCOMPARE(testing_support::waitFor(realJournal()->replayPending()), 1);
        QVERIFY(entries().isEmpty());
        QCOMPARE(stored("payments/visitfee_p1_2026-03-09").value("amount").toDouble(), 25000.0);
    }

    void anEntryForAnExistingVisitWithoutItemsLeavesItsItems()
    {
        const services::VisitService visits(m_db);
        testing_support::waitFor(visits.createVisit("doc", "p1", journalTestItems("kept ", 2), std::nullopt, kStarted));
        PendingVisitSave save = journalTestSave("p1");
        save.visitId = QStringLiteral("daily_2026-03-09");
        // An empty list leaves the stored items alone instead of removing them. The pulse gives
        // the save something to write to the visit.
        save.items.clear();
        save.vitals = models::VitalSigns{.pulse = 72}.toMap();
        QVERIFY(journal()->record(save));
        QCOMPARE(testing_support::waitFor(journal()->replayPending()), 1);
        QCOMPARE(storedItems("p1", "daily_2026-03-09").size(), 2);
        QCOMPARE(testing_support::waitFor(visits.getVisit("p1", "daily_2026-03-09"))->vitalSigns->pulse, 72);
    }
};

ORVANE_TEST(PendingSaveServiceTest)
#include "pending_save_service_test.moc"
