#!/usr/bin/env bash
# Installs what building, running and testing tovix needs on Debian 12.
# Run as root or with sudo available; does nothing for packages already present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libcurl4-openssl-dev libidn2-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev libssl-dev
  python3 xvfb xauth openbox xdotool imagemagick dbus-x11 curl
  haskell-status-notifier-item-utils python3-gi gir1.2-glib-2.0 libglib2.0-bin xclip
  clang-14 libclang-rt-14-dev clang-format-14
  glib-networking gsettings-desktop-schemas
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
