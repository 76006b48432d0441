/*
 * Prints the time elapsed on one process-wide clock at named steps, when switched on.
 */
#include "app/bench_probe.h"

#include <QElapsedTimer>
#include <QtGlobal>
#include <cstdio>

namespace app {
namespace {

QElapsedTimer& clock()
{
    static QElapsedTimer timer;
    return timer;
}

} // namespace

bool BenchProbe::enabled()
{
    // Read once, so later changes to the environment have no effect.
    static const bool on = qEnvironmentVariableIntValue("ORVANE_BENCH_MARKS") == 1;
    return on;
}

void BenchProbe::startClock()
{
    clock().start();
}

void BenchProbe::mark(const char* what)
{
    // Marks made before startClock() print nothing.
    if (!enabled() || !clock().isValid())
        return;
    std::fprintf(stderr, "[bench] %s at %lld ms\n", what, static_cast<long long>(clock().elapsed()));
    std::fflush(stderr);
}

} // namespace app
