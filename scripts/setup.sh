#!/usr/bin/env bash
# Installs the Debian packages lockbridge needs (only those missing), then
# configures and builds everything into build/. Run as root on Debian 12.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake g++ make pkg-config
  qt6-base-dev libpugixml-dev libsqlite3-dev libsodium-dev
  libgtest-dev googletest libpq-dev
  fonts-wqy-microhei sqlite3 postgresql
  dpkg-dev systemd
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  if [[ $(id -u) -ne 0 ]]; then
    echo "These packages are missing; run this script as root to install them." >&2
    exit 1
  fi
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
fi

cmake -S . -B build ${LOCKBRIDGE_CMAKE_ARGS:-}
cmake --build build -j"$(nproc)"
