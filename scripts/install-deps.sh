#!/usr/bin/env bash
# Installs the Debian 12 packages the console, its tests and its tools need,
# skipping what is already there. Every name here must have an installation
# candidate in Debian 12 (apt-cache policy NAME), or every run would call apt-get.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-serialport-dev
  qt6-translations-l10n qt6-qpa-plugins libquazip1-qt6-dev zlib1g-dev libsodium-dev
  libsqlite3-dev libgtest-dev libgmock-dev libbenchmark-dev sqlite3
  clang libclang-rt-14-dev
  python3-openpyxl
  fonts-wqy-microhei
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
