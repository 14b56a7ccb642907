#!/usr/bin/env bash
# Installs what is missing for building and running (not what only the
# tests need), builds every program and the manual pages (not the tests:
# the target "programs"), and starts lockbridge from build/. With a display
# it opens its window; without one it runs headless.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh --for run programs
exec ./build/lockbridge
