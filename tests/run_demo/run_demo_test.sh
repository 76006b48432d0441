#!/usr/bin/env bash
# Usage: run_demo_test.sh RUN_DEMO PROGRAM_FOLDER
# Runs scripts/run-demo on ports of its own (never the demo's defaults, which a person on this computer may be
# using), once with every port free and once with each service's port held by another program.
set -euo pipefail
run_demo="$1"
programs="$2"
work="$(mktemp -d)"
holder=""
cleanup() {
    [[ -n "$holder" ]] && kill "$holder" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# A build of the real services whose application only notes that it was started.
mkdir -p "$work/build/bin"
for program in orvane-directory orvane-media orvane-ai; do
    ln -s "$programs/$program" "$work/build/bin/$program"
done
printf '#!/bin/sh\ntouch "%s/window-opened"\n' "$work" >"$work/build/bin/orvane"
chmod +x "$work/build/bin/orvane"
echo "CMAKE_PROJECT_VERSION:STATIC=1.0.0" >"$work/build/CMakeCache.txt"

free_port() {
    perl -MIO::Socket::INET -e 'print IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => 0, Listen => 1)->sockport'
}
declare -A ports=([ORVANE_DIRECTORY_BASE]="$(free_port)" [ORVANE_DENTAL_DIRECTORY_BASE]="$(free_port)"
                  [ORVANE_IMAGE_HOST_BASE]="$(free_port)" [ORVANE_AI_BASE]="$(free_port)")

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Runs the demo with the held variable's port taken by another listener (none: every port free).
run_case() { # held-variable-or-none
    local held="$1" port="" status=0
    rm -f "$work/window-opened"
    if [[ "$held" != none ]]; then
        port="${ports[$held]}"
        exec {hold}< <(perl -MIO::Socket::INET -e '
            my $s = IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => $ARGV[0], Listen => 1, ReuseAddr => 1)
                or die "cannot hold port $ARGV[0]: $!";
            $| = 1; print "held\n"; sleep 1 while 1;' "$port")
        holder=$!
        read -r -u "$hold" _
    fi
    env ORVANE_DEMO_FOLDER="$work/demo" \
        ORVANE_DIRECTORY_BASE="http://127.0.0.1:${ports[ORVANE_DIRECTORY_BASE]}" \
        ORVANE_DENTAL_DIRECTORY_BASE="http://127.0.0.1:${ports[ORVANE_DENTAL_DIRECTORY_BASE]}" \
        ORVANE_IMAGE_HOST_BASE="http://127.0.0.1:${ports[ORVANE_IMAGE_HOST_BASE]}" \
        ORVANE_AI_BASE="http://127.0.0.1:${ports[ORVANE_AI_BASE]}" \
        "$run_demo" "$work/build" >"$work/out" 2>"$work/err" || status=$?
    if [[ -n "$holder" ]]; then
        kill "$holder" 2>/dev/null || true
        wait "$holder" 2>/dev/null || true
        holder=""
        exec {hold}<&-
    fi
    if [[ "$held" == none ]]; then
        [[ "$status" -eq 0 ]] || fail "every port free: the run ended with $status"
        [[ -e "$work/window-opened" ]] || fail "every port free: no window was started"
        return
    fi
    [[ "$status" -ne 0 ]] || fail "$held's port taken: the run ended with 0"
    [[ ! -e "$work/window-opened" ]] || fail "$held's port taken: a window was started"
    grep -q "cannot listen on 127.0.0.1:$port" "$work/err" || fail "$held's port taken: the message names no port $port"
    grep -q "$held=" "$work/err" || fail "$held's port taken: the message does not name $held"
    if [[ "$failures" -gt 0 ]]; then
        sed 's/^/  | /' "$work/err" >&2
    fi
}

run_case none
for held in ORVANE_DIRECTORY_BASE ORVANE_DENTAL_DIRECTORY_BASE ORVANE_IMAGE_HOST_BASE ORVANE_AI_BASE; do
    run_case "$held"
done
if [[ "$failures" -gt 0 ]]; then
    echo "$failures failed" >&2
    exit 1
fi
echo "run_demo: every case passed"
