#!/usr/bin/env bash
# Sets up the machine, builds the programs and starts the desktop program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset release
cmake --build --preset release
if [ -x build/release/apps/dravo/dravo ]; then
  exec build/release/apps/dravo/dravo "$@"
fi
echo "run: the libraries are built in build/release; the desktop program is not part of this build yet"
