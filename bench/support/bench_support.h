#pragma once

#include "platform/cloud/postgres/pg_connection.h"
#include "platform/cloud/user_directory.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QEvent>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <vector>

namespace cloud {
class CloudApp;
}

namespace bench {

using SteadyClock = std::chrono::steady_clock;

inline double millis(SteadyClock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

inline double micros(SteadyClock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

// Milliseconds that run() took.
template <class F> double timeMs(F&& run)
{
    const SteadyClock::time_point start = SteadyClock::now();
    run();
    return millis(SteadyClock::now() - start);
}

// The processor time this thread has had so far, in ms: the window thread's own work, whatever the
// machine's load made it wait for a core besides.
double threadCpuMs();

// With BENCH_HOLDS_OVER_MS set, every hold longer than that is written to stderr with its start and end on
// the monotonic clock (as a profiler records them with "-k mono") and its own processor time, so that a
// profile can be cut to the holds.
void reportHold(QElapsedTimer since, qint64 endNs, double cpuMs);

// What the stall probe saw: the longest time the event loop went without turning (a 5 ms ticker's longest
// gap), and the longest of those gaps' own processor time (the window thread's work in that turn, which the
// machine's load barely changes), both in ms.
struct Holds {
    double longestMs = 0;
    double longestTurnCpuMs = 0;

    void add(const Holds& other)
    {
        longestMs = std::max(longestMs, other.longestMs);
        longestTurnCpuMs = std::max(longestTurnCpuMs, other.longestTurnCpuMs);
    }
};

// The stall probe while body runs. A window whose thread is held that long neither paints nor answers a
// click.
template <class F> Holds holdsDuring(F&& body)
{
    Holds holds;
    QElapsedTimer sinceTick;
    double cpuAtTick = 0;
    QTimer ticker;
    ticker.setInterval(5);
    const auto tick = [&] {
        const qint64 held = sinceTick.nsecsElapsed();
        const double cpuNow = threadCpuMs();
        const double cpu = cpuNow - cpuAtTick;
        holds.longestMs = std::max(holds.longestMs, double(held) / 1e6);
        holds.longestTurnCpuMs = std::max(holds.longestTurnCpuMs, cpu);
        reportHold(sinceTick, held, cpu);
        sinceTick.restart();
        cpuAtTick = cpuNow;
    };
    QObject::connect(&ticker, &QTimer::timeout, tick);
    sinceTick.start();
    cpuAtTick = threadCpuMs();
    ticker.start();
    body();
    ticker.stop();
    tick();
    return holds;
}

// The longest hold alone, in ms.
template <class F> double longestHoldDuring(F&& body)
{
    return holdsDuring(std::forward<F>(body)).longestMs;
}

// Handles the events that arrive within ms, sleeping while none do: returns once some were handled or ms
// passed. (QCoreApplication::processEvents with a time limit never sleeps: a waiting benchmark would spin a
// core that the processes it measures need.)
void waitForEvents(int ms);

// Installed on a widget: tells whether it has painted since (first paint of a screen, a repaint after a change).
class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// The resident memory of this process now, in MB.
double residentMb();

// The sample at p percent of the sorted samples (p = 50: the median, the upper one of an even count);
// empty when there are none.
double percentile(std::vector<double> samples, int p, double empty = 0);

// A server database opens its documents only to a signed-in staff member with a users record: the
// benchmark signs in as its own one (created on first use, as the first administrator of the project).
void signInBenchUser(cloud::CloudApp& app, const QString& email = QStringLiteral("bench@orvane.test"));
// A project's first account, and the app signed in as it. A program nobody is signed in on has no login on a
// database server (the clinic directory makes a clinic's first administrator there): the benchmark makes it as
// the database address's own user.
cloud::User createFirstAccount(cloud::CloudApp& app, const QString& email, const QString& password);

// One statement as the database address's own user (the administrator that set the clinic database up);
// the rows it changed.
int execAsAdministrator(const QString& url, const QByteArray& sql, const QList<cloud::PgParam>& params = {});

// The server refuses projects its administrator has not added: adds the bench's project as the set-up
// script adds a clinic's.
void serveBenchProject(const QString& url, const QString& projectId);

// The machine's load average over the last minute (-1 where unknown): a figure is judged beside it.
double loadAverage();

// A throw-away PostgreSQL cluster in the folder (scripts/test-postgres-cluster: Unix socket only): action is
// start, stop, halt or resume; answers the script's exit status.
int runTestCluster(const QString& action, const QString& dir);
// Its clinic database as the set-up administrator, and as a client (no user).
QString testClusterAdminUrl(const QString& dir);
QString testClusterClientUrl(const QString& dir);

// The default app on the project: embedded without an address, else on that database (served and signed
// in as the bench user).
cloud::CloudApp& openBenchClinic(const QString& project, const QString& url);

} // namespace bench
