#!/usr/bin/env bash
# Load benchmark of the mock server on loopback: wrk over 64 keep-alive connections for small
# JSON answers and for a 1 MiB body, without and with a chaos source that plans nothing, with the
# hit journal alone, and the server's memory over a long run, each small answer's rate beside
# nginx serving the same bytes with as many workers as the server has loops (4). Not part of the
# tests.
#
#   bash bench/mockserver/run.sh     (BUILD=/path for the build folder, SECONDS_PER_RUN=10,
#                                     LONG_SECONDS=60)
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD:-$root/build/bench-mockserver}"
seconds="${SECONDS_PER_RUN:-10}"
long="${LONG_SECONDS:-60}"
for tool in wrk python3; do
  command -v "$tool" > /dev/null || { echo "bench: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

source "$root/bench/common.sh"
bench_build "$build" dravo_mockserver_bench
bench_build "$build" dravo_mockserver_app_bench
bench="$build/bench/mockserver/dravo_mockserver_bench"
app_bench="$build/bench/mockserver/dravo_mockserver_app_bench"
scratch="$(mktemp -d)"

pids=()
cleanup() { kill "${pids[@]}" 2> /dev/null || true; rm -rf "$scratch"; }
trap cleanup EXIT

start() {  # mode; sets port and pid
  port=$(free_port)
  "$bench" "$port" "$1" > /dev/null &
  pid=$!
  pids+=("$pid")
  sleep 0.5
}

peer_rate=""
run_wrk() {  # label, url, duration; sets rate
  local out ratio=""
  out=$(wrk -t4 -c64 -d"$3" --latency "$2")
  rate=$(awk '/Requests\/sec/ {print $2}' <<< "$out")
  if [[ -n $peer_rate && $1 == "small JSON" ]]; then
    ratio=$(python3 -c 'import sys; print(f"   {float(sys.argv[1]) / float(sys.argv[2]):.2f} of nginx (goal 0.6 with the journal)")' "$rate" "$peer_rate")
  fi
  printf '%-34s %10s req/s %12s/s   p50 %-9s p99 %s%s\n' "$1" \
    "$rate" "$(awk '/Transfer\/sec/ {print $2}' <<< "$out")" \
    "$(awk '$1=="50%" {print $2}' <<< "$out")" "$(awk '$1=="99%" {print $2}' <<< "$out")" "$ratio"
  grep -E "Non-2xx|Socket errors" <<< "$out" || true
}

# The peer: nginx answering the same small JSON from memory.
if command -v nginx > /dev/null; then
  port=$(free_port)
  mkdir -p "$scratch/nginx"
  cat > "$scratch/nginx/nginx.conf" << EOF
worker_processes 4;
pid $scratch/nginx/nginx.pid;
error_log $scratch/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $scratch/nginx;
  proxy_temp_path $scratch/nginx;
  fastcgi_temp_path $scratch/nginx;
  uwsgi_temp_path $scratch/nginx;
  scgi_temp_path $scratch/nginx;
  server {
    listen 127.0.0.1:$port;
    location /small { default_type application/json; return 200 '{"id":1,"name":"Ada","active":true}'; }
  }
}
EOF
  nginx -c "$scratch/nginx/nginx.conf" -p "$scratch/nginx" -g 'daemon off;' 2> /dev/null &
  pid=$!
  pids+=("$pid")
  sleep 0.5
  echo "== the peer: nginx, 4 workers, 64 keep-alive connections, ${seconds}s"
  run_wrk "small JSON (nginx)" "http://127.0.0.1:$port/small" "${seconds}s"
  peer_rate=$rate
  kill "$pid"; wait "$pid" 2> /dev/null || true
else
  echo "bench: nginx is missing, so the rates stand without their peer"
fi

# The program's own path: its runtime with a workspace open, the proxy running and the server's
# hits going into the journal, answering from body files.
start_app() {  # sets port and pid
  port=$(free_port)
  mkdir -p "$scratch/home" "$scratch/space"
  HOME="$scratch/home" XDG_DATA_HOME="$scratch/home/data" XDG_CONFIG_HOME="$scratch/home/config" \
    XDG_CACHE_HOME="$scratch/home/cache" XDG_STATE_HOME="$scratch/home/state" \
    "$app_bench" "$port" "$(free_port)" "$scratch/space" > /dev/null &
  pid=$!
  pids+=("$pid")
  # The body files it writes at its start are held in memory once they have stood unchanged for
  # 2 s; the run measures the steady answer, not those first seconds.
  sleep 3.5
}

for mode in none chaos journal app; do
  if [[ $mode == app ]]; then start_app; else start "$mode"; fi
  case $mode in
    none) label="engine alone" ;;
    chaos) label="engine with a chaos source that plans nothing" ;;
    journal) label="engine with every hit recorded in the hit journal" ;;
    app) label="the program: workspace open, proxy running, hits journalled" ;;
  esac
  echo "== $label, 64 keep-alive connections, ${seconds}s each"
  run_wrk "small JSON" "http://127.0.0.1:$port/small" "${seconds}s"
  run_wrk "1 MiB body" "http://127.0.0.1:$port/big" "${seconds}s"
  kill "$pid"; wait "$pid" 2> /dev/null || true
done

for mode in none app; do
if [[ $mode == app ]]; then start_app; else start none; fi
echo "== memory over ${long}s of small answers ($mode)"
before=$(rss_kib "$pid")
wrk -t4 -c64 -d"${long}s" "http://127.0.0.1:$port/small" > /dev/null &
wrk_pid=$!
samples=""
while kill -0 "$wrk_pid" 2> /dev/null; do
  samples="$samples $(rss_kib "$pid")"
  sleep 5
done
echo "mock server ($mode) RSS KiB: before $before, after $(rss_kib "$pid")"
echo "samples:$samples" | fold -w 120
kill "$pid"; wait "$pid" 2> /dev/null || true
done
