#!/usr/bin/env bash
# The same answer from a proxy stub and from a mock server, under the same wrk load (4 threads,
# 64 keep-alive connections, loopback): both rates and their ratio, once with what each answered
# dropped and once with the proxy recording into a workspace database beside the mock server's
# hit journal. Not part of the tests.
#
#   bash bench/proxy/stubs.sh     (BUILD=/path for the build folder, SECONDS_PER_RUN=10, ROUNDS=3)
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD:-$root/build/bench-proxy}"
seconds="${SECONDS_PER_RUN:-10}"
rounds="${ROUNDS:-3}"
lua="$root/bench/proxy/absolute.lua"
source "$root/bench/common.sh"
bench_need wrk python3 sqlite3
bench_build "$build" dravo_proxy_bench
bench_build "$build" dravo_mockserver_bench
proxy_bench="${PROXY_BENCH:-$build/bench/proxy/dravo_proxy_bench}"
mock_bench="$build/bench/mockserver/dravo_mockserver_bench"
work="$(mktemp -d)"
pid=""
cleanup() { [[ -n $pid ]] && kill "$pid" 2> /dev/null; rm -rf "$work"; }
trap cleanup EXIT

# Waits until something accepts on the port (at most 10 s).
await_port() {
  python3 - "$1" <<'EOF'
import socket, sys, time
for _ in range(200):
    try:
        socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=1).close()
        sys.exit(0)
    except OSError:
        time.sleep(0.05)
sys.exit(1)
EOF
}

# label, then wrk's arguments: prints the rate and latencies, sets `rate` and `answered`.
load() {
  local label=$1 out
  shift
  out=$(wrk -t4 -c64 -d"${seconds}s" --latency "$@")
  rate=$(awk '/Requests\/sec/ {print $2}' <<< "$out")
  answered=$(awk '/requests in/ {print $1}' <<< "$out")
  printf '  %-34s %10s req/s   p50 %-9s p99 %s\n' "$label" "$rate" \
    "$(awk '$1=="50%" {print $2}' <<< "$out")" "$(awk '$1=="99%" {print $2}' <<< "$out")"
  grep -E "Non-2xx|Socket errors" <<< "$out" | sed 's/^/  /' || true
}

# The mock server on /small (mode none or journal); sets `mock_rate`.
mock_run() {
  local port
  port=$(free_port)
  "$mock_bench" "$port" "$1" > /dev/null &
  pid=$!
  await_port "$port"
  load "mock server ($1)" "http://127.0.0.1:$port/small"
  mock_rate=$rate
  kill "$pid"; wait "$pid" 2> /dev/null || true; pid=""
}

# The proxy answering with its stub, recording into FOLDER when given; sets `stub_rate`.
stub_run() {
  local port label="proxy stub (dropped)"
  port=$(free_port)
  "$proxy_bench" stub "$port" "$@" > /dev/null &
  pid=$!
  await_port "$port"
  [[ $# -gt 0 ]] && label="proxy stub (recorded)"
  load "$label" -s "$lua" "http://127.0.0.1:$port" -- "http://stub.invalid/small"
  stub_rate=$rate
  if [[ $# -gt 0 ]]; then
    local rows=0
    for _ in $(seq 1 200); do
      rows=$(sqlite3 "$1/workspace.db" "SELECT count(*) FROM exchanges")
      (( rows >= answered )) && break
      sleep 0.05
    done
    echo "  $answered answered, $rows recorded"
  fi
  kill "$pid"; wait "$pid" 2> /dev/null || true; pid=""
}

ratio() { python3 -c 'import sys; print(f"{float(sys.argv[1]) / float(sys.argv[2]):.3f}")' "$1" "$2"; }

echo "== the same 37-byte JSON answer, 64 keep-alive connections, ${seconds}s each, load $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq 1 "$rounds"); do
  echo "round $round"
  mock_run none
  stub_run
  echo "  ratio stub / mock server: $(ratio "$stub_rate" "$mock_rate")"
  mock_run journal
  mkdir -p "$work/record-$round"
  stub_run "$work/record-$round"
  echo "  ratio recorded stub / journalled mock server: $(ratio "$stub_rate" "$mock_rate")"
done
