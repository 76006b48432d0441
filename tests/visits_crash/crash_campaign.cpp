// Kills the saving helper with SIGKILL at random moments (fixed seed), lets every new helper replay what
// the last one left, and then checks the clinic's data against the helper's own record of its saves.

#include "crash_campaign_saves.h"

#include "models/visit.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/query.h"
#include "platform/cloud/query_snapshot.h"
#include "services/appointments/booking_service.h"
#include "services/money/visit_fee_service.h"
#include "services/visits/visit_service.h"

#include <QCoreApplication>
#include <algorithm>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <random>

namespace {

// What the progress file tells: the saves begun, in the order of the file, and the indexes
// reported done. An index found in started but not in done is a save that was cut short.
struct CampaignLog {
    QList<crash_campaign::CampaignSave> started;
    QSet<int> done;
};

CampaignLog readCampaignLog(const QString& path)
{
    CampaignLog log;
    QFile file(path);
    // A missing file gives an empty log, and checkCampaign then has no patient to compare.
    if (!file.open(QIODevice::ReadOnly))
        return log;
    // "done 17" adds 17 to done. Lines of neither form are passed over, such as the empty piece
    // after the last newline or a start line cut before its fifth part.
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (const auto save = crash_campaign::CampaignSave::fromStartLine(line))
            log.started << *save;
        else if (line.startsWith(QLatin1String("done ")))
            log.done.insert(line.mid(5).toInt());
    }
    return log;
}

// Returns 1 so that a check can report and leave in one statement; the value becomes the exit code
// of the process.
int campaignFailure(const QString& what)
{
    std::fprintf(stderr, "visits_crash: %s\n", qPrintable(what));
    return 1;
}

