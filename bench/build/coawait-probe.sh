#!/usr/bin/env bash
# Builds coawait_probe.cpp with a compiler (default: c++; e.g. CXX=clang++-16) and AddressSanitizer, runs
# each form with both branches of its ?:, and prints the forms whose run reports a fault. Not a test: it
# measures what the compiler does, for the choice between a compiler and scripts/check-coawait.
#
#   CXX=clang++-16 bench/build/coawait-probe.sh
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cxx="${CXX:-c++}"
work="$(mktemp -d "${TMPDIR:-/tmp}/orvane-coawait-probe.XXXXXX")"
trap 'rm -rf "$work"' EXIT
flags=(-std=c++20 -O0 -g -fPIC -fsanitize=address,undefined -fno-sanitize-recover=all)
if [[ "$("$cxx" --version | head -n 1)" == *clang* ]]; then
    name="clang-$("$cxx" -dumpversion)"
else
    name="gcc-$("$cxx" -dumpfullversion)"
    flags+=(-fcoroutines)
fi
if ! "$cxx" "${flags[@]}" $(pkg-config --cflags Qt6Core) -I/usr/include/qcoro6 -I/usr/include/qcoro6/qcoro \
        "$here/coawait_probe.cpp" -o "$work/probe" $(pkg-config --libs Qt6Core) -lQCoro6Core 2>"$work/build.log"; then
    cat "$work/build.log" >&2
    exit 1
fi
faulty=0
forms=0
for n in $(seq 1 40); do
    "$work/probe" "$n" >/dev/null 2>&1 && rc=0 || rc=$?
    [[ $rc -eq 3 ]] && continue
    forms=$((forms + 1))
    verdict="fine"
    for flag in "" x; do
        if ! QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 "$work/probe" "$n" $flag >"$work/run.log" 2>&1; then
            verdict="$(grep -o 'AddressSanitizer: [a-z-]*\|runtime error' "$work/run.log" | head -n 1)"
            verdict="${verdict:-failed}"
        fi
    done
    [[ "$verdict" == "fine" ]] || faulty=$((faulty + 1))
    printf 'form %2d: %s\n' "$n" "$verdict"
done
echo "bench build probe_compiler=$name probe_forms=$forms probe_faulty=$faulty"
