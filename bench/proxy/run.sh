#!/usr/bin/env bash
# Load benchmark of the forward proxy on loopback: wrk with absolute-form requests, directly to a
# small origin and through the proxy, with a null sink and recording into a workspace database
# (wrk's count of answers checked against the rows saved); a 1 GiB streamed body with the proxy's memory watched; the
# memory of idle client connections; intercepted HTTPS (new handshakes, HTTP/1.1 keep-alive,
# HTTP/2 with 100 streams) against direct HTTPS to the same origins. Not part of the tests.
#
#   bash bench/proxy/run.sh            (BUILD=/path to choose the build folder, SECONDS=10)
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD:-$root/build/bench-proxy}"
seconds="${SECONDS_PER_RUN:-10}"
lua="$root/bench/proxy/absolute.lua"
for tool in wrk curl python3 openssl sqlite3; do
  command -v "$tool" > /dev/null || { echo "bench: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

source "$root/bench/common.sh"
bench_build "$build" dravo_proxy_bench
bench="$build/bench/proxy/dravo_proxy_bench"

origin_port=$(free_port)
proxy_port=$(free_port)
"$bench" origin "$origin_port" 4 > /dev/null &
origin_pid=$!
"$bench" proxy "$proxy_port" > /dev/null &
proxy_pid=$!
work="$(mktemp -d)"
pids=()
cleanup() {
  kill $origin_pid $proxy_pid "${pids[@]}" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
sleep 0.5

small="http://127.0.0.1:$origin_port/small"
run_wrk() {  # label, target host:port, threads, connections[, URL asked for]
  local out
  out=$(wrk -t"$3" -c"$4" -d"${seconds}s" --latency -s "$lua" "http://$2" -- "${5:-$small}")
  p50=$(awk '$1=="50%" {print $2}' <<< "$out")
  printf '%-28s %10s req/s   p50 %-9s p75 %-9s p90 %-9s p99 %s\n' "$1" \
    "$(awk '/Requests\/sec/ {print $2}' <<< "$out")" \
    "$(awk '$1=="50%" {print $2}' <<< "$out")" "$(awk '$1=="75%" {print $2}' <<< "$out")" \
    "$(awk '$1=="90%" {print $2}' <<< "$out")" "$(awk '$1=="99%" {print $2}' <<< "$out")"
  grep -E "Non-2xx|Socket errors" <<< "$out" || true
}

echo "== small responses, 64 keep-alive connections, ${seconds}s each"
run_wrk "direct" "127.0.0.1:$origin_port" 4 64
run_wrk "through the proxy" "127.0.0.1:$proxy_port" 4 64
echo "== one connection at a time (latency without queueing)"
run_wrk "direct, 1 connection" "127.0.0.1:$origin_port" 1 1
run_wrk "through the proxy, 1 conn." "127.0.0.1:$proxy_port" 1 1

# A server that writes a response's head and body apart, as Python's http.server does: unless the
# proxy acknowledges the head at once, the body waits for its delayed ACK on every pooled request.
echo "== a server that writes head and body apart (Python's http.server), one connection"
two_port=$(free_port)
python3 "$root/bench/proxy/two_writes_origin.py" "$two_port" &
pids+=($!)
sleep 0.5
run_wrk "direct" "127.0.0.1:$two_port" 1 1 "http://127.0.0.1:$two_port/small"
direct_p50=$p50
run_wrk "through the proxy" "127.0.0.1:$proxy_port" 1 1 "http://127.0.0.1:$two_port/small"
python3 - "$direct_p50" "$p50" << 'EOF'
import re, sys
def ms(text):
    value, unit = re.fullmatch(r"([0-9.]+)(us|ms|s)", text).groups()
    return float(value) * {"us": 0.001, "ms": 1, "s": 1000}[unit]
print(f"  proxied p50 {ms(sys.argv[2]):.2f} ms against direct {ms(sys.argv[1]):.2f} ms"
      " (goal: no delayed-ACK wait, far below 40 ms)")
EOF

echo "== recording into a workspace database, 64 keep-alive connections, ${seconds}s each"
mkdir -p "$work/record"
record_port=$(free_port)
"$bench" record "$record_port" "$work/record" > /dev/null &
record_pid=$!
pids+=("$record_pid")
sleep 0.5
rows_in() { sqlite3 "$1/workspace.db" "SELECT count(*) FROM exchanges"; }
# folder, answers, rows before the run, polls of 50 ms at most: sets `rows` (saved since) and
# `waited` (seconds until they were all there, or until the polls ran out).
await_rows() {
  local start
  start=$(date +%s.%N)
  for _ in $(seq 1 "$4"); do
    rows=$(( $(rows_in "$1") - $3 ))
    (( rows >= $2 )) && break
    sleep 0.05
  done
  waited=$(python3 -c 'import sys; print(float(sys.argv[2]) - float(sys.argv[1]))' "$start" "$(date +%s.%N)")
}
lost_note() {  # answers
  (( rows >= $1 )) || echo "  LOST: $(( $1 - rows )) answered exchanges are not in the database"
}
record_dir="$work/record"
record_run() {  # label, origin URL, connections
  local out requests before_rows
  before_rows=$(rows_in "$record_dir")
  out=$(wrk -t4 -c"$3" -d"${seconds}s" --latency -s "$lua" "http://127.0.0.1:$record_port" -- "$2")
  requests=$(awk '/requests in/ {print $1}' <<< "$out")
  # wrk counts the answers it read; requests cut off at its end may be saved as well.
  await_rows "$record_dir" "$requests" "$before_rows" 100
  printf '%-28s %10s req/s   p50 %-9s p99 %-9s  %s answered, %s saved (%.2f s after the end)\n' "$1" \
    "$(awk '/Requests\/sec/ {print $2}' <<< "$out")" "$(awk '$1=="50%" {print $2}' <<< "$out")" \
    "$(awk '$1=="99%" {print $2}' <<< "$out")" "$requests" "$rows" "$waited"
  lost_note "$requests"
}
record_run "small responses" "$small" 64
record_run "16 KiB responses" "http://127.0.0.1:$origin_port/stream?bytes=16384" 64
record_run "small, 8 connections" "$small" 8
record_run "small JSON responses" "http://127.0.0.1:$origin_port/json" 64
kill "$record_pid" 2> /dev/null || true

echo "== the same JSON responses recorded with live contract analysis, ${seconds}s"
record_dir="$work/record-contracts"
mkdir -p "$record_dir"
record_port=$(free_port)
"$bench" record-contracts "$record_port" "$record_dir" > /dev/null &
record_pid=$!
pids+=("$record_pid")
sleep 0.5
record_run "small JSON, analysed" "http://127.0.0.1:$origin_port/json" 64
kill "$record_pid" 2> /dev/null || true
wait "$record_pid" 2> /dev/null || true
echo "  contract responses counted: $(sqlite3 "$record_dir/workspace.db" 'SELECT coalesce(sum(responses), 0) FROM contracts')"

echo "== 1 GiB streamed through the proxy"
before=$(rss_kib "$proxy_pid")
peak=$before
curl -sS -x "http://127.0.0.1:$proxy_port" -o /dev/null \
  -w 'streamed %{size_download} bytes in %{time_total} s (%{speed_download} B/s)\n' \
  "http://127.0.0.1:$origin_port/stream?bytes=1073741824" &
curl_pid=$!
samples=""
while kill -0 "$curl_pid" 2> /dev/null; do
  now=$(rss_kib "$proxy_pid")
  (( now > peak )) && peak=$now
  samples="$samples $now"
  sleep 0.2
done
wait "$curl_pid"
echo "proxy RSS KiB: before $before, peak $peak, after $(rss_kib "$proxy_pid")"
echo "samples:$samples" | fold -w 120

echo "== idle client connections"
python3 - "$proxy_port" "$origin_port" "$proxy_pid" <<'EOF'
import socket, sys, time
proxy, origin, pid = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
def rss():
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS"):
            return int(line.split()[1])
def open_kept(n):
    conns = []
    request = (f"GET http://127.0.0.1:{origin}/small HTTP/1.1\r\n"
               f"Host: 127.0.0.1:{origin}\r\n\r\n").encode()
    for _ in range(n):
        s = socket.create_connection(("127.0.0.1", proxy))
        s.sendall(request)
        got = b""
        while not got.endswith(b"Hello, world!"):
            got += s.recv(4096)
        conns.append(s)
    return conns
warm = open_kept(200)          # let the allocator and the pools settle first
time.sleep(0.5)
base = rss()
n = 2000
conns = open_kept(n)
time.sleep(1)
grown = rss() - base
print(f"{n} idle kept connections after one request each: +{grown} KiB, "
      f"{grown * 1024 // n} bytes per connection")
EOF

echo "== HTTPS: intercepted by the proxy against direct, ${seconds}s each"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=localhost \
  -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -days 2 \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2> /dev/null
tls_port=$(free_port)
mitm_port=$(free_port)
"$bench" origin "$tls_port" 4 "$work/cert.pem" "$work/key.pem" > /dev/null &
pids+=($!)
# The second proxy decrypts with leaves of its own root and trusts the origin's certificate.
"$bench" proxy "$mitm_port" "$work/ca" "$work/cert.pem" > /dev/null &
pids+=($!)
sleep 0.5
"$bench" handshakes "$tls_port" 2 16 "$mitm_port" > /dev/null  # fills the leaf cache
printf '%-44s %s\n' "new TLS connections, direct" "$("$bench" handshakes "$tls_port" "$seconds" 16)"
printf '%-44s %s\n' "new TLS connections, intercepted" \
  "$("$bench" handshakes "$tls_port" "$seconds" 16 "$mitm_port")"
for c in 16 64; do
  printf '%-44s %s\n' "HTTP/1.1 keep-alive, $c conn., direct" \
    "$("$bench" keepalive "$tls_port" "$seconds" "$c")"
  printf '%-44s %s\n' "HTTP/1.1 keep-alive, $c conn., intercepted" \
    "$("$bench" keepalive "$tls_port" "$seconds" "$c" "$mitm_port")"
done

# The same interception recording into a workspace database: the answers counted against the rows.
mkdir -p "$work/record-tls"
record_tls_port=$(free_port)
"$bench" record "$record_tls_port" "$work/record-tls" "$work/ca" "$work/cert.pem" > /dev/null &
pids+=($!)
sleep 0.5
tls_rows() { rows_in "$work/record-tls"; }
# label, answers, rows before the run: waits up to 60 s for the rows and prints the count.
tls_saved() {
  await_rows "$work/record-tls" "$2" "$3" 1200
  printf '%-44s %s answered, %s saved (%.2f s after the end)\n' "$1" "$2" "$rows" "$waited"
  lost_note "$2"
}
before_rows=$(tls_rows)
out=$("$bench" keepalive "$tls_port" "$seconds" 64 "$record_tls_port")
printf '%-44s %s\n' "HTTP/1.1 keep-alive, 64 conn., recording" "$out"
tls_saved "  recorded" "$(sed -E 's/.*\(([0-9]+) in .*/\1/' <<< "$out")" "$before_rows"

if command -v h2load > /dev/null && command -v nghttpd > /dev/null; then
  mkdir -p "$work/htdocs"
  printf 'Hello, world!' > "$work/htdocs/small"
  h2_port=$(free_port)
  nghttpd --address=127.0.0.1 -n 4 --htdocs="$work/htdocs" "$h2_port" "$work/key.pem" \
    "$work/cert.pem" > /dev/null &
  pids+=($!)
  # h2load speaks no proxy protocol: each of its connections to a shim becomes a CONNECT
  # tunnel through the proxy; a plain relay shows what the shim itself costs.
  shim_h2=$(free_port)
  shim_h1=$(free_port)
  relay_h2=$(free_port)
  "$bench" tunnel "$shim_h2" "$mitm_port" "localhost:$h2_port" 4 > /dev/null &
  pids+=($!)
  "$bench" tunnel "$shim_h1" "$mitm_port" "localhost:$tls_port" 4 > /dev/null &
  pids+=($!)
  "$bench" tunnel "$relay_h2" 0 "localhost:$h2_port" 4 > /dev/null &
  pids+=($!)
  sleep 0.5
  run_h2load() {  # label, clients, URL, extra arguments
    local out
    out=$(h2load -c "$2" -t "$2" -m 100 -D "$seconds" "${@:4}" "$3" 2>&1)
    printf '%-44s %s req/s, %s\n' "$1" "$(awk '/finished in/ {print $4}' <<< "$out" | tr -d ,)" \
      "$(grep -o '[0-9]* succeeded, [0-9]* failed' <<< "$out")"
  }
  for c in 1 4; do
    run_h2load "HTTP/2 x100 streams, $c conn., direct" "$c" "https://localhost:$h2_port/small"
    run_h2load "HTTP/2 x100 streams, $c conn., plain relay" "$c" "https://localhost:$h2_port/small" \
      --connect-to="127.0.0.1:$relay_h2"
    run_h2load "HTTP/2 x100 streams, $c conn., intercepted" "$c" "https://localhost:$h2_port/small" \
      --connect-to="127.0.0.1:$shim_h2"
  done
  run_h2load "HTTP/2 x100 to an HTTP/1.1 origin, intercepted" 1 "https://localhost:$tls_port/small" \
    --connect-to="127.0.0.1:$shim_h1"
  shim_record=$(free_port)
  "$bench" tunnel "$shim_record" "$record_tls_port" "localhost:$h2_port" 4 > /dev/null &
  pids+=($!)
  sleep 0.5
  before_rows=$(tls_rows)
  out=$(h2load -c 4 -t 4 -m 100 -D "$seconds" --connect-to="127.0.0.1:$shim_record" \
    "https://localhost:$h2_port/small" 2>&1)
  printf '%-44s %s req/s, %s\n' "HTTP/2 x100 streams, 4 conn., recording" \
    "$(awk '/finished in/ {print $4}' <<< "$out" | tr -d ,)" \
    "$(grep -o '[0-9]* succeeded, [0-9]* failed' <<< "$out")"
  tls_saved "  recorded" "$(grep -o '[0-9]* succeeded' <<< "$out" | awk '{print $1}')" "$before_rows"
else
  echo "(HTTP/2 runs skipped: h2load and nghttpd come with nghttp2-client and nghttp2-server)"
fi