// Looks first for journal entries left behind, then works out from the log which item lists each
// patient may hold, and last compares these with the database. It must run after the final replay
// has ended. The arguments are taken by value because the coroutine can outlast the caller's
// temporaries.
QCoro::Task<int> checkCampaign(QString root, CampaignLog log, int kills)
{
    const cloud::Database database = crash_campaign::openCampaignProject(root);
    const services::VisitService visits(database);

    const QDir journal(crash_campaign::journalFolder(root));
    // The empty name stands for the journal folder itself. A folder that does not exist lists no
    // files, so a subfolder that was not created passes.
    for (const QString& sub : {QString(), QStringLiteral("unreadable"), QStringLiteral("conflicts")}) {
        const QStringList left = QDir(journal.filePath(sub)).entryList({QStringLiteral("*.json")}, QDir::Files);
        if (!left.isEmpty())
            co_return campaignFailure("journal entries left in '" + sub + "': " + left.join(", "));
    }

    // Per patient, the item lists the data may hold: a finished save fixes it, a save cut short by a kill
    // may or may not have been journalled before the kill.
    QMap<QString, QList<QStringList>> acceptable;
    QMap<QString, QList<int>> savesOf;
    int ambiguous = 0;
    for (const crash_campaign::CampaignSave& save : log.started) {
        // operator[] adds an empty list for a patient met for the first time, and that emptiness
        // is the sign to begin with "<no visit>".
        QList<QStringList>& options = acceptable[save.patientId];
        if (options.isEmpty())
            options << QStringList{QStringLiteral("<no visit>")};
        const QStringList texts = crash_campaign::contentsOf(save.items());
        // Relies on the order of log.started. If save 3 is done and 7 and 9 were cut, the options
        // grow from [3] to [3, 7] and [3, 7, 9]; if 9 is done as well, only [9] remains.
        if (log.done.contains(save.index)) {
            options = {texts};
        } else {
            options << texts;
            ++ambiguous;
        }
        savesOf[save.patientId] << save.index;
    }

    for (auto it = acceptable.cbegin(); it != acceptable.cend(); ++it) {
        const QString& patient = it.key();
        const qint64 count = co_await visits.countVisits(patient);
        // Stays at this marker when no visit is counted, which is accepted only while the patient
        // has no finished save.
        QStringList stored{QStringLiteral("<no visit>")};
        if (count > 1)
            co_return campaignFailure(patient + " has " + QString::number(count) + " visits");
        if (count == 1) {
            const QList<models::Visit> list = co_await visits.getVisits(patient);
            const QList<models::VisitItem> documents = co_await visits.getVisitItems(patient, list.at(0).id);
            // Taken from the item documents and then compared with the embedded copy, so a save
            // that reached only one of the two is noticed.
            stored = crash_campaign::contentsOf(documents);
            if (!list.at(0).items || crash_campaign::contentsOf(*list.at(0).items) != stored)
                co_return campaignFailure(patient + ": the embedded items differ from the item documents");
        }
        if (!it.value().contains(stored)) {
            co_return campaignFailure(patient + ": stored " + QString::number(stored.size())
                                      + " items that no journalled save holds");
        }
        // The clinic-day steps of the save whose items are stored ran too.
        for (int index : savesOf.value(patient)) {
            // The result is used without a test against cend(): index comes from savesOf, which
            // was filled from this same list, so there is a match.
            const auto save = std::find_if(log.started.cbegin(), log.started.cend(),
                                           [index](const auto& s) { return s.index == index; });
            if (crash_campaign::contentsOf(save->items()) != stored)
                continue;
            const QString what = "save " + QString::number(index) + " of " + patient;
            const cloud::DocumentRef entryRef = database.collection(QStringLiteral("queue")).doc(QStringLiteral("q%1").arg(index));
            const cloud::DocumentSnapshot entry = co_await entryRef.get();
            // Two optionals are compared, so a status that is missing fails just as a wrong one
            // does.
            if (entry.get(QStringLiteral("status")) != std::optional<cloud::Value>(QStringLiteral("completed")))
                co_return campaignFailure(what + ": its queue entry is not completed");
            // Fetches all payments of the patient and not just this save's, so that one under an
            // id no save accounts for turns up below.
            const cloud::Query feesQuery
                = database.collection(QStringLiteral("payments")).where(QStringLiteral("patientId"), cloud::Op::Eq, patient);
            const cloud::QuerySnapshot fees = co_await feesQuery.get();
            if (fees.docs().isEmpty())
                co_return campaignFailure(what + ": the visit fee is missing");
            // Each queue entry of the patient is a visit with a fee of its own: the day's first under the day's
            // id, a later one under its entry's.
            for (const cloud::DocumentSnapshot& fee : fees.docs()) {
                const QString day = fee.get(QStringLiteral("date")).value_or(cloud::Value()).toString();
                // With saves 3 and 7 of a patient, three ids are accepted for the fee's day: the
                // day's own, and those of entries q3 and q7.
                bool known = fee.id() == services::VisitFeeService::paymentIdFor(patient, day);
                for (int other : savesOf.value(patient))
                    known = known
                        || fee.id()
                            == services::VisitFeeService::entryFeeIdFor(patient, day, QStringLiteral("q%1").arg(other));
                // The exact comparison of doubles holds because the price is a whole number that a
                // double stores without rounding.
                if (!known
                    || fee.get(QStringLiteral("amount")).value_or(cloud::Value()).toDouble() != crash_campaign::kCampaignVisitPrice)
                    co_return campaignFailure(what + ": an unexpected payment " + fee.id());
            }
            // The id follows from the patient and the day, and the saves share one follow-up day,
            // so a patient's saves lead to the same booking.
            const QString bookingId = services::BookingService::followUpId(patient, crash_campaign::kCampaignFollowUpDay);
            const cloud::DocumentRef bookingRef = database.collection(QStringLiteral("bookings")).doc(bookingId);
            const cloud::DocumentSnapshot booking = co_await bookingRef.get();
            if (!booking.exists())
                co_return campaignFailure(what + ": the follow-up booking is missing");
        }
    }
    std::printf("visits_crash kills=%d saves=%d finished=%d cut=%d patients=%d ok\n", kills,
                int(log.started.size()), int(log.done.size()), ambiguous, int(acceptable.size()));
    co_return 0;
}

