// The process the crash campaign kills. "replay ROOT" finishes what the journal holds; "work ROOT PROGRESS"
// first replays, then saves one visit after another the way the doctor does, through the visit editor's
// save (journal first), until it is killed, writing a "start" line before each save and a "done" line after it.

#include "crash_campaign_saves.h"

#include "controllers/visit_editor_controller.h"
#include "l10n/app_strings.h"
#include "services/visits/dictionary_service.h"
#include "services/visits/pending_save_service.h"
#include "services/visits/visit_service.h"

#include <QDir>

#include <QCoreApplication>
#include <algorithm>
#include <QCoroTask>
#include <QCoroTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTextStream>
#include <QTimer>
#include <cstdio>
#include <random>

namespace {

// Takes the first built-in paper whose content is handwriting. If the list holds none, the paper
// for the item type "other" is returned, so the caller gets a paper either way.
models::PaperType handwritingPaper()
{
    for (const models::PaperType& paper : models::builtInPapers(false, false)) {
        if (paper.content == models::PaperContent::handwriting)
            return paper;
    }
    return models::paperFor(models::VisitItemType::other);
}

// The result becomes the exit code: 0 after a replay alone, 2 when the progress file does not
// open, 3 when a save ends in any outcome but sessionCompleted. The list is taken by value so that
// the coroutine keeps its own copy while it is suspended.
QCoro::Task<int> runCrashHelper(QStringList args)
{
    const QString mode = args.value(1);
    const QString root = args.value(2);
    const cloud::Database database = crash_campaign::openCampaignProject(root);
    services::PendingSaveService journal(crash_campaign::journalFolder(root), [database] { return database; });
    const int replayed = co_await journal.replayPending();
    std::printf("replayed %d\n", replayed);
    // Output to a pipe is buffered, so without the flush a kill would lose this line.
    std::fflush(stdout);
    // A missing mode reads as an empty string and also ends here.
    if (mode != QLatin1String("work"))
        co_return 0;

    QFile progress(args.value(3));
    if (!progress.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Text))
        co_return 2;
    int next = 0;
    // Append mode opens at the end, so the position must go back before earlier lines can be read.
    progress.seek(0);
    for (const QByteArray& line : progress.readAll().split('\n')) {
        if (const auto save = crash_campaign::CampaignSave::fromStartLine(QString::fromUtf8(line)))
            next = std::max(next, save->index + 1);
    }
    progress.seek(progress.size());
    co_await crash_campaign::putCampaignPricing(database);

    const l10n::AppStringsEn strings;
    services::DictionaryService dictionary(QDir(root).filePath(QStringLiteral("dictionary.json")));
    // The seed follows the first index, so a run starting at the same index draws the same
    // numbers: 3 gives 3 * 7919 + 17 = 23774.
    std::mt19937 random(std::uint32_t(next) * 7919u + 17u);
    QString lastDonePatient; // an update targets a visit this process saw finished
    for (int i = next; i < next + 100000; ++i) {
        crash_campaign::CampaignSave save;
        save.index = i;
        // The first save of a run is a new visit, and the short circuit then draws no number; a
        // draw added or moved here shifts all later choices.
        save.update = !lastDonePatient.isEmpty() && random() % 3 == 0;
        save.patientId = save.update ? lastDonePatient : QStringLiteral("p%1").arg(i);
        // Now and then more than one batch of item documents.
        save.itemCount = random() % 6 == 0 ? 451 + int(random() % 150) : 1 + int(random() % 30);
        progress.write((save.startLine() + "\n").toUtf8());
        // Hands the line to the system before the save begins; left in the file's own buffer, it
        // would die with the process.
        progress.flush();

        co_await crash_campaign::putCampaignQueueEntry(database, save);
        const services::PendingVisitSave pending = save.toPendingSave(QDateTime::currentDateTime());
        controllers::VisitEditorController editor(pending.doctorId, save.patientId,
                                                  QStringLiteral("Patient ") + save.patientId, pending.queueEntryId,
                                                  pending.visitId);
        controllers::VisitEditorBackends backends;
        backends.database = database;
        // The editor borrows the journal and the dictionary by pointer; both are declared outside
        // the loop and outlive it.
        backends.journal = &journal;
        backends.dictionary = &dictionary;
        // The image host answers slowly now and then: a kill may land while the drawing is on its way.
        backends.visitStore = [](cloud::Database db) {
            services::VisitStoreHooks hooks;
            // This coroutine suspends, so it captures nothing and owns its arguments by value. The
            // stall is 0 to 199 ms.
            hooks.uploadDrawing = [](QByteArray, QString baseName, QString folder) -> QCoro::Task<std::optional<QString>> {
                const std::chrono::milliseconds stall(QRandomGenerator::global()->bounded(0, 200));
                co_await QCoro::sleepFor(stall);
                co_return QStringLiteral("https://images.test/") + folder + QLatin1Char('/') + baseName + ".png";
            };
            return services::VisitService(db, hooks);
        };
        editor.setBackends(backends);
        editor.doctorName = pending.doctorName;
        for (const models::VisitItem& item : pending.items) {
            if (item.drawingPoints.isEmpty()) {
                editor.addPaper(models::paperFor(item.type))->setText(item.textContent.value_or(QString()));
                continue;
            }
            controllers::VisitBlock* pad = editor.addPaper(handwritingPaper());
            const QList<models::HandwritingPoint> points = item.drawingPoints;
            editor.setDrawingPoints(pad, points);
            // No drawing widget exists here, so two callables answer for it: one returns its own
            // copy of the points, the other three fixed bytes in place of an encoded image.
            pad->canvas = controllers::VisitBlock::MountedCanvas{
                [points] { return points; }, []() -> std::optional<QByteArray> { return QByteArray("PNG"); }};
        }
        editor.setFollowUp(QDateTime(QDate::fromString(crash_campaign::kCampaignFollowUpDay, Qt::ISODate), QTime(0, 0)));
        controllers::VisitSaveOptions options;
        options.completeSession = true;
        const controllers::VisitSaveOutcome outcome = co_await editor.save(strings, options);
        if (outcome != controllers::VisitSaveOutcome::sessionCompleted)
            co_return 3;
        // Written only after the save reported completion, so a start line without its done line
        // marks a save whose end was not recorded.
        progress.write(QStringLiteral("done %1\n").arg(i).toUtf8());
        progress.flush();
        lastDonePatient = save.patientId;
    }
    co_return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Stays 1 if the event loop ends before the coroutine stores a result.
    int code = 1;
    // Starts the work from inside the event loop: a quit() called before exec() has no effect, and
    // the process would then hang.
    QTimer::singleShot(0, &app, [&] {
        // The lambda object is gone while its coroutine is still suspended, so the arguments go in
        // as parameters, which the coroutine keeps, and not as captures. The pointer stays valid
        // because main waits in exec().
        [](QStringList args, int* out) -> QCoro::Task<void> {
            try {
                *out = co_await runCrashHelper(args);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "crash helper failed: %s\n", e.what());
                *out = 4;
            }
            // Reached after a result and after a caught exception alike, since either must end
            // exec().
            QCoreApplication::quit();
        }(app.arguments(), &code);
    });
    app.exec();
    return code;
}
