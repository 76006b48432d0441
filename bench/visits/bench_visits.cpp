// Times of the visit store and the save journal on the embedded backend, in a throw-away folder.
// Ends with one line "bench visits name=value ..." (milliseconds; medians unless named otherwise).

#include "platform/cloud/cloud_app.h"
#include "platform/storage/app_folders.h"
#include "services/visits/pending_save_service.h"
#include "services/visits/visit_service.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Takes a copy, so the caller's samples keep their order. With an even count it picks the upper of
// the two middle values: 30 samples give index 15, the 16th smallest. No samples give 0.
double benchMedian(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0 : samples[samples.size() / 2];
}

// Builds count notes whose order equals their index. With drawing set, only the first one carries
// an image address and points, so the other items stay plain text.
QList<models::VisitItem> benchItems(int count, bool drawing)
{
    QList<models::VisitItem> items;
    for (int i = 0; i < count; ++i) {
        models::VisitItem item;
        item.type = models::VisitItemType::note;
        item.title = QStringLiteral("Note");
        item.textContent = QStringLiteral("Line of the visit note number %1, with some words in it.").arg(i);
        item.createdAt = QDateTime::currentDateTime();
        item.order = i;
        if (drawing && i == 0) {
            item.drawingImageUrl = QStringLiteral("https://images.example/visit_items/p/temp/drawing.png");
            // x runs from 0 to 1499/1500 at a constant height. The third value is false at p = 0,
            // 50, 100 and so on, which splits the 1500 points into 30 runs of 50.
            for (int p = 0; p < 1500; ++p)
                item.drawingPoints << models::HandwritingPoint{p / 1500.0, 0.5, p % 50 != 0, 0.8};
        }
        items << item;
    }
    return items;
}

// Each step returns without suspending, so what a replay calls of them adds next to nothing to its
// time. The journal gets the address of this function and not a finished set of steps.
services::PendingSaveSteps benchSteps(const cloud::Database&)
{
    services::PendingSaveSteps steps;
    steps.updateQueueStatus = [](QString, QString) -> QCoro::Task<void> { co_return; };
    steps.recordVisitFee = [](services::VisitFeeRequest) -> QCoro::Task<void> { co_return; };
    steps.bookFollowUp = [](services::FollowUpBookingRequest) -> QCoro::Task<void> { co_return; };
    return steps;
}

