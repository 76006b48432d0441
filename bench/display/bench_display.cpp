// The waiting-room display: the delay from a status change made in another process (the desk's window) to
// the display's board in this one, the time to paint a full board of 60 entries, and the resident memory
// after eight hours of simulated clock (clock every second, messages every ten seconds, 2,000 queue
// changes). The embedded backend always runs; a PostgreSQL database runs too when its address is given.
//   bench_display [--database-url postgresql://...]
// ORVANE_BENCH_DATABASE_URL gives the address too. Ends with one line "bench display name=value ...".

#include "l10n/locale_provider.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/user_directory.h"
#include "platform/storage/app_folders.h"
#include "screens/display/display_clock.h"
#include "screens/display/display_messages.h"
#include "screens/display/queue_display_app.h"
#include "screens/display/queue_display_board.h"
#include "screens/display/queue_display_screen.h"
#include "screens/display/queue_info_panel.h"
#include "services/queue/queue_service.h"
#include "support/bench_support.h"
#include "support/task_wait.h"
#include "utils/clock.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

using bench::millis;
using bench::SteadyClock;
using cloudtest::waitTask;

namespace {

// seedDay numbers its documents e001 to e060 from this count, and eightHoursResident builds the
// same ids again, so the two formats have to stay alike.
constexpr int kEntries = 60;
// An upper limit for the desk. With 60 entries in the day the list runs out first, so statusSeen
// waits for the smaller of the two numbers, 60.
constexpr int kChanges = 200;
// The date that seedDay stores, that runDesk queries and that the simulated clock stands on; all
// three must agree or the day comes up empty.
const QDate kBenchDay(2026, 3, 10);

// This thread's processor time: on a shared machine wall time mostly measures the neighbours.
double threadCpuMillis()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // Seconds and nanoseconds both become milliseconds: 2 s and 500,000 ns give 2000.5.
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// Linux only, since it reads /proc. Returns -1 when the file can't be opened or has no VmRSS line.
double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Files under /proc report a size of zero, so the whole text is read first and then split,
    // instead of looping until atEnd().
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The six characters of the label are cut off, then the padding, and the first word left
        // is the size in kB: "VmRSS:  204800 kB" gives 200.0.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

// The moment is captured by value, so the clock stands still until the next call. The override
// holds for this process only.
void setBenchNow(const QDateTime& now)
{
    utils::Clock::setForTesting([now] { return now; });
}

void seedDay(const cloud::Database& db)
{
    // Each write is awaited, so all entries are stored on return. The ids are fixed (7 gives e007
    // with ticket 1007), so a repeated run on the same project writes to the same documents
    // instead of adding new ones.
    for (int i = 1; i <= kEntries; ++i) {
        waitTask(db.collection(QStringLiteral("queue"))
                     .doc(QStringLiteral("e%1").arg(i, 3, 10, QLatin1Char('0')))
                     .set({ { QStringLiteral("patientName"), QStringLiteral("مريض رقم %1 Patient").arg(i) },
                         { QStringLiteral("status"), QStringLiteral("waiting") },
                         { QStringLiteral("stage"), QStringLiteral("queue") }, { QStringLiteral("position"), i },
                         { QStringLiteral("ticketNumber"), QString::number(1000 + i) },
                         { QStringLiteral("date"), kBenchDay.toString(Qt::ISODate) } }));
    }
}

// The desk's window: starts the entries one by one, spaced out.
int runDesk(const QStringList& args)
{
    // The arguments are the program, --desk, the root folder, the project and the database
    // address, in the order statusSeen passes them. Root and project must equal the parent's for
    // both processes to work on the same data.
    platform::AppFolders::overrideRoot(args.at(2));
    cloud::CloudApp& app = bench::openBenchClinic(args.at(3), args.at(4));
    const services::QueueService queue(app.database());
    // Read once before the first change, so the updates made below don't alter the list being
    // walked.
    const QList<models::QueueEntry> day = waitTask(queue.getQueueForDate(kBenchDay.toString(Qt::ISODate)));
    int changed = 0;
    for (const models::QueueEntry& e : day) {
        if (changed++ >= kChanges)
            break;
        waitTask(queue.updateStatus(e.id, models::QueueStatus::inProgress));
        // The pause keeps changes apart, so that the display can show them one by one; 60 entries
        // take at least 900 ms.
        QThread::msleep(15);
    }
    return 0;
}

// -1 stands for a figure that was not measured; statusSeen hands the same value to
// bench::percentile as its last argument.
struct DisplayFigures {
    double seenMedian = -1;
    double seenP99 = -1;
};

// The display in this process follows the day while the desk process changes it.
DisplayFigures statusSeen(const QString& root, const QString& project, const QString& url, l10n::LocaleProvider& locale)
{
    // main may call statusSeen twice with different projects, so apps left from earlier work are
    // closed before the next one opens.
    cloud::CloudApp::deleteAllApps();
    cloud::CloudApp& app = bench::openBenchClinic(project, url);
    // Has to come before the desk starts, because the desk lists the day only once.
    seedDay(app.database());
    screens::QueueDisplayApp display(app.database(), locale);
    display.resize(1920, 1080);
    display.show();
    std::vector<double> seen;
    QSet<QString> started;
    const auto deadline = SteadyClock::now() + std::chrono::seconds(20);
    while (display.screen()->state() != screens::QueueDisplayScreen::State::Showing && SteadyClock::now() < deadline)
        bench::waitForEvents(5);
    // Each list is painted at once, as the room would see it, and each newly started entry timed.
    QObject::connect(display.screen()->board(), &screens::QueueDisplayBoard::entriesChanged, &display, [&] {
        // repaint() paints before it returns, while update() would only schedule it. The time
        // taken on the next line therefore includes the painting.
        display.screen()->board()->repaint();
        const qint64 now = cloud::Timestamp::now().micros;
        for (const models::QueueEntry& e : display.screen()->board()->entries()) {
            // The signal brings the whole list again each time, so the set makes sure an entry is
            // timed only the first time it is seen started.
            if (e.isInProgress() && e.startedAt && !started.contains(e.id)) {
                started.insert(e.id);
                // Microseconds to milliseconds: a difference of 3,250 becomes 3.25.
                seen.push_back(double(now - cloud::Timestamp::fromDateTime(*e.startedAt).micros) / 1000.0);
            }
        }
    });
    QProcess desk;
    desk.setProcessChannelMode(QProcess::ForwardedChannels);
    // The program starts itself as the desk. The address is passed even when empty, because main
    // recognises the desk by exactly five arguments.
    desk.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--desk"), root, project, url });
    const auto end = SteadyClock::now() + std::chrono::seconds(120);
    // The desk's exit alone is not enough, as its last changes may still be on their way, so the
    // loop also waits for 60 started entries. After 120 seconds it gives up, and the printed count
    // tells how many were seen.
    while ((desk.state() != QProcess::NotRunning || int(started.size()) < std::min(kEntries, kChanges))
        && SteadyClock::now() < end)
        bench::waitForEvents(20);
    DisplayFigures f;
    f.seenMedian = bench::percentile(seen, 50, -1);
    f.seenP99 = bench::percentile(seen, 99, -1);
    std::printf("%s: status seen on the display %.2f ms median / %.2f ms p99 (%d changes)\n",
        url.isEmpty() ? "embedded" : "PostgreSQL", f.seenMedian, f.seenP99, int(seen.size()));
    std::fflush(stdout);
    return f;
}

std::pair<double, double> fullBoardPaint(l10n::LocaleProvider& locale)
{
    screens::QueueDisplayBoard board(locale.strings());
    board.setNameMode(QStringLiteral("full"));
    board.resize(768, 1080);
    QList<models::QueueEntry> entries;
    for (int i = 1; i <= kEntries; ++i) {
        models::QueueEntry e;
        e.id = QString::number(i);
        e.patientName = QStringLiteral("ليلى أحمد كريم %1").arg(i);
        e.position = i;
        e.ticketNumber = QString::number(1000 + i);
        e.status = i == 1 ? models::QueueStatus::inProgress : models::QueueStatus::waiting;
        entries.append(e);
    }
    // The board is filled once before timing, so the runs measure a change to a full board and not
    // its first filling.
    board.setEntries(entries);
    // Painted into an image of the window's size, as the screen's backing store would be.
    QImage frame(board.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> paints;
    const int before = board.paintCount();
    for (int r = 0; r < 300; ++r) {
        // One name grows by a dot in each run, so the list always differs from the one before. Run
        // 0 changes the first entry, run 59 the last and run 60 the first again.
        entries[r % kEntries].patientName += QLatin1Char('.');
        const double start = threadCpuMillis();
        board.setEntries(entries);
        // render() paints at once even though the board is never shown, so the measured time
        // covers both taking the list and drawing it.
        board.render(&frame);
        paints.push_back(threadCpuMillis() - start);
    }
    // Each render should paint the board exactly once. Another count means the times don't stand
    // for one paint each; it is reported, but the run goes on.
    if (board.paintCount() - before != 300)
        std::printf("the board painted %d times, not 300\n", board.paintCount() - before);
    return { bench::percentile(paints, 50, -1), bench::percentile(paints, 99, -1) };
}

// Eight hours of the display's life on a simulated clock, in a few seconds.
double eightHoursResident(l10n::LocaleProvider& locale)
{
    cloud::CloudApp::deleteAllApps();
    cloud::CloudApp& app = bench::openBenchClinic(
        QStringLiteral("benchdisplaylong%1").arg(QCoreApplication::applicationPid()), {});
    const cloud::Database db = app.database();
    seedDay(db);
    // Two messages, one without a body, give the panel something to alternate between when
    // advance() is called below.
    waitTask(db.doc(QStringLiteral("clinic_settings/display"))
                 .set({ { QStringLiteral("messages"),
                     cloud::ValueList { cloud::ValueMap { { QStringLiteral("title"), QStringLiteral("Welcome") } },
                         cloud::ValueMap { { QStringLiteral("title"), QStringLiteral("أهلاً بكم") },
                             { QStringLiteral("body"), QStringLiteral("يرجى الانتظار") } } } } }));
    screens::QueueDisplayApp display(db, locale);
    display.resize(1920, 1080);
    display.show();
    while (display.screen()->state() != screens::QueueDisplayScreen::State::Showing)
        bench::waitForEvents(5);
    // Taken only once the board is showing, so start-up memory isn't counted as growth.
    const double before = residentMegabytes();
    const services::QueueService queue(db);
    QDateTime now(kBenchDay, QTime(8, 0));
    int changes = 0;
    for (int second = 0; second < 8 * 3600; ++second) {
        now = now.addSecs(1);
        setBenchNow(now);
        if (auto* info = display.screen()->infoPanel()) {
            // Simulated seconds take almost no real time, so real timers would not keep step; the
            // clock and the messages are moved on by hand.
            info->clock()->refresh();
            if (second % 10 == 0)
                info->messages()->advance();
        }
        // 2,000 changes spread over the day: entries go in and out of the room.
        if (second % 14 == 0 && changes < 2000) {
            // A change every 14 seconds reaches 2,000 at second 27,986, about 15:46 on the
            // simulated clock. Ids go round: change 0 is e001, 59 is e060 and 60 is e001 again.
            const QString id = QStringLiteral("e%1").arg(changes % kEntries + 1, 3, 10, QLatin1Char('0'));
            // Whole passes alternate: changes 0 to 59 start the entries, 60 to 119 put them back
            // to waiting, and so on.
            waitTask(queue.updateStatus(
                id, (changes / kEntries) % 2 == 0 ? models::QueueStatus::inProgress : models::QueueStatus::waiting));
            ++changes;
        }
        if (second % 60 == 0) {
            display.repaint();
            QCoreApplication::processEvents();
        }
    }
    QCoreApplication::processEvents();
    const double after = residentMegabytes();
    std::printf("eight hours: %d queue changes, resident %.1f MB before, %.1f MB after\n", changes, before, after);
    std::fflush(stdout);
    // Drops the last simulated moment; main sets the clock anew before the PostgreSQL run.
    utils::Clock::setForTesting({});
    return after;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QStringList args = application.arguments();
    // Checked before a temporary folder is made or the clock is overridden: the desk must use the
    // parent's folder, and it runs without the simulated time.
    if (args.size() == 5 && args.at(1) == QLatin1String("--desk"))
        return runDesk(args);

    QString url = qEnvironmentVariable("ORVANE_BENCH_DATABASE_URL");
    // The option wins over the environment variable. The bound i + 1 makes sure a value follows,
    // so a lone --database-url at the end is ignored.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--database-url"))
            url = args.at(i + 1);
    }
    QTemporaryDir root;
    platform::AppFolders::overrideRoot(root.path());
    l10n::LocaleProvider locale;
    locale.setLocale(QStringLiteral("ar"));
    setBenchNow(QDateTime(kBenchDay, QTime(9, 0)));
    // The process id in the project name keeps the embedded runs of different processes apart.
    const QString stamp = QString::number(QCoreApplication::applicationPid());
    const DisplayFigures embedded
        = statusSeen(root.path(), QStringLiteral("benchdisplay") + stamp + QStringLiteral("e"), {}, locale);
    const auto [paintMedian, paintP99] = fullBoardPaint(locale);
    const double resident = eightHoursResident(locale);
    QString line
        = QStringLiteral("bench display status_seen_median_ms=%1 status_seen_p99_ms=%2 paint60_cpu_median_ms=%3 "
                         "paint60_cpu_p99_ms=%4 rss_after_8h_mb=%5")
              .arg(embedded.seenMedian, 0, 'f', 2)
              .arg(embedded.seenP99, 0, 'f', 2)
              .arg(paintMedian, 0, 'f', 2)
              .arg(paintP99, 0, 'f', 2)
              .arg(resident, 0, 'f', 1);
    if (!url.isEmpty()) {
        setBenchNow(QDateTime(kBenchDay, QTime(9, 0)));
        // A database serves only the projects it was set up for: scripts/create-clinic-database URL benchdisplay.
        const DisplayFigures server = statusSeen(root.path(), QStringLiteral("benchdisplay"), url, locale);
        line += QStringLiteral(" pg_status_seen_median_ms=%1 pg_status_seen_p99_ms=%2")
                    .arg(server.seenMedian, 0, 'f', 2)
                    .arg(server.seenP99, 0, 'f', 2);
    }
    // Closes the databases while the temporary folder still exists; root removes it when main
    // returns.
    cloud::CloudApp::deleteAllApps();
    std::printf("%s\n", qPrintable(line));
    return 0;
}
