# Helpers of the load benchmarks' scripts; sourced, not run.

# Configures the release build with the benchmarks (the `bench` preset) in folder $1 and builds
# target $2.
bench_build() {
  cmake --preset bench -B "$1" ${DRAVO_ONLY:+-DDRAVO_ONLY="$DRAVO_ONLY"} > /dev/null
  cmake --build "$1" --target "$2" > /dev/null
}
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
# Stops with a hint when one of the named tools is missing.
bench_need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" > /dev/null || { echo "bench: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
  done
}
