#!/usr/bin/env bash
# Sets up the machine, checks the habits of the sources, builds the front end and everything else
# with the sanitizers, and runs every test: Vitest on the front end, the unit tests and the
# cross-process tests in tests/, then the tests of the threaded libraries with ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
# ccache keys on paths relative to the checkout, so clones in other folders share the cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
command -v node >/dev/null || { echo "test: node (Node 20) is needed for the front end" >&2; exit 1; }

# No include runs upwards through the layers; the tracked C++ sources are formatted.
python3 scripts/check_includes.py
git ls-files -z '*.h' '*.cpp' | xargs -0 clang-format --dry-run --Werror

# The front end first: its build output is compiled into the desktop program.
(cd frontend && npm ci --no-audit --no-fund && npm run build && npx vitest run)
(cd tests && npm ci --no-audit --no-fund)

# Runs the tests of a preset; afterwards no process they started may be running (the script names
# any that is). A failed stage is remembered and the next one still runs.
failed=0
run_tests() {
  local status=0
  python3 scripts/leftover_processes.py ctest --preset "$1" -j "$(nproc)" || status=$?
  [ "$status" -eq 0 ] || [ "$failed" -ne 0 ] || failed=$status
}

cmake --preset ci
cmake --build --preset ci
bash scripts/import_corpora.sh --fetch build/ci
run_tests ci

# The proxy, the bridge, the application core, the requester, the chain runner and the TLS probe
# again, with ThreadSanitizer: only their test binaries are built.
cmake --preset tsan
cmake --build --preset tsan
run_tests tsan
exit "$failed"
