#pragma once

namespace app {

// Timing marks for the start-up benchmark (bench/startup). Off unless the environment variable
// ORVANE_BENCH_MARKS is 1; then the process writes lines "[bench] <what> at <ms> ms" (milliseconds since
// main() began) to its error output and opens without the splash, whose fixed length would hide the work
// being measured. Nothing else changes.
class BenchProbe {
public:
    static bool enabled();
    // Call first thing in main().
    static void startClock();
    static void mark(const char* what);
};

} // namespace app
