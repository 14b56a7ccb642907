#!/usr/bin/env bash
# Installs the Debian packages lockbridge needs (only those missing), then
# configures and builds into build/: the targets named as arguments, or
# everything. Run as root on Debian 12.
#   ./scripts/setup.sh                  # everything, the tests included
#   ./scripts/setup.sh --for run programs   # every program, not the tests
# --for says what the packages are for, each set including the one before:
#   run     building and running lockbridge (scripts/run.sh)
#   test    and the plain test suite (the default; scripts/test.sh)
#   strict  and CI's checks (scripts/test.sh --strict): clang, Wine, the
#           Windows cross compilers, the Debian packaging tools
set -euo pipefail
cd "$(dirname "$0")/.."

purpose=test
if [[ "${1:-}" == "--for" ]]; then
  purpose=${2:?"--for needs run, test or strict"}
  shift 2
fi

# Building and running: the compilers and libraries, the manual pages, the
# Chinese font of the window, sqlite3 for the guide's backups.
packages=(
  cmake g++ ninja-build pkg-config
  qt6-base-dev libpugixml-dev libsqlite3-dev libsodium-dev
  libpq-dev libmicrohttpd-dev
  fonts-wqy-microhei sqlite3 scdoc man-db
)
# The plain suite: GoogleTest, a real PostgreSQL (its tests start their
# own), Prometheus and promtool for the metrics pages and alert rules,
# python3 for the soak test.
test_packages=(
  libgtest-dev googletest postgresql
  prometheus python3
)
# CI's checks on top: clang for the thread-safety build, Wine (64-bit and
# 32-bit) and the cross compilers for the Windows encoder hosts' build and
# tests (minutes of Wine starting, run one at a time), pg_auto_failover
# for the store's failover test (half a minute run alone), and what builds and
# checks the Debian packages (the build dependencies above, debhelper,
# lintian, systemd's unit checks). The tests that need them skip, saying
# so, where they are missing. A package named with ":i386" is of the
# i386 architecture, which is added to dpkg's (multiarch) before it is
# installed.
strict_packages=(
  clang wine64 wine32:i386
  postgresql-15-auto-failover pg-auto-failover-cli
  g++-mingw-w64-x86-64 g++-mingw-w64-i686
  build-essential dpkg-dev debhelper lintian systemd
)
case "$purpose" in
  run) ;;
  test) packages+=("${test_packages[@]}") ;;
  strict) packages+=("${test_packages[@]}" "${strict_packages[@]}") ;;
  *) echo "setup.sh: --for run, test or strict, not \"$purpose\"" >&2; exit 2 ;;
esac
# More for one run, named by the caller.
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
