#!/usr/bin/env bash
# The recording proxy at its store's limit, on loopback: the store's own rate at a million rows
# (bench/db), then wrk with 60-byte answers on 64 keep-alive connections through a proxy that
# records into a workspace database, for 10 s and sustained for 60 s, then HTTP/2 with 100 streams
# on 4 connections (h2load through a CONNECT shim). For each run: the rate, p50 and p99, the
# answers against the rows saved and how long after the run's end the last row was saved; the
# proxy's heap (malloc's bytes in use, sampled by the harness) idle, at its peak and a few seconds
# after the load, and its anonymous resident memory (the kernel's count, which keeps what the
# allocator holds free) idle and a few seconds after. Not part of the tests.
#
#   bash bench/proxy/recorder.sh   (BUILD=/path for the build folder, STORE_ROWS=1000000,
#                                   SUSTAINED_SECONDS=60; STORE_RATE=N skips the store's run)
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD:-$root/build/bench-proxy}"
sustained="${SUSTAINED_SECONDS:-60}"
lua="$root/bench/proxy/absolute.lua"
source "$root/bench/common.sh"
bench_need wrk python3 openssl sqlite3
bench_build "$build" dravo_proxy_bench
bench="${PROXY_BENCH:-$build/bench/proxy/dravo_proxy_bench}"
work="$(mktemp -d)"
pids=()
cleanup() { kill "${pids[@]}" 2> /dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
load_now() { cut -d' ' -f1-3 /proc/loadavg; }
ratio() { python3 -c 'import sys; print(f"{float(sys.argv[1]) / float(sys.argv[2]):.2f}")' "$1" "$2"; }
# wrk's latency ("812.00us", "1.57ms", "2.01s") in milliseconds.
ms() {
  python3 -c '
import re, sys
v, u = re.fullmatch(r"([0-9.]+)(us|ms|s)", sys.argv[1]).groups()
print(float(v) * {"us": 0.001, "ms": 1, "s": 1000}[u])' "$1"
}

if [[ -n ${STORE_RATE:-} ]]; then
  store_rate=$STORE_RATE
  echo "== the store's rate given: $store_rate exchanges/s"
else
  bench_build "$build" dravo_bench_exchange_store
  echo "== the store at ${STORE_ROWS:-1000000} rows (bench/db), load $(load_now)"
  out=$("$build/bench/dravo_bench_exchange_store" --rows "${STORE_ROWS:-1000000}" --dir "$work/store")
  grep -E '^(save|limit):' <<< "$out"
  store_rate=$(sed -nE 's/^save: .*s in SavePrepared, ([0-9]+) exchanges\/s.*/\1/p' <<< "$out")
  rm -rf "$work/store"
fi

origin_port=$(free_port)
"$bench" origin "$origin_port" 4 > /dev/null &
pids+=($!)
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=localhost \
  -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -days 2 \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2> /dev/null
mkdir -p "$work/record"
record_port=$(free_port)
HEAP_LOG="$work/heap" "$bench" record "$record_port" "$work/record" "$work/ca" "$work/cert.pem" \
  > /dev/null &
pids+=($!)
recorder=$!
sleep 1
# The proxy's anonymous resident memory (the kernel's RssAnon), in MB: the pages it still maps,
# whatever the allocator counts as free.
anon_mb() { awk '/^RssAnon:/ {printf "%.1f", $2 / 1024}' "/proc/$recorder/status"; }

# MB of heap from the sample at second $1 on: the last ("last") or the largest ("max"); with
# "outside", without SQLite's share (its page caches, bounded by its cache size).
heap_mb() {
  awk -v from="$1" -v how="$2" -v outside="${3:-}" 'BEGIN {m = 0}
    $1 >= from {v = $2 - (outside != "" ? $3 : 0); if (how == "max") { if (v > m) m = v } else m = v}
    END {printf "%.1f", m / 1048576}' "$work/heap"
}
heap_at() { tail -n 1 "$work/heap" | awk '{print $1}'; }

rows_in() { sqlite3 "$work/record/workspace.db" "SELECT count(*) FROM exchanges"; }
# answers, rows before, polls of 50 ms: sets `rows` (saved since) and `waited` (s after the end).
await_rows() {
  local start
  start=$(date +%s.%N)
  for _ in $(seq 1 "$3"); do
    rows=$(( $(rows_in) - $2 ))
    (( rows >= $1 )) && break
    sleep 0.05
  done
  waited=$(python3 -c 'import sys; print(f"{float(sys.argv[2]) - float(sys.argv[1]):.2f}")' "$start" "$(date +%s.%N)")
}
saved_line() {  # answers
  printf '  %s answered, %s saved, the last %s s after the end' "$1" "$rows" "$waited"
  (( rows >= $1 )) && echo || echo "  LOST: $(( $1 - rows ))"
}

idle_mb=$(heap_mb 0 last)
idle_outside=$(heap_mb 0 last outside)
idle_anon=$(anon_mb)
echo "== heap idle: $idle_mb MB, $idle_outside MB of it outside SQLite; anonymous memory $idle_anon MB"
record_run() {  # label, seconds
  local out before p50 p99 start_at
  before=$(rows_in)
  start_at=$(heap_at)
  echo "== $1: 60-byte answers recorded, 64 connections, $2 s, load $(load_now)"
  out=$(wrk -t4 -c64 -d"$2s" --latency -s "$lua" "http://127.0.0.1:$record_port" -- \
    "http://127.0.0.1:$origin_port/sixty")
  requests=$(awk '/requests in/ {print $1}' <<< "$out")
  rate=$(awk '/Requests\/sec/ {print $2}' <<< "$out")
  await_rows "$requests" "$before" 1200
  p50=$(awk '$1=="50%" {print $2}' <<< "$out")
  p99=$(awk '$1=="99%" {print $2}' <<< "$out")
  printf '  %s req/s, %s of the store'"'"'s rate (goal 0.9); p50 %s, p99 %s, p99/p50 %s (goal 10)\n' \
    "$rate" "$(ratio "$rate" "$store_rate")" "$p50" "$p99" "$(ratio "$(ms "$p99")" "$(ms "$p50")")"
  grep -E "Non-2xx|Socket errors" <<< "$out" | sed 's/^/  /' || true
  saved_line "$requests"
  echo "  heap peak during the run $(heap_mb "$start_at" max) MB"
}
heap_after() {
  local end_at now outside anon
  end_at=$(heap_at)
  sleep 5
  now=$(heap_mb "$end_at" last)
  outside=$(heap_mb "$end_at" last outside)
  echo "  heap 5 s after saving caught up: $now MB, $(ratio "$now" "$idle_mb") of idle (goal 2);" \
    "outside SQLite $outside MB, $(ratio "$outside" "$idle_outside") of idle"
  anon=$(anon_mb)
  echo "  anonymous memory 5 s after: $anon MB, $(ratio "$anon" "$idle_anon") of idle (goal 2)"
}

record_run "10 s" 10
heap_after
record_run "sustained" "$sustained"
heap_after

if command -v h2load > /dev/null && command -v nghttpd > /dev/null; then
  mkdir -p "$work/htdocs"
  printf '%060d' 0 > "$work/htdocs/sixty"
  h2_port=$(free_port)
  nghttpd --address=127.0.0.1 -n 4 --htdocs="$work/htdocs" "$h2_port" "$work/key.pem" \
    "$work/cert.pem" > /dev/null &
  pids+=($!)
  shim=$(free_port)
  "$bench" tunnel "$shim" "$record_port" "localhost:$h2_port" 4 > /dev/null &
  pids+=($!)
  sleep 0.5
  before=$(rows_in)
  echo "== HTTP/2 recorded: 100 streams on 4 connections, 10 s, load $(load_now)"
  out=$(h2load -c 4 -t 4 -m 100 -D 10 --connect-to="127.0.0.1:$shim" \
    "https://localhost:$h2_port/sixty" 2>&1)
  answered=$(grep -o '[0-9]* succeeded' <<< "$out" | awk '{print $1}')
  echo "  $(awk '/finished in/ {print $4}' <<< "$out" | tr -d ,) req/s," \
    "$(grep -o '[0-9]* succeeded, [0-9]* failed' <<< "$out")"
  await_rows "$answered" "$before" 1200
  saved_line "$answered"
  echo "  (goal: saved within 2 s of the end)"
  heap_after
else
  echo "(HTTP/2 run skipped: h2load and nghttpd come with nghttp2-client and nghttp2-server)"
fi