// The phases depend on their order: the replacement step works on the patients the creation step
// wrote, and the replay expects a journal holding nothing but its own entries. Any failed check
// returns 1 at once, before figures are printed.
QCoro::Task<int> runVisitsBench(QString root)
{
    // Must precede initializeApp, so that the embedded backend starts with its folders already
    // under the throw-away root.
    platform::AppFolders::overrideRoot(root);
    cloud::CloudOptions options;
    options.projectId = QStringLiteral("bench-visits");
    options.apiKey = options.appId = QStringLiteral("bench");
    const cloud::Database db = cloud::CloudApp::initializeApp(options).database();
    const services::VisitService visits(db);
    services::PendingSaveService journal(root + QStringLiteral("/journal"), [db] { return db; }, &benchSteps);

    // Journal record of a visit with 20 blocks and one drawing, flushed to disk.
    std::vector<double> record;
    services::PendingVisitSave save;
    save.patientId = QStringLiteral("bench-patient");
    save.doctorId = QStringLiteral("doctor");
    save.items = benchItems(20, true);
    save.startedAt = QDateTime::currentDateTime();
    // All 30 rounds record the same save, so they share one key and a single clear() below is
    // enough. Only the call to record() lies between starting and reading the clock.
    for (int i = 0; i < 30; ++i) {
        QElapsedTimer t;
        t.start();
        if (!journal.record(save))
            co_return 1;
        record.push_back(t.nsecsElapsed() / 1e6);
    }
    // The save names no visit, hence the key with nullopt. Were this record left in the journal,
    // the replay at the end could count 51 entries and miss the expected 50.
    journal.clear(services::PendingSaveService::keyFor(save.patientId, std::nullopt));
    // The same without the disk: what the encoding alone costs.
    std::vector<double> encode;
    for (int i = 0; i < 30; ++i) {
        QElapsedTimer t;
        t.start();
        const QByteArray bytes = save.toJson();
        encode.push_back(t.nsecsElapsed() / 1e6);
        // Checked after the sample is taken, so the test costs no measured time.
        if (bytes.isEmpty())
            co_return 1;
    }

    // Creating a visit with 20 items (embedded copy and item documents).
    std::vector<double> create;
    for (int i = 0; i < 30; ++i) {
        QElapsedTimer t;
        t.start();
        const QString patient = QStringLiteral("create-%1").arg(i);
        // Built after the clock starts, so a creation sample includes making its 20 items; the
        // replacement step below makes them before its clock. Patients create-0 to create-29 are
        // used again there.
        const QList<models::VisitItem> items = benchItems(20, false);
        co_await visits.createVisit(QStringLiteral("doctor"), patient, items, std::nullopt);
        create.push_back(t.nsecsElapsed() / 1e6);
    }

    // A save of a visit of 20 items over the 20 it read: checked and written in one transaction.
    std::vector<double> replace;
    for (int i = 0; i < 30; ++i) {
        const QString patient = QStringLiteral("create-%1").arg(i);
        // The creation step kept no ids, so the id is computed again from the current day. If no
        // visit is found under it, the run ends with 1.
        const QString visitId = services::VisitService::dailyVisitId(QDateTime::currentDateTime());
        const std::optional<models::Visit> visit = co_await visits.getVisit(patient, visitId);
        if (!visit)
            co_return 1;
        // The items as stored are handed over along with the new ones, since the save is checked
        // against what was read. Both reads happen before the clock starts, leaving only the
        // replacement in the sample.
        services::VisitContent read;
        read.items = co_await visits.itemsFor(*visit);
        const QList<models::VisitItem> items = benchItems(20, false);
        QElapsedTimer t;
        t.start();
        co_await visits.replaceVisitItems(patient, visitId, items, read);
        replace.push_back(t.nsecsElapsed() / 1e6);
    }

    // A patient's history of 300 visits (one per day), read newest first.
    const QDateTime start = QDateTime::currentDateTime().addDays(-400);
    const QList<models::VisitItem> three = benchItems(3, false);
    for (int d = 0; d < 300; ++d) {
        const QDateTime at = start.addDays(d);
        co_await visits.createVisit(QStringLiteral("doctor"), QStringLiteral("history"), three, std::nullopt, at);
    }
    std::vector<double> history;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer t;
        t.start();
        const QList<models::Visit> list = co_await visits.getVisits(QStringLiteral("history"));
        history.push_back(t.nsecsElapsed() / 1e6);
        if (list.size() != 300)
            co_return 1;
    }

    // Replay of 50 pending entries (new visits of 20 items each).
    for (int i = 0; i < 50; ++i) {
        // A different patient for each entry gives each its own journal key, so no entry takes
        // another's place and 50 remain to be replayed.
        services::PendingVisitSave pending;
        pending.patientId = QStringLiteral("replay-%1").arg(i);
        pending.doctorId = QStringLiteral("doctor");
        pending.items = benchItems(20, false);
        pending.startedAt = QDateTime::currentDateTime();
        journal.record(pending);
    }
    // Started after the entries are recorded, so only the replay counts. It is one measurement, as
    // a second replay would need the journal filled again.
    QElapsedTimer t;
    t.start();
    const int replayed = co_await journal.replayPending();
    const double replay = t.nsecsElapsed() / 1e6;

    std::printf("journal record (20 blocks, 1 drawing): %.2f ms median (target 10)\n", benchMedian(record));
    std::printf("  of which encoding: %.2f ms median\n", benchMedian(encode));
    std::printf("create visit with 20 items: %.2f ms median (target 20)\n", benchMedian(create));
    std::printf("save of 20 items over the 20 read: %.2f ms median\n", benchMedian(replace));
    std::printf("history of 300 visits: %.2f ms median (target 30)\n", benchMedian(history));
    std::printf("replay of %d entries: %.0f ms (target 2000)\n", replayed, replay);
    std::printf("bench visits record_ms=%.2f encode_ms=%.2f create_ms=%.2f replace_ms=%.2f history300_ms=%.2f "
                "replay50_ms=%.0f\n",
                benchMedian(record), benchMedian(encode), benchMedian(create), benchMedian(replace),
                benchMedian(history), replay);
    // The exit status also vouches for the replay: it is 0 only when all 50 entries were counted
    // as replayed.
    co_return replayed == 50 ? 0 : 1;
}

} // namespace

// code starts at 1 and changes only when the coroutine finishes, so an exception also ends the
// process with a failure status.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    int code = 1;
    // The zero timer starts the work inside exec(). A quit() reached before the loop runs would
    // have no effect, and exec() would then not return.
    QTimer::singleShot(0, &app, [&] {
        // The path and the result pointer are parameters, not captures: the closure is gone after
        // this statement, while parameters live on in the coroutine's frame. The pointer stays
        // valid because code belongs to main, which waits in exec().
        [](QString path, int* out) -> QCoro::Task<void> {
            try {
                *out = co_await runVisitsBench(path);
            } catch (const std::exception& e) {
                // The exception is reported here and goes no further, so quit() below runs on
                // failure too and exec() can return.
                std::fprintf(stderr, "bench visits failed: %s\n", e.what());
            }
            QCoreApplication::quit();
        }(root.path(), &code);
    });
    app.exec();
    return code;
}
