#!/usr/bin/env bash
# Runs the given command inside a private D-Bus session, where the tests of the real bus run.
set -euo pipefail
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
exec dbus-run-session -- env DRAVO_NOTIFY_SESSION=1 "$@"
