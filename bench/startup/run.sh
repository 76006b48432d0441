#!/usr/bin/env bash
# Start-up benchmark of the real program (not a test; prints figures, never fails on them).
#   1. main window shown -> sign-in screen shown, warm cache: a clinic is connected and nobody is signed in;
#      one warm-up start, then RUNS timed starts; the median is the figure (target 300 ms or less).
#   2. resident memory with the shell open on an administrator's landing page: the administrator is signed
#      in with remembered credentials, so the program opens the shell by itself; memory is read from
#      /proc SETTLE seconds after the shell showed (target 120 MB or less).
# The program runs with ORVANE_BENCH_MARKS=1 (timing lines, no splash) against its own clinic directory
# on loopback, with a throw-away HOME. Uses $DISPLAY when set, else the offscreen platform.
#
#   bench/startup/run.sh [build-folder]        (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
runs="${RUNS:-7}"
settle="${SETTLE:-3}"
app="$build/bin/orvane"
directory="$build/bin/orvane-directory"
prepare="$build/bin/bench_startup_prepare"
for f in "$app" "$directory" "$prepare"; do
    [[ -x "$f" ]] || { echo "missing $f: build the project first" >&2; exit 1; }
done

work="$(mktemp -d)"
directory_pid=""
cleanup() {
    [[ -n "$directory_pid" ]] && kill "$directory_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'; }
medical_port="$(free_port)"
dental_port="$(free_port)"
mkdir -p "$work/clinics/medical" "$work/clinics/dental" "$work/home"
cat >"$work/clinics/medical/BENCH.json" <<JSON
{ "name": "Bench Clinic", "vertical": "medical",
  "firebase": { "shared": { "projectId": "bench-clinic", "messagingSenderId": "0" },
                "web": { "apiKey": "local-bench", "appId": "local-bench" } } }
JSON
"$directory" --folder "$work/clinics" --port "$medical_port" --dental-port "$dental_port" >"$work/directory.log" 2>&1 &
directory_pid=$!
sleep 0.3

# The program and the helper see only this environment: their own HOME, the loopback directory.
run_env=(env -i PATH="$PATH" HOME="$work/home" LANG=C.UTF-8
         ORVANE_DIRECTORY_BASE="http://127.0.0.1:$medical_port"
         ORVANE_DENTAL_DIRECTORY_BASE="http://127.0.0.1:$dental_port"
         ORVANE_WEB_HOST_BASE="http://127.0.0.1:$medical_port")
if [[ -n "${DISPLAY:-}" ]]; then run_env+=(DISPLAY="$DISPLAY"); else run_env+=(QT_QPA_PLATFORM=offscreen); fi
account=(--code BENCH --email admin@bench.test --password bench-secret)

mark_of() { # log what -> milliseconds
    sed -n "s/^\[bench\] $2 at \([0-9]*\) ms$/\1/p" "$1" | head -n1
}

# Starts the program, waits for the mark, leaves its pid in app_pid and its log in $1.
start_until() { # log mark timeout-seconds
    "${run_env[@]}" ORVANE_BENCH_MARKS=1 "$app" >"$1" 2>&1 &
    app_pid=$!
    local waited=0
    until grep -q "^\[bench\] $2 at" "$1"; do
        sleep 0.05
        waited=$((waited + 1))
        if (( waited > $3 * 20 )) || ! kill -0 "$app_pid" 2>/dev/null; then
            echo "the program did not reach \"$2\"; its output:" >&2
            cat "$1" >&2
            kill "$app_pid" 2>/dev/null || true
            exit 1
        fi
    done
}

stop_app() {
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
}

# 1. Sign-in screen.
"${run_env[@]}" "$prepare" "${account[@]}"
times=()
for i in $(seq 0 "$runs"); do
    log="$work/signin-$i.log"
    start_until "$log" "sign-in screen shown" 30
    stop_app
    shown="$(mark_of "$log" "main window shown")"
    signin="$(mark_of "$log" "sign-in screen shown")"
    (( i == 0 )) && continue # warm-up: fills the file cache
    [[ -n "${VERBOSE:-}" ]] && grep '^\[bench\]' "$log" >&2
    times+=($((signin - shown)))
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
median="${sorted[$(( ${#sorted[@]} / 2 ))]}"
echo "main window -> sign-in screen (warm, ${#times[@]} starts): median ${median} ms; all: ${times[*]} ms (target <= 300 ms)"

# 2. Memory with the administrator's shell open.
"${run_env[@]}" "$prepare" "${account[@]}" --signed-in
log="$work/shell.log"
start_until "$log" "shell shown" 30
sleep "$settle"
rss_kb="$(awk '/^VmRSS:/ {print $2}' "/proc/$app_pid/status")"
stop_app
echo "resident memory, administrator's landing page open ${settle} s: $((rss_kb / 1024)) MB (${rss_kb} kB; target <= 120 MB)"
