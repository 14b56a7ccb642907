#!/usr/bin/env bash
# Installs what is missing, builds the programs (not the tests), and starts
# lockbridge from build/. With a display it opens its window; without one it
# runs headless.
set -euo pipefail
cd "$(dirname "$0")/.."
# lockbridge brings its neighbours along (the encoder library, encoder-sim,
# Client.db, lockbridge-init-store); the other programs are the README's
# first session.
./scripts/setup.sh lockbridge lockctl issuertest lockbridge-records
exec ./build/lockbridge