// Each round starts a helper on the same folder, so it meets what the killed one left. The
// database is opened in this process only after the last helper has ended. The folder is temporary
// and goes away on return.
int runCampaign()
{
    QTemporaryDir root;
    const QString progress = QDir(root.path()).filePath(QStringLiteral("progress.txt"));
    const int kills = qEnvironmentVariableIsSet("VISITS_CRASH_KILLS") ? qEnvironmentVariableIntValue("VISITS_CRASH_KILLS")
                                                                      : 200;
    // The seed repeats the sequence of waits, not the point in the helper's work where a kill
    // lands.
    std::mt19937 random(20261214u);
    // Most kills land while the helper saves (timed from the end of its replay), the others at any moment
    // from its start, its replay included.
    std::uniform_int_distribution<int> delay(0, 300);
    std::uniform_int_distribution<int> fromStart(0, 3);
    QElapsedTimer timer;
    timer.start();
    for (int k = 0; k < kills; ++k) {
        QProcess helper;
        // Errors of the helper go straight to this process's stderr, while its standard output
        // stays readable for the wait on "replayed".
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.start(QStringLiteral(VISITS_CRASH_HELPER), {QStringLiteral("work"), root.path(), progress});
        if (!helper.waitForStarted())
            return campaignFailure(QStringLiteral("the helper did not start"));
        // True in one round of four on average. Such a round waits 0 to 600 ms from the start, the
        // others 0 to 300 ms after the replay.
        const bool anyMoment = fromStart(random) == 0;
        const int wait = anyMoment ? delay(random) * 2 : delay(random);
        if (!anyMoment) {
            QByteArray out;
            // The output is gathered because the word may arrive split over two reads. The wait is
            // given up after 30 seconds without output.
            while (!out.contains("replayed") && helper.waitForReadyRead(30000))
                out += helper.readAllStandardOutput();
        }
        // A helper has to keep working until it is killed, so ending earlier is a failure whatever
        // its exit code.
        if (helper.waitForFinished(wait))
            return campaignFailure("the helper ended by itself with code " + QString::number(helper.exitCode()));
        helper.kill(); // SIGKILL
        // Waits until the killed process is gone, so that the next helper does not open the same
        // files beside it.
        helper.waitForFinished();
    }
    QProcess replay;
    replay.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Replay mode gets no progress path. This helper is left to finish, since the check expects an
    // empty journal.
    replay.start(QStringLiteral(VISITS_CRASH_HELPER), {QStringLiteral("replay"), root.path()});
    if (!replay.waitForFinished(60000) || replay.exitCode() != 0)
        return campaignFailure(QStringLiteral("the last replay failed"));
    std::printf("visits_crash campaign took %lld ms\n", timer.elapsed());

    int result = 1;
    bool finished = false;
    // Captures nothing: parameters are copied into the coroutine's frame, whereas captures would
    // die with the temporary lambda at the end of this statement. The two pointers lead to locals
    // of this function, which waits in exec until the coroutine is done.
    [](QString rootPath, CampaignLog log, int killCount, int* out, bool* end) -> QCoro::Task<void> {
        // An exception has to end here as a result of 1; if it escaped, quit would not be reached
        // and exec would go on running.
        try {
            *out = co_await checkCampaign(rootPath, log, killCount);
        } catch (const std::exception& e) {
            *out = campaignFailure(QString::fromUtf8(e.what()));
        }
        *end = true;
        QCoreApplication::quit();
    }(root.path(), readCampaignLog(progress), kills, &result, &finished);
    // The coroutine may have ended without suspending. Its quit then came before the event loop
    // started and had no effect, so exec would not return.
    if (!finished)
        QCoreApplication::exec();
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to exist before the campaign runs, which needs it for its processes and its event loop.
    QCoreApplication app(argc, argv);
    return runCampaign();
}
