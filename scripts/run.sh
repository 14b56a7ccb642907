#!/usr/bin/env bash
# Installs what is missing, builds every program and the manual pages (not
# the tests: the target "programs"), and starts lockbridge from build/. With
# a display it opens its window; without one it runs headless.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh programs
exec ./build/lockbridge
