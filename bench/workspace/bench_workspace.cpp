// Times of the visit workspace on the embedded backend, in a throw-away folder: the first paint of the
// screen over a queue of 60 with a tab of 20 blocks (its opening's turns last until all its tiles and panels
// are in), switching among 8 tabs of 20 blocks whose outgoing tab has changes, closing a ninth tab, a queue
// change reaching the screen, and closing with 8 tabs of changes while the cloud stalls. Beside the first
// paint, the switch and the tab's close, the longest turn's own processor time of the window's thread (and a
// switch's own processor time over all its turns, the median).
// Ends with one line "bench workspace name=value ..." (milliseconds).

#include "support/bench_support.h"
#include "controllers/visit_editor_controller.h"
#include "controllers/workspace_controller.h"
#include "l10n/app_strings.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/document_ref.h"
#include "platform/storage/app_folders.h"
#include "platform/system/local_time_zone.h"
#include "platform/system/small_block_freeing.h"
#include "platform/system/window_manager.h"
#include "screens/workspace/visit_note_screen.h"
#include "services/visits/background_save_service.h"
#include "services/visits/dictionary_service.h"
#include "services/visits/pending_save_service.h"
#include "services/visits/visit_service.h"
#include "services/workspace/layout_service.h"
#include "theme/app_fonts.h"
#include "utils/clock.h"
#include "widgets/icon_provider.h"
#include "widgets/workspace/visit_board.h"
#include "widgets/workspace/visit_workspace.h"

#include <QApplication>
#include <QCoroTask>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

class BenchWindow : public platform::WindowManager {
public:
    CloseListener listener;
    bool prevent = false;
    bool closed = false;
    void setCloseListener(CloseListener l) override { listener = std::move(l); }
    void clearCloseListener() override { listener = nullptr; }
    void setPreventClose(bool on) override { prevent = on; }
    bool preventClose() const override { return prevent; }
    bool closeWindow() override
    {
        if (prevent) {
            if (listener)
                listener();
            return false;
        }
        return closed = true;
    }
    bool destroyWindow() override { return closed = true; }
};

// Whether anything of a board has painted since: its page lies under opaque children, so the board itself
// gets no paint event of its own.
class BoardPaintWatch : public QObject {
public:
    explicit BoardPaintWatch(QWidget* board)
        : m_board(board)
    {
        qApp->installEventFilter(this);
    }
    ~BoardPaintWatch() override { qApp->removeEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()
            && (watched == m_board || m_board->isAncestorOf(static_cast<QWidget*>(watched))))
            painted = true;
        return false;
    }

private:
    QWidget* m_board;
};

QList<models::VisitItem> items(int count)
{
    QList<models::VisitItem> out;
    for (int i = 0; i < count; ++i) {
        models::VisitItem item;
        item.type = i % 3 == 0 ? models::VisitItemType::medicine : models::VisitItemType::note;
        item.title = QStringLiteral("Note");
        item.textContent = QStringLiteral("Line %1 of the visit note.\nAnd a second line.").arg(i);
        item.order = i;
        out << item;
    }
    return out;
}

