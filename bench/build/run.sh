#!/usr/bin/env bash
# Build-time benchmark (not a test; prints figures, never fails on them).
# Clones a ref into a temporary folder and builds it the way CI does, pinned to two cores (taskset -c 0,1,
# or the cores in BENCH_CPUS; ninja -j2) with ccache disabled (the shared cache is neither read nor cleared),
# then times two rebuilds: after touching one service .cpp, and after touching a header that most screens
# include.
#
#   bench/build/run.sh [repository [ref]] [-- extra cmake options]
#       repository: a path or address git can clone (default: the repository this script lives in)
#       ref:        branch, tag or commit (default: main)
#   ONE_CPP, ONE_HEADER: the files touched (defaults below), relative to the clone.
#   KEEP=1 keeps the temporary folder.
#   BENCH_ASAN=1 also runs the clone's scripts/test-asan (its own build folder, same two cores) and reports
#   the wall time of its suites.
# Compilers side by side: run it once as is (GCC) and once with -- -DCMAKE_CXX_COMPILER=clang++-16.
#
# Figures: clean_s is the wall time of the build (configure not included), cpu_s the user+system time of
# every process of the build, lines the lines of *.cpp and *.h under src, tools, tests and bench, compiler
# the compiler CMake found, asan_suite_s the wall time of the sanitizer run's suites (building not included).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(git -C "$here" rev-parse --show-toplevel)"
ref="main"
cmake_args=()
positional=()
while [[ $# -gt 0 ]]; do
    if [[ "$1" == "--" ]]; then shift; cmake_args=("$@"); break; fi
    positional+=("$1"); shift
done
[[ ${#positional[@]} -ge 1 ]] && repo="${positional[0]}"
[[ ${#positional[@]} -ge 2 ]] && ref="${positional[1]}"
one_cpp="${ONE_CPP:-src/services/auth_service.cpp}"
one_header="${ONE_HEADER:-src/l10n/app_strings.h}"

work="$(mktemp -d "${TMPDIR:-/tmp}/orvane-build-bench.XXXXXX")"
cleanup() { [[ -n "${KEEP:-}" ]] && echo "kept $work" >&2 || rm -rf "$work"; }
trap cleanup EXIT

load() { cut -d' ' -f1-3 /proc/loadavg; }
linked() { grep -c '^\[.*Linking' "$work/step.log" || true; }
pinned=(env CCACHE_DISABLE=1 taskset -c "${BENCH_CPUS:-0,1}")
TIMEFORMAT='%R %U %S'

# Runs "$@" and leaves wall seconds in wall_s and user+system seconds of it and its children in cpu_s.
timed() {
    local out
    out="$( { time "$@" >"$work/step.log" 2>&1; } 2>&1 )" || { cat "$work/step.log" >&2; exit 1; }
    read -r wall user sys <<<"$out"
    wall_s="$(printf '%.0f' "$wall")"
    cpu_s="$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.0f", u + s }')"
}

git clone --quiet --no-checkout "$repo" "$work/src"
git -C "$work/src" checkout --quiet "$ref"
src="$work/src"
commit="$(git -C "$src" rev-parse --short HEAD)"
lines="$(find "$src/src" "$src/tools" "$src/tests" "$src/bench" -type f \( -name '*.cpp' -o -name '*.h' \) -print0 \
         | xargs -0 cat | wc -l)"
echo "ref $ref ($commit) of $repo; $lines lines; cmake options: ${cmake_args[*]:-(none)}"

echo "load average before: $(load)"
"${pinned[@]}" cmake -S "$src" -B "$work/build" -G Ninja "${cmake_args[@]}" >"$work/configure.log" 2>&1 \
    || { cat "$work/configure.log" >&2; exit 1; }
timed "${pinned[@]}" ninja -C "$work/build" -j2
clean_s="$wall_s"; clean_cpu_s="$cpu_s"
steps="$(grep -c '^\[' "$work/step.log" || true)"
echo "clean build: ${clean_s} s wall, ${clean_cpu_s} CPU-s ($steps steps), $(awk -v c="$clean_cpu_s" -v l="$lines" \
     'BEGIN { printf "%.1f", c * 1000 / l }') CPU-s per 1000 lines; load average after: $(load)"

touch "$src/$one_cpp"
timed "${pinned[@]}" ninja -C "$work/build" -j2
one_cpp_s="$wall_s"
echo "rebuild after touching $one_cpp: ${one_cpp_s} s wall, ${cpu_s} CPU-s, $(linked) linked; load average: $(load)"

touch "$src/$one_header"
timed "${pinned[@]}" ninja -C "$work/build" -j2
one_header_s="$wall_s"
echo "rebuild after touching $one_header: ${one_header_s} s wall, ${cpu_s} CPU-s, $(linked) linked;" \
     "load average: $(load)"

compiler="$(sed -n 's/^set(CMAKE_CXX_COMPILER_\(ID\|VERSION\) "\(.*\)")$/\2/p' \
            "$work"/build/CMakeFiles/*/CMakeCXXCompiler.cmake | tr '[:upper:]' '[:lower:]' | paste -sd- \
            | sed 's/^gnu-/gcc-/')"
asan=""
if [[ -n "${BENCH_ASAN:-}" ]]; then
    ORVANE_ASAN_BUILD="$work/build-asan" ORVANE_JOBS=2 taskset -c "${BENCH_CPUS:-0,1}" "$src/scripts/test-asan" \
        >"$work/asan.log" 2>&1 || { tail -n 40 "$work/asan.log" >&2; echo "the sanitizer run failed" >&2; }
    asan=" $(grep -o 'asan_suite_s=[0-9]*' "$work/asan.log" | tail -n 1)"
fi

echo "bench build clean_s=$clean_s cpu_s=$clean_cpu_s lines=$lines one_cpp_s=$one_cpp_s one_header_s=$one_header_s" \
     "compiler=$compiler$asan"
