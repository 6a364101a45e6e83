#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Idempotent: does nothing when all are present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build mold ccache pkg-config git python3 clang-format
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev
  libssl-dev libsqlite3-dev sqlite3 libfmt-dev libre2-dev libicu-dev libhowardhinnant-date-dev tzdata
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev
  libsecret-1-dev gnome-keyring dbus-daemon dbus-bin libsecret-tools
  libglib2.0-dev
  libbrotli-dev brotli
  libnss3-tools openssl ca-certificates
  curl libcurl4-openssl-dev iproute2 wrk nginx-light netcat-openbsd
  libnghttp2-dev nghttp2-client nghttp2-server
  libyaml-cpp-dev libpugixml-dev jq cmark iso-codes
  libarchive-dev libzip-dev zip unzip
  libgtk-3-dev libwebkit2gtk-4.1-dev xvfb xauth xdotool imagemagick
  chromium
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages: ${missing[*]}" >&2
  echo "setup: run this script as root to install them" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
