#!/usr/bin/env bash
# Sets up the machine, builds the front end and the programs, and starts the desktop program
# (arguments are passed on, e.g. -dev). A later run installs the front end's packages only when
# its lockfile changed and rebuilds it only when its sources did, so that a start with nothing
# changed builds nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

# A digest of the named files' contents (paths included), to compare with the one a stamp holds.
digest() {
  find "$@" \( -name node_modules -o -name dist \) -prune -o -type f -print0 |
    LC_ALL=C sort -z | xargs -0 sha256sum | sha256sum | cut -d' ' -f1
}
# Runs the command when the digest differs from the stamp's, then writes the stamp.
when_changed() {
  local stamp="$1" now="$2"
  shift 2
  if [ "$(cat "$stamp" 2>/dev/null)" != "$now" ]; then
    "$@"
    mkdir -p "$(dirname "$stamp")"
    echo "$now" >"$stamp"
  fi
}

# A stamp counts only while what it stands for is still there.
[ -f frontend/dist/index.html ] || rm -f build/release/.dravo-frontend.sha256
when_changed frontend/node_modules/.dravo-lockfile.sha256 \
  "$(digest frontend/package-lock.json)" \
  bash -c 'cd frontend && npm ci --no-audit --no-fund'
# The build's inputs: the sources, their settings and the message catalogue the pages import.
when_changed build/release/.dravo-frontend.sha256 \
  "$(digest frontend/src frontend/public frontend/index.html frontend/package-lock.json \
    frontend/vite.config.ts frontend/tsconfig.json resources/l10n)" \
  bash -c 'cd frontend && npm run build'

[ -f build/release/build.ninja ] || cmake --preset release
# The console program is built beside the desktop one: build/release/apps/dravo/dravo-mocks.
cmake --build --preset release --target dravo dravo-mocks
exec build/release/apps/dravo/dravo "$@"
