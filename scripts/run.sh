#!/usr/bin/env bash
# Sets up the machine, builds the front end and the programs, and starts the desktop program
# (arguments are passed on, e.g. -dev).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
(cd frontend && npm ci --no-audit --no-fund && npm run build)
cmake --preset release
cmake --build --preset release --target dravo
exec build/release/apps/dravo/dravo "$@"
