#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Velto Desk need.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git clang-16 libclang-rt-16-dev clang-format
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev glib-networking
  nlohmann-json3-dev libsodium-dev libarchive-dev libbrotli-dev brotli libpcre2-dev
  libcurl4-openssl-dev libnotify-bin libglib2.0-bin libx11-dev x11-utils
  xvfb xauth x11-xserver-utils xdotool openbox imagemagick dbus dbus-x11 at-spi2-core
  python3 python3-gi python3-dbusmock gir1.2-glib-2.0
  minisign openssl ca-certificates desktop-file-utils xdg-utils surf policykit-1
  fonts-noto-cjk
)
# xmllint checks the update helper's polkit policy against polkit's DTD.
PACKAGES+=(libxml2-utils)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
