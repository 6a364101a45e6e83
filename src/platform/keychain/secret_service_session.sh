#!/usr/bin/env bash
# Runs the given command inside a private D-Bus session with a throw-away, unlocked keyring.
set -euo pipefail
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# Not exec: the folder goes once the session has ended.
dbus-run-session -- bash -c '
  eval "$(printf "throwaway" | gnome-keyring-daemon --unlock --components=secrets)"
  export GNOME_KEYRING_CONTROL DRAVO_SECRET_SERVICE=1
  # The daemon registers its bus name a moment after it returns; wait for it (a loaded machine).
  for _ in $(seq 1 600); do
    dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
      org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1 && break
    sleep 0.1
  done
  "$@"' _ "$@"