template <class Done>
void waitUntil(Done done, int limitMs = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

int run(const QString& root)
{
    platform::AppFolders::overrideRoot(root);
    cloud::CloudOptions options;
    options.projectId = QStringLiteral("bench-workspace");
    options.apiKey = options.appId = QStringLiteral("bench");
    const cloud::Database db = cloud::CloudApp::initializeApp(options).database();
    utils::Clock::setForTesting([] { return QDateTime(QDate(2026, 3, 9), QTime(10, 0)); });
    services::PendingSaveService journal(root + QStringLiteral("/journal"), [db] { return db; });
    services::DictionaryService dictionary(root + QStringLiteral("/dictionary.json"));
    services::LayoutService layouts(
        { [] { return std::optional<QString>(QStringLiteral("bench")); }, [] { return std::optional<cloud::Database>(); } });
    services::BackgroundSaveService saves;
    bool stall = false;
    services::VisitStoreHooks hooks;
    hooks.uploadDrawing = [&stall](QByteArray, QString base, QString) -> QCoro::Task<std::optional<QString>> {
        if (stall)
            co_await QCoro::sleepFor(std::chrono::seconds(30));
        co_return QStringLiteral("https://img.test/") + base;
    };
    const auto wait = [](QCoro::Task<void> task) {
        bool done = false;
        [](QCoro::Task<void> t, bool* done) -> QCoro::Task<void> {
            co_await std::move(t);
            *done = true;
        }(std::move(task), &done);
        waitUntil([&done] { return done; });
    };
    for (int i = 0; i < 60; ++i) {
        const QString p = QStringLiteral("p%1").arg(i);
        wait(db.doc(QStringLiteral("patients/") + p).set({ { "fullName", "Patient " + p } }));
        wait(db.doc(QStringLiteral("queue/q%1").arg(i))
                 .set({ { "patientId", p }, { "patientName", "Patient " + p }, { "status", "waiting" }, { "stage", "queue" },
                     { "position", i + 1 }, { "date", "2026-03-09" } }));
    }
    // The tabs below edit today's visits already on file with their 20 items: a tab of a visit that is not there
    // saves into an error, and one of an empty visit of the day is opened empty.
    QStringList visitIds;
    for (int i = 0; i < 9; ++i) {
        bool done = false;
        [](services::VisitService visits, QString patient, QList<models::VisitItem> papers, QStringList* ids,
            bool* done) -> QCoro::Task<void> {
            const models::Visit visit = co_await visits.createVisit(QStringLiteral("doc"), patient, papers, std::nullopt);
            *ids << visit.id;
            *done = true;
        }(services::VisitService(db, hooks), QStringLiteral("p%1").arg(i), items(20), &visitIds, &done);
        waitUntil([&done] { return done; });
    }
    l10n::AppStringsEn strings;
    BenchWindow window;
    screens::VisitNoteHost host;
    host.window = &window;
    host.database = db;
    host.layouts = &layouts;
    host.saves = &saves;
    host.prepareEditor = [&](controllers::VisitEditorController* e) {
        controllers::VisitEditorBackends b;
        b.database = db;
        b.journal = &journal;
        b.dictionary = &dictionary;
        b.visitStore = [hooks](cloud::Database d) { return services::VisitService(d, hooks); };
        e->setBackends(b);
    };
    host.routing = []() -> QCoro::Task<bool> { co_return false; };
    host.replayPending = []() -> QCoro::Task<int> { co_return 0; };
    host.askEndSession = [](QWidget*, bool) { return std::optional<bool>(false); };

    // First paint: a queue of 60 and a tab of 20 blocks.
    QElapsedTimer clock;
    clock.start();
    screens::VisitNoteInput input;
    input.doctorId = QStringLiteral("doc");
    input.patientId = QStringLiteral("p0");
    input.patientName = QStringLiteral("Patient p0");
    input.visitId = visitIds.value(0);
    input.existingItems = items(20);
    screens::VisitNoteScreen* screen = nullptr;
    bench::PaintWatch firstPaint;
    const bench::Holds firstOpen = bench::holdsDuring([&] {
        screen = new screens::VisitNoteScreen(strings, input, host);
        screen->resize(1600, 1000);
        screen->installEventFilter(&firstPaint);
        screen->show();
        // Open is over once the board shows all its tiles and the side panels are in.
        waitUntil([&] {
            const widgets::VisitBoard* board = screen->frame()->boardOf(screen->workspace()->active());
            return firstPaint.painted && board && screen->frame()->queuePanel() && screen->frame()->toolsPanel()
                && board->tilesInReadingOrder().size() == board->editor()->blocks().size();
        });
    });
    const double firstPaintMs = double(clock.nsecsElapsed()) / 1e6;

    // Tab switches: 8 tabs of 20 blocks, the outgoing one with changes.
    controllers::WorkspaceController* ws = screen->workspace();
    for (int i = 1; i < 8; ++i)
        screen->openRequest({ QStringLiteral("p%1").arg(i), QStringLiteral("Patient p%1").arg(i), QStringLiteral("doc"),
            std::nullopt, visitIds.value(i), std::nullopt, items(20) });
    waitUntil([&] { return ws->tabs().size() == 8; });
    // The openings' own work (the tabs' data arriving, their strip) settles first: it is not a switch's.
    const auto settle = [] {
        QElapsedTimer settling;
        settling.start();
        while (settling.elapsed() < 300)
            bench::waitForEvents(20);
    };
    settle();
    // The board in front has painted again: what a person sees once a switch or a close is over.
    const auto boardPainted = [&] {
        if (widgets::VisitBoard* board = screen->frame()->boardOf(ws->active())) {
            BoardPaintWatch paint(board);
            board->update();
            waitUntil([&] { return paint.painted; }, 2000);
        }
    };
    std::vector<double> switches;
    std::vector<double> switchWorkMs; // each switch's own processor time over all its turns
    double switchCpuMs = 0; // the longest turn's own processor time of any switch
    for (int round = 0; round < 24; ++round) {
        controllers::VisitEditorController* active = ws->active();
        if (!active->blocks().isEmpty())
            active->blocks().first()->setText(QStringLiteral("changed %1").arg(round));
        const int next = (ws->activeIndex() + 1) % 8;
        clock.restart();
        const double workBefore = bench::threadCpuMs();
        const bench::Holds holds = bench::holdsDuring([&] {
            screen->selectTab(next);
            waitUntil([&] { return ws->activeIndex() == next; });
            boardPainted();
        });
        switches.push_back(double(clock.nsecsElapsed()) / 1e6);
        switchWorkMs.push_back(bench::threadCpuMs() - workBefore);
        switchCpuMs = std::max(switchCpuMs, holds.longestTurnCpuMs);
    }

    // Closing a ninth tab, in front: another tab comes in front.
    screen->openRequest({ QStringLiteral("p8"), QStringLiteral("Patient p8"), QStringLiteral("doc"), std::nullopt,
        visitIds.value(8), std::nullopt, items(20) });
    waitUntil(
        [&] { return ws->tabs().size() == 9 && ws->activeIndex() == 8 && screen->frame()->boardOf(ws->active()); });
    settle();
    const bench::Holds tabClose = bench::holdsDuring([&] {
        screen->closeTab(8);
        waitUntil([&] { return ws->tabs().size() == 8; });
        boardPainted();
    });

    // Queue changes reaching the screen.
    std::vector<double> changes;
    for (int round = 0; round < 20; ++round) {
        const int position = 1000 + round;
        clock.restart();
        wait(db.doc(QStringLiteral("queue/q59")).update(cloud::ValueMap { { "position", position } }));
        waitUntil([&] {
            for (const models::QueueEntry& e : screen->todayQueue()) {
                if (e.id == QLatin1String("q59"))
                    return e.position == position;
            }
            return false;
        });
        changes.push_back(double(clock.nsecsElapsed()) / 1e6);
    }

    // Closing with 8 tabs of changes while the cloud stalls.
    stall = true;
    for (controllers::VisitEditorController* tab : ws->tabs()) {
        controllers::VisitBlock* drawing = tab->addPaper(models::paperFor(models::VisitItemType::other, { {}, QStringLiteral("handwriting"), {} }));
        const QList<models::HandwritingPoint> points { { 0.1, 0.1, false, 1 }, { 0.5, 0.5, true, 1 } };
        tab->setDrawingPoints(drawing, points);
        drawing->canvas = controllers::VisitBlock::MountedCanvas { [points] { return points; },
            []() -> std::optional<QByteArray> { return QByteArray("png"); } };
    }
    clock.restart();
    window.closeWindow();
    waitUntil([&] { return window.closed; }, 20000);
    const double close8 = double(clock.nsecsElapsed()) / 1e6;

    std::printf("first paint, 60 queued, a tab of 20 blocks: %.1f ms (target 250), longest turn %.1f ms of its own "
                "processor time\n",
        firstPaintMs, firstOpen.longestTurnCpuMs);
    std::printf("tab switch, 8 tabs of 20 blocks, outgoing with changes: %.1f ms p99, %.1f ms median (target 60), "
                "longest turn %.1f ms of its own processor time (target 30), %.1f ms of it in all its turns "
                "(median)\n",
        bench::percentile(switches, 99), bench::percentile(switches, 50), switchCpuMs,
        bench::percentile(switchWorkMs, 50));
    std::printf("closing a tab: longest turn %.1f ms of its own processor time (%.1f ms held)\n",
        tabClose.longestTurnCpuMs, tabClose.longestMs);
    std::printf("queue change to the screen (same process): %.1f ms p99 (target 100)\n", bench::percentile(changes, 99));
    std::printf("close with 8 tabs of changes, the cloud stalling: %.1f ms (target 1000)\n", close8);
    std::printf("bench workspace first_paint_ms=%.1f first_open_longest_turn_cpu_ms=%.1f tab_switch_p99_ms=%.1f "
                "tab_switch_longest_turn_cpu_ms=%.1f tab_switch_cpu_ms=%.1f tab_close_longest_turn_cpu_ms=%.1f "
                "queue_change_p99_ms=%.1f close8_ms=%.1f load1=%.1f\n",
        firstPaintMs, firstOpen.longestTurnCpuMs, bench::percentile(switches, 99), switchCpuMs,
        bench::percentile(switchWorkMs, 50), tabClose.longestTurnCpuMs, bench::percentile(changes, 99), close8, bench::loadAverage());
    delete screen;
    return window.closed ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // As the application starts: small blocks freed at once, the local zone named once (not looked up again at
    // every conversion to local time), its fonts registered, and the window the workspace opens from has drawn
    // its icons.
    platform::freeSmallBlocksAtOnce();
    platform::pinLocalTimeZone();
    QApplication app(argc, argv);
    theme::AppFonts::registerAll();
    widgets::IconProvider::icon(QStringLiteral("close"), QColor(Qt::black), 16).pixmap(16, 16);
    QTemporaryDir root;
    const int code = run(root.path());
    return code;
}
