#!/usr/bin/env bash
# Installs the Debian packages lockbridge needs (only those missing), then
# configures and builds into build/: the targets named as arguments, or
# everything. Run as root on Debian 12.
#   ./scripts/setup.sh                  # everything, the tests included
#   ./scripts/setup.sh programs         # every program, not the tests
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake g++ ninja-build pkg-config
  qt6-base-dev libpugixml-dev libsqlite3-dev libsodium-dev
  libgtest-dev googletest libpq-dev libmicrohttpd-dev
  fonts-wqy-microhei sqlite3 postgresql prometheus
  postgresql-15-auto-failover pg-auto-failover-cli
  systemd python3 scdoc man-db
  g++-mingw-w64-x86-64 g++-mingw-w64-i686
  # The Debian packages: dpkg-buildpackage and debhelper build them (the
  # list above is their build dependencies), lintian checks them.
  build-essential dpkg-dev debhelper lintian
)
# More for one run, named by the caller: scripts/test.sh --strict adds clang
# for its thread-safety check, and wine64 and wine32:i386 for the Windows
# encoder hosts' tests (minutes of Wine starting, run one at a time: the
# plain suite stays within its few minutes without them). A package named
# with ":i386" is of the i386 architecture, which is added to dpkg's
# (multiarch) before it is installed.
read -r -a extra_packages <<<"${LOCKBRIDGE_EXTRA_PACKAGES:-}"
packages+=("${extra_packages[@]}")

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
  for package in "${missing[@]}"; do
    if [[ $package == *:i386 ]] &&
       ! dpkg --print-foreign-architectures | grep -qx i386; then
      echo "Adding the i386 architecture (for ${package})"
      dpkg --add-architecture i386
    fi
  done
  apt-get update
  # Only what the list names and needs: recommended packages (desktop
  # themes, documentation) would add a third to the download. Unpacking
  # without a sync per file halves the install; the price is that a power
  # loss during it can leave a package to reinstall (apt-get --reinstall).
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    -o Dpkg::Options::=--force-unsafe-io "${missing[@]}"
fi

targets=()
for target in "$@"; do targets+=(--target "$target"); done

# A new build folder is made for Ninja, which keeps both cores busier than
# make; a folder made before keeps the generator it was made with.
export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}

cmake -S . -B build ${LOCKBRIDGE_CMAKE_ARGS:-}
cmake --build build -j"$(nproc)" "${targets[@]}"
