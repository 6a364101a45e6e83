#!/usr/bin/env bash
# Builds and runs the named benchmarks (all of them without names) in the `bench` preset's
# release tree (build/bench, or BUILD=), then prints, benchmark by benchmark, the figures that
# stand beside a peer, a limit or a goal, with their ratios. Not part of the tests: the figures
# depend on the machine's load, so compare figures of one run only.
#
#   bash scripts/bench.sh [NAME...]      (bash scripts/bench.sh --list names them)
#
# Each benchmark's own options and environment variables still apply (see bench/**/README.md);
# ARGS_<NAME> (NAME in upper case, "-" as "_") passes arguments to a compiled one, for example
# ARGS_EXCHANGE_STORE="--rows 200000".
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build/bench}"
export BUILD="$build"

# Compiled benchmarks: name, then target.
compiled=(
  exchange_store dravo_bench_exchange_store
  uptime_save_beat dravo_bench_uptime_save_beat
  uptime_prune dravo_bench_uptime_prune
  uptime_report dravo_bench_uptime_report
  uptime_report_memory dravo_bench_uptime_report_memory
  mocks_from_traffic dravo_bench_mocks_from_traffic
  requester dravo_bench_requester
  tlsprobe dravo_bench_tlsprobe
  import dravo_bench_import
  contract_parse dravo_bench_contract_parse
  contract_history_stop dravo_bench_contract_history_stop
  chainrun dravo_bench_chainrun
  recorded dravo_bench_recorded
  number_text dravo_bench_number_text
  rootstores dravo_bench_rootstores
  history_mask dravo_bench_history_mask
  certcheck dravo_bench_certcheck
  certcheck_report dravo_bench_certcheck_report
  certcheck_run dravo_bench_certcheck_run
  certreport_page dravo_bench_certreport_page
  monitoring_schedule dravo_bench_monitoring_schedule
  monitoring_insight dravo_bench_monitoring_insight
  traffic_plan dravo_bench_traffic_plan
)
# Load benchmarks with scripts of their own: name, then script.
scripted=(
  proxy bench/proxy/run.sh
  recorder bench/proxy/recorder.sh
  stubs bench/proxy/stubs.sh
  mockserver bench/mockserver/run.sh
  import_corpora scripts/import_corpora.sh
)
# The real program driven from Node (pages in Chromium, the proxy): bench/*/NAME.bench.mjs.
browser=()
declare -A browser_script
for file in "$root"/bench/*/*.bench.mjs; do
  name="$(basename "$file" .bench.mjs)"
  browser+=("$name")
  browser_script[$name]="${file#"$root"/}"
done

lookup() {  # name, pairs...; prints the value
  local want="$1"
  shift
  while (($#)); do
    [[ $1 == "$want" ]] && { echo "$2"; return 0; }
    shift 2
  done
  return 1
}
all_names() {
  local i
  for ((i = 0; i < ${#compiled[@]}; i += 2)); do echo "${compiled[i]}"; done
  for ((i = 0; i < ${#scripted[@]}; i += 2)); do echo "${scripted[i]}"; done
  printf '%s\n' "${browser[@]}"
}

if [[ ${1:-} == --list ]]; then
  all_names
  exit 0
fi
names=("$@")
((${#names[@]})) || mapfile -t names < <(all_names)
for name in "${names[@]}"; do
  all_names | grep -qx -- "$name" || {
    echo "bench: no benchmark named $name (bash scripts/bench.sh --list)" >&2
    exit 2
  }
done

cmake --preset bench -B "$build" > /dev/null
built_program=""
build_program() {  # the front end and the program, for the browser benchmarks
  [[ -n $built_program ]] && return
  [[ -d $root/frontend/node_modules ]] || (cd "$root/frontend" && npm ci --no-audit --no-fund > /dev/null)
  [[ -d $root/tests/node_modules ]] || (cd "$root/tests" && npm ci --no-audit --no-fund > /dev/null)
  (cd "$root/frontend" && npm run build > /dev/null)
  cmake --build "$build" --target dravo dravo-mocks > /dev/null
  built_program=1
}

logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT
failed=()
for name in "${names[@]}"; do
  echo "=== $name"
  status=0
  if target=$(lookup "$name" "${compiled[@]}"); then
    cmake --build "$build" --target "$target" > /dev/null
    exe=$(find "$build/bench" -name "$target" -type f -perm -u+x | head -1)
    var="ARGS_$(tr 'a-z-' 'A-Z_' <<< "$name")"
    # shellcheck disable=SC2086
    (cd "$root" && "$exe" ${!var:-}) 2>&1 | tee "$logs/$name" || status=$?
  elif [[ $name == import_corpora ]]; then
    # The importers' tests over the corpora, timed in the release tree.
    cmake --build "$build" --target dravo_domain_apiclient_importing_test > /dev/null
    bash "$root/scripts/import_corpora.sh" "$build" 2>&1 | tee "$logs/$name" || status=$?
  elif script=$(lookup "$name" "${scripted[@]}"); then
    bash "$root/$script" 2>&1 | tee "$logs/$name" || status=$?
  else
    build_program
    (cd "$root" && DRAVO_BIN="$build/apps/dravo/dravo" node "${browser_script[$name]}") 2>&1 |
      tee "$logs/$name" || status=$?
  fi
  ((status == 0)) || failed+=("$name (exit $status)")
done

# The figures beside their peers, limits or goals: the lines that name one, or a ratio.
echo
echo "=== figures beside their peers, limits and goals"
for name in "${names[@]}"; do
  lines=$(grep -aiE 'goal|limit|peer|ratio|nginx|[0-9.]+ of |[0-9.]+ ?x |×|direct' "$logs/$name" || true)
  [[ -n $lines ]] || continue
  echo "-- $name"
  sed 's/^/   /' <<< "$lines"
done
if ((${#failed[@]})); then
  echo
  echo "failed: ${failed[*]}"
  exit 1
fi
